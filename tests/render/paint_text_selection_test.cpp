// Text painting (find highlights, ellipsis, caret) and the text selection:
// points to offsets, tree order, collected text, bounds and the highlight.
#include <gtest/gtest.h>

#include <vector>

#include <string>

#include "paint_fixture.h"
#include "qb_image.h"
#include "qb_inline_text.h"

namespace {

constexpr const char *kThreeParagraphs = "<p id=a>alpha beta</p><p id=b>gamma</p><p id=c>delta epsilon</p>";
constexpr const char *kTextCss = "body{margin:0;font-family:sans-serif;font-size:16px;color:#000} p{margin:0 0 4px 0}";

// The inline box of the paragraph `id`.
qb_box *text_box(const PaintPage &page, const char *id)
{
  qb_box *p = page.box(id);
  return p ? p->first_child : nullptr;
}

int count_colour(const PaintPage &page, int r, int g, int b)
{
  int n = 0;
  for (int y = 0; y < 120; y++)
    for (int x = 0; x < 200; x++) {
      PaintPage::Pixel p = page.pixel(x, y);
      n += abs(p.r - r) < 4 && abs(p.g - g) < 4 && abs(p.b - b) < 4;
    }
  return n;
}

TEST(TextPaint, FindHighlightsFollowTheCaseFlagAndMarkTheCurrentBox)
{
  PaintPage page("<p id=a>ab AB ab AB</p>", kTextCss);
  qb_paint_set_search(0, nullptr);
  page.paint("ab");
  int insensitive = count_colour(page, 255, 238, 176);
  qb_paint_set_search(1, nullptr);
  page.paint("ab");
  int sensitive = count_colour(page, 255, 238, 176);
  EXPECT_GT(sensitive, 0);
  EXPECT_GT(insensitive, sensitive * 3 / 2);
  qb_paint_set_search(1, text_box(page, "a"));
  page.paint("ab");
  EXPECT_EQ(count_colour(page, 255, 238, 176), 0);
  EXPECT_GT(count_colour(page, 255, 255, 102), 0);
  qb_paint_set_search(0, nullptr);
}

TEST(TextPaint, EllipsisCutsNowrapTextAtTheBoxWidth)
{
  const char *html = "<p id=a>a long line of text that does not fit the narrow box at all</p>";
  std::string css = std::string(kTextCss) + " p{width:100px;white-space:nowrap}";
  PaintPage cut(html, css + " p{overflow:visible;text-overflow:ellipsis}");
  cut.paint();
  PaintPage runs(html, css);
  runs.paint();
  auto ink_right_of = [](const PaintPage &page, int x0) {
    int n = 0;
    for (int y = 0; y < 20; y++)
      for (int x = x0; x < 200; x++)
        n += page.pixel(x, y).r < 128;
    return n;
  };
  EXPECT_EQ(ink_right_of(cut, 102), 0);
  EXPECT_GT(ink_right_of(runs, 102), 20);
}

// Each match is highlighted in its own line, a preformatted text's and a
// wrapped one's alike, and the text is drawn where it is drawn without a find.
TEST(TextPaint, FindHighlightsLieUnderTheirMatchesInEachLine)
{
  for (const char *html : {"<pre id=a>xx\nab\nxx\nxx ab</pre>", "<p id=a style='width:40px'>xx ab xx ab</p>"}) {
    PaintPage page(html, std::string(kTextCss) + " pre{margin:0;font:16px sans-serif;line-height:30px}", 200, 120);
    qb_paint_set_search(0, nullptr);
    page.paint();
    std::vector<int> plain;
    for (int y = 0; y < 120; y++)
      for (int x = 0; x < 200; x++)
        if (page.pixel(x, y).r < 100)
          plain.push_back(y * 200 + x);
    page.paint("ab");
    int bands = 0;
    bool in_band = false;
    for (int y = 0; y < 120; y++) {
      bool lit = false;
      for (int x = 0; x < 200 && !lit; x++) {
        PaintPage::Pixel p = page.pixel(x, y);
        lit = p.r > 250 && p.g > 230 && p.g < 245 && p.b > 170 && p.b < 185;
      }
      bands += lit && !in_band;
      in_band = lit;
    }
    EXPECT_EQ(bands, 2) << html;
    int moved = 0;
    for (int at : plain)
      moved += page.pixel(at % 200, at / 200).r >= 100;
    EXPECT_EQ(moved, 0) << html;
  }
}

TEST(Selection, AnchorExtendAndCollectAcrossParagraphs)
{
  PaintPage page(kThreeParagraphs, kTextCss);
  qb_box *a = text_box(page, "a"), *c = text_box(page, "c");
  ASSERT_TRUE(a && c);
  qb_selection sel{};
  // Middle of "alpha beta" to the middle of "delta epsilon", dragged backwards.
  ASSERT_TRUE(qb_selection_anchor_at(&sel, page.root, c->x + 1, c->y + 5));
  EXPECT_FALSE(qb_selection_has_range(&sel));
  ASSERT_TRUE(qb_selection_extend_to(&sel, page.root, a->x + 200, a->y + 5));
  char *text = qb_selection_collect_text(page.root, &sel);
  EXPECT_STREQ(text, "\ngamma\n"); // from the end of the first box to the start of the third
  g_free(text);
  sel.focus_offset = 6;  // "beta" onwards in the first box
  sel.anchor_offset = 5; // "delta"
  text = qb_selection_collect_text(page.root, &sel);
  EXPECT_STREQ(text, "beta\ngamma\ndelta");
  g_free(text);
  double x, y, w, h;
  ASSERT_TRUE(qb_selection_bounds(page.root, &sel, &x, &y, &w, &h));
  EXPECT_DOUBLE_EQ(y, a->y);
  EXPECT_DOUBLE_EQ(y + h, c->y + c->height);
}

TEST(Selection, OneBoxCollectsWithoutLineFeedAndEmptyPagesSelectNothing)
{
  PaintPage page(kThreeParagraphs, kTextCss);
  qb_box *b = text_box(page, "b");
  qb_selection sel{b, 4, b, 1, 1};
  char *text = qb_selection_collect_text(page.root, &sel);
  EXPECT_STREQ(text, "amm");
  g_free(text);
  ASSERT_TRUE(qb_selection_select_all(&sel, page.root));
  text = qb_selection_collect_text(page.root, &sel);
  EXPECT_STREQ(text, "alpha beta\ngamma\ndelta epsilon");
  g_free(text);
  PaintPage empty("<div></div>", "");
  qb_selection kept = sel;
  EXPECT_FALSE(qb_selection_select_all(&kept, empty.root));
  EXPECT_EQ(kept.anchor_box, sel.anchor_box);
  qb_selection_clear(&kept);
  EXPECT_EQ(qb_selection_collect_text(page.root, &kept), nullptr);
}

// The pieces of a text cut where a float ends are copied as one paragraph.
TEST(Selection, TextCutBelowAFloatCopiesAsOneParagraph)
{
  PaintPage page("<div id=d><div class=f></div>one two three four five six seven eight nine ten</div><p>after</p>",
                 std::string(kTextCss) + " #d{width:200px} .f{float:left;width:60px;height:10px}");
  qb_box *head = page.box("d")->first_child->next_sibling;
  ASSERT_TRUE(head && head->next_sibling && head->next_sibling->continues);
  qb_selection sel{};
  ASSERT_TRUE(qb_selection_select_all(&sel, page.root));
  char *text = qb_selection_collect_text(page.root, &sel);
  EXPECT_STREQ(text, "one two three four five six seven eight nine ten\nafter");
  g_free(text);
}

// Line breaks inside a box (a br, the kept line feeds of preformatted text) are
// copied as line feeds, and a preformatted text ending in a line feed has no empty
// line after it.
TEST(Selection, LineBreaksInABoxAreCopiedAsLineFeeds)
{
  PaintPage page("<p id=a>one<br>two</p><pre id=b>three\nfour\n</pre><pre id=c>five</pre>", kTextCss);
  qb_selection sel{};
  ASSERT_TRUE(qb_selection_select_all(&sel, page.root));
  char *text = qb_selection_collect_text(page.root, &sel);
  EXPECT_STREQ(text, "one\ntwo\nthree\nfour\n\nfive"); // the pre ends in its own line feed
  g_free(text);
  qb_box *two_lines = page.box("b"), *one_line = page.box("c");
  ASSERT_TRUE(two_lines && one_line);
  EXPECT_NEAR(two_lines->height, 2 * one_line->height, 1);
}

TEST(Selection, PointInTheMarginAnchorsInTheNearestBox)
{
  PaintPage page("<p id=a style='margin-left:80px;width:100px'>word</p>", kTextCss);
  qb_selection sel{};
  ASSERT_TRUE(qb_selection_anchor_at(&sel, page.root, 2, 100));
  EXPECT_EQ(sel.anchor_box, text_box(page, "a"));
  EXPECT_EQ(sel.anchor_offset, 0u);
}

TEST(Selection, HighlightAndSelectionStyleMatchExpectation)
{
  PaintPage page(kThreeParagraphs, std::string(kTextCss) + " #c::selection{background-color:#ffff00}");
  qb_selection sel{text_box(page, "a"), 6, text_box(page, "c"), 5, 1};
  EXPECT_EQ(compare_with_expectation(page.paint(nullptr, &sel), "selection"), "");
  EXPECT_GT(count_colour(page, 255, 255, 0), 50);
  // Without a selection the paint is the plain page.
  page.paint(nullptr, nullptr);
  EXPECT_EQ(count_colour(page, 255, 255, 0), 0);
}

} // namespace

