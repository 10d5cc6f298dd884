// The small questions of form submission: which elements submit or reset their
// form, whether a form carries a chosen file, and which radio buttons lose their
// check when another one of their group is checked.
#include <string.h>

#include "qb_form.h"
#include "qb_form_data.h"
#include "qb_tree_walk.h"
#include "form_type.h"

using qb::dom::type_is;

namespace {

const char *type_of(const qb_node *element)
{
  return qb_element_get_attr(element, "type");
}

} // namespace

// A button with no `type` attribute submits, but an input has to name `submit` or `image` itself:
// `type_is` answers false for a NULL type.
int qb_form_is_submit_trigger(const qb_node *element)
{
  const char *type = type_of(element);
  if (qb_node_is_element_named(element, "button"))
    return !type || type_is(type, "submit");
  return qb_node_is_element_named(element, "input") && (type_is(type, "submit") || type_is(type, "image"));
}

int qb_form_is_reset_trigger(const qb_node *element)
{
  return (qb_node_is_element_named(element, "button") || qb_node_is_element_named(element, "input")) &&
         type_is(type_of(element), "reset");
}

int qb_form_has_file_upload(qb_node *form, qb_node *start, qb_node *lookup_root)
{
  // The root is settled once, before the walk, so that every owner lookup resolves `form` ids
  // against the same tree.
  if (!form || !start)
    return 0;
  qb_node *root = lookup_root ? lookup_root : qb_node_root(start);
  bool found = false;
  qb::walk_subtree(start, qb::kUnlimitedDepth, [&](qb_node *n, int) {
    // `found` is overwritten at each node, so the walk has to stop on the first hit or the next
    // node would reset it. The name and type tests come first and spare most nodes the owner
    // lookup, which may search the tree by id.
    found = qb_node_is_element_named(n, "input") && type_is(type_of(n), "file") && qb_form_file_selection_path(n) &&
            qb_form_owner(n, root) == form && !qb_element_effectively_disabled(n);
    return found ? qb::WalkStep::stop : qb::WalkStep::descend;
  });
  return found;
}

namespace {

// Calls visit(n) for each other radio button of the button's group.
template <typename Visit> void each_other_in_group(qb_node *lookup_root, qb_node *radio, Visit &&visit)
{
  // A radio button without a `name` has no group here, so nothing is visited for it.
  const char *name = radio ? qb_element_get_attr(radio, "name") : nullptr;
  if (!name)
    return;
  qb_node *root = lookup_root ? lookup_root : qb_node_root(radio);
  // The owner may be null: buttons outside any form then group with each other under the same
  // root.
  qb_node *owner = qb_form_owner(radio, root);
  qb::walk_subtree(root, qb::kUnlimitedDepth, [&](qb_node *n, int) {
    if (n != radio && qb_node_is_element_named(n, "input") && type_is(type_of(n), "radio")) {
      const char *other = qb_element_get_attr(n, "name");
      // Names compare case-sensitively, unlike types.
      if (other && !strcmp(other, name) && qb_form_owner(n, root) == owner)
        visit(n);
    }
    return true;
  });
}

} // namespace

void qb_clear_radio_group_for(qb_node *lookup_root, qb_node *radio)
{
  // Only the others lose `checked`; the attribute of `radio` itself is left as it is.
  each_other_in_group(lookup_root, radio, [](qb_node *n) { qb_element_remove_attr(n, "checked"); });
}

qb_node *qb_radio_group_checked(qb_node *lookup_root, qb_node *radio)
{
  qb_node *checked = nullptr;
  each_other_in_group(lookup_root, radio, [&](qb_node *n) {
    // The first checked button the walk meets is kept. `radio` is never visited, so the result is
    // null when it alone is checked.
    if (!checked && qb_element_get_attr(n, "checked"))
      checked = n;
  });
  return checked;
}
