// The form-control states behind :valid / :invalid (the document model's validity
// rule) and the editability behind :read-only / :read-write.
#include "match_internal.h"

#include "qb_css.h"
#include "qb_css_match.h"
#include "qb_form.h"
#include "qb_form_validity.h"

using namespace qb::css;

namespace {

bool named(const qb_node *e, const char *name)
{
  return qb_node_is_element_named(e, name);
}

} // namespace

int qb_css_is_validation_candidate(const qb_node *element)
{
  return qb_form_control_is_validation_candidate(element);
}

int qb_css_is_read_write(const qb_node *element)
{
  if (!is_element(element))
    return 0;
  bool input = named(element, "input");
  if (input || named(element, "textarea")) {
    if (input && !qb_input_type_supports_readonly(qb_element_get_attr(element, "type")))
      return 0;
    return !qb_element_get_attr(element, "readonly") && !qb_element_effectively_disabled(element);
  }
  const char *editable = qb_element_get_attr(element, "contenteditable");
  return editable && qb_ce_attr_enables(editable);
}

// The same rule as the check before a form is submitted, so a control the page shows
// as :invalid is the one that stops its form.
int qb_css_element_satisfies_constraints(qb_node *element)
{
  return qb_form_control_is_validation_candidate(element) && !qb_form_control_invalid(element, nullptr);
}