namespace {

TEST(Selection, HighlightOfCentredTextLiesUnderItsGlyphs)
{
  PaintPage page("<p id=a>mid</p>", std::string(kTextCss) + " p{text-align:center}");
  qb_box *a = text_box(page, "a");
  ASSERT_NE(a, nullptr);
  qb_selection sel{a, 0, a, 3, 1};
  page.paint(nullptr, &sel);
  // The text sits around x = 100; nothing is highlighted at the left edge.
  PaintPage::Pixel left = page.pixel(3, int(a->y) + 8), centre = page.pixel(100, int(a->y) + 3);
  EXPECT_EQ(left.b, 254);
  EXPECT_LT(centre.r, 240);
}

} // namespace

namespace {

// Adds a style run as layout records it for a control inside text.
qb_box_style_run &add_run(qb_box *box, int kind, guint64 start, guint64 end)
{
  qb_box_add_run(box->runs, kind, start, end);
  return g_array_index(box->runs, qb_box_style_run, box->runs->len - 1);
}

TEST(TextPaint, CheckedBoxRadioProgressAndCaretRuns)
{
  PaintPage page("<p id=a>MMMM MMMM MMMM</p>", std::string(kTextCss) + " p{font-size:20px;color:#ffffff}");
  qb_box *a = text_box(page, "a");
  ASSERT_TRUE(a && a->runs);
  add_run(a, QB_RUN_CHECKBOX_CHECKED, 0, 4);
  add_run(a, QB_RUN_PROGRESS, 5, 9).value = -1; // indeterminate: a centred band
  add_run(a, QB_RUN_CARET, 10, 11);
  page.paint();
  PangoLayout *layout = qb_paint_build_inline_layout(nullptr, a);
  ASSERT_NE(layout, nullptr);
  double oy = qb_paint_inline_y_offset_for_layout(a, layout);
  PangoRectangle p0, p3, p5, p8, p10;
  pango_layout_index_to_pos(layout, 0, &p0);
  pango_layout_index_to_pos(layout, 3, &p3);
  pango_layout_index_to_pos(layout, 5, &p5);
  pango_layout_index_to_pos(layout, 8, &p8);
  pango_layout_index_to_pos(layout, 10, &p10);
  g_object_unref(layout);
  double s = PANGO_SCALE, mid_y = a->y + oy + (p0.y + p0.height / 2.0) / s;
  // The check box: 0.82 x 20 = 16.4 px, centred on the run, filled in the default accent colour.
  int cx = int(a->x + (p0.x + p3.x + p3.width) / 2.0 / s);
  PaintPage::Pixel box = page.pixel(cx + 6, int(mid_y) + 6);
  EXPECT_NEAR(box.r, 33, 3);
  EXPECT_NEAR(box.g, 92, 3);
  EXPECT_NEAR(box.b, 204, 3);
  // The progress band covers the middle 35 % of the bar, not its ends.
  double left = a->x + p5.x / s + 2, width = (p8.x + p8.width - p5.x) / s - 4;
  EXPECT_NEAR(page.pixel(int(left + width / 2), int(mid_y)).b, 204, 3);
  EXPECT_NEAR(page.pixel(int(left + 4), int(mid_y)).r, 224, 3);
  // The caret is a dark line at its byte (which may lie on a later line).
  int caret_x = int(a->x + p10.x / s + 0.5), caret_y = int(a->y + oy + (p10.y + p10.height / 2.0) / s);
  EXPECT_LT(page.pixel(caret_x, caret_y).r, 100);
  qb_paint_set_caret_visible(0);
  page.paint();
  EXPECT_GT(page.pixel(caret_x, caret_y).r, 200);
  qb_paint_set_caret_visible(1);
}

} // namespace

