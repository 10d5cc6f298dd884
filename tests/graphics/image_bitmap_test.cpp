// ImageBitmaps: premultiplied from RGBA, crops, copies of canvases, decoded files, and
// their pixels charged to the page's budget until closed.
#include "canvas_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

uint32_t word_at(cairo_surface_t *s, int x, int y)
{
  cairo_surface_flush(s);
  return reinterpret_cast<const uint32_t *>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s))[x];
}

} // namespace

TEST(ImageBitmap, FromRgbaIsPremultiplied)
{
  qb_canvas_budget *budget = qb_canvas_budget_new(QB_CANVAS_DEFAULT_BUDGET);
  const uint8_t rgba[] = {255, 0, 0, 128, 9, 9, 9, 0, 1, 2, 3, 255, 0, 0, 0, 0, 7, 7, 7, 7};
  qb_canvas_status status;
  qb_js_image_bitmap *bitmap = qb_js_image_bitmap_from_rgba(budget, rgba, 2, 2, &status);
  ASSERT_NE(bitmap, nullptr);
  cairo_surface_t *s = qb_js_image_bitmap_surface(bitmap);
  EXPECT_EQ(word_at(s, 0, 0), 0x80800000u);
  EXPECT_EQ(word_at(s, 1, 0), 0u);
  EXPECT_EQ(word_at(s, 0, 1), 0xFF010203u);
  EXPECT_EQ(qb_canvas_budget_used(budget), 16u);
  qb_js_image_bitmap_close(bitmap);
  EXPECT_EQ(qb_js_image_bitmap_surface(bitmap), nullptr);
  EXPECT_EQ(qb_js_image_bitmap_width(bitmap), 0);
  EXPECT_EQ(qb_canvas_budget_used(budget), 0u);
  qb_js_image_bitmap_close(bitmap); // a second close does nothing
  qb_js_image_bitmap_free(bitmap);
  EXPECT_EQ(qb_js_image_bitmap_from_rgba(budget, rgba, 0, 2, &status), nullptr);
  EXPECT_EQ(status, QB_CANVAS_OK);
  EXPECT_EQ(qb_js_image_bitmap_from_rgba(budget, rgba, 32768, 1, &status), nullptr);
  EXPECT_EQ(status, QB_CANVAS_TOO_LARGE);
  qb_canvas_budget_unref(budget);
}

TEST(ImageBitmap, CropsAndTheirLimits)
{
  TestCanvas t(4, 4);
  qb_canvas2d_fill_rect(t.cv, 0, 0, 4, 4);
  qb_canvas_budget *budget = qb_canvas_table_budget(t.table);
  cairo_surface_t *source = qb_canvas2d_surface(t.cv);
  qb_canvas_status status;
  // Larger than the source: transparent outside it.
  qb_js_image_bitmap *crop = qb_js_image_bitmap_crop(budget, source, 1, 2, 2, 4, 4, &status);
  ASSERT_NE(crop, nullptr);
  EXPECT_EQ(word_at(qb_js_image_bitmap_surface(crop), 1, 1), 0xFF000000u);
  EXPECT_EQ(word_at(qb_js_image_bitmap_surface(crop), 2, 2), 0u);
  qb_js_image_bitmap_free(crop);
  EXPECT_EQ(qb_js_image_bitmap_crop(budget, source, 1, 0, 0, 0, 10, &status), nullptr);
  EXPECT_EQ(status, QB_CANVAS_OK); // a side of 0: no bitmap, no error
  EXPECT_EQ(qb_js_image_bitmap_crop(budget, source, 1, 0, 0, -1, 10, &status), nullptr);
  EXPECT_EQ(status, QB_CANVAS_TOO_LARGE);
  EXPECT_EQ(qb_js_image_bitmap_crop(budget, source, 1, 0, 0, 40000, 1, &status), nullptr);
  EXPECT_EQ(status, QB_CANVAS_TOO_LARGE);
  qb_canvas_budget_set_limit(budget, qb_canvas_budget_used(budget) + 15);
  EXPECT_EQ(qb_js_image_bitmap_crop(budget, source, 1, 0, 0, 2, 2, &status), nullptr);
  EXPECT_EQ(status, QB_CANVAS_OVER_BUDGET);
}

// A bitmap of a canvas is a copy that later drawing does not change, and it outlives
// the canvas; it carries the canvas's taint.
TEST(ImageBitmap, CanvasCopyOutlivesAndKeepsTaint)
{
  qb_js_image_bitmap *bitmap;
  {
    TestCanvas t(3, 3);
    qb_canvas2d_fill_rect(t.cv, 0, 0, 1, 1);
    qb_canvas_status status;
    bitmap = qb_canvas2d_to_image_bitmap(t.cv, qb_canvas_table_budget(t.table), &status);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_TRUE(qb_js_image_bitmap_origin_clean(bitmap));
    qb_canvas2d_fill_rect(t.cv, 0, 0, 3, 3);
    qb_canvas2d_taint(t.cv);
    qb_js_image_bitmap *tainted = qb_canvas2d_to_image_bitmap(t.cv, qb_canvas_table_budget(t.table), &status);
    EXPECT_FALSE(qb_js_image_bitmap_origin_clean(tainted));
    qb_js_image_bitmap_free(tainted);
  }
  EXPECT_EQ(word_at(qb_js_image_bitmap_surface(bitmap), 0, 0), 0xFF000000u);
  EXPECT_EQ(word_at(qb_js_image_bitmap_surface(bitmap), 2, 2), 0u);
  qb_js_image_bitmap_free(bitmap);
}

TEST(ImageBitmap, FromTheBytesOfAnImageFile)
{
  TestCanvas t(5, 3);
  qb_canvas2d_set_fill_color(t.cv, "#0000ff");
  qb_canvas2d_fill_rect(t.cv, 4, 2, 1, 1);
  qb_canvas_status status;
  GBytes *png = qb_canvas2d_encode_png(t.cv, &status);
  gsize length = 0;
  const auto *data = static_cast<const uint8_t *>(g_bytes_get_data(png, &length));
  qb_js_image_bitmap *bitmap =
      qb_js_image_bitmap_from_file_bytes(qb_canvas_table_budget(t.table), data, length, &status);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(qb_js_image_bitmap_width(bitmap), 5);
  EXPECT_EQ(qb_js_image_bitmap_height(bitmap), 3);
  EXPECT_EQ(word_at(qb_js_image_bitmap_surface(bitmap), 4, 2), 0xFF0000FFu);
  qb_js_image_bitmap_free(bitmap);
  g_bytes_unref(png);
  const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(qb_js_image_bitmap_from_file_bytes(qb_canvas_table_budget(t.table), junk, sizeof junk, &status), nullptr);
}
