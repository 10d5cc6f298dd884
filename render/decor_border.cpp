// Box shadows, borders and outlines, and the decoration order of one box.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "paint_internal.h"

using namespace qb::paint;

namespace {

const qb_css_value *shadow_list(const qb_box *box)
{
  const qb_css_value *v = value_of(box->style, QB_CSS_PROP_BOX_SHADOW);
  return v && v->kind == QB_CSS_VALUE_SHADOW_LIST ? v : nullptr;
}

// A thin line lands on whole pixels: its centre moves to the middle of one.
void snap_line(double width, double *x0, double *y0, double *x1, double *y1)
{
  if (width >= 1.5)
    return;
  if (*x0 == *x1)
    *x0 = *x1 = floor(*x0) + 0.5;
  if (*y0 == *y1)
    *y0 = *y1 = floor(*y0) + 0.5;
}

} // namespace

namespace qb::paint {

void paint_outer_shadows(cairo_t *cr, const qb_box *box, const Rect &b, const double radii[4])
{
  const qb_css_value *list = shadow_list(box);
  if (!list)
    return;
  for (int i = std::min(list->shadows.count, QB_CSS_MAX_SHADOWS); i-- > 0;) {
    const qb_css_shadow &s = list->shadows.items[i];
    if (s.inset)
      continue;
    Rect r{b.x + s.x - s.spread, b.y + s.y - s.spread, b.w + 2 * s.spread, b.h + 2 * s.spread};
    double alpha = s.a / 255.0;
    cairo_save(cr);
    // The even-odd fill with the box's own outline keeps the shadow off the box.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    int n = int(s.blur);
    if (n < 1) {
      cairo_set_source_rgba(cr, s.r / 255.0, s.g / 255.0, s.b / 255.0, alpha);
      qb_paint_rounded_rect_path(cr, r.x, r.y, r.w, r.h, radii);
      qb_paint_rounded_rect_path(cr, b.x, b.y, b.w, b.h, radii);
      cairo_fill(cr);
    } else {
      int rings = std::min(n, 12);
      for (int k = rings; k >= 1; k--) {
        double f = double(k) / rings, grow = s.blur * f;
        cairo_set_source_rgba(cr, s.r / 255.0, s.g / 255.0, s.b / 255.0, alpha * (1 - f) * 0.7);
        qb_paint_rounded_rect_path(cr, r.x - grow, r.y - grow, r.w + 2 * grow, r.h + 2 * grow, radii);
        qb_paint_rounded_rect_path(cr, b.x, b.y, b.w, b.h, radii);
        cairo_fill(cr);
      }
    }
    cairo_restore(cr);
  }
}

void paint_inset_shadows(cairo_t *cr, const qb_box *box, const Rect &b, const double radii[4])
{
  const qb_css_value *list = shadow_list(box);
  if (!list)
    return;
  for (int i = std::min(list->shadows.count, QB_CSS_MAX_SHADOWS); i-- > 0;) {
    const qb_css_shadow &s = list->shadows.items[i];
    if (!s.inset)
      continue;
    cairo_save(cr);
    qb_paint_rounded_rect_path(cr, b.x, b.y, b.w, b.h, radii);
    cairo_clip(cr);
    cairo_set_source_rgba(cr, s.r / 255.0, s.g / 255.0, s.b / 255.0, s.a / 255.0);
    cairo_set_line_width(cr, s.blur > 0 ? s.blur : 4);
    cairo_translate(cr, s.x, s.y);
    qb_paint_rounded_rect_path(cr, b.x, b.y, b.w, b.h, radii);
    cairo_stroke(cr);
    cairo_restore(cr);
  }
}

void paint_borders(cairo_t *cr, const qb_box *box, const Rect &b, const double radii[4])
{
  const qb_style *style = box->style;
  if (!style)
    return;
  double uw;
  qb_paint_color uc;
  if ((radii[0] > 0 || radii[1] > 0 || radii[2] > 0 || radii[3] > 0) && qb_paint_uniform_border(style, &uw, &uc)) {
    cairo_save(cr);
    set_source(cr, uc);
    cairo_set_line_width(cr, uw);
    qb_paint_rounded_rect_path(cr, b.x + uw / 2, b.y + uw / 2, b.w - uw, b.h - uw, radii);
    cairo_stroke(cr);
    cairo_restore(cr);
    return;
  }
  double right = b.x + b.w, bottom = b.y + b.h;
  const double lines[4][4] = {
      {b.x, b.y, right, b.y}, {right, b.y, right, bottom}, {b.x, bottom, right, bottom}, {b.x, b.y, b.x, bottom}};
  for (int side = 0; side < 4; side++) {
    double width = box->border[side];
    const char *kind = qb_style_keyword(style, QB_CSS_PROP_BORDER_TOP_STYLE + side);
    if (width <= 0 || !kind || !strcmp(kind, "none") || !strcmp(kind, "hidden"))
      continue;
    double x0 = lines[side][0], y0 = lines[side][1], x1 = lines[side][2], y1 = lines[side][3];
    snap_line(width, &x0, &y0, &x1, &y1);
    cairo_save(cr);
    set_source(cr, border_side_color(style, side));
    cairo_set_line_width(cr, width);
    set_dash(cr, kind, width);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
    cairo_restore(cr);
  }
}

void paint_outline(cairo_t *cr, const qb_box *box, const Rect &b)
{
  const qb_style *style = box->style;
  double w = qb_css_length_or(value_of(style, QB_CSS_PROP_OUTLINE_WIDTH), 0);
  const char *kind = qb_style_keyword(style, QB_CSS_PROP_OUTLINE_STYLE);
  if (!kind || !strcmp(kind, "none") || !strcmp(kind, "hidden") || w <= 0)
    return;
  double grow = qb_css_length_or(value_of(style, QB_CSS_PROP_OUTLINE_OFFSET), 0) + w / 2;
  qb_paint_color c{0, 0, 0, 1};
  color_of(value_of(style, QB_CSS_PROP_OUTLINE_COLOR), &c);
  cairo_save(cr);
  set_source(cr, c);
  cairo_set_line_width(cr, w);
  set_dash(cr, kind, w);
  cairo_rectangle(cr, b.x - grow, b.y - grow, b.w + 2 * grow, b.h + 2 * grow);
  cairo_stroke(cr);
  cairo_restore(cr);
}

} // namespace qb::paint

void qb_paint_box_decorations(cairo_t *cr, const qb_box *box)
{
  if (!cr || !box)
    return;
  Rect b = border_box(box);
  if (b.w <= 0 || b.h <= 0)
    return;
  double radii[4];
  qb_paint_resolve_border_radii(box->style, radii);
  paint_outer_shadows(cr, box, b, radii);
  paint_background(cr, box, b, radii);
  paint_inset_shadows(cr, box, b, radii);
  paint_borders(cr, box, b, radii);
  paint_outline(cr, box, b);
}
