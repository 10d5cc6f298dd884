// The surface of a canvas element, drawn by the painter over the element's content box
// (scaled to it) once the page's scripts gave the canvas pixels.
#include "paint_internal.h"
#include "qb_canvas.h"

namespace qb::paint {

void paint_canvas_surface(cairo_t *cr, const qb_box *box)
{
  qb_js *page = state_js();
  if (!page || !qb_node_is_element_named(box->node, "canvas"))
    return;
  cairo_surface_t *surface = qb_js_canvas_surface(page, box->node);
  if (!surface)
    return;
  const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
  if (width <= 0 || height <= 0)
    return;
  const Rect content = content_box(box);
  const double target_width = content.w > 0 ? content.w : width;
  const double target_height = content.h > 0 ? content.h : height;
  cairo_save(cr);
  cairo_translate(cr, content.x, content.y);
  cairo_scale(cr, target_width / width, target_height / height);
  cairo_pattern_t *pixels = cairo_pattern_create_for_surface(surface);
  set_source_on_pixel_grid(cr, pixels);
  cairo_pattern_destroy(pixels);
  cairo_paint(cr);
  cairo_restore(cr);
}

} // namespace qb::paint
