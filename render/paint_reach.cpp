// How far up and down the page each subtree can be drawn or hit, measured once for a
// laid-out tree. The window paints only its view: with the reach known, a paint passes
// over the subtrees that cannot touch the clip's rows instead of visiting every box of
// the page, so a redraw costs what the view shows; a hit test passes over those that
// cannot hold its point.
#include "paint_internal.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace qb::paint {

namespace {

constexpr double kEverywhere = std::numeric_limits<double>::infinity();

// Boxes whose ink is not found from their layout place: moved by a transform or with
// the view (fixed, sticky), or shown in the top layer.
bool reaches_anywhere(const qb_box *box)
{
  return drawn_away_from_its_box(box) || is_open_popover(box);
}

template <typename Fn> void each_painted_child(const qb_box *box, Fn &&visit)
{
  for (qb_box *c = box->first_child; c; c = c->next_sibling)
    visit(c);
  if (box->items) // an inline box paints the atomic inlines of its lines
    for (guint i = 0; i < box->items->len; i++)
      if (qb_box *child = g_array_index(box->items, qb_box_inline_item, i).child)
        visit(child);
}

// The box's own reach (its ink, and its margin box, where a hit test may find it),
// then, after its children, theirs: a box that clips its content keeps it within its
// own (scrolled or not: the clip does not move). A box the window moves with the view
// after layout (in a fixed or sticky one) may be anywhere.
void finish(qb_box *box, bool moves)
{
  if (moves || reaches_anywhere(box)) {
    box->reach_top = -kEverywhere;
    box->reach_bottom = kEverywhere;
  } else {
    Rect b = border_box(box);
    double reach = kInkMargin + own_ink_reach(box);
    double margin_bottom = b.y + b.h + box->margin[QB_SIDE_BOTTOM];
    box->reach_top = std::min(b.y - reach, box->y);
    box->reach_bottom = std::max(b.y + b.h + reach, margin_bottom);
    if (!has_overflow_clip(box))
      each_painted_child(box, [box](const qb_box *c) {
        box->reach_top = std::min(box->reach_top, c->reach_top);
        box->reach_bottom = std::max(box->reach_bottom, c->reach_bottom);
      });
  }
  box->reach_known = 1;
}

struct Visit {
  qb_box *box;
  bool moves;         // inside a box that moves with the view
  bool children_done; // its children are measured
};

} // namespace

// NB: iterative, children first, so a deep tree cannot exhaust the call stack.
void measure_reach(qb_box *root)
{
  if (!root || root->reach_known)
    return;
  std::vector<Visit> stack{{root, false, false}};
  while (!stack.empty()) {
    Visit v = stack.back();
    stack.pop_back();
    if (v.children_done) {
      finish(v.box, v.moves);
      continue;
    }
    stack.push_back({v.box, v.moves, true});
    bool moves = v.moves || moves_with_view(v.box);
    each_painted_child(v.box, [&stack, moves](qb_box *c) { stack.push_back({c, moves, false}); });
  }
}

Rows clip_rows(cairo_t *cr)
{
  double x1, y1, x2, y2;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  return {y1, y2};
}

} // namespace qb::paint
