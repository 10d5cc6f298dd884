// SVG through librsvg, drawn at its kept size into pixels whose size is bounded
// before they are allocated. This runs inside the SVG helper process only: librsvg
// aborts its process or runs without end on some inputs.
#include "svg_helper.h"
#include "svg_library.h"

#include <algorithm>
#include <cmath>

namespace qb::image::svg {
namespace {

constexpr double max_side = 4096;
constexpr double max_area = 16777216;

// Falls back in steps: a positive pixel size, then the viewBox's own size (24 by 24 for "0 0 24
// 24"), then a 512 square, so both results are always above zero.
void intrinsic_size(const RsvgCalls &rsvg, RsvgHandle *handle, double &width, double &height)
{
  if (rsvg.rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height) && width > 0 && height > 0)
    return;
  gboolean has_width = FALSE, has_height = FALSE, has_viewbox = FALSE;
  RsvgLength w, h;
  RsvgRectangle viewbox;
  rsvg.rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &w, &has_height, &h, &has_viewbox, &viewbox);
  if (has_viewbox && viewbox.width > 0 && viewbox.height > 0) {
    width = viewbox.width;
    height = viewbox.height;
  } else {
    width = height = 512;
  }
}

// Scales a size into at most max_side a side and max_area pixels.
Size fit_size(double width, double height)
{
  if (width > max_side || height > max_side) {
    // One factor for both sides keeps the proportions: 8192 by 2048 is scaled by 0.5 to 4096 by
    // 1024.
    double scale = max_side / std::max(width, height);
    width *= scale;
    height *= scale;
    if (width * height > max_area) {
      double shrink = std::sqrt(max_area / (width * height));
      width *= shrink;
      height *= shrink;
    }
  }
  // The lower bound matters for thin images: 10000 by 1 scales to 4096 by 0.4096, which truncates
  // to 0 and is raised to 1.
  return {uint32_t(std::clamp(std::trunc(width), 1.0, max_side)),
          uint32_t(std::clamp(std::trunc(height), 1.0, max_side))};
}

// Draws into a local buffer and moves it to `out` only on success, so a failure leaves the
// caller's buffer as it was.
bool draw(const RsvgCalls &rsvg, RsvgHandle *handle, const Wanted &wanted, PixelBuffer &out)
{
  double w = 0, h = 0;
  intrinsic_size(rsvg, handle, w, h);
  Size natural = fit_size(w, h);
  Size keep = kept_size(natural, wanted);
  PixelBuffer pixels;
  if (!pixels.allocate(keep.width, keep.height))
    return false;
  // The surface borrows the buffer's memory, so `pixels` must stay put until the surface is
  // finished.
  cairo_surface_t *surface = cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, int(keep.width),
                                                                 int(keep.height), int(pixels.stride()));
  cairo_t *cr = cairo_create(surface);
  RsvgRectangle viewport{0, 0, double(keep.width), double(keep.height)};
  bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
            rsvg.rsvg_handle_render_document(handle, cr, &viewport, nullptr);
  cairo_destroy(cr);
  // Finishing flushes pending drawing and ends cairo's use of the memory before the buffer is
  // moved.
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  if (!ok)
    return false;
  pixels.set_natural(natural);
  out = std::move(pixels);
  return true;
}

} // namespace

bool render(Bytes data, const Wanted &wanted, PixelBuffer &out)
{
  // The qualifier is needed: the local variable hides the function of the same name even in its
  // own initialiser.
  const RsvgCalls *rsvg = svg::rsvg();
  if (data.size() > kMaxInputBytes || !rsvg)
    return false;
  // No destroy function is given, so the stream only borrows `data`, which must outlive it.
  GInputStream *stream = g_memory_input_stream_new_from_data(data.data(), gssize(data.size()), nullptr);
  RsvgHandle *handle = rsvg->rsvg_handle_new_with_flags(RSVG_HANDLE_FLAGS_NONE);
  // Set before the read, because librsvg resolves the document's references against it.
  rsvg->rsvg_handle_set_base_uri(handle, "about:blank");
  bool ok = rsvg->rsvg_handle_read_stream_sync(handle, stream, nullptr, nullptr) && draw(*rsvg, handle, wanted, out);
  g_object_unref(handle);
  g_object_unref(stream);
  return ok;
}

} // namespace qb::image::svg
