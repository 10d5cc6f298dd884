// Shorthand expansion: which longhands are appended, in which order, with the
// declaration's importance; longhands a shorthand covers but its value leaves out
// are appended as "initial", and an invalid value appends nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "declaration_test_util.h"

namespace {

using css_test::declarations;
using list = std::vector<std::string>;

struct expansion_case {
  const char *block;
  list expected;
};

void expect_expansions(std::initializer_list<expansion_case> cases)
{
  for (const expansion_case &c : cases)
    EXPECT_EQ(declarations(c.block), c.expected) << c.block;
}

TEST(CssShorthands, BoxSides)
{
  expect_expansions({
      {"margin: 1px 2px", {"margin-top 1px", "margin-right 2px", "margin-bottom 1px", "margin-left 2px"}},
      {"margin: 1px 2px 3px", {"margin-top 1px", "margin-right 2px", "margin-bottom 3px", "margin-left 2px"}},
      {"padding: 1px 2px 3px 4px 5px", {}},
      {"inset: auto", {"top auto", "right auto", "bottom auto", "left auto"}},
      {"padding-inline: 5px", {"padding-left 5px", "padding-right 5px"}},
      {"margin-block: 1px 2px", {"margin-top 1px", "margin-bottom 2px"}},
      {"border-inline-width: thin thick", {"border-left-width 1px", "border-right-width 5px"}},
      {"margin: bogus 1px", {}}, // one invalid side makes the whole value invalid
      {"margin-block: 1px 2px 3px", {}},
  });
}

TEST(CssShorthands, Borders)
{
  expect_expansions({
      {"border: 1px solid red",
       {"border-top-width 1px", "border-right-width 1px", "border-bottom-width 1px", "border-left-width 1px",
        "border-top-style solid", "border-right-style solid", "border-bottom-style solid", "border-left-style solid",
        "border-top-color #ff0000ff", "border-right-color #ff0000ff", "border-bottom-color #ff0000ff",
        "border-left-color #ff0000ff"}},
      {"border: solid",
       {"border-top-style solid", "border-right-style solid", "border-bottom-style solid", "border-left-style solid",
        "border-top-width initial", "border-right-width initial", "border-bottom-width initial",
        "border-left-width initial", "border-top-color initial", "border-right-color initial",
        "border-bottom-color initial", "border-left-color initial"}},
      {"border-left: thick dashed", {"border-left-width 5px", "border-left-style dashed", "border-left-color initial"}},
      {"border-inline-end: 2px currentColor",
       {"border-right-width 2px", "border-right-color currentcolor", "border-right-style initial"}},
      {"border-block: 3px dotted",
       {"border-top-width 3px", "border-bottom-width 3px", "border-top-style dotted", "border-bottom-style dotted",
        "border-top-color initial", "border-bottom-color initial"}},
      {"border-inline: red",
       {"border-left-color #ff0000ff", "border-right-color #ff0000ff", "border-left-width initial",
        "border-left-style initial", "border-right-width initial", "border-right-style initial"}},
      {"outline: auto", {"outline-style auto", "outline-width initial", "outline-color initial"}},
      // A word that is no style, a part given twice or a fourth piece: nothing.
      {"border: 1px foo", {}},
      {"border: 1px 2px solid", {}},
      {"border-top: solid red blue", {}},
      {"border: 1px solid red none", {}},
      {"border: auto", {}},
      {"outline: thick solid currentcolor", {"outline-width 5px", "outline-style solid", "outline-color currentcolor"}},
      {"column-rule: 1px dashed blue",
       {"column-rule-width 1px", "column-rule-style dashed", "column-rule-color #0000ffff"}},
      {"border-radius: 4px 8px / 2px",
       {"border-top-left-radius 4px", "border-top-right-radius 8px", "border-bottom-right-radius 4px",
        "border-bottom-left-radius 8px", "border-radius 4px"}},
      {"border-radius: 1px 2px 3px",
       {"border-top-left-radius 1px", "border-top-right-radius 2px", "border-bottom-right-radius 3px",
        "border-bottom-left-radius 2px", "border-radius 1px"}},
  });
}

TEST(CssShorthands, ImportanceReachesEveryLonghand)
{
  expect_expansions({
      {"margin: 1px !important",
       {"margin-top 1px !", "margin-right 1px !", "margin-bottom 1px !", "margin-left 1px !"}},
      {"border-top: 1px solid !IMPORTANT",
       {"border-top-width 1px !", "border-top-style solid !", "border-top-color initial !"}},
      {"flex: 1 !important", {"flex-grow 1 !", "flex-shrink 1 !", "flex-basis 0 !"}},
      {"font: inherit !important",
       {"font-style inherit !", "font-variant inherit !", "font-weight inherit !", "font-size inherit !",
        "line-height inherit !", "font-family inherit !"}},
  });
}

TEST(CssShorthands, Font)
{
  expect_expansions({
      {"font: italic bold 12px/1.5 Georgia, serif",
       {"font-style italic", "font-weight bold", "font-size 12px", "line-height 1.5", "font-family Georgia, serif",
        "font-variant initial"}},
      {"font: italic bold 12px Georgia, serif",
       {"font-style italic", "font-weight bold", "font-size 12px", "font-family Georgia, serif",
        "font-variant initial", "line-height initial"}},
      {"font: 16px Arial",
       {"font-size 16px", "font-family Arial", "font-style initial", "font-variant initial", "font-weight initial",
        "line-height initial"}},
      {"font: small-caps 700 condensed large / 2em \"Times New Roman\", Times, serif",
       {"font-variant small-caps", "font-weight 700", "font-size 18px", "line-height 2em",
        "font-family \"Times New Roman\", Times, serif", "font-style initial"}},
      {"font: 12px /20px a",
       {"font-size 12px", "line-height 20px", "font-family a", "font-style initial", "font-variant initial",
        "font-weight initial"}},
      {"font: 12px/ 1.2 a",
       {"font-size 12px", "line-height 1.2", "font-family a", "font-style initial", "font-variant initial",
        "font-weight initial"}},
      {"font: normal normal 400 10pt  Helvetica ,  sans-serif",
       {"font-weight 400", "font-size 13.3333px", "font-family Helvetica , sans-serif", "font-style initial",
        "font-variant initial", "line-height initial"}},
      {"font: 12px/normal a",
       {"font-size 12px", "line-height normal", "font-family a", "font-style initial", "font-variant initial",
        "font-weight initial"}},
      {"font: menu",
       {"font-style initial", "font-variant initial", "font-weight initial", "font-size initial",
        "line-height initial", "font-family initial"}},
      // No size, no family, an unknown or repeated word before the size, or a dangling "/".
      {"font: bold", {}},
      {"font: 12px", {}},
      {"font: bogus 12px a", {}},
      {"font: bold bold 12px a", {}},
      {"font: 12px/ a", {}},
      {"font: 12px a,", {}},
  });
}

TEST(CssShorthands, FontWideKeywordIsShared)
{
  css_test::parsed_block block("font: inherit", false);
  ASSERT_EQ(block.decls->len, 6u);
  const qb_css_value *shared = g_array_index(block.decls, qb_css_decl, 0).value;
  EXPECT_EQ(shared->extra_refs, 5);
  for (guint i = 1; i < 6; i++)
    EXPECT_EQ(g_array_index(block.decls, qb_css_decl, i).value, shared);
}

TEST(CssShorthands, FontSizeAndLineHeight)
{
  double size = 0, line_height = 0;
  qb_css_unit size_unit, line_height_unit;
  int has_line_height = -1;
  ASSERT_TRUE(qb_css_parse_font_size_part("x-large/1.25", &size, &size_unit, &line_height, &line_height_unit,
                                          &has_line_height));
  EXPECT_EQ(size, 24);
  EXPECT_EQ(line_height, 1.25);
  EXPECT_EQ(line_height_unit, QB_CSS_UNIT_NUMBER);
  EXPECT_EQ(has_line_height, 1);
  EXPECT_FALSE(qb_css_parse_font_size_part("12", &size, &size_unit, &line_height, &line_height_unit, &has_line_height));
  ASSERT_TRUE(qb_css_parse_font_size_part("2em", &size, &size_unit, &line_height, &line_height_unit, &has_line_height));
  EXPECT_EQ(size_unit, QB_CSS_UNIT_EM);
  EXPECT_EQ(has_line_height, 0);
}

TEST(CssShorthands, FlexAndFriends)
{
  expect_expansions({
      {"flex: 1", {"flex-grow 1", "flex-shrink 1", "flex-basis 0"}},
      {"flex: none", {"flex-grow 0", "flex-shrink 0", "flex-basis auto"}},
      {"flex: auto", {"flex-grow 1", "flex-shrink 1", "flex-basis auto"}},
      {"flex: 2 3 10%", {"flex-grow 2", "flex-shrink 3", "flex-basis 10%"}},
      {"flex: 10px", {"flex-grow 0", "flex-shrink 1", "flex-basis 10px"}},
      {"flex: 1 2 3", {"flex-grow 1", "flex-shrink 2", "flex-basis 3"}},
      {"flex: 0 0 main-size", {}}, // an unknown word drops the value, not just the word
      {"flex: none 1", {}},
      {"flex: 1 auto 2", {"flex-grow 1", "flex-shrink 2", "flex-basis auto"}},
      {"flex-flow: column wrap", {"flex-direction column", "flex-wrap wrap"}},
      {"flex-flow: wrap", {"flex-wrap wrap", "flex-direction initial"}},
      {"flex-flow: column bogus", {}},
      {"gap: 10px 20px", {"row-gap 10px", "column-gap 20px"}},
      {"grid-gap: 4px", {"row-gap 4px", "column-gap 4px"}},
      {"place-items: center start", {"align-items center", "justify-items start"}},
      {"place-self: end", {"align-self end", "justify-self end"}},
      {"place-content: space-between", {"align-content space-between", "justify-content space-between"}},
      {"columns: 3 200px", {"column-count 3", "column-width 200px"}},
      {"columns: auto 12em", {"column-width 12em", "column-count initial"}},
      {"container: card / inline-size", {"container-name card", "container-type inline-size"}},
      {"container: Sidebar", {"container-name Sidebar", "container-type initial"}},
  });
}

TEST(CssShorthands, TextAndLists)
{
  expect_expansions({
      {"text-decoration: underline dotted red",
       {"text-decoration-style dotted", "text-decoration-color #ff0000ff", "text-decoration underline"}},
      {"text-decoration: Underline Overline",
       {"text-decoration underline overline", "text-decoration-style initial", "text-decoration-color initial"}},
      {"list-style: Square inside", {"list-style-type square", "list-style-position inside"}},
      {"list-style: url(a.png) none", {"list-style-type none", "list-style-position initial"}},
      {"text-wrap: balance", {"white-space normal"}},
      {"text-wrap-mode: NOWRAP", {"white-space nowrap"}},
      {"text-wrap: auto", {}},
  });
}

TEST(CssShorthands, Positions)
{
  expect_expansions({
      {"background-position: top", {"background-position-x 50%", "background-position-y 0%"}},
      {"background-position: right 10px", {"background-position-x 100%", "background-position-y 10px"}},
      {"object-position: top right", {"object-position-x 100%", "object-position-y 0%"}},
      {"object-position: 5px", {"object-position-x 5px", "object-position-y 50%"}},
  });
}

TEST(CssShorthands, Background)
{
  expect_expansions({
      {"background: url(a.png) center / 50% auto no-repeat #fff",
       {"background-image url:a.png", "background-repeat no-repeat", "background-size 50% auto",
        "background-position-x 50%", "background-position-y 50%", "background-color #ffffffff",
        "background-clip initial"}},
      {"background: center/cover no-repeat padding-box",
       {"background-repeat no-repeat", "background-size cover", "background-position-x 50%",
        "background-position-y 50%", "background-clip padding-box", "background-color initial",
        "background-image initial"}},
      {"background: none",
       {"background-image none", "background-color initial", "background-repeat initial",
        "background-position-x initial", "background-position-y initial", "background-size initial",
        "background-clip initial"}},
      {"background: red",
       {"background-color #ff0000ff", "background-image initial", "background-repeat initial",
        "background-position-x initial", "background-position-y initial", "background-size initial",
        "background-clip initial"}},
      {"background: top left 10px fixed",
       {"background-position-x 0%", "background-position-y 0%", "background-color initial",
        "background-image initial", "background-repeat initial", "background-size initial",
        "background-clip initial"}},
      {"background: 10px 20px / 5px repeat no-repeat",
       {"background-repeat repeat-x", "background-size 5px auto", "background-position-x 10px",
        "background-position-y 20px", "background-color initial", "background-image initial",
        "background-clip initial"}},
      // The first layer's image and the last layer's colour are kept.
      {"background: url(a.png) no-repeat, url(b.png) repeat-x, #fff",
       {"background-image url:a.png", "background-repeat no-repeat", "background-color #ffffffff",
        "background-position-x initial", "background-position-y initial", "background-size initial",
        "background-clip initial"}},
      // Unknown words, a colour before the last layer, two images, an empty layer: nothing.
      {"background: red bogus", {}},
      {"background: red, url(a.png)", {}},
      {"background: url(a.png) url(b.png)", {}},
      {"background: url(a.png),", {}},
      {"background: red blue", {}},
  });
}

TEST(CssShorthands, BackgroundGradientEndsAtItsOwnParenthesis)
{
  const list got = declarations("background: linear-gradient(to right, red, blue) no-repeat fixed, white");
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[0], "background-image <kind 6>");
  EXPECT_EQ(got[2], "background-color #ffffffff");
  EXPECT_EQ(declarations("background: -webkit-linear-gradient(red, blue)")[0], "background-image <kind 6>");
  const list repeating = declarations("background: repeating-radial-gradient(red, blue 10%) 0 0");
  ASSERT_FALSE(repeating.empty());
  EXPECT_EQ(repeating[0], "background-image <kind 6>");
}

TEST(CssShorthands, GridTemplate)
{
  css_test::parsed_block block("grid-template: \"a a\" 40px \"b b\" 1fr / 1fr 2fr", false);
  const list got = block.list();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "grid-template-areas <kind 10>");
  EXPECT_EQ(got[1], "grid-template-rows <kind 7>");
  EXPECT_EQ(got[2], "grid-template-columns <kind 7>");
  const qb_css_value *areas = g_array_index(block.decls, qb_css_decl, 0).value;
  EXPECT_EQ(areas->areas.rows, 2);
  const qb_css_value *rows = g_array_index(block.decls, qb_css_decl, 1).value;
  EXPECT_EQ(rows->tracks.count, 2);
  const qb_css_value *columns = g_array_index(block.decls, qb_css_decl, 2).value;
  EXPECT_EQ(columns->tracks.count, 2);
  EXPECT_EQ(declarations("grid: 100px auto / repeat(2, 1fr)"),
            (list{"grid-template-rows <kind 7>", "grid-template-columns <kind 7>", "grid-template-areas initial",
                  "grid-auto-rows initial"}));
}

} // namespace
