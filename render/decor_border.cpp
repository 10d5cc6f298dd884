// Box shadows, borders and outlines, and the decoration order of one box.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <array>

#include "paint_internal.h"
#include "qb_layout.h"

using namespace qb::paint;

namespace {

const qb_css_value *shadow_list(const qb_box *box)
{
  const qb_css_value *v = value_of(box->style, QB_CSS_PROP_BOX_SHADOW);
  return v && v->kind == QB_CSS_VALUE_SHADOW_LIST ? v : nullptr;
}

struct Point {
  double x, y;
};

// The z for which a standard normal variable exceeds z with probability p
// (0 < p < 1), by bisection.
double upper_quantile(double p)
{
  double lo = -8, hi = 8;
  for (int i = 0; i < 48; i++) {
    double mid = (lo + hi) / 2;
    (0.5 * erfc(mid / M_SQRT2) > p ? lo : hi) = mid;
  }
  return (lo + hi) / 2;
}

constexpr int kMaxBlurRings = 12;
constexpr double kMaxShadowReach = 100000;

// A shadow's blurred edge, as the Gaussian blur of standard deviation half the
// blur radius makes it: nested fills of equal alpha steps, ring j (0 the widest)
// lying where the blurred edge reaches (j + 1) / count of the shadow's alpha. A
// point covered by rings 0 to j has exactly that alpha, so the shadow is never
// darker than its colour however many rings overlap.
struct BlurRings {
  int count;
  double sigma, step;

