// Length resolution and box edges: CSS values to px for layout. Font-relative
// units count 16 px (the cascade has normally resolved them already).
#include <algorithm>

#include "layout_internal.h"
#include "qb_layout.h"

namespace qb::layout {

namespace {

double container_or_viewport_w()
{
  double w = qb_css_container_w();
  return w > 0 ? w : qb_css_viewport_w();
}
double container_or_viewport_h()
{
  double h = qb_css_container_h();
  return h > 0 ? h : qb_css_viewport_h();
}

bool is_percent(const qb_css_value *v)
{
  return v->kind == QB_CSS_VALUE_LENGTH && v->length.unit == QB_CSS_UNIT_PERCENT;
}
bool has_percent_part(const qb_css_value *v)
{
  return is_percent(v) || (v->kind == QB_CSS_VALUE_CALC && v->calc.percent != 0);
}
double apply_percent(const qb_css_value *v, double base)
{
  if (v->kind == QB_CSS_VALUE_CALC)
    return base * v->calc.percent / 100 + v->calc.px;
  return base * v->length.number / 100;
}

} // namespace

} // namespace qb::layout

double qb_layout_unit_px(int unit, double n, double base)
{
  using qb::layout::container_or_viewport_h;
  using qb::layout::container_or_viewport_w;
  double vw = qb_css_viewport_w(), vh = qb_css_viewport_h();
  switch (static_cast<qb_css_unit>(unit)) {
  case QB_CSS_UNIT_PX:
  case QB_CSS_UNIT_NUMBER:
    return n;
  case QB_CSS_UNIT_EM:
  case QB_CSS_UNIT_REM:
    return 16 * n;
  case QB_CSS_UNIT_PERCENT:
    return base * n / 100;
  case QB_CSS_UNIT_VW:
    return vw * n / 100;
  case QB_CSS_UNIT_VH:
    return vh * n / 100;
  case QB_CSS_UNIT_VMIN:
    return std::min(vw, vh) * n / 100;
  case QB_CSS_UNIT_VMAX:
    return std::max(vw, vh) * n / 100;
  case QB_CSS_UNIT_CQW:
    return container_or_viewport_w() * n / 100;
  case QB_CSS_UNIT_CQH:
    return container_or_viewport_h() * n / 100;
  case QB_CSS_UNIT_CQMIN:
    return std::min(container_or_viewport_w(), container_or_viewport_h()) * n / 100;
  case QB_CSS_UNIT_CQMAX:
    return std::max(container_or_viewport_w(), container_or_viewport_h()) * n / 100;
  }
  return n;
}