namespace {

TEST(TextPaint, StyledFieldPaintsItsBackgroundImageAndBorder)
{
  PaintPage page("<p id=a>xxxx</p><div id=look></div>",
                 std::string(kTextCss) + " body{margin:20px} #look{border:2px solid #0000ff;background-color:#00ff00;"
                                         "background-repeat:no-repeat;width:60px}");
  qb_box *a = text_box(page, "a");
  ASSERT_TRUE(a && a->runs);
  qb_node *look = qb_node_find_by_id(page.doc, "look");
  auto *pixels = static_cast<guint8 *>(g_malloc0(4 * 10 * 10));
  for (int i = 0; i < 100; i++)
    reinterpret_cast<guint32 *>(pixels)[i] = 0xffff0000u;
  qb_image_entry entry{};
  entry.loaded = 1;
  entry.texture = qb_texture_new_take(10, 10, pixels, 40);
  qb_box_style_run &run = add_run(a, QB_RUN_FIELD, 0, 4);
  run.element = look;
  run.style = static_cast<qb_style *>(g_hash_table_lookup(page.styles, look));
  run.background_entry = &entry;
  page.paint();
  // The field starts at the text's left edge, 5 px above it, and is 60 px wide.
  int left = int(a->x), top = int(a->y + qb_paint_inline_y_offset_for_layout(a, nullptr)) - 5;
  PaintPage::Pixel image = page.pixel(left + 4, top + 4), fill = page.pixel(left + 30, top + 10),
                   border = page.pixel(left + 59, top + 10);
  EXPECT_EQ(image.r, 255);
  EXPECT_EQ(image.g, 0);
  EXPECT_EQ(fill.g, 255);
  EXPECT_EQ(border.b, 255);
  qb_texture_unref(entry.texture);
}

} // namespace

