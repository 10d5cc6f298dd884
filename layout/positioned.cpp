// Positioned boxes (CSS 2.2 § 9.3, § 10.3.7, § 10.6.4): the relative pass,
// and the out-of-flow phase that builds absolutely and fixed positioned
// elements, hangs them under their containing box, sizes and places them.
#include <algorithm>
#include <string.h>

#include <vector>

#include "box_walk.h"
#include "layout_internal.h"

namespace qb::layout {

namespace {

bool offset_set(const qb_style *s, int prop)
{
  const qb_css_value *v = value_of(s, prop);
  return v && !qb_css_keyword_is(v, "auto");
}

// Relative offsets: percentages of the containing size, em as 16 px, other
// units as px; kinds other than length count 0.
double relative_offset(const qb_style *s, int prop, double base)
{
  const qb_css_value *v = value_of(s, prop);
  if (!v || v->kind != QB_CSS_VALUE_LENGTH)
    return 0;
  if (v->length.unit == QB_CSS_UNIT_PERCENT)
    return base * v->length.number / 100;
  if (v->length.unit == QB_CSS_UNIT_EM)
    return 16 * v->length.number;
  return v->length.number;
}

// 1 when a pre-order search from `start` meets a first, 2 when b, 0 when neither.
int qb_layout_tree_order_cmp(const qb_node *start, const qb_node *a, const qb_node *b, int depth)
{
  std::vector<std::pair<const qb_node *, int>> stack{{start, depth}};
  while (!stack.empty()) {
    auto [n, d] = stack.back();
    stack.pop_back();
    if (d >= kMaxTreeDepth)
      continue;
    if (n == a)
      return 1;
    if (n == b)
      return 2;
    std::vector<const qb_node *> kids;
    for (const qb_node *c = n->first_child; c; c = c->next_sibling)
      kids.push_back(c);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
      stack.emplace_back(*it, d + 1);
  }
  return 0;
}

bool is_ancestor_of(const qb_node *maybe, const qb_node *node)
{
  for (const qb_node *n = node ? node->parent : nullptr; n; n = n->parent)
    if (n == maybe)
      return true;
  return false;
}

// Raises y to the static position of `element`: below every in-flow box with a
// node that precedes the element in document order.
void qb_layout_position_out_of_flow(qb_box *container, const qb_node *element, double &y)
{
  const qb_node *top = qb_node_root(const_cast<qb_node *>(element));
  walk_boxes(container, Walk::Children, [&](qb_box *b) {
    if (!b->node || b->node == element || is_ancestor_of(b->node, element) || position_is_out_of_flow(b->style))
      return false;
    if (qb_layout_tree_order_cmp(top, b->node, element, 5) == 1)
      y = std::max(y, b->y + margin_box_height(b));
    return false;
  });
}

qb_node *positioned_ancestor(const qb_node *element, GHashTable *styles)
{
  for (qb_node *a = element->parent; a; a = a->parent)
    if (is_element(a) && is_positioned(style_of(styles, a)))
      return a;
  return nullptr;
}

void shrink_to_fit(qb_box *box, const qb_style *ps, double cw)
{
  if (box->kind != QB_BOX_BLOCK)
    return;
  double w = qb_layout_estimate_width(box, cw);
  if (w > 0 && w < cw)
    qb_layout_box(box, ps, w);
}

// Sizes an out-of-flow box at width cw and containing height ch.
void size_box(qb_box *box, const qb_style *ps, double cw, double ch)
{
  const qb_style *s = box->style;
  if (!s) {
    qb_layout_box(box, ps, cw);
    shrink_to_fit(box, ps, cw);
    return;
  }
  const qb_css_value *width = s->values[QB_CSS_PROP_WIDTH];
  bool width_set = is_length_or_calc(width);
  bool sides = is_length_or_calc(s->values[QB_CSS_PROP_LEFT]) && is_length_or_calc(s->values[QB_CSS_PROP_RIGHT]);
  double w = cw;
  // NB: the width handed to box layout is the room between the offsets; box
  // layout takes the box's own margins, borders and paddings off it, so they
  // are not subtracted twice.
  if (sides && !width_set)
    w = std::max(0.0, cw - qb_layout_value_px(s->values[QB_CSS_PROP_LEFT], cw, 0) -
                          qb_layout_value_px(s->values[QB_CSS_PROP_RIGHT], cw, 0));
  const qb_css_value *height = s->values[QB_CSS_PROP_HEIGHT];
  bool auto_height = !is_length_or_calc(height);
  bool percent_part = height && ((height->kind == QB_CSS_VALUE_LENGTH && height->length.unit == QB_CSS_UNIT_PERCENT) ||
                                 (height->kind == QB_CSS_VALUE_CALC && height->calc.percent != 0));
  if (!auto_height && percent_part && ch > 0)
    box->height = ch;
  qb_layout_box(box, ps, w);
  if (!sides && !width_set)
    shrink_to_fit(box, ps, cw);
  if (!auto_height) {
    double h;
    if (height->kind == QB_CSS_VALUE_CALC && height->calc.percent != 0 && ch >= 0)
      h = height->calc.percent / 100 * ch + height->calc.px;
    else if (percent_part && ch >= 0)
      h = ch * height->length.number / 100;
    else
      h = qb_layout_value_px(height, cw, -1);
    if (h >= 0) {
      if (keyword_is(s, QB_CSS_PROP_BOX_SIZING, "border-box"))
        h = std::max(0.0, h - vedges(box));
      box->height = h;
    }
    return;
  }
  if (is_length_or_calc(s->values[QB_CSS_PROP_TOP]) && is_length_or_calc(s->values[QB_CSS_PROP_BOTTOM]) && ch > 0) {
    double stretch = ch - qb_layout_value_px(s->values[QB_CSS_PROP_TOP], ch, 0) -
                     qb_layout_value_px(s->values[QB_CSS_PROP_BOTTOM], ch, 0) - box->margin[0] - box->margin[2] -
                     vedges(box);
    if (box->height < stretch) {
      box->height = stretch;
      if (stretch >= 0) {
        qb_layout_box(box, ps, w);
        if (box->height < stretch)
          box->height = stretch;
      }
    }
  }
}

void apply_offsets(qb_box *box, double cbx, double cby, double cbw, double cbh)
{
  const qb_style *s = box->style;
  double nx = box->x, ny = box->y;
  if (offset_set(s, QB_CSS_PROP_LEFT))
    nx = cbx + qb_layout_value_px(s->values[QB_CSS_PROP_LEFT], cbw, 0);
  else if (offset_set(s, QB_CSS_PROP_RIGHT))
    nx = cbx + cbw - qb_layout_value_px(s->values[QB_CSS_PROP_RIGHT], cbw, 0) - margin_box_width(box);
  if (offset_set(s, QB_CSS_PROP_TOP))
    ny = cby + qb_layout_value_px(s->values[QB_CSS_PROP_TOP], cbh, 0);
  else if (offset_set(s, QB_CSS_PROP_BOTTOM))
    ny = cby + cbh - qb_layout_value_px(s->values[QB_CSS_PROP_BOTTOM], cbh, 0) - margin_box_height(box);
  qb_layout_translate_subtree(box, nx - box->x, ny - box->y);
}

void place_entry(qb_box *root, const OutOfFlowEntry &entry, double layout_width)
{
  qb_layout_context &ctx = context();
  qb_node *ancestor = entry.is_fixed ? nullptr : positioned_ancestor(entry.element, ctx.styles);
  qb_box *container = ancestor ? qb_layout_find_box(root, ancestor) : nullptr;
  if (!container) {
    container = root;
    ancestor = nullptr;
  }
  ctx.building_out_of_flow = entry.element;
  qb_box *box = build_element_box_guarded(entry.element, ctx.styles);
  ctx.building_out_of_flow = nullptr;
  if (!box)
    return;
  qb_box_append_child(container, box);
  // CSS 2.2 § 10.1: the containing block of an absolutely positioned box is
  // the padding box of its positioned ancestor, so percentages of its width,
  // height and offsets refer to that box, not to the ancestor's content box.
  double pad_w = container->width + container->padding[1] + container->padding[3];
  double pad_h = container->height + container->padding[0] + container->padding[2];
  double cw = ancestor ? (pad_w > 0 ? pad_w : layout_width) : layout_width;
  double ch = ancestor ? pad_h : qb_css_viewport_h();
  double y0 = content_top(container);
  qb_layout_position_out_of_flow(container, entry.element, y0);
  box->x = content_left(container);
  box->y = y0;
  size_box(box, container->style, cw, ch);
  qb_layout_apply_relative(box, cw, ch);
  if (!box->style)
    return;
  double cbx = container->x + container->margin[3] + container->border[3];
  double cby = container->y + container->margin[0] + container->border[0];
  double cbw = pad_w, cbh = pad_h;
  if (!ancestor) {
    cbx = root->x + root->margin[3] + root->border[3];
    cby = root->y + root->margin[0] + root->border[0];
    cbw = qb_css_viewport_w();
    cbh = qb_css_viewport_h();
  }
  apply_offsets(box, cbx, cby, cbw, cbh);
}

} // namespace

void qb_layout_apply_relative(qb_box *root, double cw0, double ch0)
{
  struct Item {
    qb_box *box;
    double cw, ch;
  };
  std::vector<Item> stack{{root, cw0, ch0}};
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    qb_box *box = it.box;
    if (keyword_is(box->style, QB_CSS_PROP_POSITION, "relative")) {
      const qb_style *s = box->style;
      double dx = offset_set(s, QB_CSS_PROP_LEFT)    ? relative_offset(s, QB_CSS_PROP_LEFT, it.cw)
                  : offset_set(s, QB_CSS_PROP_RIGHT) ? -relative_offset(s, QB_CSS_PROP_RIGHT, it.cw)
                                                     : 0;
      double dy = offset_set(s, QB_CSS_PROP_TOP)      ? relative_offset(s, QB_CSS_PROP_TOP, it.ch)
                  : offset_set(s, QB_CSS_PROP_BOTTOM) ? -relative_offset(s, QB_CSS_PROP_BOTTOM, it.ch)
                                                      : 0;
      qb_layout_translate_subtree(box, dx, dy);
    }
    for (qb_box *c = box->first_child; c; c = c->next_sibling)
      stack.push_back({c, box->width, box->height});
  }
}

