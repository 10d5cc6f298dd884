// Shadows: when one shows, its colour and alpha, the box blur and its edges, offsets in
// canvas pixels, the shadows of dashed strokes, and the budget of the shadow surface.
#include "canvas_fixture.h"

#include <gtest/gtest.h>

namespace {

void shadow(qb_js_canvas2d_surface *cv, const char *color, double blur, double x, double y)
{
  qb_canvas2d_set_shadow(cv, color, blur, x, y);
}

} // namespace

// No visible shadow, no temporary surface: a budget with room for the canvas alone
// still lets every such operation through.
TEST(CanvasShadow, InvisibleShadowsAllocateNothing)
{
  struct Case {
    const char *color;
    double blur, x, y;
  } cases[] = {{"transparent", 5, 10, 10}, {"rgba(0,0,0,0)", 0, 3, 0}, {"red", 0, 0, 0}, {nullptr, 4, 4, 4}};
  for (const Case &c : cases) {
    TestCanvas t(20, 20);
    qb_canvas_budget_set_limit(qb_canvas_table_budget(t.table), 20 * 20 * 4);
    shadow(t.cv, c.color, c.blur, c.x, c.y);
    EXPECT_EQ(qb_canvas2d_fill_rect(t.cv, 0, 0, 5, 5), QB_CANVAS_OK) << (c.color ? c.color : "(none)");
    EXPECT_EQ(t.pixel(12, 12).a, 0);
  }
  // A visible one over that budget fails the call and paints nothing.
  TestCanvas t(20, 20);
  qb_canvas_budget_set_limit(qb_canvas_table_budget(t.table), 20 * 20 * 4);
  shadow(t.cv, "blue", 0, 5, 0);
  EXPECT_EQ(qb_canvas2d_fill_rect(t.cv, 0, 0, 5, 5), QB_CANVAS_OVER_BUDGET);
  EXPECT_EQ(t.pixel(2, 2).a, 0);
  EXPECT_EQ(qb_canvas_budget_used(qb_canvas_table_budget(t.table)), 20u * 20 * 4);
}

TEST(CanvasShadow, OffsetShadowTakesColourAndAlpha)
{
  TestCanvas t(40, 20);
  qb_canvas2d_set_fill_color(t.cv, "red");
  shadow(t.cv, "rgba(0, 0, 255, 0.5)", 0, 15, 0);
  qb_canvas2d_fill_rect(t.cv, 0, 0, 10, 10);
  EXPECT_EQ(t.pixel(5, 5), (Rgba8{255, 0, 0, 255}));
  EXPECT_TRUE(near(t.pixel(20, 5), (Rgba8{0, 0, 255, 127}), 1)) << t.pixel(20, 5);
  EXPECT_EQ(t.pixel(12, 5).a, 0);
  // globalAlpha reaches the shadow too.
  qb_canvas2d_clear_rect(t.cv, 0, 0, 40, 20);
  qb_canvas2d_set_global_alpha(t.cv, 0.5);
  qb_canvas2d_fill_rect(t.cv, 0, 0, 10, 10);
  EXPECT_NEAR(t.pixel(20, 5).a, 63, 1);
  // An unblurred shadow right under an opaque shape does not show.
  qb_canvas2d_clear_rect(t.cv, 0, 0, 40, 20);
  qb_canvas2d_set_global_alpha(t.cv, 1);
  shadow(t.cv, "blue", 0.5, 0, 0);
  qb_canvas2d_fill_rect(t.cv, 0, 0, 10, 10);
  EXPECT_EQ(t.pixel(5, 5), (Rgba8{255, 0, 0, 255}));
}

// blur 1 and 2 both give a radius of 1, blur 4 one of 2. A shadow edge averages 5
// samples of which 3 are covered, one pixel further 1 of 5; where the shape touches
// the canvas edge the samples outside are left out and the shadow keeps its strength.
TEST(CanvasShadow, BoxBlurRadiusAndEdges)
{
  TestCanvas t(80, 40);
  shadow(t.cv, "black", 4, 40, 20);
  qb_canvas2d_fill_rect(t.cv, 10, 0, 20, 10); // shadow at (50..70, 20..30)
  EXPECT_EQ(t.pixel(60, 25).a, 255);
  EXPECT_EQ(t.pixel(50, 25).a, 3 * 255 / 5);
  EXPECT_EQ(t.pixel(48, 25).a, 1 * 255 / 5);
  EXPECT_EQ(t.pixel(47, 25).a, 0);
  qb_canvas2d_clear_rect(t.cv, 0, 0, 80, 40);
  shadow(t.cv, "black", 4, 0, 20);
  qb_canvas2d_fill_rect(t.cv, 0, 0, 20, 10); // shadow at (0..20, 20..30), on the edge
  EXPECT_EQ(t.pixel(0, 25).a, 255);
  int edge[2];
  for (int blur : {1, 2}) {
    TestCanvas b(40, 10);
    shadow(b.cv, "black", blur, 15, 0);
    qb_canvas2d_fill_rect(b.cv, 5, 0, 10, 10); // shadow at 20..30, three samples
    edge[blur - 1] = b.pixel(20, 5).a;
  }
  EXPECT_EQ(edge[0], 2 * 255 / 3);
  EXPECT_EQ(edge[1], edge[0]);
}

TEST(CanvasShadow, OffsetsAreCanvasPixelsWhateverTheTransform)
{
  TestCanvas t(60, 20);
  qb_canvas2d_scale(t.cv, 2, 2);
  shadow(t.cv, "blue", 0, 10, 0);
  qb_canvas2d_fill_rect(t.cv, 0, 0, 5, 5); // device 0..10, shadow at 10..20
  EXPECT_EQ(t.pixel(15, 5), (Rgba8{0, 0, 255, 255}));
  EXPECT_EQ(t.pixel(25, 5).a, 0);
}

// The shadow of a dashed stroke is dashed, of a path fill the path's shape, and a
// gradient-filled shape casts the shadow of its outline.
TEST(CanvasShadow, PathsStrokesAndPaintsCastTheirShapes)
{
  TestCanvas t(60, 40);
  const double dashes[] = {5, 5};
  qb_canvas2d_set_line_dash(t.cv, dashes, 2, 0);
  qb_canvas2d_set_line_width(t.cv, 2);
  shadow(t.cv, "blue", 0, 0, 10);
  qb_canvas_path_move_to(t.path(), 0, 5);
  qb_canvas_path_line_to(t.path(), 60, 5);
  qb_canvas2d_stroke(t.cv, nullptr);
  EXPECT_EQ(t.pixel(2, 15), (Rgba8{0, 0, 255, 255}));
  EXPECT_EQ(t.pixel(7, 15).a, 0);
  EXPECT_EQ(t.pixel(2, 5), (Rgba8{0, 0, 0, 255})); // the path is still there, unchanged
  const double line[6] = {0, 0, 60, 0, 0, 0};
  qb_canvas_color_stop stops[] = {{0, {0, 1, 0, 1}}, {1, {0, 1, 0, 1}}};
  qb_canvas2d_set_fill_paint(t.cv, qb_canvas_gradient_new(0, line, stops, 2), 1);
  qb_canvas2d_fill_rect(t.cv, 20, 20, 10, 5);
  EXPECT_EQ(t.pixel(25, 22), (Rgba8{0, 255, 0, 255}));
  EXPECT_EQ(t.pixel(25, 32), (Rgba8{0, 0, 255, 255}));
}