namespace {

// The tops of the bands of rows that hold red ink, from the top of the page.
std::vector<int> red_line_tops(const PaintPage &page, int width, int height)
{
  std::vector<int> tops;
  bool in_band = false;
  for (int y = 0; y < height; y++) {
    bool red = false;
    for (int x = 0; x < width && !red; x++) {
      PaintPage::Pixel p = page.pixel(x, y);
      red = p.a > 160 && p.r > 160 && p.g < 100 && p.b < 100;
    }
    if (red && !in_band)
      tops.push_back(y);
    in_band = red;
  }
  return tops;
}

} // namespace

// Lines are drawn a line height apart from the top of their box, whether or not
// the text holds an inline box, wraps or keeps its line feeds.
TEST(TextLines, LinesAreDrawnTheirLineHeightApart)
{
  const char *cases[] = {
      "<p>HHH HHH HHH HHH</p>",
      "<p>HHH HHH <span style='display:inline-block;width:8px;height:8px'></span> HHH HHH</p>",
      "<pre>HHH\nHHH\nHHH\nHHH\n</pre>",
  };
  const int width = 120, height = 220;
  for (const char *html : cases) {
    PaintPage page(html,
                   "body{margin:0} p,pre{margin:0;padding:0;width:50px;font:16px sans-serif;line-height:40px;"
                   "color:#ff0000}",
                   width, height);
    page.paint();
    std::vector<int> tops = red_line_tops(page, width, height);
    ASSERT_EQ(tops.size(), 4u) << html;
    EXPECT_LT(tops[0], 40) << html;
    for (size_t i = 1; i < tops.size(); i++)
      EXPECT_NEAR(tops[i] - tops[i - 1], 40, 1) << html << ": line " << i;
  }
}

