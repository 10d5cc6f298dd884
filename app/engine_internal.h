// Internal to the page engine functions.
#pragma once

#include <glib.h>

// New reference to the body of a stylesheet: from the page's fetch cache, else
// fetched (and stored in the cache when it succeeded). NULL for an empty URL or a
// failed fetch. `referrer` is the page that asks for the sheet.
GBytes *qb_engine_fetch_sheet_bytes(const char *url, const char *referrer, GHashTable *fetch_cache);

#include "qb_box.h"

#include <utility>
#include <vector>

namespace qb::engine {

// Pre-order over a box tree with an explicit stack (no tree is too deep): a box, the
// subtrees of its children in order, then those of its inline items (atomic inlines
// such as images in a line, which layout keeps outside the child list).
// visit(box, level) gets level 0 for the root.
template <typename Visit> void walk_boxes(qb_box *root, Visit &&visit)
{
  std::vector<std::pair<qb_box *, int>> stack;
  if (root)
    stack.emplace_back(root, 0);
  std::vector<qb_box *> next;
  while (!stack.empty()) {
    auto [box, level] = stack.back();
    stack.pop_back();
    visit(box, level);
    next.clear();
    for (qb_box *c = box->first_child; c; c = c->next_sibling)
      next.push_back(c);
    for (guint i = 0; box->items && i < box->items->len; i++)
      if (qb_box *child = g_array_index(box->items, qb_box_inline_item, i).child)
        next.push_back(child);
    for (auto it = next.rbegin(); it != next.rend(); ++it)
      stack.emplace_back(*it, level + 1);
  }
}

} // namespace qb::engine
