// Shadows of the shape operations: the shape drawn once more on a temporary surface,
// turned into the shadow colour, blurred with two box-filter passes and painted under
// the shape at the shadow offset in canvas pixels. The temporary surface covers only
// the shape's pixels (grown by the blur radius) within the canvas, and is charged to
// the page's budget while it lives.
#include "canvas_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace qb::canvas {
namespace {

constexpr int kMaxBlurRadius = 64;

bool shadow_visible(const qb_js_canvas2d_surface *canvas)
{
  return canvas->shadow_color.a > 0 && (canvas->shadow_x != 0 || canvas->shadow_y != 0 || canvas->shadow_blur > 0);
}

struct Crop {
  int left = 0, top = 0, width = 0, height = 0;
};

// The shape's device box grown by the radius, cut to the canvas; empty when nothing
// of it lies on the canvas.
Crop crop_for(qb_js_canvas2d_surface *canvas, ShapePass &pass, int radius)
{
  double box[4];
  pass.extents(canvas->cr, box);
  if (!std::all_of(box, box + 4, [](double n) { return std::isfinite(n); }))
    return {0, 0, canvas->width, canvas->height};
  const double left = std::max(0.0, std::floor(box[0]) - radius);
  const double top = std::max(0.0, std::floor(box[1]) - radius);
  const double right = std::min<double>(canvas->width, std::ceil(box[2]) + radius);
  const double bottom = std::min<double>(canvas->height, std::ceil(box[3]) + radius);
  if (right <= left || bottom <= top)
    return {};
  return {int(left), int(top), int(right - left), int(bottom - top)};
}

// The canvas's transform moved to the crop, and its line and fill state.
void copy_drawing_state(cairo_t *from, cairo_t *to, const Crop &crop)
{
  cairo_matrix_t m;
  cairo_get_matrix(from, &m);
  m.x0 -= crop.left;
  m.y0 -= crop.top;
  cairo_set_matrix(to, &m);
  cairo_set_line_cap(to, cairo_get_line_cap(from));
  cairo_set_line_join(to, cairo_get_line_join(from));
  cairo_set_miter_limit(to, cairo_get_miter_limit(from));
  cairo_set_fill_rule(to, cairo_get_fill_rule(from));
  const int dashes = cairo_get_dash_count(from);
  if (dashes > 0) {
    auto list = std::make_unique<double[]>(size_t(dashes));
    double offset = 0;
    cairo_get_dash(from, list.get(), &offset);
    cairo_set_dash(to, list.get(), dashes, offset);
  }
}

// Every pixel becomes the shadow colour at the pixel's coverage times its alpha.
void recolour(cairo_surface_t *image, const Rgba &color)
{
  const int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
  const int stride = cairo_image_surface_get_stride(image);
  unsigned char *data = cairo_image_surface_get_data(image);
  for (int y = 0; y < height; y++) {
    auto *row = reinterpret_cast<uint32_t *>(data + size_t(y) * stride);
    for (int x = 0; x < width; x++) {
      const uint32_t a = uint32_t(double(row[x] >> 24) * color.a);
      const uint32_t r = uint32_t(color.r * a), g = uint32_t(color.g * a), b = uint32_t(color.b * a);
      row[x] = a << 24 | r << 16 | g << 8 | b;
    }
  }
}

} // namespace

qb_canvas_status with_shadow(qb_js_canvas2d_surface *canvas, ShapePass &pass)
{
  if (!shadow_visible(canvas)) {
    pass.paint(canvas->cr, false);
    return QB_CANVAS_OK;
  }
  const int radius = std::min(int(canvas->shadow_blur * 0.5 + 0.5), kMaxBlurRadius);
  const Crop crop = crop_for(canvas, pass, radius);
  if (crop.width == 0) {
    pass.paint(canvas->cr, false);
    return QB_CANVAS_OK;
  }
  const uint64_t bytes = surface_bytes(crop.width, crop.height);
  if (!budget_reserve(canvas->budget, bytes))
    return QB_CANVAS_OVER_BUDGET;
  if (cairo_surface_t *shadow = new_image_surface(crop.width, crop.height)) {
    cairo_t *cr = cairo_create(shadow);
    copy_drawing_state(canvas->cr, cr, crop);
    pass.paint(cr, true);
    cairo_destroy(cr);
    cairo_surface_flush(shadow);
    recolour(shadow, canvas->shadow_color);
    if (radius > 0)
      box_blur(shadow, crop.left, crop.top, canvas->width, canvas->height, radius);
    cairo_surface_mark_dirty(shadow);
    cairo_save(canvas->cr);
    cairo_identity_matrix(canvas->cr);
    cairo_set_source_surface(canvas->cr, shadow, crop.left + canvas->shadow_x, crop.top + canvas->shadow_y);
    cairo_paint(canvas->cr);
    cairo_restore(canvas->cr);
    cairo_surface_destroy(shadow);
  }
  budget_release(canvas->budget, bytes);
  pass.paint(canvas->cr, false);
  return QB_CANVAS_OK;
}

} // namespace qb::canvas
