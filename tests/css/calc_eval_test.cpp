// Math functions evaluated at parse time, and length texts as px + percent.
#include <gtest/gtest.h>

#include <string>

#include "qb_css_values.h"

namespace {

// Restores the default viewport after each test.
class CalcTest : public ::testing::Test {
protected:
  void SetUp() override { qb_css_set_viewport(1000, 800); }
  void TearDown() override { qb_css_set_viewport(1000, 800); }
};

struct CalcParts {
  double percent, px, em, rem;
};

void expect_calc(const char *text, CalcParts want)
{
  qb_css_value *v = qb_css_parse_calc(text);
  ASSERT_NE(v, nullptr) << text;
  ASSERT_EQ(v->kind, QB_CSS_VALUE_CALC) << text;
  EXPECT_DOUBLE_EQ(v->calc.percent, want.percent) << text;
  EXPECT_DOUBLE_EQ(v->calc.px, want.px) << text;
  EXPECT_DOUBLE_EQ(v->calc.em, want.em) << text;
  EXPECT_DOUBLE_EQ(v->calc.rem, want.rem) << text;
  qb_css_value_release(v);
}

void expect_px(const char *text, double px)
{
  qb_css_value *v = qb_css_parse_calc(text);
  ASSERT_NE(v, nullptr) << text;
  ASSERT_EQ(v->kind, QB_CSS_VALUE_LENGTH) << text;
  EXPECT_EQ(v->length.unit, QB_CSS_UNIT_PX) << text;
  EXPECT_DOUBLE_EQ(v->length.number, px) << text;
  qb_css_value_release(v);
}

TEST_F(CalcTest, CalcSums)
{
  expect_calc("calc(50% - 10px)", {50, -10, 0, 0});
  expect_calc("calc(1em + 2rem)", {0, 0, 1, 2});
  expect_calc("calc(2 * 3)", {0, 6, 0, 0});
  expect_calc("calc(1 + 2)", {0, 3, 0, 0});
  expect_calc("calc(10px+5px)", {0, 15, 0, 0});
  expect_calc("CALC( (10px + 2px) * 2 )", {0, 24, 0, 0});
  expect_calc("calc(2 * 1em / 4)", {0, 0, 0.5, 0});
  expect_calc("calc(1in - 1pt * 3)", {0, 92, 0, 0});
  expect_calc("calc(10vw)", {0, 100, 0, 0});
  expect_calc("calc(10vh + 1vmin + 1vmax + 10cqw)", {0, 80 + 8 + 10 + 100, 0, 0});
  expect_calc("calc(min(10px, 20px) + 1%)", {1, 10, 0, 0});
  expect_calc("calc(calc(1em) * 2)", {0, 0, 2, 0});
  expect_calc("  calc(1px) trailing", {0, 1, 0, 0});
}

TEST_F(CalcTest, CalcFailures)
{
  const char *bad[] = {"calc(10px * 2px)", "calc(10px / 0)", "calc(10 px)",        "calc(10px",
                       "calc()",           "calc(1px +)",    "calc(10parsecs)",    "calc((1px)",
                       "calc(1px / 1px)",  "foo(1px)",       "calc(abs(1px, 2px))"};
  for (const char *text : bad)
    EXPECT_EQ(qb_css_parse_calc(text), nullptr) << text;
}

TEST_F(CalcTest, ViewportIsReadAtParseTime)
{
  qb_css_set_viewport(500, 400);
  expect_calc("calc(10vw + 10vh)", {0, 90, 0, 0});
  expect_px("min(50%, 1000px)", 250);
}

TEST_F(CalcTest, ComparisonFunctions)
{
  expect_px("min(10px, 50%)", 10);
  expect_px("min(100px, max(10px, 20px))", 20);
  expect_px("clamp(10px, 500px, 100px)", 100);
  expect_px("clamp(10px, 5px)", 10);
  expect_px("clamp(7px)", 7);
  expect_px("min(10px, bogus)", 0);
  expect_px("max(1em, 10px)", 16);
  expect_px("max(1px, 2px, 3px, 4px, 5px, 6px, 7px, 8px, 9px)", 8); // at most 8 arguments
}

// An argument is a whole sum, as inside calc(); a sum that does not evaluate still
// counts as 0.
TEST_F(CalcTest, ArgumentsAreSums)
{
  qb_css_set_viewport(1280, 800);
  expect_px("min(1000px, 100% - 2rem)", 1000);
  qb_css_set_viewport(800, 600);
  expect_px("min(1000px, 100% - 2rem)", 768);
  expect_px("max(10px, 2 * 3px + 1em)", 22);
  expect_px("clamp(1rem, 10px + 5vw, 3rem)", 48);
  expect_px("round(100% - 3px, 10px)", 800);
  expect_px("min(10px, 1px +)", 0);
  std::string deep;
  for (int i = 0; i < 200; i++)
    deep += "min(1px + ";
  deep += "1px" + std::string(200, ')');
  EXPECT_NO_FATAL_FAILURE(qb_css_value_release(qb_css_parse_calc(deep.c_str())));
}

TEST_F(CalcTest, SteppedFunctions)
{
  expect_px("round(7px, 5px)", 5);
  expect_px("round(up, 7px, 5px)", 10);
  expect_px("round(down, 7px, 5px)", 5);
  expect_px("round(to-zero, -7px, 5px)", -5);
  expect_px("round(-2.5px)", -3);
  expect_px("round(7px, -5px)", 5);
  expect_px("mod(-7px, 5px)", 3);
  expect_px("rem(-7px, 5px)", -2);
  expect_px("abs(-4px)", 4);
  const char *bad[] = {"mod(5px, 0px)", "abs(1px, 2px)",         "round(up)", "round(7px, 0px)", "mod(1px)",
                       "abs(bogus)",    "round(nearest, x, 1px)"};
  for (const char *text : bad)
    EXPECT_EQ(qb_css_parse_calc(text), nullptr) << text;
}

TEST_F(CalcTest, DeepNestingFailsWithoutExhaustingTheStack)
{
  std::string parens = "calc(" + std::string(200, '(') + "1px" + std::string(200, ')') + ")";
  EXPECT_EQ(qb_css_parse_calc(parens.c_str()), nullptr);
  std::string shallow = "calc(" + std::string(60, '(') + "1px" + std::string(60, ')') + ")";
  expect_calc(shallow.c_str(), {0, 1, 0, 0});

  std::string functions;
  for (int i = 0; i < 200; i++)
    functions += "min(";
  functions += "1px";
  functions += std::string(200, ')');
  expect_px(functions.c_str(), 0); // the innermost levels are refused and count as 0

  // Parentheses at the deepest allowed level inside functions nested to the limit.
  std::string worst;
  for (int i = 0; i < 70; i++)
    worst += "calc(" + std::string(64, '(');
  worst += "1px";
  for (int i = 0; i < 70; i++)
    worst += std::string(64, ')') + ")";
  EXPECT_EQ(qb_css_parse_calc(worst.c_str()), nullptr);
}

TEST_F(CalcTest, EvalLengthText)
{
  struct Case {
    const char *text;
    double px, percent;
  } cases[] = {
      {" 12px ", 12, 0},
      {"2em", 32, 0},
      {"1rem", 16, 0},
      {"25%", 0, 25},
      {"10vw", 100, 0},
      {"5", 5, 0},
      {"calc(1em + 2rem)", 48, 0},
      {"calc(50% + 1px)", 1, 50},
      {"max(1px, 2px)", 2, 0},
  };
  for (const Case &c : cases) {
    double px = -1, percent = -1;
    ASSERT_TRUE(qb_css_eval_length_text(c.text, strlen(c.text), &px, &percent)) << c.text;
    EXPECT_DOUBLE_EQ(px, c.px) << c.text;
    EXPECT_DOUBLE_EQ(percent, c.percent) << c.text;
  }
  double px = -1, percent = -1;
  EXPECT_FALSE(qb_css_eval_length_text("12 px", 5, &px, &percent));
  EXPECT_EQ(px, 0);
  EXPECT_EQ(percent, 0);
  // Only the given bytes are read.
  EXPECT_TRUE(qb_css_eval_length_text("12pxjunk", 4, &px, &percent));
  EXPECT_EQ(px, 12);
}

} // namespace