// Larger text in a line takes its own line height (a number scales with its size)
// and a line it makes taller makes its box taller: it runs neither into the lines
// around it nor, with the lines after it, into the paragraph that follows.
TEST(TextLines, LargerTextMakesItsLineAndBoxTaller)
{
  auto is_red = [](const PaintPage::Pixel &p) { return p.a > 160 && p.r > 160 && p.g < 100 && p.b < 100; };
  auto is_green = [](const PaintPage::Pixel &p) { return p.a > 160 && p.g > 160 && p.r < 100 && p.b < 100; };
  auto is_blue = [](const PaintPage::Pixel &p) { return p.a > 160 && p.b > 160 && p.r < 100 && p.g < 100; };
  for (const char *line_height : {"1.5", "20px"}) {
    const int width = 200, height = 240;
    PaintPage page(
        "<p>aa bb cc<br><span class=big>HHH</span><br>dd ee ff gg hh ii jj kk</p><p class=next>HHH</p>",
        std::string("body{margin:0} p{margin:0;width:120px;font:16px sans-serif;color:#0000ff;line-height:") +
            line_height + "} .big{font-size:40px;color:#ff0000} .next{color:#00ff00}",
        width, height);
    page.paint();
    int paragraph_bottom = -1, next_top = height, red_top = -1, blue_above_red = -1;
    for (int y = 0; y < height; y++) {
      bool red = false, blue = false;
      for (int x = 0; x < width; x++) {
        PaintPage::Pixel p = page.pixel(x, y);
        red = red || is_red(p);
        blue = blue || is_blue(p);
        if (is_green(p))
          next_top = std::min(next_top, y);
      }
      if (red && red_top < 0)
        red_top = y;
      if (blue && red_top < 0)
        blue_above_red = y;
      if (blue)
        paragraph_bottom = y;
    }
    ASSERT_GE(paragraph_bottom, 0) << line_height;
    ASSERT_GE(red_top, 0) << line_height;
    EXPECT_LT(paragraph_bottom, next_top) << line_height;
    if (!strcmp(line_height, "1.5")) {
      // A 60 px line: half of its 20 px of leading lies above the capitals.
      EXPECT_GE(red_top - blue_above_red, 10) << "the larger text keeps the small text's line height";
    }
  }
}

// Sub- and superscripts are as large as their style makes them (by default three
// quarters of their text), not made smaller once more.
TEST(TextLines, ScriptsTakeTheSizeTheirStyleGives)
{
  auto red_width = [](const char *html, const char *css) {
    const int width = 300, height = 60;
    PaintPage page(html, std::string("body{margin:0} p{margin:0;font:16px sans-serif;color:#ff0000} ") + css, width,
                   height);
    page.paint();
    int left = width, right = -1;
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) {
        PaintPage::Pixel p = page.pixel(x, y);
        if (p.a > 160 && p.r > 160 && p.g < 100 && p.b < 100)
          left = std::min(left, x), right = std::max(right, x);
      }
    return right - left;
  };
  int sized = red_width("<p><span>mmmmmmmmmm</span></p>", "span{font-size:12px}");
  ASSERT_GT(sized, 50);
  for (const char *tag : {"sup", "sub"}) {
    std::string html = std::string("<p><") + tag + ">mmmmmmmmmm</" + tag + "></p>";
    EXPECT_NEAR(red_width(html.c_str(), ""), sized, 3) << tag;
    EXPECT_NEAR(red_width(html.c_str(), "sup,sub{font-size:16px}"), sized * 4 / 3, 4) << tag;
  }
}

