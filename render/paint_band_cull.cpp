// While a page is painted band after band, a band's walk enters only the boxes whose
// ink can reach it: each subtree's extent is measured once for all bands, and each
// child or layer list is kept with running bounds so that a band finds its part of
// the list by binary search. The work over all bands stays linear in the page.
#include "paint_internal.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

namespace qb::paint {

namespace {

// Boxes in paint order. prefix_bottom[i]: the lowest bottom of the bounded boxes up
// to i; suffix_top[i]: the highest top of the bounded boxes from i on. Both only
// grow with i, so the boxes that may meet rows [top, bottom] lie in one index range
// (plus the unbounded ones, which every band visits).
struct BandList {
  std::vector<qb_box *> boxes;
  std::vector<double> prefix_bottom, suffix_top;
  std::vector<size_t> unbounded;

  // `moved`: boxes drawn elsewhere than their extent says whatever their subtree.
  BandList(std::vector<qb_box *> list, const std::vector<bool> &moved) : boxes(std::move(list))
  {
    size_t n = boxes.size();
    prefix_bottom.assign(n, std::numeric_limits<double>::lowest());
    suffix_top.assign(n, std::numeric_limits<double>::max());
    std::vector<Rect> ink(n);
    std::vector<bool> bounded(n);
    for (size_t i = 0; i < n; i++) {
      bounded[i] = !moved[i] && group_bounds(boxes[i], &ink[i]);
      if (!bounded[i])
        unbounded.push_back(i);
    }
    double low = std::numeric_limits<double>::lowest();
    for (size_t i = 0; i < n; i++)
      prefix_bottom[i] = low = bounded[i] ? std::max(low, ink[i].y + ink[i].h) : low;
    double high = std::numeric_limits<double>::max();
    for (size_t i = n; i-- > 0;)
      suffix_top[i] = high = bounded[i] ? std::min(high, ink[i].y) : high;
  }

  template <typename Visit> void visit_rows(double top, double bottom, Visit visit) const
  {
    size_t lo = size_t(std::lower_bound(prefix_bottom.begin(), prefix_bottom.end(), top) - prefix_bottom.begin());
    size_t hi = size_t(std::upper_bound(suffix_top.begin(), suffix_top.end(), bottom) - suffix_top.begin());
    size_t u = 0;
    auto unbounded_before = [&](size_t limit) {
      for (; u < unbounded.size() && unbounded[u] < limit; u++)
        visit(boxes[unbounded[u]]);
    };
    unbounded_before(lo);
    for (size_t i = lo; i < hi; i++) {
      unbounded_before(i);
      if (u < unbounded.size() && unbounded[u] == i)
        u++;
      visit(boxes[i]);
    }
    unbounded_before(boxes.size());
  }
};

// A stacking context's layers below its flow, its flow children, its other layers.
struct BandLists {
  BandList negative, flow, positive;
};

struct Session {
  GroupBoundsPass pass; // keeps every subtree's extent for all bands
  std::unordered_map<const qb_box *, std::unique_ptr<BandLists>> lists;
  const qb_box *root = nullptr;
};

std::unique_ptr<Session> session;

// A layer is drawn under the scroll offsets of the boxes between it and its context.
std::vector<bool> scrolled_away(const std::vector<qb_box *> &layers, const qb_box *context)
{
  std::vector<bool> moved(layers.size());
  for (size_t i = 0; i < layers.size(); i++)
    for (const qb_box *b = layers[i]->parent; b && b != context && !moved[i]; b = b->parent)
      moved[i] = b->scroll_x != 0 || b->scroll_y != 0;
  return moved;
}

std::unique_ptr<BandLists> lists_of(qb_box *box)
{
  guint count = 0, negative = 0;
  qb_box **layers = qb_box_stacking_layers(box, &count, &negative);
  std::vector<qb_box *> below(layers, layers + negative), above(layers + negative, layers + count), flow;
  g_free(layers);
  for (qb_box *c = box->first_child; c; c = c->next_sibling)
    if (!qb_box_is_lifted(c))
      flow.push_back(c);
  std::vector<bool> below_moved = scrolled_away(below, box), above_moved = scrolled_away(above, box);
  std::vector<bool> flow_moved(flow.size());
  return std::make_unique<BandLists>(BandLists{BandList(std::move(below), below_moved),
                                               BandList(std::move(flow), flow_moved),
                                               BandList(std::move(above), above_moved)});
}

} // namespace

void band_cull_begin(qb_box *root)
{
  session = std::make_unique<Session>();
  session->root = root;
}

void band_cull_end()
{
  session.reset();
}

bool band_cull_on()
{
  return session != nullptr;
}

bool band_misses(cairo_t *cr, const qb_box *box)
{
  Rect ink;
  if (!session || box == session->root || !group_bounds(box, &ink))
    return false;
  double x1, y1, x2, y2;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  return ink.y + ink.h < y1 || ink.y > y2;
}

void band_children(cairo_t *cr, qb_box *box, const BandChildSteps &steps)
{
  auto &slot = session->lists[box];
  if (!slot)
    slot = lists_of(box);
  double x1, y1, x2, y2;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  slot->negative.visit_rows(y1, y2, steps.layer);
  slot->flow.visit_rows(y1, y2, steps.child);
  slot->positive.visit_rows(y1, y2, steps.layer);
}

} // namespace qb::paint
