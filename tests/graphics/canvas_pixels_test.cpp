// Pixel access: premultiplied round trips at the alpha edges, regions partly outside
// the canvas, putImageData's dirty rectangle, the size limits, and the PNG of a canvas
// read back with libpng.
#include "canvas_fixture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <vector>

namespace {

// Returns w × h RGBA quadruples, row by row. The buffer starts as 0xAB, so a byte the call leaves
// unwritten shows up as 171 instead of passing for transparent zero. w and h must not be negative,
// since their product sizes the vector.
std::vector<uint8_t> read(qb_js_canvas2d_surface *cv, int64_t x, int64_t y, int64_t w, int64_t h)
{
  std::vector<uint8_t> out(size_t(w * h * 4), 0xAB);
  qb_canvas2d_read_pixels(cv, x, y, w, h, out.data());
  return out;
}

// Takes the stored word straight from the surface, past the conversion to straight alpha, so a
// test can tell an error in writing from one in reading. The stride counts bytes, so the row is
// added before the cast.
uint32_t word_at(qb_js_canvas2d_surface *cv, int x, int y)
{
  cairo_surface_t *s = qb_canvas2d_surface(cv);
  return reinterpret_cast<const uint32_t *>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s))[x];
}

} // namespace

// Low alpha loses colour for good: 100, 50, 200 at alpha 3 store as 1, 1, 2 (100 × 3 / 255 = 1.18)
// and read back as 85, 85, 170 (1 × 255 / 3). At alpha 0 nothing of the colour is left.
TEST(CanvasPixels, RoundTripsAtTheAlphaEdges)
{
  struct Case {
    Rgba8 put;
    uint32_t stored; // premultiplied ARGB word
    Rgba8 read_back;
  } cases[] = {
      {{255, 0, 0, 128}, 0x80800000, {255, 0, 0, 128}},   {{255, 255, 255, 0}, 0x00000000, {0, 0, 0, 0}},
      {{10, 20, 30, 255}, 0xFF0A141E, {10, 20, 30, 255}}, {{255, 255, 255, 1}, 0x01010101, {255, 255, 255, 1}},
      {{100, 50, 200, 3}, 0x03010102, {85, 85, 170, 3}},  {{1, 2, 3, 254}, 0xFE010203, {1, 2, 3, 254}},
  };
  for (const Case &c : cases) {
    // The pixel goes to (1, 1), not the origin, so a mistake in the row or column offset shows
    // too.
    TestCanvas t(2, 2);
    const uint8_t rgba[4] = {uint8_t(c.put.r), uint8_t(c.put.g), uint8_t(c.put.b), uint8_t(c.put.a)};
    qb_canvas2d_write_pixels(t.cv, rgba, 1, 1, 1, 1, nullptr);
    EXPECT_EQ(word_at(t.cv, 1, 1), c.stored) << c.put;
    EXPECT_EQ(t.pixel(1, 1), c.read_back) << c.put;
  }
}

TEST(CanvasPixels, RegionsOutsideTheCanvasReadTransparent)
{
  TestCanvas t(4, 4);
  qb_canvas2d_fill_rect(t.cv, 0, 0, 4, 4);
  // Columns -2 to 1: two pixels left of the canvas, then two filled with the default opaque black.
  std::vector<uint8_t> half = read(t.cv, -2, 0, 4, 1);
  EXPECT_EQ(half, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 255}));
  std::vector<uint8_t> far = read(t.cv, 100, -100, 2, 1);
  EXPECT_EQ(far, std::vector<uint8_t>(8, 0));
  EXPECT_EQ(read(nullptr, 0, 0, 1, 1), std::vector<uint8_t>(4, 0)); // no canvas
  // Negative sizes read the region to the left of and above the point.
  int64_t x = 3, y = 3, w = -2, h = -1;
  // The region is normalised in place: x = 3 with w = -2 spans 1 to 3, which gives x = 1, w = 2.
  EXPECT_EQ(qb_canvas_image_region(&x, &y, &w, &h), QB_CANVAS_OK);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 2);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 1);
}

TEST(CanvasPixels, SizeLimits)
{
  // Two limits apply: a side of at most 32767, and an area that 8192 × 8192 still meets but one
  // more column exceeds, though both sides are then far below 32767.
  struct Case {
    int64_t width, height;
    qb_canvas_status expected;
  } cases[] = {
      {1, 1, QB_CANVAS_OK},
      {32767, 1, QB_CANVAS_OK},
      {32768, 1, QB_CANVAS_TOO_LARGE},
      {1, 32768, QB_CANVAS_TOO_LARGE},
      {8192, 8192, QB_CANVAS_OK},
      {8193, 8192, QB_CANVAS_TOO_LARGE},
      {32767, 32767, QB_CANVAS_TOO_LARGE},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(qb_canvas_image_data_check(c.width, c.height), c.expected) << c.width << "x" << c.height;
    // A negative width must meet the same limits by its magnitude.
    int64_t x = 0, y = 0, w = -c.width, h = c.height;
    EXPECT_EQ(qb_canvas_image_region(&x, &y, &w, &h), c.expected) << c.width << "x" << c.height;
  }
}

