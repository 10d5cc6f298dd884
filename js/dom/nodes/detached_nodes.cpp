// Nodes that script made or took out of the document belong to the page until they are
// inserted again. One is freed only when nothing can reach it any more: no wrapper of
// any node of its subtree is alive, no script of the page is on the stack, no queue or
// pending script names it, and a new box tree has been handed over since it left the
// document (the old tree's boxes may point at it until then).
#include "host/host.h"
#include "qb_tree_walk.h"
#include "scripts/script_runner.h"

#include <algorithm>

namespace qb::js {

namespace {

bool still_reachable(const qb_js *page, qb_node *root)
{
  bool reachable = false;
  walk_subtree(root, kUnlimitedDepth, [&](qb_node *node, int) {
    reachable = node->js_wrapper || node == page->current_script || page->listeners.has_any(node) ||
                (page->runner && page->runner->holds(node)) ||
                std::find(page->inserted_queue.begin(), page->inserted_queue.end(), node) !=
                    page->inserted_queue.end();
    return reachable ? WalkStep::stop : WalkStep::descend;
  });
  return reachable;
}

} // namespace

void collect_detached_nodes(qb_js *page)
{
  if (page->entry_depth > 0 || page->script_owned.empty())
    return;
  std::vector<qb_node *> unreachable;
  for (const auto &[root, detached_at] : page->script_owned)
    if (detached_at < page->layout_generation && !root->parent && !still_reachable(page, root))
      unreachable.push_back(root);
  if (unreachable.empty())
    return;
  // No index may keep a freed element, and no cached query may answer for a freed root
  // whose address a new node takes.
  qb_doc_indexes_subtrees_removed(page->document, unreachable.data(), unreachable.size());
  page->dom_generation++;
  for (qb_node *root : unreachable) {
    page->script_owned.erase(root);
    qb_node_free(root);
  }
}

void free_script_owned_nodes(qb_js *page)
{
  std::vector<qb_node *> roots;
  for (const auto &[root, detached_at] : page->script_owned)
    roots.push_back(root);
  page->script_owned.clear();
  for (qb_node *root : roots)
    qb_node_free(root);
}

} // namespace qb::js