  BlurRings(double blur_radius, double alpha)
      : count(std::clamp(int(blur_radius), 1, kMaxBlurRings)), sigma(blur_radius < 1 ? 0 : blur_radius / 2),
        step(alpha / count)
  {
  }
  // How far ring j lies outside the shadow's edge (inside when negative).
  double offset(int j) const
  {
    // quantiles[n][j]: the upper quantiles of (j + 0.5) / n.
    static const auto quantiles = [] {
      std::array<std::array<double, kMaxBlurRings>, kMaxBlurRings + 1> q{};
      for (int n = 1; n <= kMaxBlurRings; n++)
        for (int k = 0; k < n; k++)
          q[n][k] = upper_quantile((k + 0.5) / n);
      return q;
    }();
    return sigma * quantiles[count][j];
  }
  // The alpha that brings a point already under j rings up by one step.
  double alpha(int j) const { return std::min(1.0, step / std::max(1e-9, 1 - step * j)); }
};

// A thin side lands on whole pixels: the middle of its band moves to the middle
// of a pixel. `edge` is the band's outer edge, `inward` +1 or -1.
double snapped_edge(double edge, double width, int inward)
{
  if (width <= 0 || width >= 1.5)
    return edge;
  double middle = edge + inward * width / 2;
  return floor(middle) + 0.5 - inward * width / 2;
}

// Draws one side: its band between the outer and the inner edge, mitred at the
// corners. Solid styles fill the band; dashed and dotted ones stroke its middle
// line, cut to the band, so every side lies inside the border box.
void paint_side(cairo_t *cr, const qb_style *style, int side, const char *kind, double width, const Point band[4])
{
  cairo_save(cr);
  set_source(cr, border_side_color(style, side));
  cairo_move_to(cr, band[0].x, band[0].y);
  for (int i = 1; i < 4; i++)
    cairo_line_to(cr, band[i].x, band[i].y);
  cairo_close_path(cr);
  if (strcmp(kind, "dashed") != 0 && strcmp(kind, "dotted") != 0) {
    cairo_fill(cr);
    cairo_restore(cr);
    return;
  }
  cairo_clip(cr);
  // The middle line runs from the middle of one mitred end to the other.
  Point a{(band[0].x + band[3].x) / 2, (band[0].y + band[3].y) / 2};
  Point b{(band[1].x + band[2].x) / 2, (band[1].y + band[2].y) / 2};
  bool vertical = side == QB_SIDE_RIGHT || side == QB_SIDE_LEFT;
  if (vertical)
    a.y = band[0].y, b.y = band[1].y;
  else
    a.x = band[0].x, b.x = band[1].x;
  cairo_set_line_width(cr, width);
  set_dash(cr, kind, width);
  cairo_move_to(cr, a.x, a.y);
  cairo_line_to(cr, b.x, b.y);
  cairo_stroke(cr);
  cairo_restore(cr);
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
    // A page's spread or blur of a billion pixels is held to what a page can show: the
    // rings' rounded corners are drawn in segments that grow with their radius.
    double spread = std::clamp(s.spread, -kMaxShadowReach, kMaxShadowReach);
    Rect r{b.x + s.x - spread, b.y + s.y - spread, b.w + 2 * spread, b.h + 2 * spread};
    // The shadow's corners follow the box's, grown by the spread; a square box's
    // shadow is square until the blur rounds it.
    double base[4];
    for (int c = 0; c < 4; c++)
      base[c] = radii[c] > 0 ? std::max(0.0, radii[c] + spread) : 0;
    BlurRings rings(std::min(s.blur, kMaxShadowReach), s.a / 255.0);
    double reach = std::max(0.0, rings.offset(0));
    cairo_save(cr);
    // Nothing of an outer shadow lies under the box itself, also with a translucent
    // background: the rings are drawn in a group of the shadow's extent (on whole
    // pixels) and the box is cleared out of it. A clip of the box's outline would be
    // rasterised otherwise on surfaces of other sizes (bands of a picture).
    double x0 = floor(r.x - reach - 1), y0 = floor(r.y - reach - 1);
    cairo_rectangle(cr, x0, y0, ceil(r.x + r.w + reach + 1) - x0, ceil(r.y + r.h + reach + 1) - y0);
    cairo_clip(cr);
    cairo_push_group(cr);
    for (int j = 0; j < rings.count; j++) {
      double g = rings.offset(j), ring[4];
      Rect e{r.x - g, r.y - g, r.w + 2 * g, r.h + 2 * g};
      if (e.w <= 0 || e.h <= 0)
        break;
      for (int c = 0; c < 4; c++)
        ring[c] = std::max(0.0, base[c] + g);
      cairo_set_source_rgba(cr, s.r / 255.0, s.g / 255.0, s.b / 255.0, rings.alpha(j));
      qb_paint_rounded_rect_path(cr, e.x, e.y, e.w, e.h, ring);
      cairo_fill(cr);
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    qb_paint_rounded_rect_path(cr, b.x, b.y, b.w, b.h, radii);
    cairo_fill(cr);
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
    cairo_restore(cr);
  }
}

// An inset shadow covers the padding box except a hole: the padding box moved by
// the shadow's offsets and shrunk by its spread (so `inset 0 -3px 0 red` is a bar
// along the bottom edge, `inset 0 0 0 1px` a line inside the border). A blur fades
// the hole's edge in rings.
void paint_inset_shadows(cairo_t *cr, const qb_box *box, const Rect &b, const double radii[4])
{
  const qb_css_value *list = shadow_list(box);
  if (!list)
    return;
  const double *border = box->border;
  Rect p{b.x + border[3], b.y + border[0], b.w - border[1] - border[3], b.h - border[0] - border[2]};
  if (p.w <= 0 || p.h <= 0)
    return;
  for (int i = std::min(list->shadows.count, QB_CSS_MAX_SHADOWS); i-- > 0;) {
    const qb_css_shadow &s = list->shadows.items[i];
    if (!s.inset)
      continue;
    cairo_save(cr);
    qb_paint_rounded_rect_path(cr, p.x, p.y, p.w, p.h, radii);
    cairo_clip(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    Rect hole{p.x + s.x + s.spread, p.y + s.y + s.spread, p.w - 2 * s.spread, p.h - 2 * s.spread};
    BlurRings rings(s.blur, s.a / 255.0);
    // The widest ring first: its hole is the smallest.
    for (int j = 0; j < rings.count; j++) {
      double shrink = rings.offset(j);
      Rect h{hole.x + shrink, hole.y + shrink, hole.w - 2 * shrink, hole.h - 2 * shrink};
      cairo_set_source_rgba(cr, s.r / 255.0, s.g / 255.0, s.b / 255.0, rings.alpha(j));
      cairo_rectangle(cr, p.x, p.y, p.w, p.h);
      if (h.w > 0 && h.h > 0)
        qb_paint_rounded_rect_path(cr, h.x, h.y, h.w, h.h, radii);
      cairo_fill(cr);
    }
    cairo_restore(cr);
  }
}

namespace {

// A rounded border is stroked along its middle; cairo draws the round joins of a
// stroke's curves with a pen whose vertex count grows with the square root of the
// line width, so a border wider than this is filled as the ring between its outer
// and inner edges instead (a page's 1e9 px border took seconds a band).
constexpr double kWidestStrokedBorder = 512;

void fill_rounded_ring(cairo_t *cr, const Rect &b, const double radii[4], double width)
{
  double inner[4];
  for (int i = 0; i < 4; i++)
    inner[i] = std::max(0.0, radii[i] - width);
  qb_paint_rounded_rect_path(cr, b.x, b.y, b.w, b.h, radii);
  if (b.w > 2 * width && b.h > 2 * width)
    qb_paint_rounded_rect_path(cr, b.x + width, b.y + width, b.w - 2 * width, b.h - 2 * width, inner);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_fill(cr);
}

} // namespace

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
    if (uw <= kWidestStrokedBorder) {
      cairo_set_line_width(cr, uw);
      qb_paint_rounded_rect_path(cr, b.x + uw / 2, b.y + uw / 2, b.w - uw, b.h - uw, radii);
      cairo_stroke(cr);
    } else {
      fill_rounded_ring(cr, b, radii, uw);
    }
    cairo_restore(cr);
    return;
  }
  double w[4];
  const char *kinds[4];
  for (int side = 0; side < 4; side++) {
    kinds[side] = qb_style_keyword(style, QB_CSS_PROP_BORDER_TOP_STYLE + side);
    bool drawn = box->border[side] > 0 && kinds[side] && strcmp(kinds[side], "none") && strcmp(kinds[side], "hidden");
    w[side] = drawn ? box->border[side] : 0;
  }
  // Outer edges, then inner ones a side's width further in.
  double L = snapped_edge(b.x, w[QB_SIDE_LEFT], 1), T = snapped_edge(b.y, w[QB_SIDE_TOP], 1);
  double R = snapped_edge(b.x + b.w, w[QB_SIDE_RIGHT], -1), B = snapped_edge(b.y + b.h, w[QB_SIDE_BOTTOM], -1);
  double IL = L + w[QB_SIDE_LEFT], IT = T + w[QB_SIDE_TOP], IR = R - w[QB_SIDE_RIGHT], IB = B - w[QB_SIDE_BOTTOM];
  // Each band from its outer start corner to its outer end corner, then back
  // along the inner edge.
  const Point bands[4][4] = {{{L, T}, {R, T}, {IR, IT}, {IL, IT}},
                             {{R, T}, {R, B}, {IR, IB}, {IR, IT}},
                             {{L, B}, {R, B}, {IR, IB}, {IL, IB}},
                             {{L, T}, {L, B}, {IL, IB}, {IL, IT}}};
  for (int side = 0; side < 4; side++)
    if (w[side] > 0)
      paint_side(cr, style, side, kinds[side], w[side], bands[side]);
}

