// css-parsing-tests (CSS Syntax 3) declaration files run through the
// declaration-block reader. The reader has no token stream, so a case compares
// what the reader decides: which declarations (name and !important) and which
// errors, in order; the component values themselves are not compared.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../../css/declaration_internal.h"

namespace {

using nlohmann::json;

struct collector final : css_decl::block_visitor {
  std::vector<std::string> events;
  void declaration(const char *name, const char *start, const char *end) override
  {
    g_autofree char *value = g_strndup(start, end - start);
    int important = 0;
    qb_css_strip_important(value, &important);
    events.push_back(std::string("declaration ") + name + (important ? " !important" : ""));
  }
  void malformed() override { events.push_back("error"); }
  void at_rule() override { events.push_back("at-rule"); }
};

std::vector<std::string> read_block(const std::string &input)
{
  collector reader;
  const char *p = input.data();
  const char *end = p + input.size();
  while (p < end)
    css_decl::read_declaration_block(&p, end, reader); // a stray "}" ends one block
  return reader.events;
}

std::string describe_expected(const json &item)
{
  const std::string tag = item[0];
  if (tag == "declaration")
    return "declaration " + item[1].get<std::string>() + (item[3] ? " !important" : "");
  if (tag == "error")
    return "error";
  return tag; // "at-rule": the reader has no at-rules
}

std::string join(const std::vector<std::string> &items)
{
  std::string out;
  for (const std::string &item : items)
    out += (out.empty() ? "" : " | ") + item;
  return out;
}

// One declaration: the first thing the reader finds, or "error" when it finds
// nothing ("empty" and "invalid" are not told apart) or an at-rule.
std::string one_declaration(const std::string &input)
{
  const std::vector<std::string> events = read_block(input);
  return events.empty() || events[0] == "at-rule" ? "error" : events[0];
}

std::string expected_one(const json &expected)
{
  return describe_expected(expected);
}

std::string declaration_list(const std::string &input)
{
  return join(read_block(input));
}

std::string expected_list(const json &expected)
{
  std::vector<std::string> items;
  for (const json &item : expected)
    items.push_back(describe_expected(item));
  return join(items);
}

// Lines "<file> <case index>  # why"; the index counts input/expectation pairs.
std::set<std::string> expected_failures()
{
  std::ifstream in(std::string(QB_TEST_SOURCE_DIR) + "/declaration_conformance_expected_failures.txt");
  std::set<std::string> failures;
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string file, index;
    if (words >> file >> index)
      failures.insert(file + " " + index);
  }
  return failures;
}

void run_file(const std::string &file, std::string (*actual)(const std::string &),
              std::string (*expected)(const json &))
{
  std::ifstream in(std::string(QB_TESTDATA_DIR) + "/css-parsing-tests/" + file);
  ASSERT_TRUE(in.good()) << file;
  const json cases = json::parse(in);
  const std::set<std::string> known = expected_failures();
  int passed = 0, failed = 0;
  for (size_t i = 0; i + 1 < cases.size(); i += 2) {
    const std::string input = cases[i];
    const std::string got = actual(input);
    const std::string want = expected(cases[i + 1]);
    const std::string key = file + " " + std::to_string(i / 2);
    const bool pass = got == want;
    pass ? passed++ : failed++;
    if (pass)
      EXPECT_EQ(known.count(key), 0u) << key << " passes now: remove it from the expected failures";
    else
      EXPECT_EQ(known.count(key), 1u) << key << " " << input << "\n  got:  " << got << "\n  want: " << want;
  }
  printf("%s: %d passed, %d failed\n", file.c_str(), passed, failed);
}

TEST(CssDeclarationConformance, OneDeclaration)
{
  run_file("one_declaration.json", one_declaration, expected_one);
}

TEST(CssDeclarationConformance, DeclarationList)
{
  run_file("declaration_list.json", declaration_list, expected_list);
}

} // namespace
