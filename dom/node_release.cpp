// Release callbacks of modules that keep state for a node outside it. Registered once
// per module for the process; run only for the nodes marked, which a set keeps (free
// of cost while it is empty). Main thread only.
#include "node_internal.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace {

std::vector<qb_node_release_cb> &callbacks()
{
  static std::vector<qb_node_release_cb> list;
  return list;
}

std::unordered_set<const qb_node *> &marked()
{
  static std::unordered_set<const qb_node *> set;
  return set;
}

} // namespace

namespace qb::dom {

void notify_external_release(qb_node *node)
{
  auto &set = marked();
  if (set.empty() || set.erase(node) == 0)
    return;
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
    marked().insert(node);
}