bool is_positioned(const qb_style *s)
{
  for (const char *p : {"relative", "absolute", "fixed", "sticky"})
    if (keyword_is(s, QB_CSS_PROP_POSITION, p))
      return true;
  return false;
}

void place_out_of_flow(qb_box *root, double layout_width)
{
  // Entries built meanwhile are appended and placed in turn; each element is
  // listed at most once, so the loop ends.
  auto &entries = context().out_of_flow->entries;
  for (size_t i = 0; i < entries.size(); i++) {
    OutOfFlowEntry entry = entries[i]; // the list may grow while the entry is built
    place_entry(root, entry, layout_width);
  }
}

bool set_aside_out_of_flow(qb_node *element, const qb_style *style)
{
  qb_layout_context &ctx = context();
  if (!position_is_out_of_flow(style) || element == ctx.building_out_of_flow)
    return false;
  if (ctx.out_of_flow && ctx.out_of_flow->listed.insert(element).second)
    ctx.out_of_flow->entries.push_back({element, keyword_is(style, QB_CSS_PROP_POSITION, "fixed") ? 1 : 0});
  return true;
}

} // namespace qb::layout

qb_box *qb_layout_find_box(qb_box *box, const qb_node *node)
{
  return qb::layout::walk_boxes(box, qb::layout::Walk::ChildrenThenItems, [&](qb_box *b) { return b->node == node; });
}
