// Text on a 2D record: fillText, strokeText and measureText with Pango, placed by the
// text alignment, baseline and direction keywords. Text casts no shadow.
#include "canvas_internal.h"

#include <pango/pangocairo.h>

#include <cmath>

namespace qb::canvas {
namespace {

// One context for every canvas. Layouts are shaped in user space (the context keeps the
// identity matrix) and drawn under the canvas's transform, so a maxWidth squeeze or a
// scale narrows glyphs and advances alike.
PangoContext *text_context()
{
  // Made on the first call and kept from then on, which spares each text operation a new context.
  static PangoContext *context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  return context;
}

// Lays a text out once and holds the measures that drawing and measuring share. It owns the
// layout, hence no copying: two boxes would release the same object.
struct TextBox {
  PangoLayout *layout = nullptr;
  PangoRectangle ink{}, logical{};
  double baseline = 0; // px from the layout's top
  double width = 0;    // logical width in px

  TextBox(qb_js_canvas2d_surface *canvas, const char *text)
  {
    layout = pango_layout_new(text_context());
    pango_layout_set_font_description(layout, canvas->font_description);
    pango_layout_set_text(layout, text, -1);
    pango_layout_get_extents(layout, &ink, &logical);
    // Pango counts in units of 1/1024 px (PANGO_SCALE), so a baseline of 12288 is 12 px.
    baseline = double(pango_layout_get_baseline(layout)) / PANGO_SCALE;
    width = double(logical.width) / PANGO_SCALE;
  }
  ~TextBox() { g_object_unref(layout); }
  TextBox(const TextBox &) = delete;
  TextBox &operator=(const TextBox &) = delete;
};

// Distance from the requested y to the layout's top, since Pango draws from the top-left corner.
// With the baseline 10 px down, "top" gives 0, "hanging" -2, "middle" -5 and "alphabetic" -10.
double baseline_offset(const qb_js_canvas2d_surface *canvas, const TextBox &box)
{
  switch (canvas->text_baseline) {
  case TextBaseline::Top:
    return 0;
  case TextBaseline::Hanging:
    return -0.2 * box.baseline;
  case TextBaseline::Middle:
    return -0.5 * box.baseline;
  case TextBaseline::Ideographic:
    // Uses the bottom edge of the logical box, so the whole box sits above y.
    return -double(box.logical.y + box.logical.height) / PANGO_SCALE;
  case TextBaseline::Alphabetic:
  case TextBaseline::Bottom:
    return -box.baseline;
  }
  return -box.baseline;
}

// Distance from the requested x to the layout's left edge, before any squeeze. "start" and "end"
// swap sides under rtl: a 40 px text at "start" gives 0 in ltr and -40 in rtl.
double align_offset(const qb_js_canvas2d_surface *canvas, double width)
{
  switch (canvas->text_align) {
  case TextAlign::Center:
    return -width / 2;
  case TextAlign::Right:
    return -width;
  case TextAlign::Left:
    return 0;
  case TextAlign::End:
    return canvas->rtl ? 0 : -width;
  case TextAlign::Start:
    return canvas->rtl ? -width : 0;
  }
  return 0;
}

} // namespace
} // namespace qb::canvas

using namespace qb::canvas;

void qb_canvas2d_draw_text(qb_js_canvas2d_surface *canvas, const char *text, double x, double y, double max_width,
                           int stroke)
{
  if (!canvas || !text || canvas->singular || !std::isfinite(x) || !std::isfinite(y))
    return;
  TextBox box(canvas, text);
  const double dy = baseline_offset(canvas, box), dx = align_offset(canvas, box.width);
  // Text is only ever narrowed, and a max_width of zero or less means no limit. A 200 px text with
  // max_width 100 gets s = 0.5.
  const double s = max_width > 0 && max_width < box.width ? max_width / box.width : 1;
  // The alignment offset shrinks with the glyphs: centred, that text has dx = -100 and starts at x
  // - 50, which keeps its middle on x. The vertical offset is not scaled.
  const qb_matrix2d placement = {s, 0, 0, 1, x + dx * s, y + dy};
  cairo_t *cr = canvas->cr;
  // Checked before cairo_transform, because a matrix without an inverse would put the context in
  // an error state for good.
  if (!can_transform(cr, placement))
    return;
  // cairo_save does not cover the current path, and pango_cairo_layout_path adds the glyph
  // outlines to it, so the path needs its own care around the drawing.
  PathAside aside(cr);
  cairo_save(cr);
  cairo_matrix_t m = {placement.a, placement.b, placement.c, placement.d, placement.e, placement.f};
  cairo_transform(cr, &m);
  if (stroke) {
    pango_cairo_layout_path(cr, box.layout);
    cairo_set_line_width(cr, canvas->line_width);
    paint_styled(canvas, cr, canvas->stroke, [cr] { cairo_stroke_preserve(cr); });
  } else {
    paint_styled(canvas, cr, canvas->fill, [cr, &box] { pango_cairo_show_layout(cr, box.layout); });
  }
  cairo_restore(cr);
}

// The metrics are cleared first, so a null canvas or text reports zeros.
void qb_canvas2d_measure_text(qb_js_canvas2d_surface *canvas, const char *text, qb_canvas_text_metrics *out)
{
  *out = {};
  if (!canvas || !text)
    return;
  TextBox box(canvas, text);
  out->width = box.width;
  out->actual_right = box.width;
  const double ink_top = double(box.ink.y) / PANGO_SCALE, ink_height = double(box.ink.height) / PANGO_SCALE;
  // Ink positions count down from the layout's top and are turned into distances from the
  // baseline. With the baseline at 12, ink from 3 and 11 px high, the ascent is 9 and the descent
  // 2; ink wholly on one side of the baseline gives 0 for the other.
  out->actual_ascent = std::max(0.0, box.baseline - ink_top);
  out->actual_descent = std::max(0.0, ink_top + ink_height - box.baseline);
  if (PangoFontMetrics *metrics = pango_context_get_metrics(text_context(), canvas->font_description, nullptr)) {
    const double ascent = double(pango_font_metrics_get_ascent(metrics)) / PANGO_SCALE;
    const double descent = double(pango_font_metrics_get_descent(metrics)) / PANGO_SCALE;
    out->font_ascent = out->em_ascent = ascent;
    out->font_descent = out->em_descent = descent;
    out->hanging_baseline = 0.8 * ascent;
    // Negative because it lies below the alphabetic baseline, while the hanging one above it is
    // positive.
    out->ideographic_baseline = -descent;
    pango_font_metrics_unref(metrics);
  }
}
