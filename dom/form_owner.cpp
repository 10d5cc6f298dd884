// The form owner of a control (HTML § association of controls and forms): the form
// named by its `form` attribute, else its nearest form ancestor.
#include "qb_form.h"

qb_node *qb_form_owner(qb_node *control, qb_node *lookup_root)
{
  if (!control || control->kind != QB_NODE_ELEMENT)
    return nullptr;
  const char *form_id = qb_element_get_attr(control, "form");
  if (form_id) {
    // An explicit `form` attribute decides alone: the ancestors are not consulted.
    if (!*form_id)
      return nullptr;
    qb_node *found = qb_node_find_by_id(lookup_root ? lookup_root : qb_node_root(control), form_id);
    return qb_node_is_element_named(found, "form") ? found : nullptr;
  }
  for (qb_node *up = control->parent; up; up = up->parent) {
    if (qb_node_is_element_named(up, "form"))
      return up;
  }
  return nullptr;
}
