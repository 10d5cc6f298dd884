// SVG through librsvg, rendered at its intrinsic size into a cairo surface whose size
// is bounded before it is created.
#include "image_decoders.h"

#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>

namespace qb::image {
namespace {

// Checked before the document is parsed; the limits below apply to the rendered size.
constexpr size_t max_input_bytes = 4u * 1024 * 1024;
constexpr double max_side = 4096;
constexpr double max_area = 16777216;

// Finds a positive size: first the document's own size in pixels, then its viewBox taken as
// pixels, and otherwise 512 × 512.
void intrinsic_size(RsvgHandle *handle, double &width, double &height)
{
  if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height) && width > 0 && height > 0)
    return;
  gboolean has_width = FALSE, has_height = FALSE, has_viewbox = FALSE;
  RsvgLength w, h;
  RsvgRectangle viewbox;
  rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &w, &has_height, &h, &has_viewbox, &viewbox);
  if (has_viewbox && viewbox.width > 0 && viewbox.height > 0) {
    width = viewbox.width;
    height = viewbox.height;
  } else {
    width = height = 512;
  }
}

// Scales a size into at most max_side a side and max_area pixels.
void fit_size(double &width, double &height, int &out_width, int &out_height)
{
  if (width > max_side || height > max_side) {
    // One factor for both sides keeps the proportions: 8192 × 2048 becomes 4096 × 1024.
    double scale = max_side / std::max(width, height);
    width *= scale;
    height *= scale;
    if (width * height > max_area) {
      double shrink = std::sqrt(max_area / (width * height));
      width *= shrink;
      height *= shrink;
    }
  }
  // Fractions are cut off, but a side never drops below 1: 8192 × 1 scales to 4096 × 0.5 and comes
  // out as 4096 × 1.
  out_width = int(std::clamp(std::trunc(width), 1.0, max_side));
  out_height = int(std::clamp(std::trunc(height), 1.0, max_side));
}

void destroy_surface(gpointer surface)
{
  cairo_surface_destroy(static_cast<cairo_surface_t *>(surface));
}

// Renders directly at the kept size, so no larger image is ever made and reduced. nw and nh are
// the natural size, which is what the caller is told; pw and ph are the pixels really drawn.
qb_texture *render(RsvgHandle *handle, uint32_t *width, uint32_t *height, const Wanted &wanted)
{
  double w = 0, h = 0;
  intrinsic_size(handle, w, h);
  int nw = 0, nh = 0;
  fit_size(w, h, nw, nh);
  Size keep = kept_size({uint32_t(nw), uint32_t(nh)}, wanted);
  int pw = int(keep.width), ph = int(keep.height);
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
  // cairo reports failure through an error surface, not NULL, so even that one has to be
  // destroyed.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_t *cr = cairo_create(surface);
  // librsvg scales the document to fit this viewport, which is how a smaller kept size takes
  // effect.
  RsvgRectangle viewport{0, 0, double(pw), double(ph)};
  bool ok = rsvg_handle_render_document(handle, cr, &viewport, nullptr);
  cairo_destroy(cr);
  if (!ok) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  // Pending drawing must reach the memory before the pixels are read directly.
  cairo_surface_flush(surface);
  size_t stride = size_t(cairo_image_surface_get_stride(surface));
  // The texture's bytes keep the surface alive and destroy it when released.
  GBytes *bytes =
      g_bytes_new_with_free_func(cairo_image_surface_get_data(surface), stride * size_t(ph), destroy_surface, surface);
  qb_texture *texture = qb_texture_new(pw, ph, 0, bytes, stride);
  // The surface now belongs to bytes, so the paths from here on must not destroy it themselves.
  g_bytes_unref(bytes);
  if (!texture)
    return nullptr;
  if (pw != nw || ph != nh)
    qb_texture_set_natural_size(texture, nw, nh);
  if (width)
    *width = uint32_t(nw);
  if (height)
    *height = uint32_t(nh);
  return texture;
}

} // namespace

// Returns NULL for input that is too large, cannot be parsed or fails to render.
qb_texture *decode_svg(Bytes data, uint32_t *width, uint32_t *height, const Wanted &wanted)
{
  if (data.size() > max_input_bytes)
    return nullptr;
  // The stream borrows the input without copying it. That works because loading is synchronous and
  // the stream is released before returning.
  GInputStream *stream = g_memory_input_stream_new_from_data(data.data(), gssize(data.size()), nullptr);
  RsvgHandle *handle = rsvg_handle_new_with_flags(RSVG_HANDLE_FLAGS_NONE);
  // Set before reading, so that relative references have no file location as their base.
  rsvg_handle_set_base_uri(handle, "about:blank");
  qb_texture *texture = nullptr;
  if (rsvg_handle_read_stream_sync(handle, stream, nullptr, nullptr))
    texture = render(handle, width, height, wanted);
  g_object_unref(handle);
  g_object_unref(stream);
  return texture;
}

} // namespace qb::image
