// Shape operations at known pixels: rectangles, styles and global alpha, paths with
// arcs and curves, line joins and dashes, clips, hit tests, transforms, save/restore
// and reset.
#include "canvas_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(CanvasDraw, RectanglesPaintClearAndStroke)
{
  TestCanvas t(40, 40);
  qb_canvas2d_set_fill_color(t.cv, "red");
  qb_canvas2d_fill_rect(t.cv, 5, 5, 10, 10);
  EXPECT_EQ(t.pixel(5, 5), kRed);
  EXPECT_EQ(t.pixel(14, 14), kRed);
  EXPECT_EQ(t.pixel(15, 15), kClear);
  qb_canvas2d_clear_rect(t.cv, 8, 8, 2, 2);
  EXPECT_EQ(t.pixel(8, 8), kClear);
  EXPECT_EQ(t.pixel(10, 10), kRed);
  // A 2-pixel stroke is centred on the outline: one pixel either side.
  qb_canvas2d_set_stroke_color(t.cv, "#00f");
  qb_canvas2d_set_line_width(t.cv, 2);
  qb_canvas2d_stroke_rect(t.cv, 20, 20, 10, 10);
  EXPECT_EQ(t.pixel(19, 25), kBlue);
  EXPECT_EQ(t.pixel(20, 25), kBlue);
  EXPECT_EQ(t.pixel(21, 25), kClear);
  EXPECT_EQ(t.pixel(25, 25), kClear);
  // Non-finite numbers paint nothing.
  qb_canvas2d_fill_rect(t.cv, NAN, 0, 40, 40);
  qb_canvas2d_fill_rect(t.cv, 0, 0, INFINITY, 40);
  EXPECT_EQ(t.pixel(35, 2), kClear);
}

TEST(CanvasDraw, ColourThatDoesNotParseKeepsThePreviousOne)
{
  TestCanvas t(10, 10);
  EXPECT_TRUE(qb_canvas2d_set_fill_color(t.cv, "rgb(0, 128, 0)"));
  EXPECT_FALSE(qb_canvas2d_set_fill_color(t.cv, "not-a-colour"));
  qb_canvas2d_fill_rect(t.cv, 0, 0, 10, 10);
  EXPECT_EQ(t.pixel(3, 3), (Rgba8{0, 128, 0, 255}));
}

TEST(CanvasDraw, GlobalAlphaScalesColoursAndIsClamped)
{
  struct Case {
    double alpha;
    int expected;
  } cases[] = {{0.5, 128}, {2, 255}, {-1, 0}, {NAN, 255}};
  for (const Case &c : cases) {
    TestCanvas t(4, 4);
    qb_canvas2d_set_global_alpha(t.cv, c.alpha);
    qb_canvas2d_fill_rect(t.cv, 0, 0, 4, 4);
    EXPECT_NEAR(t.pixel(1, 1).a, c.expected, 1) << c.alpha;
  }
}

// A path built before fillRect, clearRect and text is still the path stroke() draws.
TEST(CanvasDraw, RectangleOperationsKeepTheCurrentPath)
{
  TestCanvas t(40, 40);
  qb_canvas_path_move_to(t.path(), 0, 20.5);
  qb_canvas_path_line_to(t.path(), 40, 20.5);
  qb_canvas2d_fill_rect(t.cv, 0, 0, 5, 5);
  qb_canvas2d_clear_rect(t.cv, 0, 0, 5, 5);
  qb_canvas2d_draw_text(t.cv, "x", 10, 10, 0, 0);
  qb_canvas2d_stroke(t.cv, nullptr);
  EXPECT_EQ(t.pixel(30, 20), kBlack);
}

TEST(CanvasDraw, ArcsAndCurvesFillTheirShapes)
{
  TestCanvas t(100, 100);
  qb_canvas_path_arc(t.path(), 25, 25, 20, 0, 2 * G_PI, 0);
  qb_canvas2d_fill(t.cv, nullptr, 0);
  EXPECT_EQ(t.pixel(25, 25), kBlack);
  EXPECT_EQ(t.pixel(25 + 13, 25 + 13), kBlack); // inside: 18.4 px from the centre
  EXPECT_EQ(t.pixel(25 + 16, 25 + 16), kClear); // outside: 22.6 px
  // A quadratic and a cubic curve closing a cap over (60..100, 60..100).
  qb_canvas2d_begin_path(t.cv);
  qb_canvas_path_move_to(t.path(), 60, 100);
  qb_canvas_path_quadratic_to(t.path(), 80, 40, 100, 100);
  qb_canvas_path_bezier_to(t.path(), 90, 95, 70, 95, 60, 100);
  qb_canvas2d_set_fill_color(t.cv, "red");
  qb_canvas2d_fill(t.cv, nullptr, 0);
  EXPECT_EQ(t.pixel(80, 85), kRed);   // below the quadratic's top at y 70
  EXPECT_EQ(t.pixel(80, 65), kClear); // above it
  // A huge sweep is one full turn, not 65,536 of them.
  qb_canvas2d_begin_path(t.cv);
  qb_canvas_path_arc(t.path(), 50, 50, 10, 0, 1e12, 0);
  qb_canvas2d_set_line_width(t.cv, 3);
  qb_canvas2d_stroke(t.cv, nullptr);
  EXPECT_EQ(t.pixel(60, 50), kBlack);
}

