// The painter draws a canvas element's surface scaled over its content box, and
// nothing for a canvas without a record or on a page without canvases.
#include "canvas_fixture.h"
#include "paint_fixture.h"

#include <gtest/gtest.h>

namespace {

qb_node *find_canvas(qb_node *node)
{
  if (qb_node_is_element_named(node, "canvas"))
    return node;
  for (qb_node *child = node->first_child; child; child = child->next_sibling)
    if (qb_node *found = find_canvas(child))
      return found;
  return nullptr;
}

} // namespace

TEST(CanvasPaint, SurfaceIsScaledOverTheContentBox)
{
  PaintPage page("<body style='margin:0'><canvas width=20 height=10 "
                 "style='display:block;width:40px;height:20px;padding:5px;border:2px solid #888'></canvas>",
                 "", 80, 40);
  auto *host = reinterpret_cast<qb_js *>(&page); // a key the painter asks with, never read
  qb_canvas_table *table = qb_canvas_table_new(host);
  qb_node *canvas = find_canvas(page.doc);
  ASSERT_NE(canvas, nullptr);
  qb_paint_set_js(host);
  page.paint();
  const PaintPage::Pixel background = page.pixel(10, 10); // no record yet: nothing of its own
  EXPECT_EQ(background.r, 254);
  EXPECT_EQ(background.b, 254);
  qb_js_canvas2d_surface *cv = nullptr;
  ASSERT_EQ(qb_canvas_table_get(table, canvas, &cv), QB_CANVAS_OK);
  qb_canvas2d_set_fill_color(cv, "red");
  qb_canvas2d_fill_rect(cv, 0, 0, 10, 10);
  qb_canvas2d_set_fill_color(cv, "blue");
  qb_canvas2d_fill_rect(cv, 10, 0, 10, 10);
  page.paint();
  // Content box at (7, 7), 40 × 20: each canvas pixel two page pixels.
  EXPECT_EQ(page.pixel(8, 8).r, 255);
  EXPECT_EQ(page.pixel(8, 8).b, 0);
  EXPECT_EQ(page.pixel(45, 25).b, 255);
  EXPECT_EQ(page.pixel(45, 25).r, 0);
  EXPECT_EQ(compare_with_expectation(page.surface, "canvas_in_page"), "");
  qb_paint_set_js(nullptr);
  page.paint();
  EXPECT_EQ(page.pixel(8, 8).b, 254);
  qb_canvas_table_free(table);
}
