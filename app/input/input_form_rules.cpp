// Labels and their controls, checkbox and radio changes, and what a form submission
// sends where: the same for a click in the window and one played by the headless
// driver.
#include "input_rules.h"

#include "qb_form.h"
#include "qb_form_data.h"
#include "qb_tree_walk.h"

// Works out label targets, checked states and form settings from the DOM's nodes and attributes,
// and leaves sending events to the caller. A click on a checkbox or radio button goes through
// qb_form_check_before_click, which records the old state before qb_form_toggle_check changes it;
// qb_form_undo_check puts that record back when the click is cancelled. For a submission,
// qb_form_submitted_by finds the form, qb_form_setting reads a setting with the submitter's
// override, and qb_form_get_url joins action and query.
int qb_element_is_labelable(const qb_node *element)
{
  if (!element || element->kind != QB_NODE_ELEMENT || !element->name)
    return 0;
  for (const char *name : {"select", "textarea", "button", "meter", "progress", "output"})
    if (qb_node_is_element_named(element, name))
      return 1;
  if (!qb_node_is_element_named(element, "input"))
    return 0;
  const char *type = qb_element_get_attr(element, "type");
  return !type || g_ascii_strcasecmp(type, "hidden") != 0;
}

qb_node *qb_first_labelable_descendant(qb_node *first_child)
{
  qb_node *found = nullptr;
  // Stopping the walk ends it for one child only, so the loop tests `found` too; otherwise a match
  // under a later sibling would replace the first.
  for (qb_node *child = first_child; child && !found; child = child->next_sibling)
    qb::walk_subtree(child, qb::kUnlimitedDepth, [&](qb_node *node, int) {
      if (!qb_element_is_labelable(node))
        return qb::WalkStep::descend;
      found = node;
      return qb::WalkStep::stop;
    });
  return found;
}

qb_node *qb_label_control(qb_node *document, qb_node *label)
{
  const char *id = qb_element_get_attr(label, "for");
  qb_node *control = nullptr;
  // An empty "for" counts as missing, but one that names no element gives NULL without trying the
  // descendants.
  if (id && *id)
    control = document ? qb_node_find_by_id(document, id) : nullptr;
  else
    control = qb_first_labelable_descendant(label->first_child);
  return control && control != label && qb_element_is_labelable(control) ? control : nullptr;
}

int qb_details_toggle(qb_node *details)
{
  if (qb_element_get_attr(details, "open")) {
    qb_element_remove_attr(details, "open");
    return 0;
  }
  qb_element_set_attr(details, "open", "");
  return 1;
}

int qb_input_is_type(const qb_node *node, const char *type)
{
  const char *value = qb_node_is_element_named(node, "input") ? qb_element_get_attr(node, "type") : nullptr;
  return value && g_ascii_strcasecmp(value, type) == 0;
}

void qb_form_toggle_check(qb_node *lookup_root, qb_node *input)
{
  if (qb_input_is_type(input, "checkbox")) {
    if (qb_element_get_attr(input, "checked"))
      qb_element_remove_attr(input, "checked");
    else
      qb_element_set_attr(input, "checked", "");
    return;
  }
  // The group is cleared before this button is checked, so the new mark stays whatever the
  // clearing covers.
  qb_clear_radio_group_for(lookup_root, input);
  qb_element_set_attr(input, "checked", "");
}

qb_form_pre_check qb_form_check_before_click(qb_node *lookup_root, qb_node *input)
{
  qb_form_pre_check pre;
  pre.input = input;
  pre.was_checked = qb_element_get_attr(input, "checked") != nullptr;
  bool radio = qb_input_is_type(input, "radio");
  // Read before the toggle below, which clears the group and would lose the button that undo has
  // to check again.
  if (radio)
    pre.group_checked = qb_radio_group_checked(lookup_root, input);
  pre.changed = !(radio && pre.was_checked);
  if (pre.changed)
    qb_form_toggle_check(lookup_root, input);
  return pre;
}

void qb_form_undo_check(const qb_form_pre_check &pre)
{
  if (!pre.changed)
    return;
  // A radio button that changed was unchecked before, so it loses its mark here and the group's
  // earlier button gets its own back below.
  if (pre.was_checked)
    qb_element_set_attr(pre.input, "checked", "");
  else
    qb_element_remove_attr(pre.input, "checked");
  if (pre.group_checked)
    qb_element_set_attr(pre.group_checked, "checked", "");
}

qb_node *qb_form_submitted_by(qb_node *submitter, qb_node *lookup_root, bool *from_field)
{
  *from_field = qb_node_is_text_input(submitter);
  if (qb_node_is_element_named(submitter, "form"))
    return submitter;
  if (!*from_field && !qb_form_is_submit_trigger(submitter))
    return nullptr;
  return qb_form_owner(submitter, lookup_root);
}

const char *qb_form_setting(qb_node *form, qb_node *submitter, const char *name, const char *override_name)
{
  const char *value = submitter ? qb_element_get_attr(submitter, override_name) : nullptr;
  return value && *value ? value : qb_element_get_attr(form, name);
}

std::string qb_form_get_url(std::string_view action, std::string_view query)
{
  // NB: the fragment goes in every case, so that a form without values still loads
  // its action rather than only moving within the page.
  std::string url(action.substr(0, action.find('#')));
  if (query.empty())
    return url;
  // The fragment is already cut, so a "?" inside it does not count: "/s?a=1#top" with "q=x" gives
  // "/s?a=1&q=x", and "/s" gives "/s?q=x".
  url += url.find('?') == std::string::npos ? '?' : '&';
  url += query;
  return url;
}