// Only the dirty rectangle, clipped to the image, is written; putImageData ignores the
// transform, the clip and globalAlpha, and replaces pixels instead of blending.
TEST(CanvasPixels, PutImageDataWritesTheDirtyRectangleAsIs)
{
  TestCanvas t(10, 10);
  qb_canvas2d_set_fill_color(t.cv, "blue");
  qb_canvas2d_fill_rect(t.cv, 0, 0, 10, 10);
  // With this translation the clip is the single pixel (5, 5); if the write obeyed it, (3, 3)
  // would stay blue.
  qb_canvas2d_translate(t.cv, 5, 5);
  qb_canvas_path_rect(t.path(), 0, 0, 1, 1);
  qb_canvas2d_clip(t.cv, nullptr, 0);
  qb_canvas2d_set_global_alpha(t.cv, 0.1);
  std::vector<uint8_t> image(6 * 6 * 4);
  for (size_t i = 0; i < image.size(); i += 4)
    image[i] = 255, image[i + 3] = 128; // half-transparent red
  // In image coordinates: placed at (1, 1), columns and rows 2 to 4 land on canvas pixels 3 to 5.
  const int64_t dirty[4] = {2, 2, 3, 3};
  qb_canvas2d_write_pixels(t.cv, image.data(), 6, 6, 1, 1, dirty);
  EXPECT_EQ(t.pixel(3, 3), (Rgba8{255, 0, 0, 128}));
  EXPECT_EQ(t.pixel(5, 5), (Rgba8{255, 0, 0, 128}));
  EXPECT_EQ(t.pixel(6, 6), (Rgba8{0, 0, 255, 255}));
  EXPECT_EQ(t.pixel(2, 2), (Rgba8{0, 0, 255, 255}));
  // A dirty rectangle with negative sizes, or reaching past the image, is cut to it.
  const int64_t wide[4] = {7, 0, -9, 100};
  // Width -9 from 7 spans -2 to 7, cut to the image's 0 to 6; at (4, 4) that fills pixels 4 to 9.
  qb_canvas2d_write_pixels(t.cv, image.data(), 6, 6, 4, 4, wide);
  EXPECT_EQ(t.pixel(4, 4), (Rgba8{255, 0, 0, 128}));
  EXPECT_EQ(t.pixel(9, 9), (Rgba8{255, 0, 0, 128}));
  const int64_t empty[4] = {6, 0, 5, 5};
  // The rectangle starts at the image's right edge, so nothing is left of it. Were it ignored,
  // image pixel (5, 5) would land on (0, 0) and turn it red.
  qb_canvas2d_write_pixels(t.cv, image.data(), 6, 6, -5, -5, empty);
  qb_canvas2d_write_pixels(t.cv, image.data(), 6, 6, 1000, -1000, nullptr);
  EXPECT_EQ(t.pixel(0, 0), (Rgba8{0, 0, 255, 255}));
}

// The data URL's PNG decoded by libpng holds the canvas's pixels, straight alpha.
TEST(CanvasPixels, DataUrlDecodesBackWithLibpng)
{
  TestCanvas t(3, 2);
  qb_canvas2d_set_fill_color(t.cv, "rgba(255, 0, 0, 0.5)");
  qb_canvas2d_fill_rect(t.cv, 0, 0, 1, 1);
  qb_canvas2d_set_fill_color(t.cv, "#00ff00");
  qb_canvas2d_fill_rect(t.cv, 2, 1, 1, 1);
  qb_canvas_status status;
  // The string belongs to the caller and is released with g_free.
  char *url = qb_canvas2d_to_data_url(t.cv, &status);
  ASSERT_EQ(status, QB_CANVAS_OK);
  const char *prefix = "data:image/png;base64,";
  ASSERT_EQ(std::strncmp(url, prefix, std::strlen(prefix)), 0);
  gsize length = 0;
  guchar *bytes = g_base64_decode(url + std::strlen(prefix), &length);
  g_free(url);

  png_image image{};
  // libpng's simplified reader needs the version set and the rest zeroed before it begins. The
  // format must be chosen before PNG_IMAGE_SIZE, which depends on it, and the bytes must outlive
  // the finishing call.
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, bytes, length));
  EXPECT_EQ(image.width, 3u);
  EXPECT_EQ(image.height, 2u);
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
  g_free(bytes);
  // Rows are three pixels of four bytes, so (2, 1) starts at (1 × 3 + 2) × 4 = 20.
  EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4), (std::vector<uint8_t>{255, 0, 0, 128}));
  EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + 4, pixels.begin() + 8), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + 20, pixels.end()), (std::vector<uint8_t>{0, 255, 0, 255}));
}
