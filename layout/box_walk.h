// Pre-order walks over a box tree without recursion: the box, then each child's
// subtree in child order, and, when asked, then the boxes of its inline items.
#pragma once

#include <vector>

#include "qb_box.h"

namespace qb::layout {

enum class Walk { Children, ChildrenThenItems };

// Calls visit(box) in pre-order; a visit that returns true stops the walk and
// that box is returned.
template <typename Visit> qb_box *walk_boxes(qb_box *root, Walk mode, Visit &&visit)
{
  if (!root)
    return nullptr;
  std::vector<qb_box *> stack{root};
  std::vector<qb_box *> next;
  while (!stack.empty()) {
    qb_box *box = stack.back();
    stack.pop_back();
    if (visit(box))
      return box;
    next.clear();
    for (qb_box *c = box->first_child; c; c = c->next_sibling)
      next.push_back(c);
    if (mode == Walk::ChildrenThenItems && box->items)
      for (guint i = 0; i < box->items->len; i++)
        if (qb_box *child = g_array_index(box->items, qb_box_inline_item, i).child)
          next.push_back(child);
    stack.insert(stack.end(), next.rbegin(), next.rend());
  }
  return nullptr;
}

} // namespace qb::layout
