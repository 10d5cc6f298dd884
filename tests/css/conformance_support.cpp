/*
 * Reads the lists of inputs known to fail and holds each result against them. A mismatch in either
 * direction is a test failure, so a listed input that starts to pass is reported too and the list
 * stays current.
 */
#include "conformance_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>

std::set<std::string> read_expected_failures(const std::string &list_file, const std::string &data_file)
{
  // A list that cannot be opened yields an empty set, so every failing input then counts as
  // unexpected.
  std::ifstream in(std::string(QB_TEST_SOURCE_DIR) + "/" + list_file);
  std::set<std::string> inputs;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    size_t tab = line.find('\t');
    if (tab != std::string::npos && line.substr(0, tab) == data_file)
      inputs.insert(nlohmann::json::parse(line.substr(tab + 1)).get<std::string>());
  }
  return inputs;
}

ConformanceTally::ConformanceTally(std::string name, std::set<std::string> expected_failures)
    : name_(std::move(name)), expected_failures_(std::move(expected_failures))
{
}

void ConformanceTally::check(const std::string &input, bool ok)
{
  ok ? passed_++ : failed_++;
  bool listed = expected_failures_.count(input) > 0;
  // Prints name, tab and ASCII-escaped JSON, the same form as a line of the list.
  EXPECT_EQ(ok, !listed) << name_ << "\t" << nlohmann::json(input).dump(-1, ' ', true)
                         << (ok ? "  (now passes: remove it from the list)" : "  (unexpected failure)");
}

void ConformanceTally::print_summary() const
{
  std::cout << name_ << ": " << passed_ << " passed, " << failed_ << " failed" << std::endl;
}
