// Gradients, image patterns and drawImage with scaling and clipping, image-cache
// sources, and tainting by pixels that are not origin-clean.
#include "canvas_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A 2 × 2 image: red, green on top; blue, white below.
cairo_surface_t *quad_image()
{
  cairo_surface_t *image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2, 2);
  cairo_surface_flush(image);
  auto *data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  const uint32_t words[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  for (int i = 0; i < 4; i++)
    reinterpret_cast<uint32_t *>(data + (i / 2) * stride)[i % 2] = words[i];
  cairo_surface_mark_dirty(image);
  return image;
}

} // namespace

TEST(CanvasImage, LinearAndRadialGradients)
{
  TestCanvas t(101, 20);
  qb_canvas_color_stop stops[] = {{0, {1, 0, 0, 1}}, {1.5, {0, 0, 1, 1}}}; // 1.5 counts as 1
  const double line[6] = {0, 0, 100, 0, 0, 0};
  qb_canvas2d_set_fill_paint(t.cv, qb_canvas_gradient_new(0, line, stops, 2), 1);
  qb_canvas2d_fill_rect(t.cv, 0, 0, 101, 10);
  EXPECT_TRUE(near(t.pixel(0, 5), kRed, 3));
  EXPECT_TRUE(near(t.pixel(100, 5), kBlue, 3));
  EXPECT_TRUE(near(t.pixel(50, 5), (Rgba8{127, 0, 128, 255}), 3)) << t.pixel(50, 5);
  // Radial: red inside the inner circle, blue past the outer one.
  const double circles[6] = {50, 15, 2, 50, 15, 40};
  qb_canvas2d_set_fill_paint(t.cv, qb_canvas_gradient_new(1, circles, stops, 2), 1);
  qb_canvas2d_fill_rect(t.cv, 0, 10, 101, 10);
  EXPECT_TRUE(near(t.pixel(50, 15), kRed, 3));
  EXPECT_TRUE(near(t.pixel(0, 15), (Rgba8{0, 0, 255, 255}), 3));
  // Without stops a gradient paints nothing; dropping the paint brings the colour back.
  qb_canvas2d_set_fill_paint(t.cv, qb_canvas_gradient_new(0, line, nullptr, 0), 1);
  qb_canvas2d_clear_rect(t.cv, 0, 0, 101, 20);
  qb_canvas2d_fill_rect(t.cv, 0, 0, 101, 20);
  EXPECT_EQ(t.pixel(50, 5), kClear);
  qb_canvas2d_set_fill_paint(t.cv, nullptr, 1);
  qb_canvas2d_fill_rect(t.cv, 0, 0, 101, 20);
  EXPECT_EQ(t.pixel(50, 5), (Rgba8{0, 0, 0, 255}));
}

// globalAlpha fades paints as it fades colours.
TEST(CanvasImage, GlobalAlphaFadesGradients)
{
  TestCanvas t(10, 10);
  qb_canvas_color_stop stops[] = {{0, {0, 1, 0, 1}}, {1, {0, 1, 0, 1}}};
  const double line[6] = {0, 0, 10, 0, 0, 0};
  qb_canvas2d_set_fill_paint(t.cv, qb_canvas_gradient_new(0, line, stops, 2), 1);
  qb_canvas2d_set_global_alpha(t.cv, 0.5);
  qb_canvas2d_fill_rect(t.cv, 0, 0, 10, 10);
  EXPECT_NEAR(t.pixel(5, 5).a, 128, 1);
  EXPECT_EQ(t.pixel(5, 5).g, 255);
}

TEST(CanvasImage, PatternsRepeatOrPaintOnceFromTheOrigin)
{
  cairo_surface_t *image = quad_image();
  struct Case {
    const char *repetition;
    Rgba8 at_3_2;
  } cases[] = {{"repeat", kGreen}, {"repeat-x", kGreen}, {"no-repeat", kClear}, {nullptr, kGreen}};
  for (const Case &c : cases) {
    TestCanvas t(10, 10);
    qb_canvas2d_set_fill_paint(t.cv, qb_canvas_image_pattern_new(image, c.repetition, nullptr), 1);
    qb_canvas2d_fill_rect(t.cv, 0, 0, 10, 10);
    EXPECT_EQ(t.pixel(0, 0), kRed) << (c.repetition ? c.repetition : "(none)");
    EXPECT_EQ(t.pixel(3, 2), c.at_3_2) << (c.repetition ? c.repetition : "(none)");
  }
  // The matrix maps pattern space to user space: a tripled pattern has 3-pixel cells
  // (read at a cell's centre, where smoothing mixes in nothing).
  TestCanvas t(10, 10);
  const qb_matrix2d tripled = {3, 0, 0, 3, 0, 0};
  qb_canvas2d_set_fill_paint(t.cv, qb_canvas_image_pattern_new(image, "repeat", &tripled), 1);
  qb_canvas2d_fill_rect(t.cv, 0, 0, 10, 10);
  EXPECT_EQ(t.pixel(4, 1), kGreen);
  EXPECT_EQ(t.pixel(1, 4), kBlue);
  cairo_surface_destroy(image);
}

