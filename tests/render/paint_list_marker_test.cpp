// List-item ordinals, counter styles, ::marker content and the paint order
// comparator.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "paint_fixture.h"

namespace {

std::string counter(const char *style, int value)
{
  char out[32];
  qb_paint_format_counter(style, value, out);
  return out;
}

// The values sit at the edges of each style. Alphabetic counting has no zero digit: 28 = 1 * 26 +
// 2 gives AB, and 702 = 26 * 26 + 26 is the last two-letter value, zz. Greek has 24 letters, so 25
// starts doubling. Roman numerals cover 1 to 3999 and fall back to decimal outside that range,
// while alphabetic zero gives a question mark.
TEST(ListMarkers, CounterStylesFormatValues)
{
  struct Case {
    const char *style;
    int value;
    const char *text;
  } cases[] = {
      {nullptr, 7, "7"},
      {"decimal-leading-zero", 3, "03"},
      {"upper-alpha", 28, "AB"},
      {"lower-latin", 702, "zz"},
      {"upper-alpha", 0, "?"},
      {"upper-roman", 3999, "MMMCMXCIX"},
      {"lower-roman", 4, "iv"},
      {"upper-roman", 4000, "4000"},
      {"lower-roman", 0, "0"},
      {"lower-greek", 25, "\xCE\xB1\xCE\xB1"},
      {"lower-greek", 24, "\xCF\x89"},
      {"disc", 5, "5"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(counter(c.style, c.value), c.text) << (c.style ? c.style : "NULL") << " " << c.value;
}

// A reversed list without a start begins at its item count, so three items run 3, 2, 1. A value
// attribute resets the count for the items after it as well, hence 11 after 10. A huge start is
// cut to 1000000.
TEST(ListMarkers, OrdinalsFollowStartReversedAndValue)
{
  PaintPage page("<ol id=r start=5 reversed><li id=r1></li><li id=r2></li></ol>"
                 "<ol id=n reversed><li id=n1></li><li></li><li id=n3></li></ol>"
                 "<ol><li></li><li id=v value=10></li><li id=v2></li></ol>"
                 "<ol start=99999999><li id=big></li></ol>",
                 "");
  // Ordinals are computed from the document nodes, so this test needs no painting.
  auto ordinal = [&](const char *id) { return qb_paint_li_ordinal(qb_node_find_by_id(page.doc, id)); };
  EXPECT_EQ(ordinal("r1"), 5);
  EXPECT_EQ(ordinal("r2"), 4);
  EXPECT_EQ(ordinal("n1"), 3);
  EXPECT_EQ(ordinal("n3"), 1);
  EXPECT_EQ(ordinal("v"), 10);
  EXPECT_EQ(ordinal("v2"), 11);
  EXPECT_EQ(ordinal("big"), 1000000);
}

// With type=i, disc gives way to lower-roman because it is no counter style, but upper-alpha from
// the style stays. The ul has no type attribute, so its keyword comes back unchanged.
TEST(ListMarkers, OlTypeAttributeWinsOverANonCounterKeyword)
{
  PaintPage page("<ol type=i><li id=a></li></ol><ul><li id=b></li></ul>", "");
  EXPECT_STREQ(qb_paint_list_style_type_for(qb_node_find_by_id(page.doc, "a"), "disc"), "lower-roman");
  EXPECT_STREQ(qb_paint_list_style_type_for(qb_node_find_by_id(page.doc, "a"), "upper-alpha"), "upper-alpha");
  EXPECT_STREQ(qb_paint_list_style_type_for(qb_node_find_by_id(page.doc, "b"), "square"), "square");
}

// Null text and empty text are different results: normal yields no text, while an unknown counter
// yields an empty string. Only none sets the suppress flag. In the escape case, the space after
// 2022 ends the hex digits and is swallowed, so the bullet touches the x.
TEST(ListMarkers, MarkerContentTexts)
{
  struct Case {
    const char *content;
    const char *text; // NULL: no text
    int suppress;
  } cases[] = {
      {"none", nullptr, 1},
      {"normal", nullptr, 0},
      {"open-quote", "\xE2\x80\x9C", 0},
      {"\"\\2022 x\"", "\xE2\x80\xA2x", 0},
      {"\"(\" attr(data-n) \")\"", "(7)", 0},
      {"counter(list-item, upper-alpha) \". \"", "C. ", 0},
      {"counter(other)", "", 0},
  };
  for (const Case &c : cases) {
    std::string css = std::string("li::marker{content:") + c.content + "}";
    // The item under test is the third, which is why the list-item counter in upper-alpha reads C.
    PaintPage page("<ol><li></li><li></li><li id=x data-n=7></li></ol>", css);
    qb_node *li = qb_node_find_by_id(page.doc, "x");
    const qb_style *style = static_cast<const qb_style *>(g_hash_table_lookup(page.styles, li));
    int suppress = 0;
    // The returned string belongs to the caller. It may be null, which g_free accepts.
    char *text = qb_paint_content_text(li, style, nullptr, &suppress);
    if (c.text)
      EXPECT_STREQ(text, c.text) << c.content;
    else
      EXPECT_EQ(text, nullptr) << c.content;
    EXPECT_EQ(suppress, c.suppress) << c.content;
    g_free(text);
  }
}

// The numbers in each entry are the z value and the sibling index. Entry a comes first among the
// siblings yet sorts after b, because 2 is above -1; c and d tie at 0, so their indexes 2 and 3
// decide. An entry compared with itself must give 0.
TEST(ListMarkers, ZOrderSortsByZThenSiblingIndex)
{
  qb_paint_child_entry a{nullptr, 2, 0}, b{nullptr, -1, 1}, c{nullptr, 0, 2}, d{nullptr, 0, 3};
  EXPECT_GT(qb_paint_zorder_compare(&a, &b), 0);
  EXPECT_LT(qb_paint_zorder_compare(&b, &c), 0);
  EXPECT_LT(qb_paint_zorder_compare(&c, &d), 0);
  EXPECT_EQ(qb_paint_zorder_compare(&d, &d), 0);
}

TEST(ListMarkers, OrderedItemPaintsItsNumberLeftOfTheContentEdge)
{
  PaintPage page("<ol><li>a</li></ol><ul><li id=u style='list-style-type:none'>b</li></ul>",
                 "body{margin:0;font-size:20px;color:#000} ol,ul{margin:0;padding-left:60px} li{color:#ff0000}");
  page.paint();
  // The "1." ends 0.35 x 20 = 7 px left of x = 60; nothing lies right of that edge.
  int red_left = 0, red_right = 0;
  // Twenty rows from the top, and only the columns before the 60 px padding edge, so the item's
  // own red text is not counted.
  for (int y = 0; y < 20; y++)
    for (int x = 0; x < 60; x++) {
      PaintPage::Pixel p = page.pixel(x, y);
      if (p.r > 200 && p.g < 80)
        (x < 53 ? red_left : red_right)++;
    }
  EXPECT_GT(red_left, 10);
  EXPECT_EQ(red_right, 0);
  // list-style-type none: no marker left of the second item.
  qb_box *u = page.box("u");
  ASSERT_NE(u, nullptr);
  // The item's text is red as well, so a marker would pull green far below the white page's 255.
  // Stopping at column 55 keeps the scan clear of the letter that starts at 60.
  for (int x = 0; x < 55; x++)
    EXPECT_GT(page.pixel(x, int(u->y) + 10).g, 200) << x;
}

// The lowest row holding an opaque pixel that `wanted` accepts within columns
// [x0, x1), or -1.
template <typename Wanted> int lowest_row(const PaintPage &page, int x0, int x1, int height, Wanted wanted)
{
  // Scans upwards from the last row, so the first hit is the lowest one.
  for (int y = height; y-- > 0;)
    for (int x = x0; x < x1; x++) {
      // A transparent pixel decodes to 0,0,0 and would pass for black text, so alpha is tested
      // before the colour.
      PaintPage::Pixel p = page.pixel(x, y);
      if (p.a > 160 && wanted(p))
        return y;
    }
  return -1;
}

// The cases move the first line in different ways: by line height, by an inner block's padding,
// and by a float placed before the text.
TEST(ListMarkers, OutsideMarkerSitsOnTheFirstLineBaseline)
{
  // Markers in red, item text in black without descenders: both bottoms lie on
  // the baseline of the item's first line, wherever layout put that line.
  struct Case {
    const char *name;
    const char *html;
  } cases[] = {
      {"ordered", "<ol><li>one</li></ol>"},
      {"disc", "<ul><li>one</li></ul>"},
      {"marker content", "<ul><li class=c>one</li></ul>"},
      {"tall line", "<ol><li style='line-height:50px'>one</li></ol>"},
      {"padded inner block", "<ol><li><div style='padding-top:14px'>one</div></li></ol>"},
      {"float first", "<ol><li><div style='float:right;font-size:40px'>W</div>one</li></ol>"},
  };
  const int width = 200, height = 90;
  for (const Case &c : cases) {
    PaintPage page(c.html,
                   "body{margin:0;font-family:sans-serif;font-size:20px;color:#000}"
                   "ol,ul{margin:0;padding-left:60px} li::marker{color:#ff0000} .c::marker{content:'x'}",
                   width, height);
    page.paint();
    // Markers lie in the 60 px of list padding, and the item's text starts at its edge. Ending the
    // text range at 120 leaves out the large black W, which floats against the right side of the
    // 200 px page and would give a wrong bottom row.
    int marker = lowest_row(page, 0, 60, height, [](auto p) { return p.r > 160 && p.g < 90 && p.b < 90; });
    int text = lowest_row(page, 60, 120, height, [](auto p) { return p.r < 90 && p.g < 90 && p.b < 90; });
    // Both rows are required to exist first: if neither were drawn, -1 and -1 would compare as
    // aligned.
    ASSERT_GE(marker, 0) << c.name;
    ASSERT_GE(text, 0) << c.name;
    // The disc is centred above the baseline instead of resting on it.
    if (!strcmp(c.name, "disc"))
      EXPECT_NEAR(marker, text - 3, 2) << c.name;
    else
      EXPECT_NEAR(marker, text, 1) << c.name;
  }
}

TEST(ListMarkers, OnlyItemsInBlockFlowShowAMarker)
{
  // Markers in red, drawn outside or written inside the item; an item laid out
  // as a flex or grid container or as a table shows none.
  struct Case {
    const char *display;
    bool marker;
  } cases[] = {
      {"block", true}, {"list-item", true}, {"flex", false}, {"grid", false}, {"table", false},
  };
  // Five display values in two positions make ten pages, since the marker has to vanish for flex,
  // grid and table in either position.
  for (const char *position : {"outside", "inside"})
    for (const Case &c : cases) {
      // The item's words sit in a black span, so any red left on the page comes from a marker,
      // wherever it is drawn.
      std::string css = std::string("body{margin:0;font-size:20px;color:#000} ul{margin:0;padding-left:60px}"
                                    "li::marker{color:#ff0000} li{color:#ff0000} span{color:#000} li{display:") +
                        c.display + ";list-style-position:" + position + "}";
      PaintPage page("<ul><li><span>item</span></li></ul>", css, 200, 40);
      page.paint();
      int red = 0;
      for (int y = 0; y < 40; y++)
        for (int x = 0; x < 200; x++) {
          PaintPage::Pixel p = page.pixel(x, y);
          red += p.r > 200 && p.g < 80 && p.b < 80;
        }
      EXPECT_EQ(red > 0, c.marker) << c.display << " " << position;
    }
}

} // namespace
