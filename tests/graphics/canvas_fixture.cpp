#include "canvas_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

namespace {

// The layout tests' font set, so text has the same pixels on every machine.
const int kFontsConfigured = [] {
  setenv("FONTCONFIG_FILE", QB_TEST_SOURCE_DIR "/../layout/fonts.conf", 1);
  return 0;
}();

} // namespace

// fontconfig keeps its caches for the life of the process (the text tests go through
// Pango); the leak checker of the sanitizer build must not count them.
extern "C" const char *__lsan_default_options();
extern "C" const char *__lsan_default_options()
{
  return "suppressions=" QB_TEST_SOURCE_DIR "/../render/paint_lsan.supp";
}

std::ostream &operator<<(std::ostream &out, const Rgba8 &p)
{
  return out << "rgba(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
}

bool near(const Rgba8 &a, const Rgba8 &b, int tolerance)
{
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance &&
         std::abs(a.a - b.a) <= tolerance;
}

qb_node *canvas_element(int width, int height)
{
  qb_node *element = qb_node_new_element(g_strdup("canvas"));
  if (width)
    qb_element_set_attr(element, "width", std::to_string(width).c_str());
  if (height)
    qb_element_set_attr(element, "height", std::to_string(height).c_str());
  return element;
}

TestCanvas::TestCanvas(int width, int height, qb_js *page)
{
  (void)kFontsConfigured;
  table = qb_canvas_table_new(page);
  element = canvas_element(width, height);
  EXPECT_EQ(refresh(), QB_CANVAS_OK);
}

TestCanvas::~TestCanvas()
{
  qb_node_free(element);
  qb_canvas_table_free(table);
}

qb_canvas_status TestCanvas::refresh()
{
  return qb_canvas_table_get(table, element, &cv);
}

Rgba8 TestCanvas::pixel(int x, int y) const
{
  uint8_t p[4];
  qb_canvas2d_read_pixels(cv, x, y, 1, 1, p);
  return {p[0], p[1], p[2], p[3]};
}

void TestCanvas::save(const std::string &name) const
{
  cairo_surface_write_to_png(qb_canvas2d_surface(cv), ("/tmp/" + name + ".png").c_str());
}