namespace qb::layout {

double qb_layout_length_px(const qb_css_value *v, double base, double fallback)
{
  int unit = v->length.unit;
  if (unit < QB_CSS_UNIT_PX || unit > QB_CSS_UNIT_CQMAX)
    return fallback;
  return qb_layout_unit_px(unit, v->length.number, base);
}

double qb_layout_value_px(const qb_css_value *v, double base, double fallback)
{
  if (!v)
    return fallback;
  if (v->kind == QB_CSS_VALUE_CALC)
    return v->calc.percent / 100 * base + v->calc.px;
  if (v->kind == QB_CSS_VALUE_LENGTH)
    return qb_layout_length_px(v, base, fallback);
  return fallback;
}

namespace {

// Boxes whose percentage heights fall back to the viewport height: the root
// element, and in quirks mode the body too (the body fills the viewport there).
bool viewport_sized(const qb_node *node)
{
  return tag_is(node, "html") || (context().quirks && tag_is(node, "body"));
}

// An auto height that layout has already settled by the time the box's
// children are laid out again: absolutely positioned boxes stretched between
// their offsets, flex and grid items, table cells.
bool height_settled_by_layout(const qb_box *q)
{
  if (q->kind == QB_BOX_CELL || position_is_out_of_flow(q->style))
    return true;
  const qb_style *ps = q->parent ? q->parent->style : nullptr;
  for (const char *d : {"flex", "inline-flex", "grid", "inline-grid"})
    if (keyword_is(ps, QB_CSS_PROP_DISPLAY, d))
      return true;
  return false;
}

} // namespace

// CSS 2.2 § 10.5: a percentage height resolves against the height of the
// containing block when that height is definite; against an auto height it
// computes to auto (−1 here). In quirks mode the question climbs instead to the
// nearest ancestor with a height, html and body answering with the viewport.
// Anonymous boxes pass the question on in both modes. NB: iterative:
// percentages met on the way up are kept and applied, outermost first, once a
// base is found.
double qb_layout_percent_height_base(const qb_box *box)
{
  struct Pending {
    const qb_css_value *value;
    bool root_like;
  };
  bool quirks = context().quirks != 0;
  std::vector<Pending> pending;
  double base = -1;
  const qb_box *child = box; // the box whose containing block q is
  for (const qb_box *q = box ? box->parent : nullptr; q && base < 0; child = q, q = q->parent) {
    if (position_is_out_of_flow(child->style)) {
      // An absolutely positioned box is placed once its containing box is laid
      // out: its percentages refer to that box's padding box, or to the
      // viewport when it hangs under the root.
      base = q->parent ? q->height + q->padding[0] + q->padding[2] : qb_css_viewport_h();
      break;
    }
    bool root_like = viewport_sized(q->node);
    const qb_css_value *v = value_of(q->style, QB_CSS_PROP_HEIGHT);
    if (v && has_percent_part(v)) {
      pending.push_back({v, root_like});
      continue;
    }
    bool length = v && (v->kind == QB_CSS_VALUE_LENGTH || v->kind == QB_CSS_VALUE_CALC);
    if (!length && !quirks) {
      if (!q->style)
        continue;
      if (q->height > 0 && height_settled_by_layout(q) && !root_like)
        base = q->height;
      else
        return -1;
      continue;
    }
    if (!v) {
      if (root_like)
        base = qb_css_viewport_h();
      continue;
    }
    if (q->height > 0) {
      base = q->height;
    } else if (v->kind == QB_CSS_VALUE_LENGTH) {
      double p = qb_layout_length_px(v, 0, -1);
      if (p >= 0)
        base = p;
    } else if (v->kind == QB_CSS_VALUE_CALC && v->calc.px >= 0) {
      base = v->calc.px;
    }
  }
  size_t first = pending.size();
  if (base < 0) {
    while (first > 0 && !pending[first - 1].root_like)
      first--;
    if (first == 0)
      return -1;
    base = qb_css_viewport_h();
  }
  for (size_t i = first; i-- > 0;)
    base = apply_percent(pending[i].value, base);
  return base;
}

double qb_layout_height_px(const qb_box *box, const qb_css_value *v, double base, double fallback)
{
  if (!v)
    return fallback;
  if (v->kind == QB_CSS_VALUE_LENGTH && v->length.unit != QB_CSS_UNIT_PERCENT)
    return qb_layout_length_px(v, base, fallback);
  if (v->kind == QB_CSS_VALUE_CALC && v->calc.percent == 0)
    return v->calc.px;
  if (v->kind != QB_CSS_VALUE_LENGTH && v->kind != QB_CSS_VALUE_CALC)
    return fallback;
  double b = viewport_sized(box->node) ? qb_css_viewport_h() : qb_layout_percent_height_base(box);
  if (b < 0)
    return fallback;
  return apply_percent(v, b);
}

void qb_layout_resolve_edges(const qb_style *style, double m[4], double p[4], double b[4], double base)
{
  static const int margin_ids[4] = {QB_CSS_PROP_MARGIN_TOP, QB_CSS_PROP_MARGIN_RIGHT, QB_CSS_PROP_MARGIN_BOTTOM,
                                    QB_CSS_PROP_MARGIN_LEFT};
  static const int padding_ids[4] = {QB_CSS_PROP_PADDING_TOP, QB_CSS_PROP_PADDING_RIGHT, QB_CSS_PROP_PADDING_BOTTOM,
                                     QB_CSS_PROP_PADDING_LEFT};
  static const int border_ids[4] = {QB_CSS_PROP_BORDER_TOP_WIDTH, QB_CSS_PROP_BORDER_RIGHT_WIDTH,
                                    QB_CSS_PROP_BORDER_BOTTOM_WIDTH, QB_CSS_PROP_BORDER_LEFT_WIDTH};
  for (int i = 0; i < 4; i++) {
    m[i] = style ? qb_layout_value_px(style->values[margin_ids[i]], base, 0) : 0;
    p[i] = style ? qb_layout_value_px(style->values[padding_ids[i]], base, 0) : 0;
    b[i] = style ? qb_css_length_or(style->values[border_ids[i]], 0) : 0;
  }
}

} // namespace qb::layout

double qb_text_indent_px(const qb_style *style, double width)
{
  return qb::layout::qb_layout_value_px(qb::layout::value_of(style, QB_CSS_PROP_TEXT_INDENT), width, 0);
}
