// Shared decoration services: corner radii, the rounded-rectangle path, the
// one-stroke border test, colour resolution, the inline decoration test and
// the page's canvas colour.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "paint_internal.h"

using qb::paint::color_of;
using qb::paint::is_length;
using qb::paint::value_of;

void qb_paint_resolve_border_radii(const qb_style *style, double radii[4])
{
  for (int i = 0; i < 4; i++)
    radii[i] = 0;
  if (!style)
    return;
  // NB: the number is taken as px whatever its unit; a percentage is not
  // resolved against the box (50% gives 50, clamped by the path to a circle).
  const qb_css_value *all = style->values[QB_CSS_PROP_BORDER_RADIUS];
  double base = is_length(all) ? std::max(0.0, all->length.number) : 0;
  const int corners[4] = {QB_CSS_PROP_BORDER_TOP_LEFT_RADIUS, QB_CSS_PROP_BORDER_TOP_RIGHT_RADIUS,
                          QB_CSS_PROP_BORDER_BOTTOM_RIGHT_RADIUS, QB_CSS_PROP_BORDER_BOTTOM_LEFT_RADIUS};
  for (int i = 0; i < 4; i++) {
    const qb_css_value *v = style->values[corners[i]];
    radii[i] = is_length(v) ? std::max(0.0, v->length.number) : base;
  }
}

void qb_paint_rounded_rect_path(cairo_t *cr, double x, double y, double w, double h, const double radii[4])
{
  double r[4];
  bool any = false;
  for (int i = 0; i < 4; i++) {
    r[i] = std::min({radii[i], w / 2, h / 2});
    any = any || r[i] > 0;
  }
  if (!any) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  double right = x + w, bottom = y + h;
  cairo_new_sub_path(cr);
  if (r[1] > 0)
    cairo_arc(cr, right - r[1], y + r[1], r[1], -M_PI / 2, 0);
  else
    cairo_move_to(cr, right, y);
  if (r[2] > 0)
    cairo_arc(cr, right - r[2], bottom - r[2], r[2], 0, M_PI / 2);
  else
    cairo_line_to(cr, right, bottom);
  if (r[3] > 0)
    cairo_arc(cr, x + r[3], bottom - r[3], r[3], M_PI / 2, M_PI);
  else
    cairo_line_to(cr, x, bottom);
  if (r[0] > 0)
    cairo_arc(cr, x + r[0], y + r[0], r[0], M_PI, 3 * M_PI / 2);
  else
    cairo_line_to(cr, x, y);
  cairo_close_path(cr);
}

int qb_paint_uniform_border(const qb_style *style, double *out_width, qb_paint_color *out_color)
{
  if (!style)
    return 0;
  double ref_w = 0;
  qb_paint_color ref{0, 0, 0, 1};
  for (int side = 0; side < 4; side++) {
    double w = qb_css_length_or(style->values[QB_CSS_PROP_BORDER_TOP_WIDTH + side], 0);
    const qb_css_value *st = style->values[QB_CSS_PROP_BORDER_TOP_STYLE + side];
    if (w <= 0 || qb_css_keyword_is(st, "none") || qb_css_keyword_is(st, "hidden"))
      return 0;
    if (st && st->kind == QB_CSS_VALUE_KEYWORD && strcmp(st->text, "solid") != 0)
      return 0;
    qb_paint_color c = qb::paint::border_side_color(style, side);
    if (side == 0) {
      ref_w = w;
      ref = c;
    } else if (fabs(w - ref_w) > 0.01 || fabs(c.r - ref.r) > 0.001 || fabs(c.g - ref.g) > 0.001 ||
               fabs(c.b - ref.b) > 0.001 || fabs(c.a - ref.a) > 0.001) {
      return 0;
    }
  }
  if (out_width)
    *out_width = ref_w;
  if (out_color)
    *out_color = ref;
  return ref_w > 0;
}

qb_paint_color qb_paint_resolve_color(const qb_box *box, int channel, const qb_css_value *value, double r, double g,
                                      double b, double a)
{
  guint8 rgba[4];
  if (box && qb_anim_get_color(qb::paint::state_anim(), box->node, channel, rgba))
    return qb_paint_color{rgba[0] / 255.0, rgba[1] / 255.0, rgba[2] / 255.0, rgba[3] / 255.0};
  qb_paint_color c{r, g, b, a};
  color_of(value, &c);
  return c;
}

int qb_paint_has_box_decoration(const qb_style *style)
{
  if (!style)
    return 0;
  qb_paint_color bg;
  if (color_of(style->values[QB_CSS_PROP_BACKGROUND_COLOR], &bg) && bg.a > 0)
    return 1;
  const qb_css_value *shadow = style->values[QB_CSS_PROP_BOX_SHADOW];
  if (shadow && shadow->kind == QB_CSS_VALUE_SHADOW_LIST && shadow->shadows.count > 0)
    return 1;
  const qb_css_value *image = style->values[QB_CSS_PROP_BACKGROUND_IMAGE];
  if (image && (image->kind == QB_CSS_VALUE_GRADIENT || image->kind == QB_CSS_VALUE_URL))
    return 1;
  for (int side = 0; side < 4; side++) {
    const qb_css_value *st = style->values[QB_CSS_PROP_BORDER_TOP_STYLE + side];
    if (qb_css_length_or(style->values[QB_CSS_PROP_BORDER_TOP_WIDTH + side], 0) > 0 && !qb_css_keyword_is(st, "none") &&
        !qb_css_keyword_is(st, "hidden"))
      return 1;
  }
  return 0;
}

namespace qb::paint {

// NB: a side without a colour, or with currentcolor kept as a keyword, takes
// `color`, for the one rounded stroke as for the four straight sides.
qb_paint_color border_side_color(const qb_style *style, int side)
{
  qb_paint_color c{0, 0, 0, 1};
  const qb_css_value *v = value_of(style, QB_CSS_PROP_BORDER_TOP_COLOR + side);
  if (color_of(v, &c))
    return c;
  if (!v || qb_css_keyword_is(v, "currentcolor") || qb_css_keyword_is(v, "currentColor"))
    color_of(value_of(style, QB_CSS_PROP_COLOR), &c);
  return c;
}

} // namespace qb::paint

namespace {

const qb_box *box_by_tag(const qb_box *root, const char *tag)
{
  if (qb_node_is_element_named(root->node, tag))
    return root;
  for (qb_box *c = root->first_child; c; c = c->next_sibling)
    if (const qb_box *found = qb_paint_find_box_by_tag(c, tag))
      return found;
  return nullptr;
}

bool visible_background(const qb_box *box, qb_paint_color *out)
{
  qb_paint_color c;
  if (!box || !color_of(value_of(box->style, QB_CSS_PROP_BACKGROUND_COLOR), &c) || c.a <= 0)
    return false;
  *out = c;
  return true;
}

} // namespace

void qb_paint_canvas_color(const qb_box *root, qb_paint_color *color)
{
  if (!root || !color)
    return;
  if (visible_background(box_by_tag(root, "html"), color))
    return;
  visible_background(box_by_tag(root, "body"), color);
}
