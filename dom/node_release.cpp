// Release callbacks of modules that keep state for a node outside it. Registered once
// per module for the process; run only for nodes that carry QB_NODE_EXTERNAL_STATE, so
// freeing ordinary nodes costs one bit test. Main thread only.
#include "node_internal.h"

#include <algorithm>
#include <vector>

namespace {

std::vector<qb_node_release_cb> &callbacks()
{
  static std::vector<qb_node_release_cb> list;
  return list;
}

} // namespace

namespace qb::dom {

void notify_external_release(qb_node *node)
{
  if (!(node->flags & QB_NODE_EXTERNAL_STATE))
    return;
  node->flags &= ~QB_NODE_EXTERNAL_STATE;
  for (qb_node_release_cb callback : callbacks())
    callback(node);
}

} // namespace qb::dom

void qb_node_add_release_cb(qb_node_release_cb callback)
{
  auto &list = callbacks();
  if (callback && std::find(list.begin(), list.end(), callback) == list.end())
    list.push_back(callback);
}

void qb_node_mark_external(qb_node *node)
{
  if (node)
    node->flags |= QB_NODE_EXTERNAL_STATE;
}
