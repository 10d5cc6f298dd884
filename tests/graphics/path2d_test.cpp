// Path2D: SVG path data, the differences of its lineTo, addPath with a matrix, and
// Path2D objects standing in for the current path.
#include "canvas_fixture.h"
#include "graphics/canvas_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

// The segments of a path as text: "M x y", "L x y", "C x1 y1 x2 y2 x y", "Z", with
// numbers rounded to 0.01.
std::string segments(const qb_js_path2d *path)
{
  cairo_path_t *copy = cairo_copy_path(path->cr);
  std::ostringstream out;
  auto number = [&](double n) {
    double r = std::round(n * 100) / 100;
    out << ' ' << (r == 0 ? 0 : r);
  };
  for (int i = 0; i < copy->num_data; i += copy->data[i].header.length) {
    const cairo_path_data_t *d = &copy->data[i];
    if (i)
      out << ' ';
    switch (d->header.type) {
    case CAIRO_PATH_MOVE_TO:
      out << 'M';
      break;
    case CAIRO_PATH_LINE_TO:
      out << 'L';
      break;
    case CAIRO_PATH_CURVE_TO:
      out << 'C';
      break;
    case CAIRO_PATH_CLOSE_PATH:
      out << 'Z';
      break;
    }
    for (int k = 1; k < d->header.length; k++) {
      number(d[k].point.x);
      number(d[k].point.y);
    }
  }
  cairo_path_destroy(copy);
  return out.str();
}

std::string parsed(const char *data)
{
  qb_js_path2d *path = qb_js_path2d_new();
  qb_js_path2d_parse_svg(path, data);
  std::string text = segments(path);
  qb_js_path2d_free(path);
  return text;
}

// The end point of the path's last segment.
std::string last_point(const std::string &text)
{
  std::istringstream in(text);
  std::vector<std::string> words{std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
  return words.size() >= 2 ? words[words.size() - 2] + " " + words.back() : "";
}

} // namespace

TEST(Path2d, SvgPathData)
{
  struct Case {
    const char *data;
    const char *expected;
  } cases[] = {
      {"M 10 10 20 20 30 10", "M 10 10 L 20 20 L 30 10"}, // repetitions after M are lines
      {"m 10 10 20 20", "M 10 10 L 30 30"},               // relative ones too
      {"M0,0L10,10 X 20 20", "M 0 0 L 10 10"},            // an unknown letter ends it
      {"M 0 0 L 10", "M 0 0"},                            // a command cut short adds nothing
      {"10 10", ""},                                      // no command to repeat
      {"M0 0 Z 5 5", "M 0 0 Z M 0 0"},                    // no repetition after Z
      {"M0,0L5e1,1e1", "M 0 0 L 50 10"},                  // exponents
      {"M-1-2", "M -1 -2"},                               // a sign starts a number
      {"M0 0 H 5 V 7 h 1 v -2 z", "M 0 0 L 5 0 L 5 7 L 6 7 L 6 5 Z M 0 0"},
      {"M0 0 C 0 10 10 10 10 0 S 20 -10 20 0", "M 0 0 C 0 10 10 10 10 0 C 10 -10 20 -10 20 0"},
      {"M0 0 C 0 10 10 10 10 0 L 15 0 S 25 -10 25 0", "M 0 0 C 0 10 10 10 10 0 L 15 0 C 15 0 25 -10 25 0"},
      {"M0 0 Q 10 10 20 0", "M 0 0 C 6.67 6.67 13.33 6.67 20 0"},
      {"M0 0 Q 10 10 20 0 T 40 0", "M 0 0 C 6.67 6.67 13.33 6.67 20 0 C 26.67 -6.67 33.33 -6.67 40 0"},
      {"M0 0 A 0 5 0 0 1 10 0", "M 0 0 L 10 0"}, // a radius of 0: a line
      {"M0 0 A 5 5 0 0 1 0 0", "M 0 0"},         // same end point: nothing
      {"\tM 1,2\n,\fL 3 4\r", "M 1 2 L 3 4"},    // every separator
  };
  for (const Case &c : cases)
    EXPECT_EQ(parsed(c.data), c.expected) << c.data;
}

