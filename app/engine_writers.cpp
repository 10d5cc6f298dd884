// Pictures of a laid-out page: a PNG of the whole page (up to cairo's image size
// limit) and a one-page PDF.
#include "engine_internal.h"
#include "qb_engine.h"
#include "qb_paint.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace {

// cairo refuses image surfaces with a side above 32767; this keeps clear of it.
constexpr int kMaxPngSide = 30000;
constexpr int kDefaultPngWidth = 1024;
// Blank space below the lowest box.
constexpr int kBottomMargin = 32;
// A4 in points, for a page that has no size of its own.
constexpr double kDefaultPdfWidth = 595;
constexpr double kDefaultPdfHeight = 842;

// The largest y + height over the box and its descendants, at least its own height.
double qb_engine_max_bottom(qb_box *root)
{
  double bottom = root->height;
  qb::engine::walk_boxes(root, [&bottom](qb_box *box, int) { bottom = std::max(bottom, box->y + box->height); });
  return bottom;
}

int png_width(const qb_box *root)
{
  if (!(root->width > 0))
    return kDefaultPngWidth;
  return static_cast<int>(std::min(root->width, static_cast<double>(kMaxPngSide)));
}

int png_height(qb_box *root)
{
  double bottom = qb_engine_max_bottom(root);
  if (!(bottom > 0))
    return kBottomMargin;
  double height = std::floor(bottom) + kBottomMargin;
  if (height > kMaxPngSide) {
    int shown = height < INT_MAX ? static_cast<int>(height) : INT_MAX;
    fprintf(stderr, "engine: page is %d px tall; PNG capped at %d (cairo limit)\n", shown, kMaxPngSide);
    return kMaxPngSide;
  }
  return static_cast<int>(height);
}

// Paints the page onto a new surface and writes it out: 0, or 2 with the failure
// reported. `make` creates the surface; `write` finishes it into the file.
template <typename Make, typename Write>
int draw_and_write(qb_box *root, const char *format, Make &&make, Write &&write)
{
  cairo_surface_t *surface = make();
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    fprintf(stderr, "engine: failed to create %s surface\n", format);
    cairo_surface_destroy(surface);
    return 2;
  }
  cairo_t *cr = cairo_create(surface);
  qb_paint(cr, root, nullptr);
  cairo_show_page(cr); // ends the PDF page; image surfaces ignore it
  cairo_destroy(cr);
  cairo_status_t status = write(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    fprintf(stderr, "engine: %s write failed: %s\n", format, cairo_status_to_string(status));
    return 2;
  }
  return 0;
}

} // namespace

int qb_engine_write_png(qb_box *root, const char *path)
{
  if (!root || !path)
    return 2;
  int width = png_width(root);
  int height = png_height(root);
  return draw_and_write(
      root, "PNG", [&] { return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height); },
      [&](cairo_surface_t *surface) { return cairo_surface_write_to_png(surface, path); });
}

int qb_engine_write_pdf(qb_box *root, const char *path)
{
  if (!root || !path)
    return 2;
  double width = root->width > 0 ? root->width : kDefaultPdfWidth;
  double height = root->height > 0 ? root->height + kBottomMargin : kDefaultPdfHeight;
  return draw_and_write(
      root, "PDF", [&] { return cairo_pdf_surface_create(path, width, height); },
      [](cairo_surface_t *surface) {
        // NB: the file is written when the surface finishes; a failure there (a full
        // disk) must not pass for success.
        cairo_surface_finish(surface);
        return cairo_surface_status(surface);
      });
}
