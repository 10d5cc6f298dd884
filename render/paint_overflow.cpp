// Overflow clips with their scroll translation, scrollbars, and column rules.
#include <string.h>

#include <algorithm>

#include <initializer_list>

#include "paint_internal.h"
#include "qb_css_values.h"

using namespace qb::paint;

namespace {

bool sized(const qb_css_value *v)
{
  return v && (v->kind == QB_CSS_VALUE_LENGTH || v->kind == QB_CSS_VALUE_CALC);
}

struct ScrollbarColors {
  qb_paint_color thumb{0, 0, 0, 0.4};
  qb_paint_color track{0, 0, 0, 0.06};
};

ScrollbarColors scrollbar_colors(const qb_style *style)
{
  ScrollbarColors colors;
  const char *text = qb_style_keyword(style, QB_CSS_PROP_SCROLLBAR_COLOR);
  if (!text || !g_ascii_strcasecmp(text, "auto"))
    return colors;
  char **pieces = g_strsplit_set(text, " \t", -1);
  int found = 0;
  for (char **p = pieces; *p && found < 2; p++) {
    guint8 r, g, b, a;
    if (!**p || !qb_css_parse_color(g_strstrip(*p), &r, &g, &b, &a))
      continue;
    qb_paint_color c{r / 255.0, g / 255.0, b / 255.0, a / 255.0};
    (found++ == 0 ? colors.thumb : colors.track) = c;
  }
  g_strfreev(pieces);
  return colors;
}

void fill_rect(cairo_t *cr, const qb_paint_color &c, double x, double y, double w, double h)
{
  set_source(cr, c);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

} // namespace

namespace qb::paint {

bool has_overflow_clip(const qb_box *box)
{
  // NB: the root of the tree has neither parent nor node; an atomic inline has no
  // parent but clips like any other box.
  if ((!box->parent && !box->node) || !qb_box_clips_overflow(box))
    return false;
  const qb_style *s = box->style;
  Rect p = padding_box(box);
  bool width_ok = p.w > 0 || sized(value_of(s, QB_CSS_PROP_MAX_WIDTH)) || sized(value_of(s, QB_CSS_PROP_WIDTH));
  bool height_ok = p.h > 0 || sized(value_of(s, QB_CSS_PROP_MAX_HEIGHT)) || sized(value_of(s, QB_CSS_PROP_HEIGHT));
  return width_ok && height_ok;
}

bool push_overflow_clip(cairo_t *cr, const qb_box *box)
{
  if (!has_overflow_clip(box))
    return false;
  Rect p = padding_box(box);
  double radii[4];
  qb_paint_resolve_border_radii(box->style, radii);
  cairo_save(cr);
  qb_paint_rounded_rect_path(cr, p.x, p.y, p.w, p.h, radii);
  cairo_clip(cr);
  if (box->scroll_x != 0 || box->scroll_y != 0)
    cairo_translate(cr, -box->scroll_x, -box->scroll_y);
  return true;
}

void paint_scrollbars(cairo_t *cr, const qb_box *box)
{
  if (!box->scroll_container || keyword_is(box->style, QB_CSS_PROP_SCROLLBAR_WIDTH, "none"))
    return;
  if (box->max_scroll_x <= 0 && box->max_scroll_y <= 0)
    return;
  double w = keyword_is(box->style, QB_CSS_PROP_SCROLLBAR_WIDTH, "thin") ? 5 : 8;
  ScrollbarColors colors = scrollbar_colors(box->style);
  cairo_translate(cr, box->scroll_x, box->scroll_y);
  Rect p = padding_box(box);
  bool vertical = box->max_scroll_y > 0 && p.h > 16;
  if (vertical) {
    double tx = p.x + p.w - w - 1, track = p.h - 2;
    double thumb = std::clamp(p.h / (p.h + box->max_scroll_y) * track, 16.0, track);
    cairo_save(cr);
    fill_rect(cr, colors.track, tx, p.y + 1, w, track);
    fill_rect(cr, colors.thumb, tx + 1, p.y + 1 + box->scroll_y / box->max_scroll_y * (track - thumb), w - 2, thumb);
    cairo_restore(cr);
  }
  if (box->max_scroll_x > 0 && p.w > 16) {
    double track = p.w - 2 - (vertical ? w : 0), ty = p.y + p.h - w - 1;
    double thumb = std::clamp(p.w / (p.w + box->max_scroll_x) * track, 16.0, track);
    cairo_save(cr);
    fill_rect(cr, colors.track, p.x + 1, ty, track, w);
    fill_rect(cr, colors.thumb, p.x + 1 + box->scroll_x / box->max_scroll_x * (track - thumb), ty + 1, thumb, w - 2);
    cairo_restore(cr);
  }
}

void paint_column_rules(cairo_t *cr, const qb_box *box)
{
  if (box->kind != QB_BOX_BLOCK || !box->style || box->column_count < 2)
    return;
  const qb_style *s = box->style;
  double gap = 16;
  qb_css_used_column_count(s, &gap, box->width);
  double width = qb_css_length_or(s->values[QB_CSS_PROP_COLUMN_RULE_WIDTH], 0);
  const char *kind = qb_style_keyword(s, QB_CSS_PROP_COLUMN_RULE_STYLE);
  if (width <= 0 || !kind || !strcmp(kind, "none") || !strcmp(kind, "hidden"))
    return;
  qb_paint_color c{0.5, 0.5, 0.5, 1};
  color_of(s->values[QB_CSS_PROP_COLUMN_RULE_COLOR], &c);
  int n = box->column_count;
  double cw = (box->width - (n - 1) * gap) / n;
  Rect content = content_box(box);
  cairo_save(cr);
  set_source(cr, c);
  cairo_set_line_width(cr, width);
  set_dash(cr, kind, width);
  for (int k = 1; k < n; k++) {
    double x = content.x + k * cw + (k - 1) * gap + gap / 2;
    cairo_move_to(cr, x, content.y);
    cairo_line_to(cr, x, content.y + content.h);
  }
  cairo_stroke(cr);
  cairo_restore(cr);
}

} // namespace qb::paint
