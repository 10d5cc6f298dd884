// Positioned boxes (CSS 2.2 § 9.3, § 10.3.7, § 10.6.4): the relative pass,
// and the out-of-flow phase that builds absolutely and fixed positioned
// elements, hangs them under their containing box, sizes and places them.
#include <algorithm>
#include <string.h>

#include <unordered_map>
#include <vector>

#include "box_walk.h"
#include "layout_internal.h"
#include "qb_inline_text.h"
#include "static_position.h"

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

qb_node *positioned_ancestor(const qb_node *element, GHashTable *styles)
{
  for (qb_node *a = element->parent; a; a = a->parent)
    if (is_element(a) && is_positioned(style_of(styles, a)))
      return a;
  return nullptr;
}

// Lays out a box already laid out at the room cw again at its content's width, so
// that a tooltip or a menu is as wide as its content; measured unless it holds much
// text and fills the room anyway.
void shrink_to_fit(qb_box *box, const qb_style *ps, double cw)
{
  if (box->kind != QB_BOX_BLOCK)
    return;
  double outside = hedges(box) + box->margin[1] + box->margin[3];
  double estimate = qb_layout_estimate_width(box, cw) + box->margin[1] + box->margin[3];
  if (estimate <= 0)
    return;
  double w = worth_measuring(estimate, cw) ? std::min(qb_layout_intrinsic_max(box, ps) + outside, cw) : estimate;
  if (w < cw)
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
      box->height = qb_layout_clamp_height(box, h, ch);
    }
    return;
  }
  // A content-sized height (fit-content and the like) does not stretch between the offsets.
  bool content_height = height && height->kind == QB_CSS_VALUE_KEYWORD && !qb_css_keyword_is(height, "auto");
  if (!content_height && is_length_or_calc(s->values[QB_CSS_PROP_TOP]) &&
      is_length_or_calc(s->values[QB_CSS_PROP_BOTTOM]) && ch > 0) {
    double stretch = ch - qb_layout_value_px(s->values[QB_CSS_PROP_TOP], ch, 0) -
                     qb_layout_value_px(s->values[QB_CSS_PROP_BOTTOM], ch, 0) - box->margin[0] - box->margin[2] -
                     vedges(box);
    if (box->height < stretch) {
      box->height = stretch;
      if (stretch >= 0) {
        qb_layout_context &ctx = context();
        const qb_box *outer_box = ctx.offsets_box;
        double outer_height = ctx.offsets_height;
        ctx.offsets_box = box;
        ctx.offsets_height = stretch;
        qb_layout_box(box, ps, w);
        ctx.offsets_box = outer_box;
        ctx.offsets_height = outer_height;
        // Laid out again at its own content height: its items take the height
        // the offsets give it as a stretched flex item would.
        if (box->height < stretch) {
          qb_layout_stretched(box, stretch - box->height);
          box->height = stretch;
        }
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
  if (offset_set(s, QB_CSS_PROP_TOP)) {
    ny = cby + qb_layout_value_px(s->values[QB_CSS_PROP_TOP], cbh, 0);
    // Auto margins above and below share the room between the two offsets.
    if (offset_set(s, QB_CSS_PROP_BOTTOM) && keyword_is(s, QB_CSS_PROP_MARGIN_TOP, "auto") &&
        keyword_is(s, QB_CSS_PROP_MARGIN_BOTTOM, "auto")) {
      double room = cbh - qb_layout_value_px(s->values[QB_CSS_PROP_TOP], cbh, 0) -
                    qb_layout_value_px(s->values[QB_CSS_PROP_BOTTOM], cbh, 0) - margin_box_height(box);
      ny += std::max(0.0, room / 2);
    }
  } else if (offset_set(s, QB_CSS_PROP_BOTTOM))
    ny = cby + cbh - qb_layout_value_px(s->values[QB_CSS_PROP_BOTTOM], cbh, 0) - margin_box_height(box);
  qb_layout_translate_subtree(box, nx - box->x, ny - box->y);
}

// The text ranges of positioned inline elements, which have no box of their
// own, by element: gathered from the tree once and from each out-of-flow
// subtree hung into it since.
class InlineAnchors {
public:
  struct Range {
    qb_box *box;
    guint64 start, end;
    double dx, dy; // the move of the element's text by relative offsets
  };
  explicit InlineAnchors(qb_box *root) { add(root); }
  void add(qb_box *subtree)
  {
    walk_boxes(subtree, Walk::ChildrenThenItems, [&](qb_box *b) {
      for (guint i = 0; b->runs && i < b->runs->len; i++) {
        const auto &run = g_array_index(b->runs, qb_box_style_run, i);
        if (run.kind == QB_RUN_POSITIONED)
          ranges_.emplace(run.element, Range{b, run.start, run.start + run.length, run.offset_x, run.offset_y});
      }
      return false;
    });
  }
  const Range *find(const qb_node *element) const
  {
    auto it = ranges_.find(element);
    return it == ranges_.end() ? nullptr : &it->second;
  }

private:
  std::unordered_map<const qb_node *, Range> ranges_;
};

// What an out-of-flow box hangs under and is placed against.
struct ContainingBlock {
  qb_box *container = nullptr;       // the box it is appended to
  const qb_node *ancestor = nullptr; // its positioned ancestor; NULL: the viewport
  double x = 0, y = 0, w = 0, h = 0;
  double static_x = 0, static_y = 0; // where it starts before its offsets apply
};

// Whether `ancestor` holds `box` through child links within `reach` levels;
// the bound keeps many positioned elements deep in a tree linear.
bool hangs_below(const qb_box *box, const qb_box *ancestor, int reach = 512)
{
  for (const qb_box *b = box; b && reach-- > 0; b = b->parent)
    if (b == ancestor)
      return true;
  return false;
}

// The static position starts in the content box of the nearest ancestor that
// has a block box of its own below the containing box: an element nested in a
// block with a margin or padding starts inside it, not at the containing
// block's edge. Inline ancestors, which give no such box, are passed over.
void start_in_flow_parent(ContainingBlock &cb, const OutOfFlowEntry &entry, const StaticPositions &index)
{
  int reach = 512;
  for (const qb_node *a = entry.element->parent; a && a != cb.ancestor && reach-- > 0; a = a->parent) {
    qb_box *box = is_element(a) ? index.box_of(a) : nullptr;
    if (!box || box->kind != QB_BOX_BLOCK)
      continue;
    if (box == cb.container || !hangs_below(box, cb.container))
      return;
    cb.static_x = content_left(box);
    cb.static_y = std::max(cb.static_y, content_top(box));
    return;
  }
}

// CSS 2.2 § 10.1: the padding box of the positioned ancestor's box, so
// percentages of the box's width, height and offsets refer to that box, not
// to its content box; the text of a positioned inline element, which has no
// box; else the viewport. The static position lies below every in-flow box
// with an element that comes before this one inside the containing box (text,
// which has no element, does not count).
ContainingBlock containing_block(qb_box *root, const OutOfFlowEntry &entry, const StaticPositions &index,
                                 const InlineAnchors &anchors)
{
  ContainingBlock cb;
  qb_node *ancestor = entry.is_fixed ? nullptr : positioned_ancestor(entry.element, context().styles);
  if (qb_box *box = ancestor ? index.box_of(ancestor) : nullptr) {
    cb.container = box;
    cb.ancestor = ancestor;
    cb.x = box->x + box->margin[3] + box->border[3];
    cb.y = box->y + box->margin[0] + box->border[0];
    cb.w = box->width + box->padding[1] + box->padding[3];
    cb.h = box->height + box->padding[0] + box->padding[2];
    cb.static_x = content_left(box);
    cb.static_y = content_top(box);
    start_in_flow_parent(cb, entry, index);
    index.raise_to_static(ancestor, entry.element, cb.static_y);
    return cb;
  }
  double rect[4];
  const InlineAnchors::Range *range = ancestor ? anchors.find(ancestor) : nullptr;
  if (range && range->box->parent && qb_paint_inline_range_rect(range->box, range->start, range->end, rect)) {
    cb.container = range->box->parent;
    cb.ancestor = ancestor;
    cb.x = cb.static_x = range->box->x + rect[0] + range->dx;
    cb.y = cb.static_y = range->box->y + rect[1] + range->dy;
    cb.w = rect[2];
    cb.h = rect[3];
    return cb;
  }
  cb.container = root;
  cb.x = root->x + root->margin[3] + root->border[3];
  cb.y = root->y + root->margin[0] + root->border[0];
  cb.w = qb_css_viewport_w();
  cb.h = qb_css_viewport_h();
  cb.static_x = content_left(root);
  cb.static_y = content_top(root);
  start_in_flow_parent(cb, entry, index);
  index.raise_to_static(nullptr, entry.element, cb.static_y);
  return cb;
}


// An element that stands inside a line starts where it stands there: an
// inline-level one at that place in the line, a block-level one at the start
// of the line, or of the next line when text precedes it on its own. Only when
// its line lies below the containing box through child links, in the same
// coordinates (the boxes of atomic inlines have coordinates of their own).
void static_position_in_line(ContainingBlock &cb, const qb_node *element, const InlineAnchors &anchors)
{
  const InlineAnchors::Range *at = anchors.find(element);
  if (!at || !hangs_below(at->box, cb.container))
    return;
  double x, top, bottom;
  int starts_line;
  if (!qb_paint_inline_line_at(at->box, at->start, &x, &top, &bottom, &starts_line))
    return;
  bool block_level = qb_layout_is_block_level_display(style_of(context().styles, element));
  cb.static_x = at->box->x + (block_level ? 0 : x) + at->dx;
  cb.static_y = at->box->y + (block_level && !starts_line ? bottom : top) + at->dy;
}

// Builds, sizes and places one entry's box; NULL when the element gives none.
qb_box *place_entry(qb_box *root, const OutOfFlowEntry &entry, double layout_width, const StaticPositions &index,
                    const InlineAnchors &anchors)
{
  qb_layout_context &ctx = context();
  ContainingBlock cb = containing_block(root, entry, index, anchors);
  static_position_in_line(cb, entry.element, anchors);
  ctx.building_out_of_flow = entry.element;
  qb_box *box = build_element_box_guarded(entry.element, ctx.styles);
  ctx.building_out_of_flow = nullptr;
  if (!box)
    return nullptr;
  qb_box_append_child(cb.container, box);
  double cw = cb.ancestor && cb.w > 0 ? cb.w : layout_width;
  double ch = cb.h;
  box->x = cb.static_x;
  box->y = cb.static_y;
  size_box(box, cb.container->style, cw, ch);
  qb_layout_apply_relative(box, cw, ch);
  if (box->style)
    apply_offsets(box, cb.x, cb.y, cb.w, cb.h);
  return box;
}

} // namespace

void relative_move(const qb_style *s, double cw, double ch, double *dx, double *dy)
{
  *dx = *dy = 0;
  if (!keyword_is(s, QB_CSS_PROP_POSITION, "relative"))
    return;
  *dx = offset_set(s, QB_CSS_PROP_LEFT)    ? relative_offset(s, QB_CSS_PROP_LEFT, cw)
        : offset_set(s, QB_CSS_PROP_RIGHT) ? -relative_offset(s, QB_CSS_PROP_RIGHT, cw)
                                           : 0;
  *dy = offset_set(s, QB_CSS_PROP_TOP)      ? relative_offset(s, QB_CSS_PROP_TOP, ch)
        : offset_set(s, QB_CSS_PROP_BOTTOM) ? -relative_offset(s, QB_CSS_PROP_BOTTOM, ch)
                                            : 0;
}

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
    double dx, dy;
    relative_move(box->style, it.cw, it.ch, &dx, &dy);
    qb_layout_translate_subtree(box, dx, dy);
    // An inline box spans its line container: the inline elements and atomic
    // inlines in it are offset against that container, as the box itself is.
    offset_positioned_runs(box, it.cw, it.ch);
    if (box->items)
      for (guint i = 0; i < box->items->len; i++)
        if (qb_box *child = g_array_index(box->items, qb_box_inline_item, i).child)
          stack.push_back({child, it.cw, it.ch});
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
  if (entries.empty())
    return;
  StaticPositions index(entries[0].element, root);
  InlineAnchors anchors(root);
  for (size_t i = 0; i < entries.size(); i++) {
    OutOfFlowEntry entry = entries[i]; // the list may grow while the entry is built
    if (qb_box *box = place_entry(root, entry, layout_width, index, anchors)) {
      index.add(box); // placed: its boxes no longer move
      anchors.add(box);
    }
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
