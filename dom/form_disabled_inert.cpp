// Disabled form controls (HTML § enabling and disabling form controls) and inert
// subtrees (HTML § inert subtrees: the inert attribute and modal dialogs).
#include "qb_form.h"
#include "qb_tree_walk.h"

int qb_element_supports_disabled(const qb_node *element)
{
  static const char *const names[] = {"button", "fieldset", "input", "optgroup", "option", "select", "textarea"};
  for (const char *name : names) {
    if (qb_node_is_element_named(element, name))
      return 1;
  }
  return 0;
}

static bool carries_disabled(const qb_node *element)
{
  return qb_element_get_attr(element, "disabled") != nullptr;
}

static const qb_node *first_legend_child(const qb_node *fieldset)
{
  for (const qb_node *child = fieldset->first_child; child; child = child->next_sibling) {
    if (qb_node_is_element_named(child, "legend"))
      return child;
  }
  return nullptr;
}

int qb_element_effectively_disabled(const qb_node *element)
{
  if (!qb_element_supports_disabled(element))
    return 0;
  if (carries_disabled(element))
    return 1;
  const bool is_option = qb_node_is_element_named(element, "option");
  // `below` is the child of `up` on the path down to the element.
  const qb_node *below = element;
  for (const qb_node *up = element->parent; up; below = up, up = up->parent) {
    if (is_option && qb_node_is_element_named(up, "optgroup") && carries_disabled(up))
      return 1;
    if (!qb_node_is_element_named(up, "fieldset") || !carries_disabled(up))
      continue;
    // The first legend of a disabled fieldset is exempt; higher fieldsets still count.
    if (below != first_legend_child(up))
      return 1;
  }
  return 0;
}

namespace {

bool is_inclusive_ancestor(const qb_node *ancestor, const qb_node *node)
{
  for (; node; node = node->parent) {
    if (node == ancestor)
      return true;
  }
  return false;
}

} // namespace

void qb_document_set_active_modal(qb_node *document, qb_node *dialog)
{
  if (!document)
    return;
  if (dialog && (dialog->kind != QB_NODE_ELEMENT || !is_inclusive_ancestor(document, dialog)))
    dialog = nullptr;
  // The flag marks one element of the tree: clear the old holder (a rare change: walking
  // the tree here keeps the inert test, which runs per element, free of any lookup).
  qb::walk_subtree(document, qb::kUnlimitedDepth, [](qb_node *node, int) {
    node->flags &= ~QB_NODE_ACTIVE_MODAL;
    return true;
  });
  if (dialog) {
    dialog->flags |= QB_NODE_ACTIVE_MODAL;
    document->flags |= QB_NODE_ACTIVE_MODAL;
  }
}

qb_node *qb_document_active_modal(qb_node *document)
{
  if (!document || !(document->flags & QB_NODE_ACTIVE_MODAL))
    return nullptr;
  qb_node *found = nullptr;
  qb::walk_subtree(document, qb::kUnlimitedDepth, [&](qb_node *node, int) {
    if (node != document && (node->flags & QB_NODE_ACTIVE_MODAL)) {
      found = node;
      return qb::WalkStep::stop;
    }
    return qb::WalkStep::descend;
  });
  if (!found) // the dialog left the tree: the document has no modal any more
    document->flags &= ~QB_NODE_ACTIVE_MODAL;
  return found;
}

int qb_element_effectively_inert(const qb_node *element)
{
  if (!element || element->kind != QB_NODE_ELEMENT)
    return 0;
  bool in_modal = false;
  const qb_node *root = element;
  for (const qb_node *up = element; up; up = up->parent) {
    if (up->kind != QB_NODE_ELEMENT) {
      root = up;
      continue;
    }
    if (qb_element_get_attr(up, "inert"))
      return 1;
    if (up->flags & QB_NODE_ACTIVE_MODAL)
      in_modal = true;
    root = up;
  }
  return root->kind == QB_NODE_DOCUMENT && (root->flags & QB_NODE_ACTIVE_MODAL) && !in_modal;
}