TEST(CanvasImage, DrawImageScalesWithOrWithoutSmoothing)
{
  cairo_surface_t *image = quad_image();
  TestCanvas t(40, 20);
  qb_canvas2d_set_image_smoothing(t.cv, 0);
  const double scaled[] = {0, 0, 20, 20};
  qb_canvas2d_draw_image(t.cv, image, 1, scaled, 4);
  EXPECT_EQ(t.pixel(9, 9), kRed); // hard pixel edges
  EXPECT_EQ(t.pixel(10, 9), kGreen);
  EXPECT_EQ(t.pixel(10, 10), kWhite);
  qb_canvas2d_set_image_smoothing(t.cv, 1);
  const double smooth[] = {20, 0, 20, 20};
  qb_canvas2d_draw_image(t.cv, image, 1, smooth, 4);
  const Rgba8 middle = t.pixel(30, 5);
  EXPECT_GT(middle.r, 40);
  EXPECT_GT(middle.g, 40); // red and green blend across the middle
  cairo_surface_destroy(image);
}

TEST(CanvasImage, DrawImageForms)
{
  cairo_surface_t *image = quad_image();
  TestCanvas t(30, 30);
  qb_canvas2d_set_image_smoothing(t.cv, 0);
  const double at[] = {5, 5};
  qb_canvas2d_draw_image(t.cv, image, 1, at, 2); // natural size at (5, 5)
  EXPECT_EQ(t.pixel(5, 5), kRed);
  EXPECT_EQ(t.pixel(6, 6), kWhite);
  EXPECT_EQ(t.pixel(7, 7), kClear);
  // Source (1, 0, 1, 1), the green pixel, into a 10 × 10 destination; nothing of the
  // rest of the image shows.
  const double cut[] = {1, 0, 1, 1, 10, 10, 10, 10};
  qb_canvas2d_draw_image(t.cv, image, 1, cut, 8);
  EXPECT_EQ(t.pixel(10, 10), kGreen);
  EXPECT_EQ(t.pixel(19, 19), kGreen);
  EXPECT_EQ(t.pixel(20, 20), kClear);
  // Empty rectangles and non-finite numbers draw nothing; globalAlpha applies.
  const double empty[] = {0, 0, 0, 10, 20, 0, 5, 5};
  qb_canvas2d_draw_image(t.cv, image, 1, empty, 8);
  const double nan[] = {NAN, 20};
  qb_canvas2d_draw_image(t.cv, image, 1, nan, 2);
  EXPECT_EQ(t.pixel(20, 0), kClear);
  qb_canvas2d_set_global_alpha(t.cv, 0.5);
  const double faded[] = {20, 0, 4, 4};
  qb_canvas2d_draw_image(t.cv, image, 1, faded, 4);
  EXPECT_NEAR(t.pixel(20, 0).a, 128, 1);
  cairo_surface_destroy(image);
}

// A still image's converted pixels are kept in its cache entry; an animation's frame
// is converted every time.
TEST(CanvasImage, ImageEntrySurfaceIsKeptForStillImages)
{
  guint8 *pixels = static_cast<guint8 *>(g_malloc(4 * 4));
  for (int i = 0; i < 4; i++)
    reinterpret_cast<uint32_t *>(pixels)[i] = 0xFF00FF00;
  qb_image_entry entry{};
  entry.texture = qb_texture_new_take(2, 2, pixels, 8);
  cairo_surface_t *first = qb_canvas_image_entry_surface(&entry);
  cairo_surface_t *second = qb_canvas_image_entry_surface(&entry);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(entry.surface, first);
  cairo_surface_destroy(first);
  cairo_surface_destroy(second);
  entry.frames = g_array_new(FALSE, TRUE, 1); // only tested for presence
  cairo_surface_t *frame = qb_canvas_image_entry_surface(&entry);
  EXPECT_NE(frame, entry.surface);
  cairo_surface_destroy(frame);
  g_array_unref(entry.frames);
  cairo_surface_destroy(entry.surface);
  qb_texture_unref(entry.texture);
  qb_image_entry none{};
  EXPECT_EQ(qb_canvas_image_entry_surface(&none), nullptr);
}

// Cross-origin pixels, drawn directly or through a pattern, make the canvas unreadable;
// a drawImage that draws nothing does not.
TEST(CanvasImage, ForeignPixelsTaintTheCanvas)
{
  cairo_surface_t *image = quad_image();
  TestCanvas t(10, 10);
  const double nothing[] = {0, 0, 0, 0};
  qb_canvas2d_draw_image(t.cv, image, 0, nothing, 4);
  EXPECT_EQ(qb_canvas2d_readable(t.cv), QB_CANVAS_OK);
  const double at[] = {0, 0};
  qb_canvas2d_draw_image(t.cv, image, 0, at, 2);
  EXPECT_EQ(qb_canvas2d_readable(t.cv), QB_CANVAS_TAINTED);
  qb_canvas_status status;
  EXPECT_EQ(qb_canvas2d_to_data_url(t.cv, &status), nullptr);
  EXPECT_EQ(status, QB_CANVAS_TAINTED);
  EXPECT_EQ(qb_canvas2d_encode_png(t.cv, &status), nullptr);

  TestCanvas p(10, 10);
  qb_canvas2d_set_fill_paint(p.cv, qb_canvas_image_pattern_new(image, "repeat", nullptr), 0);
  EXPECT_EQ(qb_canvas2d_readable(p.cv), QB_CANVAS_OK); // set, not yet painted
  qb_canvas2d_fill_rect(p.cv, 0, 0, 5, 5);
  EXPECT_EQ(qb_canvas2d_readable(p.cv), QB_CANVAS_TAINTED);
  cairo_surface_destroy(image);
}
