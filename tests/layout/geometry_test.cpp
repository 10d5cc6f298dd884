// Numbers the box dump does not show: lengths by unit, scroll extents,
// intrinsic widths and estimates, and the inline layout services.
#include <gtest/gtest.h>

#include <string>

#include "../../layout/layout_internal.h"
#include "fixture_style.h"
#include "qb_inline_text.h"

namespace {

using namespace qb::layout;

TEST(Lengths, ByUnit)
{
  qb_css_set_viewport(1000, 800);
  qb_css_set_container_dims(300, 0);
  struct Case {
    double number;
    qb_css_unit unit;
    double base, px;
  } cases[] = {
      {2, QB_CSS_UNIT_EM, 0, 32},     {2, QB_CSS_UNIT_REM, 0, 32},         {50, QB_CSS_UNIT_VMIN, 0, 400},
      {10, QB_CSS_UNIT_VMAX, 0, 100}, {10, QB_CSS_UNIT_CQW, 0, 30},        {10, QB_CSS_UNIT_CQH, 0, 80},
      {10, QB_CSS_UNIT_CQMIN, 0, 30}, {25, QB_CSS_UNIT_PERCENT, 800, 200}, {7, QB_CSS_UNIT_NUMBER, 0, 7},
  };
  for (const Case &c : cases) {
    qb_css_value *v = qb_css_value_new_length(c.number, c.unit);
    EXPECT_DOUBLE_EQ(c.px, qb_layout_value_px(v, c.base, -1)) << c.unit;
    qb_css_value_release(v);
  }
  qb_css_set_container_dims(0, 0);
  qb_css_value *cq = qb_css_value_new_length(10, QB_CSS_UNIT_CQW);
  EXPECT_DOUBLE_EQ(100, qb_layout_value_px(cq, 0, -1)); // no container: the viewport
  qb_css_value_release(cq);
  EXPECT_EQ(-1, qb_layout_value_px(nullptr, 0, -1));
}

// Quirks mode: a percentage height climbs to the nearest ancestor with a
// height, html and body answering with the viewport. Standards mode: a
// percentage of an auto height is auto (the content height here, 0 or 20).
TEST(Lengths, PercentHeightsByDocumentMode)
{
  const std::string page =
      "<body style='margin:0'><div id='a' style='height:50%'></div>"
      "<div style='height:80%'><div id='b' style='height:50%'></div></div>"
      "<div style='height:200px'><div><div id='c' style='height:50%'></div></div></div>"
      "<div style='height:200px'><div id='d' style='height:50%'></div></div>"
      "<div><div id='e' style='min-height:80%; height:60%; max-height:48px'><div style='height:20px'></div></div></div>"
      "<div style='position:relative'><div style='height:200px'></div>"
      "<div style='position:absolute; top:0; height:50%'><div id='f' style='height:100%'></div></div>"
      "<div style='position:absolute; top:0; bottom:0'><div id='g' style='height:50%'></div></div></div>"
      "</body>";
  struct Case {
    const char *id;
    double quirks, standards;
  } cases[] = {
      {"a", 300, 0},             // body without height
      {"b", 0.5 * 0.8 * 600, 0}, // inside a percentage of the viewport, or of an auto body
      {"c", 100, 0},             // two levels below a definite height, or inside an auto div
      {"d", 100, 100},           // the parent's height is definite in both modes
      {"e", 480, 20},            // min-height 80% of the viewport wins over max-height; or all auto
      {"f", 100, 100},           // in 50% of an absolutely positioned box's laid-out containing box
      {"g", 100, 100},           // in a box stretched between its top and bottom offsets
  };
  Fixture quirks(page), standards("<!DOCTYPE html>" + page);
  quirks.layout(800, 600);
  standards.layout(800, 600);
  for (const Case &c : cases) {
    EXPECT_DOUBLE_EQ(c.quirks, quirks.box(c.id)->height) << c.id;
    EXPECT_DOUBLE_EQ(c.standards, standards.box(c.id)->height) << c.id;
  }
  Fixture full("<!DOCTYPE html><html style='height:100%'><body style='margin:0; height:100%'>"
               "<div id='h' style='height:50%'></div></body></html>");
  full.layout(800, 600);
  EXPECT_DOUBLE_EQ(300, full.box("h")->height) << "html and body of 100% pass the viewport down";
}

// A float's percentages refer to its containing block: they were taken a second time
// of the width the float was placed at, so a sidebar of width 30% came out at 9%.
TEST(Lengths, PercentWidthsOfFloatsReferToTheContainingBlock)
{
  struct Case {
    const char *floated;
    double width; // content width
  } cases[] = {
      {"<div id=f style='float:left; width:30%'>side</div>", 180},
      {"<div id=f style='float:right; width:calc(30% - 10px)'>side</div>", 170},
      {"<div id=f style='float:left; width:30%; box-sizing:border-box; padding:0 5%'>side</div>", 120},
      {"<table id=f style='float:left; width:30%'><tr><td>cell</table>", 180},
  };
  for (const Case &c : cases) {
    Fixture f(std::string("<!DOCTYPE html><body style='margin:0'><div style='width:600px'>") + c.floated +
              "text</div></body>");
    f.layout(800, 600);
    qb_box *box = f.box("f");
    ASSERT_NE(nullptr, box) << c.floated;
    EXPECT_NEAR(c.width, box->width, 0.5) << c.floated;
  }
}

TEST(ScrollContainers, Extents)
{
  Fixture f(
      "<body style='margin:0'><div id='y' style='overflow:auto; height:40px'><div style='height:100px'></div></div>"
      "<div id='x' style='overflow-x:scroll'><div style='width:1200px; height:10px'></div></div>"
      "<div id='none' style='overflow:hidden; height:10px'><div style='height:50px'></div></div></body>");
  f.layout(800);
  EXPECT_EQ(1, f.box("y")->scroll_container);
  EXPECT_DOUBLE_EQ(60, f.box("y")->max_scroll_y);
  EXPECT_EQ(1, f.box("x")->scroll_container);
  EXPECT_DOUBLE_EQ(400, f.box("x")->max_scroll_x);
  EXPECT_EQ(0, f.box("none")->scroll_container);

  // Text reaches as far as its widest line: a pre block's long line scrolls, wrapped
  // text does not (monospace glyphs are 0.602 em wide).
  Fixture text("<body style='margin:0; font:20px/24px monospace'>"
               "<pre id='pre' style='overflow-x:auto; width:300px; margin:0'>" +
               std::string(50, 'x') + "</pre><div id='wrapped' style='overflow-x:auto; width:300px'>" +
               std::string(20, 'y') + " " + std::string(20, 'z') + "</div></body>");
  text.layout(800);
  EXPECT_EQ(1, text.box("pre")->scroll_container);
  EXPECT_NEAR(50 * 0.602 * 20 - 300, text.box("pre")->max_scroll_x, 2);
  EXPECT_DOUBLE_EQ(0, text.box("wrapped")->max_scroll_x);
}

TEST(IntrinsicWidths, EstimatesAndMaxContent)
{
  qb_box *inl = qb_box_alloc(QB_BOX_INLINE);
  inl->text = g_strdup("abcd");
  EXPECT_DOUBLE_EQ(49.6, qb_layout_estimate_width(inl, 1000));
  EXPECT_DOUBLE_EQ(30, qb_layout_estimate_width(inl, 30)); // never above the available width
  qb_box *img = qb_box_alloc(QB_BOX_IMAGE);
  EXPECT_EQ(200, qb_layout_intrinsic_max(img, nullptr));
  qb_box *text = qb_box_alloc(QB_BOX_TEXT);
  text->width = -5;
  EXPECT_EQ(0, qb_layout_intrinsic_max(text, nullptr));
  for (qb_box *b : {inl, img, text})
    qb_box_free(b);

  Fixture f("<body style='margin:0'><div id='fl' style='width:max-content'>"
            "<div style='float:left; width:120px'></div><div style='float:left; width:300px'></div></div>"
            "<div id='fixed' style='width:max-content'><div style='width:250px'></div></div>"
            "<div id='tiny' style='width:max-content'><div style='float:left'></div></div></body>");
  f.layout(800);
  EXPECT_DOUBLE_EQ(420, f.box("fl")->width);
  EXPECT_DOUBLE_EQ(250, f.box("fixed")->width);
  EXPECT_DOUBLE_EQ(60, f.box("tiny")->width);
}

TEST(IntrinsicWidths, MaxContentCountsLargerTextOfSpans)
{
  Fixture f("<body style='margin:0'><div id='m' style='width:max-content'>a <span style='font-size:40px'>BIG "
            "WORDS</span> b</div></body>");
  f.layout(800);
  qb_box *inl = f.box("m")->first_child;
  PangoLayout *layout = qb_inline_layout_build(inl, f.box("m")->style, inl->width, nullptr);
  EXPECT_EQ(1, pango_layout_get_line_count(layout)); // the shrunk box still holds the text on one line
  g_object_unref(layout);
}

TEST(InlineServices, WrapModes)
{
  Fixture f("<div id='a' style='word-break:break-all; overflow-wrap:anywhere'></div>"
            "<div id='b' style='overflow-wrap:break-word'></div><div id='c' style='word-break:keep-all'></div>");
  f.layout(800);
  EXPECT_EQ(PANGO_WRAP_CHAR, qb_paint_wrap_mode_for(f.box("a")->style));
  EXPECT_EQ(PANGO_WRAP_WORD_CHAR, qb_paint_wrap_mode_for(f.box("b")->style));
  EXPECT_EQ(PANGO_WRAP_WORD, qb_paint_wrap_mode_for(f.box("c")->style));
  EXPECT_EQ(PANGO_WRAP_WORD, qb_paint_wrap_mode_for(nullptr));
}

TEST(InlineServices, ListMarkerText)
{
  Fixture f("<ul><li id='u'>x</li></ul><ol><li>a</li><li id='o'>b</li></ol>");
  char buf[8];
  EXPECT_EQ(1, qb_paint_li_marker_text(f.element("u"), nullptr, buf, sizeof buf));
  EXPECT_STREQ("\xE2\x80\xA2 ", buf);
  EXPECT_EQ(0, qb_paint_li_marker_text(f.element("u"), nullptr, buf, 7));
  char big[64];
  EXPECT_EQ(1, qb_paint_li_marker_text(f.element("o"), nullptr, big, sizeof big));
  EXPECT_STREQ("2. ", big);
}

TEST(InlineServices, ByteUnderAPoint)
{
  Fixture f("<body style='margin:0'><div id='t'>ab\xC3\xA9</div></body>");
  f.layout(800);
  qb_box *inl = f.box("t")->first_child;
  int byte = -1;
  ASSERT_EQ(1, qb_paint_inline_xy_to_byte(inl, &byte, 500, 5));
  EXPECT_EQ(4, byte); // right of the last character: after it
  ASSERT_EQ(1, qb_paint_inline_xy_to_byte(inl, &byte, 0, 5));
  EXPECT_EQ(0, byte);
  qb_box *empty = qb_box_alloc(QB_BOX_INLINE);
  EXPECT_EQ(0, qb_paint_inline_xy_to_byte(empty, &byte, 0, 0));
  qb_box_free(empty);
}

TEST(InlineServices, PaintAndLayoutMeasureTheSameLayout)
{
  // Spacing, sizes and sub/superscripts count in the height layout measures.
  Fixture f("<body style='margin:0'><div id='t' style='width:200px; letter-spacing:3px; text-indent:-20px'>"
            "some words <span style='font-size:30px'>big</span> x<sup>2</sup> and more words to wrap</div></body>");
  f.layout(800);
  qb_box *inl = f.box("t")->first_child;
  PangoLayout *layout = qb_paint_build_inline_layout(nullptr, inl);
  ASSERT_NE(nullptr, layout);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  EXPECT_LE(h, inl->height + 0.5);
  EXPECT_EQ(0, qb_paint_inline_y_offset_for_layout(inl, layout) > inl->height);
  g_object_unref(layout);
  double shift = 0;
  PangoLayout *again = qb_inline_layout_build(inl, f.box("t")->style, inl->width, &shift);
  EXPECT_DOUBLE_EQ(-20, shift);
  g_object_unref(again);
}

} // namespace
