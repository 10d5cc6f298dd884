/*
 * Pins the text that style values and inline style attributes turn into. Value tests build or
 * parse a value, serialize it and release it. Inline-style tests run declaration text through the
 * getter and setter and compare the returned string, which the caller must free. The small helpers
 * at the top do that freeing, so each check fits on one line.
 */
#include "qb_css_values.h"
#include "qb_style.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Takes over the string and frees it after copying. Null becomes "(null)", which keeps a property
// that was not found apart from one with empty text.
std::string take(char *text)
{
  std::string s = text ? text : "(null)";
  g_free(text);
  return s;
}

// Uses up the caller's reference to the value, so it must not be touched afterwards.
std::string serialize(qb_css_value *v)
{
  std::string s = take(qb_css_value_serialize(v));
  qb_css_value_release(v);
  return s;
}

qb_css_value *calc(double percent, double px)
{
  qb_css_value *v = qb_css_value_new(QB_CSS_VALUE_CALC);
  v->calc.percent = percent;
  v->calc.px = px;
  return v;
}

TEST(Serialize, ValueKinds)
{
  EXPECT_EQ(serialize(qb_css_value_new_length(12.5, QB_CSS_UNIT_EM)), "12.5em");
  EXPECT_EQ(serialize(qb_css_value_new_length(1e-7, QB_CSS_UNIT_PX)), "1e-07px");
  EXPECT_EQ(serialize(qb_css_value_new_length(2, QB_CSS_UNIT_NUMBER)), "2");
  // The pixel part is written first. When one part is zero the calc() wrapper goes too: percent 0
  // and 5 px print as plain "5px".
  EXPECT_EQ(serialize(calc(50, -10)), "calc(-10px + 50%)");
  EXPECT_EQ(serialize(calc(0, 5)), "5px");
  EXPECT_EQ(serialize(calc(30, 0)), "30%");
  EXPECT_EQ(serialize(qb_css_value_new_color(255, 0, 0, 255)), "rgb(255, 0, 0)");
  EXPECT_EQ(serialize(qb_css_value_new_color(0, 0, 0, 0)), "rgba(0, 0, 0, 0)");
  // Alpha is a byte printed as a fraction. 128/255 is 0.50196 and prints as 0.5, which scales back
  // to 127.5 and rounds to 128. 127/255 is 0.49804 and needs the third digit, as 0.5 would read
  // back as 128.
  EXPECT_EQ(serialize(qb_css_value_new_color(0, 0, 0, 128)), "rgba(0, 0, 0, 0.5)");
  EXPECT_EQ(serialize(qb_css_value_new_color(0, 0, 0, 127)), "rgba(0, 0, 0, 0.498)");
  EXPECT_EQ(serialize(qb_css_value_new_color(0, 0, 0, 1)), "rgba(0, 0, 0, 0.004)");
  EXPECT_EQ(serialize(qb_css_value_new_url("a b")), "url(\"a b\")");
  EXPECT_EQ(serialize(qb_css_parse_value(QB_CSS_PROP_TRANSFORM, "translate(10px, 50%) rotate(45deg)")),
            "translate(10px, 50%) rotate(45deg)");
  EXPECT_EQ(take(qb_css_value_serialize(nullptr)), "");
}

TEST(Serialize, Accessors)
{
  qb_css_value *em = qb_css_value_new_length(2, QB_CSS_UNIT_EM);
  // An em length has no pixel size without a font, so the fallback is returned. For the calc value
  // below, the pixel part 10 is returned and the 50% is left out.
  EXPECT_EQ(qb_css_length_or(em, -1), -1);
  qb_css_value *c = calc(50, 10);
  EXPECT_EQ(qb_css_length_or(c, -1), 10);
  qb_css_value *kw = qb_css_value_new_keyword("block");
  EXPECT_TRUE(qb_css_keyword_is(kw, "block"));
  EXPECT_FALSE(qb_css_keyword_is(kw, "Block"));
  EXPECT_FALSE(qb_css_keyword_is(nullptr, "block"));
  for (qb_css_value *v : {em, c, kw})
    qb_css_value_release(v);
}

TEST(InlineStyle, Get)
{
  EXPECT_EQ(take(qb_inline_style_get("color: red", "color")), "red");
  EXPECT_EQ(take(qb_inline_style_get("MARGIN : 1px 2px", "margin")), "1px 2px");
  // The shorthand is expanded before the lookup: in "1px 2px" the second value is for left and
  // right.
  EXPECT_EQ(take(qb_inline_style_get("color: red; margin: 1px 2px", "margin-left")), "2px");
  EXPECT_EQ(take(qb_inline_style_get("color: red", "bogus")), "(null)");
  // The last declaration wins, as in the cascade.
  EXPECT_EQ(take(qb_inline_style_get("color: red; color: blue", "color")), "blue");
  EXPECT_EQ(take(qb_inline_style_get("margin: 1px; margin: 3px", "margin-top")), "3px");
  EXPECT_EQ(take(qb_inline_style_get(nullptr, "color")), "(null)");
}

TEST(InlineStyle, Set)
{
  // The doubled semicolon, the comment and the missing spaces disappear on output, because the
  // setter writes the declarations out afresh.
  const char *old = "color:red;;  /* c */ width:1px";
  EXPECT_EQ(take(qb_inline_style_set(old, "width", "2px")), "color: red; width: 2px");
  EXPECT_EQ(take(qb_inline_style_set(old, "width", "")), "color: red");
  EXPECT_EQ(take(qb_inline_style_set(old, "height", "3px")), "color: red; width: 1px; height: 3px");
  EXPECT_EQ(take(qb_inline_style_set(nullptr, "color", "blue")), "color: blue");
  EXPECT_EQ(take(qb_inline_style_set("color: red", "--x", "a b")), "color: red; --x: a b");
}

TEST(InlineStyle, SetRefusesValuesThatDoNotParse)
{
  const char *old = "color: red";
  // The first three values would reach beyond their own declaration by adding another, closing the
  // block or leaving a comment open. A refusal returns the old text unchanged.
  for (const char *bad : {"blue; position: fixed", "blue } * { color: red", "1px /* x", "notacolor"})
    EXPECT_EQ(take(qb_inline_style_set(old, "color", bad)), old) << bad;
  EXPECT_EQ(take(qb_inline_style_set(old, "bogus-prop", "1px")), old);
  EXPECT_EQ(take(qb_inline_style_set(old, "color", "blue !important")), "color: blue !important");
  // The semicolon is inside a quoted string, so it belongs to the value and does not end the
  // declaration.
  EXPECT_EQ(take(qb_inline_style_set(old, "content", "\"a;b\"")), "color: red; content: \"a;b\"");
}

} // namespace
