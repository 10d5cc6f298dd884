// The 2D record of one canvas: its surface and cairo context, charged to the page's
// budget, and the accessors of its size and pixels.
#include "canvas_internal.h"

namespace qb::canvas {

// The budget is charged before anything is allocated, so a size over the limit costs no memory,
// and the charge is returned if the surface cannot be made.
qb_js_canvas2d_surface *canvas_new(qb_canvas_budget *budget, int width, int height, qb_canvas_status *status)
{
  const uint64_t bytes = surface_bytes(width, height);
  if (!budget_reserve(budget, bytes)) {
    *status = QB_CANVAS_OVER_BUDGET;
    return nullptr;
  }
  cairo_surface_t *surface = new_image_surface(width, height);
  if (!surface) {
    budget_release(budget, bytes);
    *status = QB_CANVAS_NO_MEMORY;
    return nullptr;
  }
  auto *canvas = new qb_js_canvas2d_surface;
  canvas->width = width;
  canvas->height = height;
  canvas->surface = surface;
  canvas->cr = cairo_create(surface);
  // The record holds its own reference to the budget, since canvas_free still has to release the
  // charge there.
  canvas->budget = qb_canvas_budget_ref(budget);
  canvas->path.cr = canvas->cr;
  // The path watches the flag inside this record, so the record must stay at its address for as
  // long as the path is used.
  canvas->path.suspended = &canvas->singular;
  // Needed on a new record too: it parses the default font, whose description is still null here.
  reset_drawing_state(canvas);
  *status = QB_CANVAS_OK;
  return canvas;
}

void canvas_free(qb_js_canvas2d_surface *canvas)
{
  if (!canvas)
    return;
  for (Style *style : {&canvas->fill, &canvas->stroke})
    if (style->paint)
      cairo_pattern_destroy(style->paint);
  if (canvas->font_description)
    pango_font_description_free(canvas->font_description);
  cairo_destroy(canvas->cr);
  cairo_surface_destroy(canvas->surface);
  // The size must be the one charged in canvas_new, so width and height may not change in between.
  // The release comes before the unref, which may drop the last reference.
  budget_release(canvas->budget, surface_bytes(canvas->width, canvas->height));
  qb_canvas_budget_unref(canvas->budget);
  delete canvas;
}

// Also leaves `origin_clean` alone, so a tainted canvas stays tainted.
void reset_drawing_state(qb_js_canvas2d_surface *canvas)
{
  // A Style does not release its paint itself, so the pattern is destroyed before the style is
  // overwritten.
  for (Style *style : {&canvas->fill, &canvas->stroke}) {
    if (style->paint)
      cairo_pattern_destroy(style->paint);
    *style = Style{};
  }
  canvas->line_width = 1;
  canvas->font = "10px sans-serif";
  if (canvas->font_description)
    pango_font_description_free(canvas->font_description);
  canvas->font_description = parse_font(canvas->font.c_str());
  canvas->shadow_color = {};
  canvas->shadow_blur = canvas->shadow_x = canvas->shadow_y = 0;
  canvas->global_alpha = 1;
  canvas->composite = CAIRO_OPERATOR_OVER;
  canvas->smoothing = true;
  canvas->text_align = TextAlign::Start;
  canvas->text_baseline = TextBaseline::Alphabetic;
  canvas->rtl = false;
}

} // namespace qb::canvas

int qb_canvas2d_width(const qb_js_canvas2d_surface *canvas)
{
  return canvas ? canvas->width : 0;
}

int qb_canvas2d_height(const qb_js_canvas2d_surface *canvas)
{
  return canvas ? canvas->height : 0;
}

// The surface is borrowed: no reference is added, and the flush lets the caller read its pixels
// directly.
cairo_surface_t *qb_canvas2d_surface(qb_js_canvas2d_surface *canvas)
{
  if (!canvas)
    return nullptr;
  cairo_surface_flush(canvas->surface);
  return canvas->surface;
}

qb_canvas_path *qb_canvas2d_path(qb_js_canvas2d_surface *canvas)
{
  return canvas ? &canvas->path : nullptr;
}

// A null canvas counts as clean, in step with qb_canvas2d_readable, which answers QB_CANVAS_OK for
// it.
int qb_canvas2d_origin_clean(const qb_js_canvas2d_surface *canvas)
{
  return canvas ? canvas->origin_clean : 1;
}

void qb_canvas2d_taint(qb_js_canvas2d_surface *canvas)
{
  if (canvas)
    canvas->origin_clean = false;
}

// A context of its own starts without the canvas's clip and transform, so every pixel is covered
// and the drawing state on `canvas->cr` is undisturbed.
void qb_canvas2d_fill_opaque_black(qb_js_canvas2d_surface *canvas)
{
  if (!canvas)
    return;
  cairo_t *cr = cairo_create(canvas->surface);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
}

qb_canvas_status qb_canvas2d_readable(const qb_js_canvas2d_surface *canvas)
{
  return canvas && !canvas->origin_clean ? QB_CANVAS_TAINTED : QB_CANVAS_OK;
}
