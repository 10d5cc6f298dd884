// Tree changes with their bookkeeping (see tree_changes.h).
#include "tree_changes.h"

#include "dom/custom/custom_elements.h"
#include "dom/ranges/live_ranges.h"
#include "dom/observers/mutation_observer.h"
#include "node_wrap.h"
#include "tree_place.h"
#include "qb_dom_state.h"
#include "qb_tree_walk.h"
#include "frames/frame_documents.h"
#include "scripts/meta_policy.h"
#include "scripts/scripts.h"

#include <cstring>
#include <vector>

namespace qb::js {

namespace {

// Where a node stands: below the page's document, and inside template content.
struct Placement {
  bool connected = false;
  bool in_template = false;
  bool indexed() const { return connected && !in_template; }
};

Placement placement_of(const qb_js *page, const qb_node *node)
{
  TreePlace place = tree_place(node);
  Placement placement;
  placement.in_template = place.in_template;
  placement.connected = page && page->document && place.root == page->document;
  return placement;
}

void index_added(qb_js *page, qb_node *root)
{
  qb_doc_id_index_subtree_added(page->document, root);
  qb_doc_class_index_subtree_added(page->document, root);
  qb_doc_tag_index_subtree_added(page->document, root);
}

void index_removed(qb_js *page, qb_node *const *roots, size_t count)
{
  qb_doc_indexes_subtrees_removed(page->document, roots, count);
}

} // namespace

bool is_inclusive_ancestor(const qb_node *ancestor, const qb_node *node)
{
  // Most insertions ask about a new node: one without children is nobody's ancestor,
  // and a root is the ancestor of exactly the nodes of its tree.
  if (ancestor && !ancestor->first_child)
    return ancestor == node;
  if (ancestor && node && !ancestor->parent)
    return tree_place(node).root == ancestor;
  for (; node; node = node->parent)
    if (node == ancestor)
      return true;
  return false;
}

bool is_template_element(const qb_node *node)
{
  return qb_node_is_element_named(node, "template");
}

bool is_fragment(const qb_node *node)
{
  return node->kind == QB_NODE_DOCUMENT && (node->flags & QB_NODE_FRAGMENT);
}

qb_node *light_parent(const qb_node *node)
{
  return qb_node_is_shadow_root(node) ? nullptr : node->parent;
}

std::vector<qb_node *> light_children(const qb_node *parent)
{
  std::vector<qb_node *> children;
  for (qb_node *child = parent->first_child; child; child = child->next_sibling)
    if (!qb_node_is_shadow_root(child))
      children.push_back(child);
  return children;
}

bool is_indexed_place(const qb_js *page, const qb_node *node)
{
  return page && page->document && placement_of(page, node).indexed();
}

bool in_template_content(const qb_node *node)
{
  return node && placement_of(nullptr, node).in_template;
}

namespace {

bool is_within(const qb_node *node, const qb_node *root)
{
  for (const qb_node *at = node; at; at = at->parent)
    if (at == root)
      return true;
  return false;
}

// The focused element leaves with its subtree, without blur events; so does the
// element that focus would go back to when a modal dialog closes.
void drop_focus_within(qb_js *page, const qb_node *root)
{
  if (is_within(page->focused, root))
    page->focused = nullptr;
  if (is_within(page->focus_restore, root))
    page->focus_restore = nullptr;
}

} // namespace

void attach_node(qb_js *page, qb_node *parent, qb_node *node, qb_node *before, bool record)
{
  if (!page) {
    qb_node_insert_before(parent, node, before);
    return;
  }
  // A node that leaves a shown tree changes the picture wherever it goes.
  bool left_shown = node->parent && in_rendered_tree(node);
  Placement was;
  if (node->parent) {
    ranges_node_removing(page, node);
    drop_focus_within(page, node);
    was = placement_of(page, node->parent);
    if (was.indexed())
      index_removed(page, &node, 1);
  }
  qb_node_insert_before(parent, node, before);
  ranges_node_inserted(page, node);
  Placement now = placement_of(page, parent);
  note_subtree_attached(page, node, was.connected, now.connected);
  if (now.indexed())
    index_added(page, node);
  if (left_shown)
    note_dom_changed(page, true);
  else
    note_children_added(page, parent);
  if (record && observes_mutations(page))
    queue_mutation(page, MutationType::child_list, parent, node, nullptr, node->prev_sibling, node->next_sibling,
                   nullptr, nullptr);
}

void detach_node(qb_js *page, qb_node *node)
{
  // The callbacks run first: they may change the tree.
  before_removal(page, node);
  qb_node *parent = node->parent;
  if (!parent)
    return;
  if (!page) {
    qb_node_remove(node);
    return;
  }
  qb_node *previous = node->prev_sibling;
  qb_node *next = node->next_sibling;
  ranges_node_removing(page, node);
  if (placement_of(page, parent).indexed())
    index_removed(page, &node, 1);
  drop_focus_within(page, node);
  qb_node_remove(node);
  note_subtree_detached(page, node);
  note_dom_changed(page, true, parent);
  if (observes_mutations(page))
    queue_mutation(page, MutationType::child_list, parent, nullptr, node, previous, next, nullptr, nullptr);
}

void replace_child_node(qb_js *page, qb_node *parent, qb_node *fresh, qb_node *old)
{
  if (!page) {
    qb_node_insert_before(parent, fresh, old);
    qb_node_remove(old);
    return;
  }
  bool left_shown = fresh->parent && in_rendered_tree(fresh);
  Placement was;
  if (fresh->parent) {
    ranges_node_removing(page, fresh);
    drop_focus_within(page, fresh);
    was = placement_of(page, fresh->parent);
    if (was.indexed())
      index_removed(page, &fresh, 1);
  }
  drop_focus_within(page, old);
  ranges_node_removing(page, old);
  qb_node_insert_before(parent, fresh, old);
  ranges_node_inserted(page, fresh);
  Placement here = placement_of(page, parent);
  if (here.indexed())
    index_removed(page, &old, 1);
  qb_node_remove(old);
  note_subtree_attached(page, fresh, was.connected, here.connected);
  note_subtree_detached(page, old);
  if (here.indexed())
    index_added(page, fresh);
  note_dom_changed(page, true, left_shown ? nullptr : parent);
  if (observes_mutations(page))
    queue_mutation(page, MutationType::child_list, parent, fresh, old, fresh->prev_sibling, fresh->next_sibling,
                   nullptr, nullptr);
}

// The shadow root stays: it belongs to the host, not to the host's children.
void remove_all_children(qb_js *page, qb_node *parent)
{
  // The callbacks may move the children: they run over a list taken before.
  for (qb_node *child : light_children(parent))
    if (child->parent == parent)
      before_removal(page, child);
  std::vector<qb_node *> leaving = light_children(parent);
  if (leaving.empty())
    return;
  if (!page) {
    for (qb_node *child : leaving)
      qb_node_remove(child);
    return;
  }
  // The indexes hear of all children at once: each of their lists is rewritten once.
  if (placement_of(page, parent).indexed())
    index_removed(page, leaving.data(), leaving.size());
  bool records = observes_mutations(page);
  for (size_t i = 0; i < leaving.size(); i++) {
    qb_node *child = leaving[i];
    qb_node *next = i + 1 < leaving.size() ? leaving[i + 1] : nullptr;
    ranges_node_removing(page, child);
    drop_focus_within(page, child);
    qb_node_remove(child);
    note_subtree_detached(page, child);
    page->dom_generation++;
    if (records)
      queue_mutation(page, MutationType::child_list, parent, nullptr, child, nullptr, next, nullptr, nullptr);
  }
  note_dom_changed(page, true, parent);
}

void after_insertion(qb_js *page, qb_node *root)
{
  upgrade_subtree(page, root);
  if (is_policy_meta(root) && node_is_connected(page, root))
    apply_meta_policy(page, root);
  run_inserted_scripts(page, root);
  load_inserted_frames(page, root);
}

void before_removal(qb_js *page, qb_node *root)
{
  disconnect_subtree(page, root);
}

void mark_scripts_started(qb_node *root)
{
  walk_subtree(root, kUnlimitedDepth, [](qb_node *node, int) {
    if (node->kind == QB_NODE_ELEMENT && node->name && strcmp(node->name, "script") == 0)
      mark_started(node);
    return true;
  });
}

qb_node *adopt_new_node(qb_js *page, qb_node *node)
{
  if (page && node)
    adopt_script_node(page, node);
  return node;
}

} // namespace qb::js
