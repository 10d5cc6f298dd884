// Canvas text: the font shorthand, placement by baseline and alignment, maxWidth, and
// the metrics of measureText.
#include "canvas_fixture.h"
#include "graphics/canvas_internal.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Bounding box of painted pixels. It starts inverted, so the first pixel found sets all four
// sides, and a blank canvas leaves a negative width() and height(). Both edges are inclusive,
// hence the + 1.
struct Ink {
  int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1; // inclusive pixels
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

// Scans the whole canvas and looks at alpha only, so the colour of the text does not matter. Faint
// antialiased pixels, with alpha of 64 or less, stay out of the box, which is one reason callers
// allow a pixel or two of tolerance.
Ink ink_of(const TestCanvas &t)
{
  Ink ink;
  const int width = qb_canvas2d_width(t.cv), height = qb_canvas2d_height(t.cv);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      if (t.pixel(x, y).a > 64) {
        ink.left = std::min(ink.left, x);
        ink.top = std::min(ink.top, y);
        ink.right = std::max(ink.right, x);
        ink.bottom = std::max(ink.bottom, y);
      }
  return ink;
}

} // namespace

// Relative and physical sizes must come out as pixels: 12pt is 12 * 96 / 72 = 16, and 2em gives
// 20, so an em here is 10px. A string holding a second declaration after a semicolon is refused
// whole.
TEST(CanvasText, FontShorthandThroughTheStyleEngine)
{
  struct Case {
    const char *font;
    double px; // 0: not a font
    int weight;
    PangoStyle style;
    const char *family;
  } cases[] = {
      {"10px sans-serif", 10, 400, PANGO_STYLE_NORMAL, "sans-serif"},
      {"bold 20px 'DejaVu Serif'", 20, 700, PANGO_STYLE_NORMAL, "DejaVu Serif"},
      {"12pt serif", 16, 400, PANGO_STYLE_NORMAL, "serif"},
      {"italic small-caps 300 15px/2 \"DejaVu Sans Mono\", serif", 15, 300, PANGO_STYLE_ITALIC, "DejaVu Sans Mono"},
      {"2em monospace", 20, 400, PANGO_STYLE_NORMAL, "monospace"},
      {"x-large sans-serif", 24, 400, PANGO_STYLE_NORMAL, "sans-serif"},
      {"20px", 0, 0, PANGO_STYLE_NORMAL, nullptr},  // no family
      {"Arial", 0, 0, PANGO_STYLE_NORMAL, nullptr}, // no size
      {"inherit", 0, 0, PANGO_STYLE_NORMAL, nullptr},
      {"10px a; font-size: 99px", 0, 0, PANGO_STYLE_NORMAL, nullptr},
      {"", 0, 0, PANGO_STYLE_NORMAL, nullptr},
  };
  for (const Case &c : cases) {
    PangoFontDescription *d = qb::canvas::parse_font(c.font);
    // For refused strings the other columns mean nothing; a description returned by mistake is
    // still freed before moving on.
    if (!c.px) {
      EXPECT_EQ(d, nullptr) << c.font;
      if (d)
        pango_font_description_free(d);
      continue;
    }
    ASSERT_NE(d, nullptr) << c.font;
    // Pango counts sizes in units of PANGO_SCALE, and the absolute flag checked next keeps them in
    // device units instead of points, which would be scaled by the resolution.
    EXPECT_EQ(pango_font_description_get_size(d), int(c.px * PANGO_SCALE)) << c.font;
    EXPECT_TRUE(pango_font_description_get_size_is_absolute(d)) << c.font;
    EXPECT_EQ(pango_font_description_get_weight(d), c.weight) << c.font;
    EXPECT_EQ(pango_font_description_get_style(d), c.style) << c.font;
    // Only the first family of a list is expected, without its quotes.
    EXPECT_STREQ(pango_font_description_get_family(d), c.family) << c.font;
    pango_font_description_free(d);
  }
  // A huge size is cut to one fonts can have.
  PangoFontDescription *huge = qb::canvas::parse_font("1e300px serif");
  ASSERT_NE(huge, nullptr);
  // Only the sign is checked: 1e300 does not fit an int, so the size has to be limited before it
  // is converted.
  EXPECT_GT(pango_font_description_get_size(huge), 0);
  pango_font_description_free(huge);
}

TEST(CanvasText, FontThatIsNoFontKeepsTheOldOne)
{
  TestCanvas t(10, 10);
  EXPECT_TRUE(qb_canvas2d_set_font(t.cv, "bold 16px serif"));
  EXPECT_FALSE(qb_canvas2d_set_font(t.cv, "nonsense"));
  EXPECT_STREQ(qb_canvas2d_font(t.cv), "bold 16px serif");
}

