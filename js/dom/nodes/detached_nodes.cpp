// Nodes that script made or took out of the document belong to the page until they are
// inserted again. One is freed only when nothing can reach it any more: no wrapper of
// any node of its subtree is alive, no script of the page is on the stack, no queue or
// pending script names it, and a new box tree has been handed over since it left the
// document (the old tree's boxes may point at it until then).
//
// So a script that replaces nodes in a loop (innerHTML or textContent set again and
// again) keeps every replaced subtree until it returns. The bytes of the detached
// subtrees are counted, and past a share of the page's memory cap within one task the
// setters that would detach more refuse with a RangeError: the script hears of it and
// the process stays within bounds; what is detached goes with the next collection.
#include "engine/engine.h"
#include "engine/engine_parts.h"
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

// Detached nodes are garbage that script cannot collect, so they get much less than its
// live data: a share of the page's memory cap, and no more than a fixed ceiling, which
// replacing even a very large page's whole body a few times in one task stays below
// (and which a loop of large replacements reaches within seconds, since each one
// parses its markup).
constexpr uint64_t kDetachedShareOfCap = 8;
constexpr uint64_t kMaxDetachedBytes = 32 * 1024 * 1024;

} // namespace

void own_detached_root(qb_js *page, qb_node *root, size_t bytes)
{
  DetachedRoot &entry = page->script_owned[root];
  page->detached_bytes = page->detached_bytes - entry.bytes + bytes;
  entry = {page->layout_generation, bytes};
}

void disown_detached_root(qb_js *page, qb_node *root)
{
  auto found = page->script_owned.find(root);
  if (found == page->script_owned.end())
    return;
  page->detached_bytes -= found->second.bytes;
  page->script_owned.erase(found);
}

bool detached_memory_allows(JSContext *cx, qb_js *page, size_t adding)
{
  if (!page || adding == 0)
    return true;
  if (page->detached_task != task_number()) {
    page->detached_task = task_number();
    page->detached_before_task = page->detached_bytes;
  }
  size_t this_task = page->detached_bytes - std::min(page->detached_bytes, page->detached_before_task);
  uint64_t cap = std::min(page_memory_cap_bytes() / kDetachedShareOfCap, kMaxDetachedBytes);
  if (this_task + adding <= cap)
    return true;
  throw_error(cx, JSEXN_RANGEERR,
              "out of memory: the nodes this script removed wait to be freed until it returns (" +
                  std::to_string(this_task >> 20) + " MiB)");
  return false;
}

bool children_may_leave(JSContext *cx, qb_js *page, const qb_node *parent)
{
  size_t bytes = 0;
  for (const qb_node *child = parent->first_child; page && child; child = child->next_sibling)
    bytes += qb_node_subtree_bytes(child);
  return detached_memory_allows(cx, page, bytes);
}

void collect_detached_nodes(qb_js *page)
{
  if (page->entry_depth > 0 || page->script_owned.empty())
    return;
  std::vector<qb_node *> unreachable;
  for (const auto &[root, entry] : page->script_owned)
    if (entry.layout_generation < page->layout_generation && !root->parent && !still_reachable(page, root))
      unreachable.push_back(root);
  if (unreachable.empty())
    return;
  // No index may keep a freed element, and no cached query may answer for a freed root
  // whose address a new node takes.
  qb_doc_indexes_subtrees_removed(page->document, unreachable.data(), unreachable.size());
  page->dom_generation++;
  for (qb_node *root : unreachable) {
    disown_detached_root(page, root);
    qb_node_free(root);
  }
}

void free_script_owned_nodes(qb_js *page)
{
  std::vector<qb_node *> roots;
  for (const auto &[root, entry] : page->script_owned)
    roots.push_back(root);
  page->script_owned.clear();
  page->detached_bytes = 0;
  for (qb_node *root : roots)
    qb_node_free(root);
}

} // namespace qb::js
