// Change serials of nodes. A change only marks the path from the node up to the
// first ancestor already marked (serial 0), so building a tree costs O(1) per
// node; a read hands fresh serials to the marked nodes of the subtree it covers.
// Invariant: a marked node's ancestors are all marked, so an unmarked node's
// subtree holds no marked node and is unchanged since its serial was given.
#include <atomic>
#include <vector>

#include "qb_dom.h"

namespace {

std::atomic<guint64> next_serial{0};

guint64 fresh_serial()
{
  return next_serial.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace

extern "C" {

void qb_node_mark_changed(qb_node *node)
{
  for (qb_node *n = node; n && n->serial != 0; n = n->parent)
    n->serial = 0;
}

guint64 qb_node_serial(qb_node *node)
{
  if (!node)
    return 0;
  if (node->serial != 0)
    return node->serial;
  // Marked nodes below an unmarked one cannot exist, so the walk stops there.
  std::vector<qb_node *> stack{node};
  while (!stack.empty()) {
    qb_node *n = stack.back();
    stack.pop_back();
    n->serial = fresh_serial();
    for (qb_node *c = n->first_child; c; c = c->next_sibling)
      if (c->serial == 0)
        stack.push_back(c);
  }
  return node->serial;
}

} // extern "C"