TEST(Path2d, SvgArcsTakeTheSweepAndScaleSmallRadii)
{
  // Radii of 1 are too small for a 10-wide step: both grow to 5, half a circle over
  // the top (sweep 1 goes through negative y) ending at (10, 0).
  // (One cubic whose middle lies at (5, ∓5): control points 4/3 of the radius out.)
  EXPECT_EQ(parsed("M0 0 A 1 1 0 0 1 10 0"), "M 0 0 C 0 -6.67 10 -6.67 10 0");
  EXPECT_EQ(parsed("M0 0 A 1 1 0 0 0 10 0"), "M 0 0 C 0 6.67 10 6.67 10 0");
  // Flags written together read as one number: "1010" is the large-arc flag, and the
  // arc then misses its end point numbers, so it adds nothing.
  EXPECT_EQ(parsed("M0 0 A5 5 0 1010 10"), "M 0 0");
}

TEST(Path2d, LineToWithoutCurrentPointAndQuadraticStart)
{
  qb_js_path2d *path = qb_js_path2d_new();
  qb_canvas_path_line_to(qb_js_path2d_path(path), 5, 5);
  EXPECT_EQ(segments(path), "M 5 5 L 5 5");
  qb_js_path2d_free(path);
  path = qb_js_path2d_new();
  qb_canvas_path_quadratic_to(qb_js_path2d_path(path), 10, 0, 20, 10);
  EXPECT_EQ(segments(path).substr(0, 7), "M 10 0 ");
  qb_js_path2d_free(path);
  // The context's lineTo without a current point only moves.
  TestCanvas t(10, 10);
  qb_canvas_path_line_to(t.path(), 5, 5);
  qb_canvas2d_set_line_width(t.cv, 4);
  qb_canvas2d_set_line_cap(t.cv, "square");
  qb_canvas2d_stroke(t.cv, nullptr);
  EXPECT_EQ(t.pixel(5, 5).a, 0);
}

TEST(Path2d, AddPathMapsThePointsAndMayAddItself)
{
  qb_js_path2d *path = qb_js_path2d_new();
  qb_js_path2d_parse_svg(path, "M 1 1 L 2 3");
  qb_js_path2d *target = qb_js_path2d_new();
  const qb_matrix2d doubled_x = {2, 0, 0, 1, 0, 0};
  qb_js_path2d_add_path(target, path, &doubled_x);
  EXPECT_EQ(segments(target), "M 2 1 L 4 3");
  qb_js_path2d_add_path(path, path, nullptr);
  EXPECT_EQ(segments(path), "M 1 1 L 2 3 M 1 1 L 2 3");
  const qb_matrix2d flat = {0, 0, 0, 0, 7, 8}; // cannot be inverted: the points collapse
  qb_js_path2d_add_path(target, path, &flat);
  EXPECT_EQ(last_point(segments(target)), "7 8");
  qb_js_path2d_free(target);
  qb_js_path2d_free(path);
}

// fill, stroke, clip and the hit tests use a Path2D mapped through the context's
// transform, and the current path is back afterwards.
TEST(Path2d, StandsInForTheCurrentPath)
{
  TestCanvas t(40, 40);
  qb_js_path2d *square = qb_js_path2d_new();
  qb_js_path2d_parse_svg(square, "M0 0 H10 V10 H0 Z");
  qb_canvas_path_rect(t.path(), 30, 30, 10, 10);
  qb_canvas2d_translate(t.cv, 10, 10);
  qb_canvas2d_fill(t.cv, square, 0);
  EXPECT_EQ(t.pixel(15, 15), (Rgba8{0, 0, 0, 255}));
  EXPECT_EQ(t.pixel(5, 5), (Rgba8{0, 0, 0, 0}));
  EXPECT_TRUE(qb_canvas2d_is_point_in_path(t.cv, square, 5, 5, 0));
  EXPECT_FALSE(qb_canvas2d_is_point_in_path(t.cv, square, 15, 15, 0));
  qb_canvas2d_clip(t.cv, square, 0);
  EXPECT_TRUE(qb_canvas2d_is_point_in_path(t.cv, nullptr, 25, 25, 0)); // own path kept
  qb_canvas2d_set_transform(t.cv, qb_matrix2d_identity());
  qb_canvas2d_set_fill_color(t.cv, "red");
  qb_canvas2d_fill(t.cv, nullptr, 0); // clipped away: the rect lies outside the clip
  EXPECT_EQ(t.pixel(35, 35), (Rgba8{0, 0, 0, 0}));
  qb_js_path2d_free(square);
}
