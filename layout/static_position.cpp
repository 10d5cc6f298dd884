// The out-of-flow phase's indexes: elements numbered in document order with
// the place where each subtree ends, so "comes before and is no ancestor" is
// one comparison, and a maximum tree over those end places holding margin-box
// bottoms, so a static position is one range query. Building them walks each
// tree once; each positioned box then costs a logarithmic query.
#include "static_position.h"

#include <algorithm>
#include <limits>

#include "layout_internal.h"

namespace qb::layout {

namespace {

constexpr double kNone = -std::numeric_limits<double>::infinity();

} // namespace

StaticPositions::StaticPositions(const qb_node *element, qb_box *root)
{
  numbers_ = g_hash_table_new(g_direct_hash, g_direct_equal);
  const qb_node *top = element;
  while (top && top->parent)
    top = top->parent;
  // Pre-order without recursion; `open` holds the places of the elements whose
  // subtrees are being walked.
  std::vector<guint32> open;
  for (const qb_node *n = top; n;) {
    if (is_element(n)) {
      guint32 place = guint32(last_.size());
      g_hash_table_insert(numbers_, const_cast<qb_node *>(n), GUINT_TO_POINTER(place + 1));
      last_.push_back(place);
      open.push_back(place);
    }
    if (n->first_child) {
      n = n->first_child;
      continue;
    }
    for (;;) {
      if (is_element(n)) {
        last_[open.back()] = guint32(last_.size() - 1);
        open.pop_back();
      }
      if (n == top) {
        n = nullptr;
        break;
      }
      if (n->next_sibling) {
        n = n->next_sibling;
        break;
      }
      n = n->parent;
    }
  }
  boxes_.assign(last_.size(), nullptr);
  bottoms_.assign(2 * last_.size(), kNone);
  in_floats_.assign(2 * last_.size(), kNone);
  add(root);
}

StaticPositions::~StaticPositions()
{
  g_hash_table_destroy(numbers_);
}

guint32 StaticPositions::number_of(const qb_node *node) const
{
  return node ? GPOINTER_TO_UINT(g_hash_table_lookup(numbers_, node)) : 0;
}

void StaticPositions::raise(std::vector<double> &tree, guint32 slot, double bottom)
{
  size_t i = slot + tree.size() / 2;
  if (tree[i] >= bottom)
    return;
  tree[i] = bottom;
  for (i /= 2; i >= 1; i /= 2)
    tree[i] = std::max(tree[2 * i], tree[2 * i + 1]);
}

double StaticPositions::range_max(const std::vector<double> &tree, size_t lo, size_t hi)
{
  double best = kNone;
  for (lo += tree.size() / 2, hi += tree.size() / 2; lo < hi; lo /= 2, hi /= 2) {
    if (lo & 1)
      best = std::max(best, tree[lo++]);
    if (hi & 1)
      best = std::max(best, tree[--hi]);
  }
  return best;
}

void StaticPositions::add(qb_box *subtree)
{
  struct Visit {
    qb_box *box;
    bool in_item;
    bool in_float;
  };
  std::vector<Visit> stack;
  if (subtree)
    stack.push_back({subtree, false, false});
  std::vector<Visit> next;
  while (!stack.empty()) {
    Visit v = stack.back();
    stack.pop_back();
    v.in_float = v.in_float || floats_as_box(v.box->style);
    if (guint32 n = number_of(v.box->node)) {
      if (!boxes_[n - 1])
        boxes_[n - 1] = v.box;
      if (!v.in_item && !position_is_out_of_flow(v.box->style))
        raise(v.in_float ? in_floats_ : bottoms_, last_[n - 1], v.box->y + margin_box_height(v.box));
    }
    // Children's subtrees first, then the inline items' boxes, as pre-order.
    next.clear();
    for (qb_box *c = v.box->first_child; c; c = c->next_sibling)
      next.push_back({c, v.in_item, v.in_float});
    if (v.box->items)
      for (guint i = 0; i < v.box->items->len; i++)
        if (qb_box *child = g_array_index(v.box->items, qb_box_inline_item, i).child)
          next.push_back({child, true, v.in_float});
    stack.insert(stack.end(), next.rbegin(), next.rend());
  }
}

qb_box *StaticPositions::box_of(const qb_node *node) const
{
  guint32 n = number_of(node);
  return n ? boxes_[n - 1] : nullptr;
}

void StaticPositions::raise_to_static(const qb_node *scope, const qb_node *element, double &y) const
{
  guint32 e = number_of(element);
  if (!e)
    return;
  // Subtrees that end after the scope starts and before the element starts:
  // elements inside the scope that precede the element and do not hold it.
  size_t lo = scope ? number_of(scope) : 0, hi = e - 1; // places [lo, hi)
  double best = std::max(range_max(bottoms_, lo, hi), range_max(in_floats_, float_start(element, lo), hi));
  y = std::max(y, best);
}

size_t StaticPositions::float_start(const qb_node *element, size_t floor) const
{
  size_t none = last_.size();
  for (const qb_node *n = element ? element->parent : nullptr; n; n = n->parent) {
    guint32 place = number_of(n);
    if (!place || place < floor) // past the scope, which may float itself
      return none;
    if (qb_box *box = boxes_[place - 1]; box && floats_as_box(box->style))
      return std::max(size_t(place - 1), floor);
  }
  return none;
}

} // namespace qb::layout
