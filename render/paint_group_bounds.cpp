// The extent a compositing group of a box's subtree needs, found once per box and
// paint pass, and the area the pass's groups may take.
#include "paint_internal.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>
#include <unordered_map>

namespace qb::paint {

namespace {

// How far past kInkMargin a shadow list may draw: offset, spread and the blur's tail.
double shadow_reach(const qb_css_value *v)
{
  double reach = 0;
  if (!v || v->kind != QB_CSS_VALUE_SHADOW_LIST)
    return 0;
  for (int i = 0; i < std::min(v->shadows.count, QB_CSS_MAX_SHADOWS); i++) {
    const qb_css_shadow &s = v->shadows.items[i];
    reach = std::max(reach, std::max(std::abs(s.x), std::abs(s.y)) + std::abs(s.spread) + 2 * std::abs(s.blur));
  }
  return reach;
}

// The length of a property when it is one (0 otherwise).
double length_or_zero(const qb_style *style, int prop)
{
  const qb_css_value *v = value_of(style, prop);
  return is_length(v) ? std::abs(v->length.number) : 0;
}

struct Extent {
  bool bounded = true;
  double x1 = std::numeric_limits<double>::max(), y1 = std::numeric_limits<double>::max();
  double x2 = std::numeric_limits<double>::lowest(), y2 = std::numeric_limits<double>::lowest();

  void add(const Extent &other)
  {
    bounded = bounded && other.bounded;
    x1 = std::min(x1, other.x1);
    y1 = std::min(y1, other.y1);
    x2 = std::max(x2, other.x2);
    y2 = std::max(y2, other.y2);
  }
};

// A group costs its area once more for every group it lies in or over: a page of a
// few hundred nested or stacked translucent boxes the size of the view took seconds
// to paint each time. One pass gives its groups at most this many times the area of
// its clip.
constexpr double kGroupAreaPerClipArea = 8;

struct PassState {
  int depth = 0;
  std::unordered_map<const qb_box *, Extent> known;
  double group_area_left = 0; // device pixels
};

// The area of the clip's bounding box in device pixels.
double device_clip_area(cairo_t *cr)
{
  double x1, y1, x2, y2;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  double xs[] = {x1, x2, x1, x2}, ys[] = {y1, y1, y2, y2};
  double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
  for (int i = 0; i < 4; i++) {
    cairo_user_to_device(cr, &xs[i], &ys[i]);
    left = std::min(left, xs[i]);
    right = std::max(right, xs[i]);
    top = std::min(top, ys[i]);
    bottom = std::max(bottom, ys[i]);
  }
  return (right - left) * (bottom - top);
}

PassState &pass_state()
{
  static PassState state;
  return state;
}

} // namespace

bool moves_with_view(const qb_box *box)
{
  return keyword_is(box->style, QB_CSS_PROP_POSITION, "fixed") ||
         keyword_is(box->style, QB_CSS_PROP_POSITION, "sticky");
}

bool drawn_away_from_its_box(const qb_box *box)
{
  return transform_of(box) || moves_with_view(box);
}

// Ink of the box's own that may fall further than kInkMargin from its border box:
// shadows, the outline, and text of relatively positioned inline elements.
double own_ink_reach(const qb_box *box)
{
  const qb_style *s = box->style;
  double reach = std::max(shadow_reach(value_of(s, QB_CSS_PROP_BOX_SHADOW)),
                          shadow_reach(value_of(s, QB_CSS_PROP_TEXT_SHADOW)));
  reach = std::max(reach, length_or_zero(s, QB_CSS_PROP_OUTLINE_WIDTH) + length_or_zero(s, QB_CSS_PROP_OUTLINE_OFFSET));
  // An inline box draws its text in the style of its nearest styled ancestor.
  if (box->kind == QB_BOX_INLINE)
    for (const qb_box *b = box->parent; b; b = b->parent)
      if (b->style) {
        reach = std::max(reach, shadow_reach(value_of(b->style, QB_CSS_PROP_TEXT_SHADOW)));
        break;
      }
  if (box->runs)
    for (guint i = 0; i < box->runs->len; i++) {
      const qb_box_style_run &run = g_array_index(box->runs, qb_box_style_run, i);
      if (run.kind == QB_RUN_POSITIONED)
        reach = std::max(reach, std::max(std::abs(run.offset_x), std::abs(run.offset_y)));
      if (run.style)
        reach = std::max(reach, shadow_reach(value_of(run.style, QB_CSS_PROP_TEXT_SHADOW)));
    }
  return reach;
}

// Children and inline items' boxes are walked with an explicit stack, so a deep tree
// cannot exhaust the call stack; every box is measured once per pass.
const Extent &extent_of(const qb_box *root)
{
  auto &known = pass_state().known;
  if (auto found = known.find(root); found != known.end())
    return found->second;
  std::vector<std::pair<const qb_box *, bool>> stack{{root, false}};
  while (!stack.empty()) {
    auto [box, children_done] = stack.back();
    stack.pop_back();
    if (known.count(box))
      continue;
    std::vector<const qb_box *> below;
    for (const qb_box *c = box->first_child; c; c = c->next_sibling)
      below.push_back(c);
    if (box->items)
      for (guint i = 0; i < box->items->len; i++)
        if (const qb_box *child = g_array_index(box->items, qb_box_inline_item, i).child)
          below.push_back(child);
    if (!children_done) {
      stack.push_back({box, true});
      for (const qb_box *c : below)
        if (!known.count(c))
          stack.push_back({c, false});
      continue;
    }
    Rect b = border_box(box);
    Extent e;
    e.bounded = !drawn_away_from_its_box(box);
    double reach = own_ink_reach(box);
    e.x1 = b.x - reach;
    e.y1 = b.y - reach;
    e.x2 = b.x + b.w + reach;
    e.y2 = b.y + b.h + reach;
    for (const qb_box *c : below)
      e.add(known.at(c));
    known.emplace(box, e);
  }
  return known.at(root);
}

GroupBoundsPass::GroupBoundsPass(cairo_t *cr)
{
  if (pass_state().depth++ == 0)
    pass_state().group_area_left = kGroupAreaPerClipArea * device_clip_area(cr);
}

GroupBoundsPass::~GroupBoundsPass()
{
  if (--pass_state().depth == 0)
    pass_state().known.clear();
}

bool take_group_area(cairo_t *cr)
{
  double &left = pass_state().group_area_left;
  if (std::isinf(left))
    return true; // an unbounded surface
  double area = device_clip_area(cr);
  if (!(area <= left))
    return false;
  left -= area;
  return true;
}

bool group_bounds(const qb_box *box, Rect *out)
{
  if (!box || pass_state().depth == 0)
    return false;
  const Extent &e = extent_of(box);
  if (!e.bounded)
    return false;
  out->x = e.x1 - kInkMargin;
  out->y = e.y1 - kInkMargin;
  out->w = e.x2 - e.x1 + 2 * kInkMargin;
  out->h = e.y2 - e.y1 + 2 * kInkMargin;
  return true;
}

} // namespace qb::paint
