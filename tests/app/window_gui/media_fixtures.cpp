/*
 * Paints a whole cairo surface in one colour and gathers the encoded file in a string through a
 * stream callback, so nothing touches the disk.
 */
#include "media_fixtures.h"

#include <cairo-pdf.h>
#include <cairo.h>

namespace {

cairo_status_t append(void *closure, const unsigned char *data, unsigned int length)
{
  static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

void fill(cairo_surface_t *surface, double r, double g, double b)
{
  cairo_t *cr = cairo_create(surface);
  cairo_set_source_rgb(cr, r, g, b);
  cairo_paint(cr);
  cairo_destroy(cr);
}

} // namespace

std::string red_pdf()
{
  std::string bytes;
  // The size is in points, 72 to the inch: 612 by 792 is 8.5 by 11 inches.
  cairo_surface_t *surface = cairo_pdf_surface_create_for_stream(append, &bytes, 612, 792);
  fill(surface, 1, 0, 0);
  // Destroying the surface writes the rest of the PDF, so `bytes` is complete only after this.
  cairo_surface_destroy(surface);
  return bytes;
}

std::string blue_png(int width, int height)
{
  std::string bytes;
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  fill(surface, 0, 0, 1);
  cairo_surface_write_to_png_stream(surface, append, &bytes);
  cairo_surface_destroy(surface);
  return bytes;
}