TEST(CanvasText, BaselineAndAlignmentPlaceTheText)
{
  TestCanvas t(200, 60);
  qb_canvas2d_set_font(t.cv, "20px sans-serif");
  qb_canvas2d_draw_text(t.cv, "HHH", 10, 40, 0, 0);
  Ink alphabetic = ink_of(t);
  // Rows are inclusive, so a baseline at y = 40 makes row 39 the last one inked.
  EXPECT_EQ(alphabetic.bottom, 39); // capitals sit on the baseline
  EXPECT_NEAR(alphabetic.top, 40 - 15, 2);
  EXPECT_NEAR(alphabetic.left, 11, 2);

  struct Case {
    const char *baseline, *align;
    int top_min, top_max;
    int centre; // expected ink centre x, or -1
  } cases[] = {
      {"top", "start", 40, 48, -1},      // the layout's top at y: the caps a little lower
      {"middle", "center", 30, 38, 100}, // half the baseline's height above y
      {"alphabetic", "right", 22, 28, -1},
  };
  for (const Case &c : cases) {
    qb_canvas2d_clear_rect(t.cv, 0, 0, 200, 60);
    // Clearing the canvas leaves the text state alone, so each case sets both baseline and
    // alignment; the font from the start stays in force.
    qb_canvas2d_set_text_baseline(t.cv, c.baseline);
    qb_canvas2d_set_text_align(t.cv, c.align);
    qb_canvas2d_draw_text(t.cv, "HHH", 100, 40, 0, 0);
    Ink ink = ink_of(t);
    EXPECT_GE(ink.top, c.top_min) << c.baseline;
    EXPECT_LE(ink.top, c.top_max) << c.baseline;
    if (c.centre >= 0) {
      EXPECT_NEAR((ink.left + ink.right) / 2, c.centre, 2) << c.align;
    }
    if (std::string(c.align) == "right") {
      EXPECT_NEAR(ink.right, 99, 2);
    }
  }
  // "end" in right-to-left text is the left side.
  qb_canvas2d_clear_rect(t.cv, 0, 0, 200, 60);
  // The letters are Latin, so the direction has to come from the context and not from the text.
  qb_canvas2d_set_direction(t.cv, "rtl");
  qb_canvas2d_set_text_align(t.cv, "end");
  qb_canvas2d_draw_text(t.cv, "HHH", 100, 40, 0, 0);
  EXPECT_NEAR(ink_of(t).left, 101, 2);
}

TEST(CanvasText, MaxWidthNarrowsWithoutChangingHeight)
{
  TestCanvas t(200, 60);
  qb_canvas2d_set_font(t.cv, "20px sans-serif");
  qb_canvas_text_metrics m;
  qb_canvas2d_measure_text(t.cv, "HHHH", &m);
  qb_canvas2d_draw_text(t.cv, "HHHH", 10, 40, 0, 0);
  Ink full = ink_of(t);
  qb_canvas2d_clear_rect(t.cv, 0, 0, 200, 60);
  // The limit is half the advance width just measured, so the text must be squeezed horizontally
  // to about half its ink width, with the height untouched.
  qb_canvas2d_draw_text(t.cv, "HHHH", 10, 40, m.width / 2, 0);
  Ink narrow = ink_of(t);
  EXPECT_NEAR(narrow.width(), full.width() / 2.0, 2);
  EXPECT_EQ(narrow.height(), full.height());
  qb_canvas2d_clear_rect(t.cv, 0, 0, 200, 60);
  qb_canvas2d_draw_text(t.cv, "HHHH", 10, 40, -5, 0); // no limit
  EXPECT_EQ(ink_of(t).width(), full.width());
}

TEST(CanvasText, StrokeTextDrawsOutlinesInTheStrokeStyle)
{
  TestCanvas t(100, 60);
  qb_canvas2d_set_font(t.cv, "bold 40px sans-serif");
  qb_canvas2d_set_stroke_color(t.cv, "blue");
  qb_canvas2d_draw_text(t.cv, "I", 10, 50, 0, 1);
  Ink ink = ink_of(t);
  // Stops the test if nothing was drawn, since the inverted box would give pixel positions outside
  // the canvas. It also keeps the left edge and the middle apart.
  ASSERT_GT(ink.width(), 4);
  // Colour is read back without alpha multiplied in, so a partly covered edge pixel still has full
  // blue.
  EXPECT_EQ(t.pixel(ink.left, (ink.top + ink.bottom) / 2).b, 255);
  EXPECT_EQ(t.pixel((ink.left + ink.right) / 2, (ink.top + ink.bottom) / 2).a, 0); // hollow
}

TEST(CanvasText, MeasureText)
{
  TestCanvas t(10, 10);
  qb_canvas2d_set_font(t.cv, "20px sans-serif");
  qb_canvas_text_metrics empty, word, bold;
  qb_canvas2d_measure_text(t.cv, "", &empty);
  // Empty text has no advance, yet the font's ascent and descent are still reported, as they
  // belong to the font.
  EXPECT_EQ(empty.width, 0);
  EXPECT_GT(empty.font_ascent, 14);
  EXPECT_GT(empty.font_descent, 3);
  EXPECT_EQ(empty.hanging_baseline, 0.8 * empty.font_ascent);
  // Baselines are measured upwards from the alphabetic one, so one below it is negative.
  EXPECT_EQ(empty.ideographic_baseline, -empty.font_descent);
  qb_canvas2d_measure_text(t.cv, "Hg", &word);
  EXPECT_GT(word.width, 20);
  // The right extent equals the advance width, not the edge of the last glyph's ink.
  EXPECT_EQ(word.actual_right, word.width);
  EXPECT_NEAR(word.actual_ascent, 14.6, 1.5); // cap height of DejaVu Sans at 20px
  EXPECT_GT(word.actual_descent, 2);
  qb_canvas2d_set_font(t.cv, "bold 20px sans-serif");
  qb_canvas2d_measure_text(t.cv, "Hg", &bold);
  EXPECT_GT(bold.width, word.width);
}