TEST(CanvasDraw, ArcToRoundsTheCornerAndDegenerateCasesDrawLines)
{
  TestCanvas t(60, 60);
  qb_canvas2d_set_line_width(t.cv, 2);
  qb_canvas_path_move_to(t.path(), 10, 10);
  qb_canvas_path_arc_to(t.path(), 50, 10, 50, 50, 20);
  qb_canvas_path_line_to(t.path(), 50, 50);
  qb_canvas2d_stroke(t.cv, nullptr);
  EXPECT_EQ(t.pixel(20, 10), kBlack); // straight part before the tangent at x 30
  EXPECT_EQ(t.pixel(49, 11), kClear); // the corner is cut by the arc
  EXPECT_EQ(t.pixel(44, 16), kBlack); // on the arc around (30, 30)
  EXPECT_EQ(t.pixel(50, 40), kBlack);
  EXPECT_EQ(t.pixel(15, 35), kClear); // no loop the long way round
  // Collinear points or a radius of 0: a line to (x1, y1).
  qb_canvas2d_begin_path(t.cv);
  qb_canvas_path_move_to(t.path(), 0, 55);
  qb_canvas_path_arc_to(t.path(), 20, 55, 40, 55, 10);
  qb_canvas_path_arc_to(t.path(), 40, 55, 40, 30, 0);
  qb_canvas2d_stroke(t.cv, nullptr);
  EXPECT_EQ(t.pixel(30, 55), kBlack);
}

TEST(CanvasDraw, EllipseAndRoundRect)
{
  TestCanvas t(100, 60);
  qb_canvas_path_ellipse(t.path(), 30, 30, 25, 10, 0, 0, 2 * G_PI, 0);
  qb_canvas2d_fill(t.cv, nullptr, 0);
  EXPECT_EQ(t.pixel(52, 30), kBlack);
  EXPECT_EQ(t.pixel(30, 42), kClear);
  // A flat ellipse (radius 0) is a line, and the context keeps working.
  qb_canvas2d_begin_path(t.cv);
  qb_canvas_path_ellipse(t.path(), 30, 50, 20, 0, 0, 0, 2 * G_PI, 0);
  qb_canvas2d_set_line_width(t.cv, 2);
  qb_canvas2d_stroke(t.cv, nullptr);
  EXPECT_EQ(t.pixel(45, 50), kBlack);
  // Radii larger than half the short side are cut to it, each corner by itself.
  qb_canvas2d_begin_path(t.cv);
  const double radii[4] = {40, 0, 0, 0};
  qb_canvas_path_round_rect(t.path(), 60, 10, 30, 20, radii);
  qb_canvas2d_set_fill_color(t.cv, "red");
  qb_canvas2d_fill(t.cv, nullptr, 0);
  EXPECT_EQ(t.pixel(61, 11), kClear); // rounded by 10
  EXPECT_EQ(t.pixel(88, 11), kRed);   // square
}

