// Disabled form controls (HTML § enabling and disabling form controls) and inert
// subtrees (HTML § inert subtrees: the inert attribute and modal dialogs).
#include "qb_form.h"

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

// The element of the modal dialog on top, shared by all tabs; the tree owns it.
static qb_node *active_modal = nullptr;

void qb_dom_set_active_modal(qb_node *element)
{
  active_modal = element;
}

qb_node *qb_dom_active_modal(void)
{
  return active_modal;
}

static bool is_inclusive_ancestor(const qb_node *ancestor, const qb_node *node)
{
  for (; node; node = node->parent) {
    if (node == ancestor)
      return true;
  }
  return false;
}

int qb_element_effectively_inert(const qb_node *element)
{
  if (!element || element->kind != QB_NODE_ELEMENT)
    return 0;
  for (const qb_node *up = element; up; up = up->parent) {
    if (up->kind == QB_NODE_ELEMENT && qb_element_get_attr(up, "inert"))
      return 1;
  }
  return active_modal && !is_inclusive_ancestor(active_modal, element);
}