void paint_outline(cairo_t *cr, const qb_box *box, const Rect &b)
{
  stroke_outline(cr, box->style, b);
}

void stroke_outline(cairo_t *cr, const qb_style *style, const Rect &b)
{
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

namespace {

// A fieldset's border box starts at its legend's vertical middle.
Rect below_legend_middle(const qb_box *box, const qb_box *legend, Rect b)
{
  double drop = std::max(0.0, (legend->height + legend->padding[0] + legend->padding[2] + legend->border[0] +
                               legend->border[2] - box->border[0]) /
                                  2);
  drop = std::min(drop, b.h);
  return {b.x, b.y + drop, b.w, b.h - drop};
}

// The top border breaks where the legend stands.
void clip_out_legend(cairo_t *cr, const qb_box *legend, const Rect &b, double top_width)
{
  Rect l = border_box(legend);
  double x1, y1, x2, y2;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  cairo_rectangle(cr, x1, y1, x2 - x1, y2 - y1);
  cairo_rectangle(cr, l.x, b.y - 1, l.w, top_width + 2);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_clip(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

} // namespace

} // namespace qb::paint

void qb_paint_box_decorations(cairo_t *cr, const qb_box *box)
{
  if (!cr || !box)
    return;
  Rect b = border_box(box);
  if (b.w <= 0 || b.h <= 0)
    return;
  if (qb_layout_box_is_check_control(box)) {
    paint_outline(cr, box, b); // the control draws itself
    return;
  }
  double radii[4];
  qb_paint_resolve_border_radii(box->style, radii);
  const qb_box *legend = qb_layout_fieldset_legend(box);
  if (legend)
    b = below_legend_middle(box, legend, b);
  paint_outer_shadows(cr, box, b, radii);
  paint_background(cr, box, b, radii);
  paint_inset_shadows(cr, box, b, radii);
  if (legend) {
    cairo_save(cr);
    clip_out_legend(cr, legend, b, box->border[0]);
  }
  paint_borders(cr, box, b, radii);
  if (legend)
    cairo_restore(cr);
  paint_outline(cr, box, b);
}
