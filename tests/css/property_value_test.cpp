// The value record and the small shared parsers: lengths, angles, font-size
// keywords, CSS-wide keywords, reference counting.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "qb_css.h"

namespace {

// Absolute units are converted to px: 2pt is 2 * 96 / 72 = 2.667 and 10Q is 10 * 96 / 101.6 =
// 9.449. Some relative units fold into a nearby one, with a factor where needed: 3ch is 3 * 0.5 =
// 1.5em and 2cap is 2 * 0.7 = 1.4em, while dvh, cqi and rlh keep their number.
TEST(CssValue, ParseLength)
{
  struct length_case {
    const char *text;
    double number;
    qb_css_unit unit;
  };
  const length_case cases[] = {
      {"12px", 12, QB_CSS_UNIT_PX},
      {"-0.5em", -0.5, QB_CSS_UNIT_EM},
      {"+3", 3, QB_CSS_UNIT_NUMBER},
      {"50%", 50, QB_CSS_UNIT_PERCENT},
      {"1in", 96, QB_CSS_UNIT_PX},
      {"2pt", 2.6666666666666665, QB_CSS_UNIT_PX},
      {"10Q", 9.448818897637796, QB_CSS_UNIT_PX},
      {"3ch", 1.5, QB_CSS_UNIT_EM},
      {"2cap", 1.4, QB_CSS_UNIT_EM},
      {"1dvh", 1, QB_CSS_UNIT_VH},
      {"2cqi", 2, QB_CSS_UNIT_CQW},
      {"1.5REM", 1.5, QB_CSS_UNIT_REM},
      {".5vmin", 0.5, QB_CSS_UNIT_VMIN},
      {"1e3px", 1000, QB_CSS_UNIT_PX},
      {"2rlh", 2, QB_CSS_UNIT_REM},
      {"1pc", 16, QB_CSS_UNIT_PX},
      {"4cqmax", 4, QB_CSS_UNIT_CQMAX},
  };
  for (const length_case &c : cases) {
    // Start values that show up if the parser leaves an output unset. The unit could hide this
    // only in the last row, which expects the same unit.
    double number = -99;
    qb_css_unit unit = QB_CSS_UNIT_CQMAX;
    ASSERT_TRUE(qb_css_parse_length(c.text, &number, &unit)) << c.text;
    EXPECT_DOUBLE_EQ(number, c.number) << c.text;
    EXPECT_EQ(unit, c.unit) << c.text;
  }
}

TEST(CssValue, ParseLengthFailures)
{
  // Several of these ("0x10", "inf", "nan") are numbers to strtod but not in CSS, so the parser
  // cannot simply accept what strtod accepts. The whole text must be used up, with no space before
  // the unit.
  const char *bad[] = {"10 px", "px", "", "abc", "e5", "-", "0x10", "inf", "nan", "1e", "."};
  for (const char *text : bad) {
    double number = 0;
    qb_css_unit unit = QB_CSS_UNIT_PX;
    EXPECT_FALSE(qb_css_parse_length(text, &number, &unit)) << text;
  }
  double number = 0;
  qb_css_unit unit = QB_CSS_UNIT_PX;
  EXPECT_FALSE(qb_css_parse_length(nullptr, &number, &unit));
  // A failed parse can still change the number, so a caller must go by the return value.
  EXPECT_FALSE(qb_css_parse_length("10parsecs", &number, &unit));
  EXPECT_EQ(number, 10); // written before the unit is examined
}

// The result is in degrees: 0.5turn is 0.5 * 360 = 180 and 100grad is 100 * 0.9 = 90. A bare
// number counts as degrees.
TEST(CssValue, ParseAngle)
{
  EXPECT_DOUBLE_EQ(qb_css_parse_angle("90deg"), 90);
  EXPECT_DOUBLE_EQ(qb_css_parse_angle("0.5turn"), 180);
  EXPECT_DOUBLE_EQ(qb_css_parse_angle("100grad"), 90);
  EXPECT_NEAR(qb_css_parse_angle("3.14159rad"), 180, 0.001);
  EXPECT_DOUBLE_EQ(qb_css_parse_angle("45"), 45);
  // Unlike a length, an angle may have a space before its unit: 45 * 180 / pi = 2578.31.
  EXPECT_NEAR(qb_css_parse_angle("45 rad"), 2578.31, 0.01);
  // Unreadable text and null both give 0, so a caller cannot tell them from a real zero angle.
  EXPECT_DOUBLE_EQ(qb_css_parse_angle("x"), 0);
  EXPECT_DOUBLE_EQ(qb_css_parse_angle(nullptr), 0);
}

TEST(CssValue, FontSizeKeywords)
{
  EXPECT_EQ(qb_css_font_size_keyword("xx-small"), 9);
  EXPECT_EQ(qb_css_font_size_keyword("Medium"), 16);
  EXPECT_EQ(qb_css_font_size_keyword("xxx-large"), 48);
  // "smaller" depends on the parent's size, so it has no fixed number and gives -1 like an unknown
  // word.
  EXPECT_EQ(qb_css_font_size_keyword("smaller"), -1);
  EXPECT_EQ(qb_css_font_size_keyword(nullptr), -1);
}

// A match returns a new value in lower case that the caller must free. The whole text has to be
// the keyword: a leading space or an extra letter gives null.
TEST(CssValue, WideKeywords)
{
  qb_css_value *value = qb_css_wide_keyword("Inherit");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->kind, QB_CSS_VALUE_KEYWORD);
  EXPECT_STREQ(value->text, "inherit");
  qb_css_value_free(value);
  for (const char *word : {"initial", "UNSET", "revert", "revert-layer"}) {
    value = qb_css_wide_keyword(word);
    ASSERT_NE(value, nullptr) << word;
    qb_css_value_release(value);
  }
  EXPECT_EQ(qb_css_wide_keyword(" inherit"), nullptr);
  EXPECT_EQ(qb_css_wide_keyword("inherits"), nullptr);
  EXPECT_EQ(qb_css_wide_keyword(nullptr), nullptr);
}

