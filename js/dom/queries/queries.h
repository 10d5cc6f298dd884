// Shared pieces of the query natives: NodeLists, document order, and the elements that
// the document's indexes hold below a query root.
#pragma once

#include "host/host.h"

#include <vector>

namespace qb::js {

// A new NodeList: an array of the nodes' script objects that also answers item(),
// namedItem() and forEach(). NULL on failure.
JSObject *new_node_list(JSContext *cx, qb_js *page, const std::vector<qb_node *> &nodes);
bool return_node_list(JSContext *cx, const JS::CallArgs &args, const std::vector<qb_node *> &nodes);
// item(index) of the list arrays: the entry at the index, null when there is none.
bool list_item(JSContext *cx, unsigned argc, JS::Value *vp);

// The node lies below `ancestor` (not the ancestor itself).
bool is_descendant(const qb_node *ancestor, const qb_node *node);
// True when `a` comes before `b` in document order (both in one tree).
bool precedes(const qb_node *a, const qb_node *b);
// Puts nodes that all lie in the subtree of `root` into document order.
void sort_document_order(const qb_node *root, std::vector<qb_node *> &nodes);

// The elements of an index list that lie below `root` (the root itself only with
// `include_root`), in document order.
std::vector<qb_node *> index_members_below(const GPtrArray *list, const qb_node *root, bool include_root);

// Template contents are never searched: the walks below do not enter a template element.
// Visits the elements of the subtree of `root` (the root included) in document order
// until `visit` returns false.
template <class Visit> void for_each_element(qb_node *root, Visit &&visit);

} // namespace qb::js

#include "qb_tree_walk.h"

namespace qb::js {

template <class Visit> void for_each_element(qb_node *root, Visit &&visit)
{
  walk_subtree(root, kUnlimitedDepth, [&](qb_node *node, int) {
    if (node->kind != QB_NODE_ELEMENT)
      return WalkStep::descend;
    if (!visit(node))
      return WalkStep::stop;
    return qb_node_is_element_named(node, "template") ? WalkStep::skip : WalkStep::descend;
  });
}

} // namespace qb::js
