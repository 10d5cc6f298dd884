// The PNG file of a canvas (toDataURL, toBlob, convertToBlob): always PNG, never the
// pixels of a canvas that holds cross-origin data.
#include "canvas_internal.h"

#include <cstring>

namespace {

cairo_status_t append_bytes(void *closure, const unsigned char *data, unsigned int length)
{
  g_byte_array_append(static_cast<GByteArray *>(closure), data, length);
  return CAIRO_STATUS_SUCCESS;
}

} // namespace

GBytes *qb_canvas2d_encode_png(qb_js_canvas2d_surface *canvas, qb_canvas_status *status)
{
  *status = QB_CANVAS_OK;
  if (!canvas)
    return nullptr;
  if ((*status = qb_canvas2d_readable(canvas)) != QB_CANVAS_OK)
    return nullptr;
  cairo_surface_flush(canvas->surface);
  GByteArray *bytes = g_byte_array_new();
  if (cairo_surface_write_to_png_stream(canvas->surface, append_bytes, bytes) != CAIRO_STATUS_SUCCESS) {
    g_byte_array_unref(bytes);
    *status = QB_CANVAS_NO_MEMORY;
    return nullptr;
  }
  return g_byte_array_free_to_bytes(bytes);
}

char *qb_canvas2d_to_data_url(qb_js_canvas2d_surface *canvas, qb_canvas_status *status)
{
  GBytes *png = qb_canvas2d_encode_png(canvas, status);
  if (*status == QB_CANVAS_TAINTED)
    return nullptr;
  if (!png)
    return g_strdup("data:,");
  gsize length = 0;
  const auto *data = static_cast<const guchar *>(g_bytes_get_data(png, &length));
  char *base64 = g_base64_encode(data, length);
  char *url = g_strconcat("data:image/png;base64,", base64, nullptr);
  g_free(base64);
  g_bytes_unref(png);
  *status = QB_CANVAS_OK;
  return url;
}