// extra_refs counts the holders beyond the first. A new value has 0, two refs make it 2, and so
// the third release is the one that frees.
TEST(CssValue, ReleaseFreesOnTheLastHolder)
{
  qb_css_value *value = qb_css_value_new_keyword("flex");
  qb_css_value_ref(value);
  qb_css_value_ref(value);
  EXPECT_EQ(value->extra_refs, 2);
  qb_css_value_release(value);
  qb_css_value_release(value);
  EXPECT_EQ(value->extra_refs, 0);
  qb_css_value_release(value); // frees: the sanitizer build reports a leak otherwise
  qb_css_value_release(nullptr);
}

// The count stays at INT_MAX, since adding one more would overflow a signed int, which is
// undefined.
TEST(CssValue, ReferenceCountSaturates)
{
  qb_css_value *value = qb_css_value_new_length(1, QB_CSS_UNIT_PX);
  value->extra_refs = INT_MAX;
  qb_css_value_ref(value);
  EXPECT_EQ(value->extra_refs, INT_MAX);
  // With the count this high a single release would not be the last one, so the test calls free
  // directly.
  qb_css_value_free(value);
}

// The names are allocated with g_strdup and belong to the value, so releasing it must free them
// too. That part has no expectation here and shows only as a leak report.
TEST(CssValue, OwnedPiecesAreFreed)
{
  qb_css_value *areas = qb_css_value_new(QB_CSS_VALUE_GRID_AREAS);
  areas->areas.count = 2;
  areas->areas.items[0].name = g_strdup("head");
  areas->areas.items[1].name = g_strdup("main");
  qb_css_value_release(areas);

  qb_css_value *list = qb_css_value_new(QB_CSS_VALUE_TRANSITION_LIST);
  list->transitions.count = 1;
  list->transitions.items[0].name = g_strdup("spin");
  qb_css_value_release(list);

  qb_css_value *url = qb_css_value_new_url("a.png");
  EXPECT_EQ(url->kind, QB_CSS_VALUE_URL);
  EXPECT_STREQ(url->text, "a.png");
  qb_css_value_release(url);

  qb_css_value *color = qb_css_value_new_color(1, 2, 3, 4);
  EXPECT_EQ(color->color.b, 3);
  EXPECT_EQ(color->color.a, 4);
  qb_css_value_release(color);
}

TEST(CssViewport, DefaultsAndPositiveUpdates)
{
  // Runs first in this program's order of use: nothing has set the state yet.
  EXPECT_EQ(qb_css_viewport_w(), 1000);
  EXPECT_EQ(qb_css_viewport_h(), 800);
  EXPECT_EQ(qb_css_get_color_scheme(), 0);
  EXPECT_EQ(qb_css_get_reduced_motion(), 0);

  // Each axis is updated on its own and only by a positive number: the width becomes 640, while -1
  // leaves the height at 800.
  qb_css_set_viewport(640, -1);
  EXPECT_EQ(qb_css_viewport_w(), 640);
  EXPECT_EQ(qb_css_viewport_h(), 800);
  qb_css_set_viewport(0, 0);
  EXPECT_EQ(qb_css_viewport_w(), 640);
  EXPECT_EQ(qb_css_viewport_h(), 800);
  // The viewport, like the two preferences below, is shared by the whole process, so the defaults
  // are put back for tests that run later.
  qb_css_set_viewport(1000, 800);

  qb_css_set_color_scheme(1);
  qb_css_set_reduced_motion(1);
  EXPECT_EQ(qb_css_get_color_scheme(), 1);
  EXPECT_EQ(qb_css_get_reduced_motion(), 1);
  qb_css_set_color_scheme(0);
  qb_css_set_reduced_motion(0);
}

} // namespace