TEST(CanvasDraw, RoundRectRadiiFromOneToFourNumbers)
{
  struct Case {
    std::vector<double> numbers;
    double expected[4];
  } cases[] = {
      {{}, {0, 0, 0, 0}},
      {{5}, {5, 5, 5, 5}},
      {{10, 20}, {10, 20, 10, 20}},
      {{1, 2, 3}, {1, 2, 3, 2}},
      {{1, 2, 3, 4, 9}, {1, 2, 3, 4}},
      {{-3, NAN}, {0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    double radii[4];
    qb_canvas_round_rect_radii(c.numbers.data(), int(c.numbers.size()), radii);
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(radii[i], c.expected[i]) << "corner " << i << " of " << c.numbers.size() << " numbers";
  }
}

TEST(CanvasDraw, LineJoinsAndCaps)
{
  struct Case {
    const char *join;
    bool tip_painted;
  } cases[] = {{"miter", true}, {"bevel", false}, {"round", false}, {"MITER", true}, {"Round", true}};
  for (const Case &c : cases) {
    TestCanvas t(60, 60);
    qb_canvas2d_set_line_width(t.cv, 10);
    qb_canvas2d_set_line_join(t.cv, c.join);
    qb_canvas_path_move_to(t.path(), 10, 50);
    qb_canvas_path_line_to(t.path(), 30, 20);
    qb_canvas_path_line_to(t.path(), 50, 50);
    qb_canvas2d_stroke(t.cv, nullptr);
    EXPECT_EQ(t.pixel(30, 13).a == 255, c.tip_painted) << c.join; // the miter's point
  }
  TestCanvas t(40, 20);
  qb_canvas2d_set_line_width(t.cv, 6);
  qb_canvas2d_set_line_cap(t.cv, "square");
  qb_canvas_path_move_to(t.path(), 10, 10);
  qb_canvas_path_line_to(t.path(), 30, 10);
  qb_canvas2d_stroke(t.cv, nullptr);
  EXPECT_EQ(t.pixel(8, 10), kBlack);        // a square cap reaches 3 px past the end
  qb_canvas2d_set_line_cap(t.cv, "SQUARE"); // capitals: butt
  qb_canvas2d_clear_rect(t.cv, 0, 0, 40, 20);
  qb_canvas2d_stroke(t.cv, nullptr);
  EXPECT_EQ(t.pixel(8, 10), kClear);
}

TEST(CanvasDraw, DashesLeaveGapsAndZerosDrawSolid)
{
  TestCanvas t(60, 10);
  const double dashes[] = {5, 5};
  qb_canvas2d_set_line_dash(t.cv, dashes, 2, 0);
  qb_canvas2d_set_line_width(t.cv, 2);
  qb_canvas_path_move_to(t.path(), 0, 5);
  qb_canvas_path_line_to(t.path(), 60, 5);
  qb_canvas2d_stroke(t.cv, nullptr);
  EXPECT_EQ(t.pixel(2, 5), kBlack);
  EXPECT_EQ(t.pixel(7, 5), kClear);
  EXPECT_EQ(t.pixel(12, 5), kBlack);
  // The offset shifts the pattern; a list of zeros (which cairo refuses) is solid.
  qb_canvas2d_clear_rect(t.cv, 0, 0, 60, 10);
  qb_canvas2d_set_line_dash(t.cv, dashes, 2, 5);
  qb_canvas2d_stroke(t.cv, nullptr);
  EXPECT_EQ(t.pixel(2, 5), kClear);
  EXPECT_EQ(t.pixel(7, 5), kBlack);
  const double zeros[] = {0, 0, -1, NAN};
  qb_canvas2d_set_line_dash(t.cv, zeros, 4, 0);
  qb_canvas2d_stroke(t.cv, nullptr);
  EXPECT_EQ(t.pixel(2, 5), kBlack);
}

TEST(CanvasDraw, FillRulesClipAndHitTests)
{
  TestCanvas t(40, 40);
  // Two nested squares in the same direction: nonzero fills the hole, even-odd not.
  qb_canvas_path_rect(t.path(), 0, 0, 40, 40);
  qb_canvas_path_rect(t.path(), 10, 10, 20, 20);
  EXPECT_TRUE(qb_canvas2d_is_point_in_path(t.cv, nullptr, 20, 20, 0));
  EXPECT_FALSE(qb_canvas2d_is_point_in_path(t.cv, nullptr, 20, 20, 1));
  EXPECT_TRUE(qb_canvas2d_is_point_in_path(t.cv, nullptr, 5, 5, 1));
  qb_canvas2d_fill(t.cv, nullptr, 1);
  EXPECT_EQ(t.pixel(20, 20), kClear);
  EXPECT_EQ(t.pixel(5, 5), kBlack);
  // The hit test counts in user space: the path's points moved with the transform.
  qb_canvas2d_set_line_width(t.cv, 4);
  EXPECT_TRUE(qb_canvas2d_is_point_in_stroke(t.cv, nullptr, 10, 20));
  EXPECT_FALSE(qb_canvas2d_is_point_in_stroke(t.cv, nullptr, 15, 20));
  // A clip to the left half keeps later fills out of the right half.
  qb_canvas2d_clear_rect(t.cv, 0, 0, 40, 40);
  qb_canvas2d_begin_path(t.cv);
  qb_canvas_path_rect(t.path(), 0, 0, 20, 40);
  qb_canvas2d_clip(t.cv, nullptr, 0);
  qb_canvas2d_fill_rect(t.cv, 0, 0, 40, 40);
  EXPECT_EQ(t.pixel(10, 10), kBlack);
  EXPECT_EQ(t.pixel(30, 10), kClear);
}

TEST(CanvasDraw, TransformsMoveScaleAndRotateShapes)
{
  TestCanvas t(60, 60);
  qb_canvas2d_translate(t.cv, 10, 20);
  qb_canvas2d_scale(t.cv, 2, 2);
  qb_matrix2d m = qb_canvas2d_get_transform(t.cv);
  EXPECT_EQ(m.a, 2);
  EXPECT_EQ(m.e, 10);
  EXPECT_EQ(m.f, 20);
  qb_canvas2d_fill_rect(t.cv, 0, 0, 5, 5); // device (10, 20) to (20, 30)
  EXPECT_EQ(t.pixel(11, 21), kBlack);
  EXPECT_EQ(t.pixel(21, 21), kClear);
  qb_canvas2d_set_transform(t.cv, qb_matrix2d_identity());
  qb_canvas2d_translate(t.cv, 40, 40);
  qb_canvas2d_rotate(t.cv, G_PI / 2); // x now points down
  qb_canvas2d_set_fill_color(t.cv, "red");
  qb_canvas2d_fill_rect(t.cv, 0, 0, 15, 5); // device (35..40, 40..55)
  EXPECT_EQ(t.pixel(37, 50), kRed);
  EXPECT_EQ(t.pixel(45, 42), kClear);
}

// scale(0, 1) cannot be inverted: nothing draws while it is in force, and the context
// draws again after the transform is set back (cairo would have stopped for good).
TEST(CanvasDraw, SingularTransformDrawsNothingUntilReplaced)
{
  TestCanvas t(20, 20);
  qb_canvas2d_save(t.cv);
  qb_canvas2d_scale(t.cv, 0, 1);
  qb_matrix2d m = qb_canvas2d_get_transform(t.cv);
  EXPECT_EQ(m.a, 0);
  qb_canvas2d_fill_rect(t.cv, 0, 0, 20, 20);
  qb_canvas_path_rect(t.path(), 0, 0, 20, 20);
  EXPECT_EQ(t.pixel(5, 5), kClear);
  EXPECT_FALSE(qb_canvas2d_is_point_in_path(t.cv, nullptr, 5, 5, 0));
  qb_canvas2d_restore(t.cv);
  qb_canvas2d_fill_rect(t.cv, 0, 0, 20, 20);
  EXPECT_EQ(t.pixel(5, 5), kBlack);
  qb_canvas2d_transform(t.cv, {1, 2, 2, 4, 0, 0});
  qb_canvas2d_translate(t.cv, NAN, 0); // ignored
  qb_canvas2d_set_transform(t.cv, {1, 0, 0, 1, 0, 0});
  qb_canvas2d_clear_rect(t.cv, 0, 0, 20, 20);
  EXPECT_EQ(t.pixel(5, 5), kClear);
}

TEST(CanvasDraw, SaveRestoreKeepsTransformAndClipButNotThePath)
{
  TestCanvas t(40, 40);
  qb_canvas2d_save(t.cv);
  qb_canvas2d_translate(t.cv, 20, 0);
  qb_canvas_path_rect(t.path(), 0, 0, 10, 10);
  qb_canvas2d_clip(t.cv, nullptr, 0);
  EXPECT_EQ(qb_canvas2d_restore(t.cv), 1);
  EXPECT_EQ(qb_canvas2d_restore(t.cv), 0); // once saved, once restored
  EXPECT_EQ(qb_canvas2d_get_transform(t.cv).e, 0);
  qb_canvas2d_fill(t.cv, nullptr, 0); // the path survives restore, mapped when added
  EXPECT_EQ(t.pixel(25, 5), kBlack);
  qb_canvas2d_fill_rect(t.cv, 0, 30, 40, 10); // no clip any more
  EXPECT_EQ(t.pixel(2, 35), kBlack);
}

TEST(CanvasDraw, ResetClearsEverythingButTheSavedStates)
{
  TestCanvas t(20, 20);
  qb_canvas2d_set_fill_color(t.cv, "red");
  qb_canvas2d_fill_rect(t.cv, 0, 0, 20, 20);
  qb_canvas2d_save(t.cv);
  qb_canvas2d_translate(t.cv, 5, 5);
  qb_canvas_path_rect(t.path(), 0, 0, 2, 2);
  qb_canvas2d_clip(t.cv, nullptr, 0);
  qb_canvas2d_reset(t.cv);
  EXPECT_EQ(t.pixel(10, 10), kClear);
  EXPECT_TRUE(qb_matrix2d_is_identity(qb_canvas2d_get_transform(t.cv)));
  qb_canvas2d_fill_rect(t.cv, 0, 0, 20, 20); // black, unclipped
  EXPECT_EQ(t.pixel(15, 15), kBlack);
  EXPECT_EQ(qb_canvas2d_restore(t.cv), 1);
}
