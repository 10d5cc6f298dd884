/*
 * Turns an HTML string and one sheet into pixels and judges them against a stored image.
 * Constructing a page parses, styles and lays it out, but draws nothing: the surface stays
 * transparent until paint() is called, and pixel() reads whatever the last paint left. The page
 * owns its surface, so the pointer paint() returns dies with the page and its content changes at
 * the next paint. Single reads and whole-image comparison go through the same decoder, so both see
 * the same channel values.
 */
#include "paint_fixture.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "qb_css.h"
#include "qb_css_sheet.h"
#include "qb_render.h"
#include "qb_style.h"

namespace {

// The layout tests' font set (DejaVu and Liberation), so text has the same
// pixels on every machine.
const int kFontsConfigured = [] {
  // Fontconfig reads this variable when it loads its configuration, so it has to be set before any
  // text is measured. The last argument replaces a value already in the environment.
  setenv("FONTCONFIG_FILE", QB_TEST_SOURCE_DIR "/../layout/fonts.conf", 1);
  return 0;
}();

// A channel may differ by this much (antialiasing, rounding) ...
constexpr int kChannelTolerance = 24;
// ... and this share of pixels may differ by more.
constexpr double kPixelShareTolerance = 0.002;

} // namespace

PaintPage::PaintPage(const std::string &html, const std::string &css, int width, int height)
{
  (void)kFontsConfigured;
  doc = qb_html_parse(html.c_str(), gssize(html.size()));
  qb_css_stylesheet *sheet = qb_css_stylesheet_parse(css.c_str(), gssize(css.size()));
  // Value-initialised, so every request member not assigned below is zero or null.
  qb_render_request request{};
  request.root = doc;
  request.sheets = &sheet;
  request.sheet_count = 1;
  request.layout_width = width;
  request.viewport_height = height;
  request.zoom = 1;
  styles = qb_render_relayout(&request, &root);
  // The sheet lives only for the relayout, whereas the document is kept until the destructor.
  qb_css_stylesheet_free(sheet);
  surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cr = cairo_create(surface);
}

PaintPage::~PaintPage()
{
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  qb_box_free(root);
  if (styles)
    g_hash_table_destroy(styles);
  qb_node_free(doc);
}

cairo_surface_t *PaintPage::paint(const char *find_text, const qb_selection *selection)
{
  // The operator is part of the saved state. Without the restore, CLEAR would stay in force and
  // the page would erase instead of draw.
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_restore(cr);
  qb_paint_with_selection(cr, root, find_text, selection);
  // Pending drawing must reach the image before its bytes are read directly.
  cairo_surface_flush(surface);
  return surface;
}

qb_box *PaintPage::box(const char *id) const
{
  return qb_box_find_by_id(root, id);
}

namespace {

PaintPage::Pixel pixel_of(cairo_surface_t *s, int x, int y)
{
  const guint8 *data = cairo_image_surface_get_data(s);
  // ARGB32 pixels are native-endian 32-bit words with alpha on top. Rows are stepped by the
  // stride, which may be wider than 4 bytes per pixel.
  guint32 px = *reinterpret_cast<const guint32 *>(data + y * cairo_image_surface_get_stride(s) + x * 4);
  int a = int(px >> 24);
  // Undoes premultiplication with rounding: a stored 64 at alpha 128 gives (64 * 255 + 64) / 128 =
  // 128. Alpha 0 yields 0 rather than a division by zero.
  auto un = [a](int c) { return a ? std::min(255, (c * 255 + a / 2) / a) : 0; };
  return {un(int((px >> 16) & 0xff)), un(int((px >> 8) & 0xff)), un(int(px & 0xff)), a};
}

} // namespace

PaintPage::Pixel PaintPage::pixel(int x, int y) const
{
  if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(surface) || y >= cairo_image_surface_get_height(surface)) {
    ADD_FAILURE() << "pixel " << x << "," << y << " lies outside the surface";
    return {-1, -1, -1, -1};
  }
  return pixel_of(surface, x, y);
}

std::string compare_with_expectation(cairo_surface_t *surface, const std::string &name)
{
  std::string path = std::string(QB_TEST_SOURCE_DIR) + "/paint_expected/" + name + ".png";
  const char *update = getenv("UPDATE_EXPECTATIONS");
  // Only the exact value 1 rewrites; in that mode nothing is compared.
  if (update && !strcmp(update, "1")) {
    cairo_status_t st = cairo_surface_write_to_png(surface, path.c_str());
    return st == CAIRO_STATUS_SUCCESS ? "" : "cannot write " + path;
  }
  // On failure cairo returns an error surface, not null, so the status is checked and the destroy
  // below holds for each outcome.
  cairo_surface_t *expected = cairo_image_surface_create_from_png(path.c_str());
  std::string why;
  int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  if (cairo_surface_status(expected) != CAIRO_STATUS_SUCCESS) {
    why = "no expectation " + path + " (run with UPDATE_EXPECTATIONS=1)";
  } else if (cairo_image_surface_get_width(expected) != w || cairo_image_surface_get_height(expected) != h) {
    why = "size differs from " + path;
  } else {
    cairo_surface_flush(expected);
    int bad = 0, worst = 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        PaintPage::Pixel a = pixel_of(surface, x, y), b = pixel_of(expected, x, y);
        int d = std::max({abs(a.r - b.r), abs(a.g - b.g), abs(a.b - b.b), abs(a.a - b.a)});
        worst = std::max(worst, d);
        if (d > kChannelTolerance)
          bad++;
      }
    // At 200 x 120 the limit is 0.002 * 24000 = 48 pixels: 48 bad ones pass, 49 fail.
    if (bad > int(kPixelShareTolerance * w * h))
      why = std::to_string(bad) + " pixels differ (worst by " + std::to_string(worst) + ") from " + path;
  }
  cairo_surface_destroy(expected);
  return why;
}
