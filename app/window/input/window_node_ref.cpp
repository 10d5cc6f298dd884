// References to nodes of a page that an answer coming later acts on (the option list
// of a select, a file chooser). A reference reads as NULL once its node is freed: a
// script may drop the node, and the teardown of the document frees every node, so a
// late answer never walks a freed tree, nor takes a new page's node at the same address.
#include "window_input.h"

#include <unordered_map>

struct qb_window_node_ref {
  qb_node *node;
};

namespace {

std::unordered_multimap<const qb_node *, qb_window_node_ref *> &live_refs()
{
  static std::unordered_multimap<const qb_node *, qb_window_node_ref *> refs;
  return refs;
}

void on_node_released(qb_node *node)
{
  auto range = live_refs().equal_range(node);
  for (auto it = range.first; it != range.second; ++it)
    it->second->node = nullptr;
  live_refs().erase(range.first, range.second);
}

} // namespace

qb_window_node_ref *qb_window_node_ref_new(qb_node *node)
{
  auto *ref = new qb_window_node_ref{node};
  if (node) {
    qb_node_add_release_cb(on_node_released);
    qb_node_mark_external(node);
    live_refs().emplace(node, ref);
  }
  return ref;
}

qb_node *qb_window_node_ref_get(const qb_window_node_ref *ref)
{
  return ref ? ref->node : nullptr;
}

void qb_window_node_ref_free(qb_window_node_ref *ref)
{
  if (!ref)
    return;
  auto range = live_refs().equal_range(ref->node);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second == ref) {
      live_refs().erase(it);
      break;
    }
  delete ref;
}
