#include "qb_css_sheet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

int supports(const char *text)
{
  const char *cursor = text;
  return qb_css_supports_evaluate(&cursor, text + strlen(text));
}

TEST(Supports, Conditions)
{
  struct Case {
    const char *condition;
    int expected;
  } cases[] = {
      {"(display: grid)", 1},
      {"(DISPLAY : GRID)", 1},
      {"(color: frobnicate)", 0},
      {"(width: 10px)", 1},
      {"(--x: 1)", 1},
      {"(--Main: anything at all)", 1},
      {"(color red)", 0},
      {"(frobnicate: 1)", 0},
      {"not (color: frobnicate)", 1},
      {"not frobnicate", 0},
      {"(display: grid) and (width: frobnicate)", 0},
      {"(display: grid) or (width: frobnicate)", 1},
      {"(float: left) or (color: nope) and (color: red)", 1},
      {"(float: left) or (display: grid) and (color: nope)", 0},
      {"((display: grid) and (not (color: nope)))", 1},
      {"selector(a > b:hover)", 1},
      {"selector(a:frobnicate)", 0},
      {"selector(::before)", 1},
      {"selector(::frob)", 0},
      {"selector()", 0},
      {"selector(:is(a:frob))", 0},
      {"not selector(:frob)", 1},
      {"(display: grid) trailing words", 1},
      {"(display: grid) and", 0},
      {"", 0},
  };
  // Keyword properties (display, float, ...) keep any text, so only validated
  // properties can be told unsupported.
  for (const Case &c : cases)
    EXPECT_EQ(supports(c.condition), c.expected) << c.condition;
}

TEST(Supports, DeepNestingIsBounded)
{
  std::string deep;
  for (int i = 0; i < 100000; i++)
    deep += "(";
  deep += "display: grid";
  for (int i = 0; i < 100000; i++)
    deep += ")";
  EXPECT_EQ(supports(deep.c_str()), 0);
  std::string ok = "((((display: grid))))";
  EXPECT_EQ(supports(ok.c_str()), 1);
}

} // namespace