// A text cut with an ellipsis cuts each of its lines, whether a line feed or a br
// ends them.
TEST(TextLines, EachLineIsCutWithAnEllipsis)
{
  for (const char *html : {"<pre>HHH HHH HHH HHH HHH\nHHH HHH HHH HHH\nHHH</pre>",
                           "<p>HHH HHH HHH HHH HHH<br>HHH HHH HHH HHH<br>HHH</p>"}) {
    const int width = 120, height = 160;
    PaintPage page(html,
                   "body{margin:0} p,pre{margin:0;width:80px;font:16px sans-serif;line-height:30px;color:#ff0000;"
                   "white-space:pre;overflow:hidden;text-overflow:ellipsis}",
                   width, height);
    page.paint();
    EXPECT_EQ(red_line_tops(page, width, height).size(), 3u) << html;
  }
}

// The ::before and ::after text of an inline element is drawn in the
// pseudo-element's own colour, the element's text in its own.
TEST(GeneratedText, InlineBeforeAndAfterTakeTheirOwnColours)
{
  const int width = 300, height = 40;
  PaintPage page("<p><span class=s>HHH</span></p>",
                 "body{margin:0} p{margin:0;font:20px sans-serif} .s{color:#0000ff}"
                 " .s::before{content:'HHH';color:#ff0000} .s::after{content:'HHH';color:#00ff00}",
                 width, height);
  page.paint();
  auto columns = [&](auto wanted) {
    std::pair<int, int> span{width, -1};
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++)
        if (wanted(page.pixel(x, y)))
          span = {std::min(span.first, x), std::max(span.second, x)};
    return span;
  };
  auto red = columns([](const PaintPage::Pixel &p) { return p.a > 160 && p.r > 160 && p.g < 100 && p.b < 100; });
  auto blue = columns([](const PaintPage::Pixel &p) { return p.a > 160 && p.b > 160 && p.r < 100 && p.g < 100; });
  auto green = columns([](const PaintPage::Pixel &p) { return p.a > 160 && p.g > 160 && p.r < 100 && p.b < 100; });
  ASSERT_GE(red.second, 0);
  ASSERT_GE(blue.second, 0);
  ASSERT_GE(green.second, 0);
  EXPECT_LT(red.second, blue.first);
  EXPECT_LT(blue.second, green.first);
}

// A bordered inline element is framed on each line it spans: its left side where it
// starts, its right side where it ends, its top and bottom on every line.
TEST(InlineBorders, FrameTheElementOnEachLineItSpans)
{
  const int width = 220, height = 80;
  PaintPage page("<p>HH <span class=b>HHHH HHHH HHHH HHHH</span> HH</p>",
                 "body{margin:0} p{margin:0;width:200px;font:20px/30px sans-serif;color:#0000ff}"
                 " .b{border:2px solid #ff0000;padding:0 4px}",
                 width, height);
  page.paint();
  auto red = [&](int x, int y) {
    PaintPage::Pixel p = page.pixel(x, y);
    return p.a > 200 && p.r > 200 && p.g < 60 && p.b < 60;
  };
  // The red columns and rows of each 30 px line.
  auto red_columns = [&](int top) {
    std::vector<int> columns;
    for (int x = 0; x < width; x++)
      if (red(x, top + 15))
        columns.push_back(x);
    return columns;
  };
  auto red_in_row = [&](int y) {
    int n = 0;
    for (int x = 0; x < width; x++)
      n += red(x, y);
    return n;
  };
  std::vector<int> first = red_columns(0), second = red_columns(30);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  // The first line holds only the left side, after "HH "; the second only the right one.
  EXPECT_GT(first.front(), 20);
  EXPECT_LE(first.back() - first.front(), 3);
  EXPECT_LE(second.back() - second.front(), 3);
  EXPECT_GT(second.front(), 40);
  // The top and bottom of both lines' parts are drawn across the text.
  EXPECT_GT(red_in_row(1), 60);
  EXPECT_GT(red_in_row(28), 60);
  EXPECT_GT(red_in_row(31), 40);
  EXPECT_GT(red_in_row(58), 40);
}
