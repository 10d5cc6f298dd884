// Column flex containers (CSS Flexbox 1 § 9, main axis vertical): items are
// sized across the container's width, grown or distributed along its height,
// and aligned across it. Also the `order` sort of flex and grid children.
#include <algorithm>
#include <string.h>

#include <vector>

#include "flex_grid.h"

namespace qb::layout {

namespace {

bool is_shrinking_alignment(const char *a)
{
  for (const char *s : {"center", "flex-start", "start", "flex-end", "end"})
    if (a && !strcmp(a, s))
      return true;
  return false;
}

double number_or_zero(const qb_css_value *v)
{
  return v && v->kind == QB_CSS_VALUE_LENGTH ? v->length.number : 0;
}

double column_gap(const qb_style *s)
{
  const qb_css_value *rg = value_of(s, QB_CSS_PROP_ROW_GAP);
  if (rg && rg->kind == QB_CSS_VALUE_LENGTH && rg->length.number >= 0)
    return rg->length.number;
  const qb_css_value *g = value_of(s, QB_CSS_PROP_GAP);
  return g && g->kind == QB_CSS_VALUE_LENGTH ? g->length.number : 0;
}

// The auto margins along the main axis: an item of `margin-top: auto` is pushed to
// the end of its column (a card's button at the foot of the card).
struct MainAutoMargins {
  bool top, bottom;
  explicit MainAutoMargins(const qb_box *item)
      : top(keyword_is(item->style, QB_CSS_PROP_MARGIN_TOP, "auto")),
        bottom(keyword_is(item->style, QB_CSS_PROP_MARGIN_BOTTOM, "auto"))
  {
  }
  int count() const { return int(top) + int(bottom); }
};

struct Item {
  qb_box *box;
  double base = 0, grow = 0;
  ItemLayout laid{};
};

bool item_shrinks(const qb_box *item, const char *align_items)
{
  if (is_length_or_calc(value_of(item->style, QB_CSS_PROP_WIDTH)))
    return false;
  const char *self = qb_style_keyword(item->style, QB_CSS_PROP_ALIGN_SELF);
  if (is_shrinking_alignment(self))
    return true;
  return (!self || strcmp(self, "stretch") != 0) && is_shrinking_alignment(align_items);
}

// The base height: a flex-basis (percentages of the main size M, and without
// a definite one the basis counts as auto), else a definite height, else the
// item's own height.
double item_base(const qb_box *item, double W, double M)
{
  const qb_css_value *basis = value_of(item->style, QB_CSS_PROP_FLEX_BASIS);
  bool percent = basis && ((basis->kind == QB_CSS_VALUE_LENGTH && basis->length.unit == QB_CSS_UNIT_PERCENT) ||
                           (basis->kind == QB_CSS_VALUE_CALC && basis->calc.percent != 0));
  if (is_length_or_calc(basis) && (!percent || M > 0))
    return qb_layout_value_px(basis, M, 0);
  const qb_css_value *h = value_of(item->style, QB_CSS_PROP_HEIGHT);
  if (h && h->kind == QB_CSS_VALUE_LENGTH && h->length.unit != QB_CSS_UNIT_PERCENT)
    return qb_layout_length_px(h, W, 0);
  if (h && h->kind == QB_CSS_VALUE_CALC && h->calc.percent == 0)
    return h->calc.px;
  return item->height + vedges(item);
}

void size_item(Item &it, const qb_style *child_style, double W, double M, double X, double Y, const char *align_items)
{
  qb_box *item = it.box;
  resolve_box_edges(item, W);
  double margins = item->margin[1] + item->margin[3];
  double av = std::max(0.0, W - margins);
  if (item_shrinks(item, align_items)) {
    // Its content's width, measured unless it holds much text and fills the room anyway.
    double e = qb_layout_estimate_width(item, av);
    if (e > 0 && worth_measuring(e, av))
      e = std::min(qb_layout_intrinsic_max(item, child_style) + hedges(item), av);
    const qb_css_value *mx = value_of(item->style, QB_CSS_PROP_MAX_WIDTH);
    if (is_length_or_calc(mx) && qb_layout_value_px(mx, W, 0) > 0 && qb_layout_value_px(mx, W, 0) < e)
      e = qb_layout_value_px(mx, W, 0);
    if (e > 0)
      av = std::min(e, av);
  }
  // NB: box layout takes the item's margins off the width it is given, so
  // they are added back rather than subtracted twice.
  lay_out_or_move(item, child_style, av + margins, X, Y, it.laid);
  it.base = item_base(item, W, M);
  it.grow = number_or_zero(value_of(item->style, QB_CSS_PROP_FLEX_GROW));
}

void justify(const char *justify_content, double f, size_t n, double &start, double &extra)
{
  start = extra = 0;
  if (!justify_content)
    return;
  if (!strcmp(justify_content, "flex-end") || !strcmp(justify_content, "end"))
    start = f;
  else if (!strcmp(justify_content, "center"))
    start = f / 2;
  else if (!strcmp(justify_content, "space-between"))
    extra = n >= 2 ? f / double(n - 1) : 0;
  else if (!strcmp(justify_content, "space-around"))
    extra = f / double(n), start = extra / 2;
  else if (!strcmp(justify_content, "space-evenly"))
    extra = f / double(n + 1), start = extra;
}

// Cross-axis position of an item's margin box (its layout puts its border box inside
// its margins); may lay a stretched item out again.
double cross_x(Item &it, const qb_style *child_style, double W, double X, const char *align_items)
{
  qb_box *item = it.box;
  if (keyword_is(item->style, QB_CSS_PROP_MARGIN_LEFT, "auto") ||
      keyword_is(item->style, QB_CSS_PROP_MARGIN_RIGHT, "auto"))
    return X;
  const char *self = qb_style_keyword(item->style, QB_CSS_PROP_ALIGN_SELF);
  const char *align = self && strcmp(self, "auto") != 0 ? self : align_items;
  double mbw = margin_box_width(item);
  if (align && !strcmp(align, "center"))
    return X + (W - mbw) / 2;
  if (align && (!strcmp(align, "flex-end") || !strcmp(align, "end")))
    return X + W - mbw;
  if (align && !strcmp(align, "stretch") && !is_length_or_calc(value_of(item->style, QB_CSS_PROP_WIDTH))) {
    if (W - item->margin[3] - item->margin[1] > 0)
      lay_out_or_move(item, child_style, W, X, it.laid.y, it.laid); // the margins come off inside, once
  }
  return X;
}

} // namespace

// Returns the flow bottom.
double layout_flex_column(qb_box *box, const qb_style *child_style, double available, double W, double X, double Y,
                          bool reverse)
{
  const qb_style *s = box->style;
  double gap = column_gap(s);
  const char *align_items = qb_style_keyword(s, QB_CSS_PROP_ALIGN_ITEMS);
  if (!value_of(s, QB_CSS_PROP_ALIGN_ITEMS))
    align_items = "stretch";
  const qb_css_value *hv = value_of(s, QB_CSS_PROP_HEIGHT);
  double M = is_length_or_calc(hv) ? qb_layout_height_px(box, hv, W, -1) : qb_layout_ratio_height(s, W);
  M = std::max(M, qb_layout_height_px(box, value_of(s, QB_CSS_PROP_MIN_HEIGHT), available, -1));
  std::vector<Item> items;
  for (qb_box *c = box->first_child; c; c = c->next_sibling)
    items.push_back({c});
  double S = 0, Mg = 0, G = 0;
  int autos = 0;
  for (Item &it : items) {
    size_item(it, child_style, W, M, X, Y, align_items);
    S += it.base;
    Mg += it.box->margin[0] + it.box->margin[2];
    G += it.grow;
    autos += MainAutoMargins(it.box).count();
  }
  size_t n = items.size();
  double free = M - S - Mg - (n >= 2 ? double(n - 1) * gap : 0);
  double per_grow = 0, per_auto = 0, start = 0, extra = 0;
  if (M > 0 && n > 0) {
    if (G > 0 && free > 0)
      per_grow = free / G;
    else if (autos > 0 && free > 0)
      per_auto = free / autos; // auto margins take the free space before justify-content
    else
      justify(qb_style_keyword(s, QB_CSS_PROP_JUSTIFY_CONTENT), std::max(0.0, free), n, start, extra);
  }
  double cursor = Y + start;
  for (size_t k = 0; k < n; k++) {
    Item &it = items[reverse ? n - 1 - k : k];
    qb_box *item = it.box;
    // NB: the cross position comes first: a stretched item is laid out again,
    // which would otherwise undo the height it grew to.
    double x = cross_x(it, child_style, W, X, align_items);
    double growth = per_grow * it.grow;
    double main = std::max(item->height + vedges(item), std::max(0.0, it.base + growth));
    item->height = std::max(item->height, main - vedges(item));
    MainAutoMargins auto_margins(item);
    if (auto_margins.top)
      cursor += per_auto;
    double y = cursor;
    // Children were placed with the item at its layout-time origin.
    double dx = x - it.laid.x, dy = y - it.laid.y;
    item->x = it.laid.x;
    item->y = it.laid.y;
    qb_layout_translate_subtree(item, dx, dy);
    cursor += item->margin[0] + main + item->margin[2] + gap + extra;
    if (auto_margins.bottom)
      cursor += per_auto;
  }
  return n > 0 ? cursor - gap : Y;
}

void grow_flex_column(qb_box *box, double added, int depth)
{
  constexpr int kMaxDepth = 32; // nested columns grown in turn
  const char *display = qb_style_keyword(box->style, QB_CSS_PROP_DISPLAY);
  const char *dir = qb_style_keyword(box->style, QB_CSS_PROP_FLEX_DIRECTION);
  if (added <= 0.5 || depth > kMaxDepth || !display || (strcmp(display, "flex") && strcmp(display, "inline-flex")) ||
      !dir || (strcmp(dir, "column") && strcmp(dir, "column-reverse")))
    return;
  std::vector<qb_box *> items;
  double G = 0;
  for (qb_box *c = box->first_child; c; c = c->next_sibling) {
    items.push_back(c);
    G += std::max(0.0, number_or_zero(value_of(c->style, QB_CSS_PROP_FLEX_GROW)));
  }
  if (items.empty())
    return;
  if (!strcmp(dir, "column-reverse"))
    std::reverse(items.begin(), items.end());
  double start = 0, extra = 0, per_auto = 0;
  int autos = 0;
  for (const qb_box *item : items)
    autos += MainAutoMargins(item).count();
  if (G <= 0 && autos > 0)
    per_auto = added / autos;
  else if (G <= 0)
    justify(qb_style_keyword(box->style, QB_CSS_PROP_JUSTIFY_CONTENT), added, items.size(), start, extra);
  double offset = start;
  for (qb_box *item : items) {
    MainAutoMargins auto_margins(item);
    if (auto_margins.top)
      offset += per_auto;
    qb_layout_translate_subtree(item, 0, offset);
    if (auto_margins.bottom)
      offset += per_auto;
    double share = G > 0 ? added * std::max(0.0, number_or_zero(value_of(item->style, QB_CSS_PROP_FLEX_GROW))) / G : 0;
    if (share > 0) {
      item->height += share;
      grow_flex_column(item, share, depth + 1);
    }
    offset += share + extra;
  }
}

// A stable insertion sort of the children by `order`, relinked in place.
void sort_by_order(qb_box *box)
{
  std::vector<qb_box *> kids;
  bool any = false;
  for (qb_box *c = box->first_child; c; c = c->next_sibling) {
    kids.push_back(c);
    if (number_or_zero(value_of(c->style, QB_CSS_PROP_ORDER)) != 0)
      any = true;
  }
  if (kids.size() < 2 || !any)
    return;
  auto order = [](const qb_box *b) { return number_or_zero(value_of(b->style, QB_CSS_PROP_ORDER)); };
  for (size_t i = 1; i < kids.size(); i++)
    for (size_t j = i; j > 0 && order(kids[j - 1]) > order(kids[j]); j--)
      std::swap(kids[j - 1], kids[j]);
  box->first_child = kids.front();
  for (size_t i = 0; i + 1 < kids.size(); i++)
    kids[i]->next_sibling = kids[i + 1];
  kids.back()->next_sibling = nullptr;
  box->last_child = kids.back();
}

} // namespace qb::layout
