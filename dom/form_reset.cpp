// Form reset (HTML § resetting a form): every owned control returns to its default.
// Defaults live in the tree: `defaultChecked` for checkboxes and radio buttons,
// `defaultSelected` or else the markup's own `selected` for options, and the
// `value` attribute or text child of text controls, which is their default too.
#include "form_option_candidates.h"
#include "qb_tree_walk.h"
#include "qb_form.h"

static bool is_checkable(const qb_node *control)
{
  if (!qb_node_is_element_named(control, "input") && !qb_node_is_element_named(control, "textarea"))
    return false;
  const char *type = qb_element_get_attr(control, "type");
  return type && (g_ascii_strcasecmp(type, "checkbox") == 0 || g_ascii_strcasecmp(type, "radio") == 0);
}

static void reset_checkedness(qb_node *control)
{
  if (qb_element_get_attr(control, "defaultChecked"))
    qb_element_set_attr(control, "checked", "");
  else
    qb_element_remove_attr(control, "checked");
}

template <class Visit> static void for_each_option(qb_node *select, Visit &&visit)
{
  qb_select_find_candidate(select, qb_every_option_group, [&](qb_node *option) {
    visit(option);
    return false;
  });
}

// NB: the `selected` attributes from markup are the options' default selectedness
// and are never stripped, so a reset select shows its markup choice again. Where a
// default was recorded separately (`defaultSelected`, as the Option constructor
// writes it), every option's selectedness follows that record.
static void reset_selectedness(qb_node *select)
{
  bool has_recorded_default = false;
  for_each_option(select, [&](qb_node *option) {
    has_recorded_default = has_recorded_default || qb_element_get_attr(option, "defaultSelected");
  });
  if (!has_recorded_default)
    return;
  for_each_option(select, [](qb_node *option) {
    if (qb_element_get_attr(option, "defaultSelected"))
      qb_element_set_attr(option, "selected", "");
    else
      qb_element_remove_attr(option, "selected");
  });
}

void qb_form_control_reset(qb_node *control)
{
  if (is_checkable(control))
    reset_checkedness(control);
  else if (qb_node_is_element_named(control, "select"))
    reset_selectedness(control);
}

void qb_form_reset_owned_controls(qb_node *form, qb_node *subtree_root, qb_node *lookup_root)
{
  if (!form)
    return;
  if (!subtree_root)
    subtree_root = form;
  if (!lookup_root)
    lookup_root = form;
  qb::walk_subtree(subtree_root, qb::kUnlimitedDepth, [&](qb_node *node, int) {
    if (node->kind == QB_NODE_ELEMENT && qb_form_owner(node, lookup_root) == form)
      qb_form_control_reset(node);
    return qb::WalkStep::descend;
  });
}
