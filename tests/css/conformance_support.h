// Test helper for conformance data: expected-failure lists and the summary line.
#pragma once

#include <set>
#include <string>

// Inputs listed for one data file in a list beside the tests: lines
// "<data file> TAB <input as a JSON string>"; blank lines and "#" lines are ignored.
std::set<std::string> read_expected_failures(const std::string &list_file, const std::string &data_file);

// Checks one case against the list (a listed case must fail, any other must pass) and
// counts it; print_summary writes the "<name>: N passed, M failed" line.
class ConformanceTally {
public:
  ConformanceTally(std::string name, std::set<std::string> expected_failures);
  void check(const std::string &input, bool ok);
  void print_summary() const;

private:
  std::string name_;
  std::set<std::string> expected_failures_;
  int passed_ = 0;
  int failed_ = 0;
};
