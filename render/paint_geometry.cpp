// Box rectangles and small style reads shared by the painter's files.
#include <string.h>

#include <algorithm>

#include "paint_internal.h"

namespace qb::paint {

Rect margin_box(const qb_box *b)
{
  double w = b->margin[3] + b->border[3] + b->padding[3] + b->width + b->padding[1] + b->border[1] + b->margin[1];
  double h = b->margin[0] + b->border[0] + b->padding[0] + b->height + b->padding[2] + b->border[2] + b->margin[2];
  return {b->x, b->y, std::max(0.0, w), std::max(0.0, h)};
}

Rect border_box(const qb_box *b)
{
  double w = b->width + b->padding[1] + b->padding[3] + b->border[1] + b->border[3];
  double h = b->height + b->padding[0] + b->padding[2] + b->border[0] + b->border[2];
  return {b->x + b->margin[3], b->y + b->margin[0], std::max(0.0, w), std::max(0.0, h)};
}

Rect padding_box(const qb_box *b)
{
  Rect r = border_box(b);
  return {r.x + b->border[3], r.y + b->border[0], std::max(0.0, r.w - b->border[1] - b->border[3]),
          std::max(0.0, r.h - b->border[0] - b->border[2])};
}

Rect content_box(const qb_box *b)
{
  Rect r = padding_box(b);
  return {r.x + b->padding[3], r.y + b->padding[0], std::max(0.0, b->width), std::max(0.0, b->height)};
}

bool color_of(const qb_css_value *v, qb_paint_color *out)
{
  if (!v || v->kind != QB_CSS_VALUE_COLOR)
    return false;
  *out = {v->color.r / 255.0, v->color.g / 255.0, v->color.b / 255.0, v->color.a / 255.0};
  return true;
}

qb_paint_color color_of_word(guint32 rgba)
{
  return {(rgba & 0xff) / 255.0, ((rgba >> 8) & 0xff) / 255.0, ((rgba >> 16) & 0xff) / 255.0,
          ((rgba >> 24) & 0xff) / 255.0};
}

void set_dash(cairo_t *cr, const char *style, double width)
{
  if (!style)
    return;
  const double dashed[2] = {3 * width, 2 * width}, dotted[2] = {width, width};
  if (!strcmp(style, "dashed"))
    cairo_set_dash(cr, dashed, 2, 0);
  else if (!strcmp(style, "dotted"))
    cairo_set_dash(cr, dotted, 2, 0);
}

bool is_length(const qb_css_value *v)
{
  return v && v->kind == QB_CSS_VALUE_LENGTH;
}

} // namespace qb::paint
