// Form validity: value missing, e-mail values, and the first control of a form
// that fails validation (the check before a form is submitted).
#include <string.h>

#include <string_view>

#include "qb_form.h"
#include "qb_form_validity.h"
#include "qb_text.h"
#include "qb_tree_walk.h"
#include "qb_url.h"
#include "form_pattern.h"
#include "form_type.h"

using qb::dom::pattern_matches;
using qb::dom::type_is;

namespace {

bool input_of_type(const qb_node *node, const char *type)
{
  return qb_node_is_element_named(node, "input") && type_is(qb_element_get_attr(node, "type"), type);
}

// A missing `name` equals an empty one, so two unnamed controls have the same name.
bool same_name(const qb_node *a, const qb_node *b)
{
  const char *x = qb_element_get_attr(a, "name"), *y = qb_element_get_attr(b, "name");
  return strcmp(x ? x : "", y ? y : "") == 0;
}

// Some radio button of the control's group (same name, unnamed ones counting as
// the empty name, and the same form owner) carries `checked`.
bool radio_group_checked(qb_node *control, qb_node *root)
{
  qb_node *owner = qb_form_owner(control, root);
  bool checked = false;
  qb::walk_subtree(root, qb::kUnlimitedDepth, [&](qb_node *n, int) {
    // The control itself is not excluded, so its own `checked` satisfies the group too. As `found`
    // does in other walks, `checked` holds only the latest node's answer, hence the immediate
    // stop.
    checked = input_of_type(n, "radio") && qb_element_get_attr(n, "checked") && same_name(n, control) &&
              qb_form_owner(n, root) == owner;
    return checked ? qb::WalkStep::stop : qb::WalkStep::descend;
  });
  return checked;
}

bool is_ascii_space(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Narrows the view without copying; text made only of white space comes back empty.
std::string_view trimmed(std::string_view s)
{
  while (!s.empty() && is_ascii_space(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && is_ascii_space(s.back()))
    s.remove_suffix(1);
  return s;
}

// `minlength` reads as 0 when it does not parse; a `maxlength` that does not
// parse or is negative sets no limit.
bool length_within_limits(const qb_node *control, const char *value)
{
  // Length is counted in UTF-8 characters, not bytes: "é" counts as 1 although it takes two bytes.
  glong length = g_utf8_strlen(value, -1);
  const char *min = qb_element_get_attr(control, "minlength");
  if (min && length < qb_parse_int(min, 0, 0, 1000000))
    return false;
  const char *max = qb_element_get_attr(control, "maxlength");
  gint32 limit = max ? qb_parse_int(max, -1, G_MININT32, G_MAXINT32) : -1;
  // With `maxlength` 5, a value of 6 characters fails and one of 5 passes; -1 stands for no limit.
  return limit < 0 || length <= limit;
}

// The rules a non-empty value of an input must meet beyond being present.
bool input_value_valid(const qb_node *input, const char *value)
{
  const char *type = qb_element_get_attr(input, "type");
  const char *pattern = qb_element_get_attr(input, "pattern");
  if (qb_input_type_supports_text_constraints(type) && pattern && *pattern && !pattern_matches(pattern, value))
    return false;
  if (type_is(type, "email") && !qb_input_email_value_valid(input, value))
    return false;
  if (type_is(type, "url") && !qb_url_is_valid_absolute(value))
    return false;
  // Only the outcome of the conversion matters here, so no place for the number is passed.
  if (qb_input_type_has_number_value(type) && !qb_input_value_to_number(type, value, nullptr))
    return false;
  // Both flags stay 0 for types without a number value, and the step test answers 0 for them, so
  // text inputs pass. For a number input with `min` 0 and `step` 0.5, the value 1.3 lies 2.6 steps
  // from the base and is a mismatch.
  int under = 0, over = 0;
  qb_input_value_range_state(input, value, &under, &over);
  return !under && !over && !qb_input_value_step_mismatch(input, value);
}

// The value validation looks at; NULL when the control has none (an input
// without `value`, a select that submits no option). The caller frees it.
char *validated_value(qb_node *control)
{
  if (qb_node_is_element_named(control, "textarea"))
    return qb_node_collect_text(control);
  if (qb_node_is_element_named(control, "select")) {
    // The array only borrows its options, so releasing it leaves the nodes alone. For a `multiple`
    // select the first submitted option stands for the whole choice.
    GPtrArray *options = qb_select_submitted_options(control);
    char *value = options->len ? qb_option_value_dup(static_cast<qb_node *>(options->pdata[0])) : nullptr;
    g_ptr_array_unref(options);
    return value;
  }
  // `g_strdup` passes NULL through, which keeps a missing `value` apart from an empty one.
  return g_strdup(qb_element_get_attr(control, "value"));
}

bool control_invalid(qb_node *control, qb_node *root)
{
  // A custom message makes the control invalid whatever its value is, so nothing else needs
  // testing.
  if (qb_form_custom_validity(control))
    return true;
  char *value = validated_value(control);
  bool invalid = qb_form_control_supports_required(control) && qb_element_get_attr(control, "required") &&
                 qb_form_control_value_missing(control, value ? value : "", root);
  // An empty value is judged by `required` alone: an optional e-mail input left blank passes,
  // whatever its pattern or `minlength`.
  if (!invalid && value && *value) {
    if (qb_node_is_element_named(control, "input"))
      invalid = !input_value_valid(control, value);
    if (!invalid && qb_form_control_length_limits_apply(control))
      invalid = !length_within_limits(control, value);
  }
  g_free(value);
  return invalid;
}

} // namespace

int qb_form_control_value_missing(qb_node *control, const char *value, qb_node *lookup_root)
{
  if (!control || control->kind != QB_NODE_ELEMENT)
    return 0;
  // For checkboxes and radio buttons `value` is ignored and checkedness decides; one checked
  // button satisfies every required button of its group.
  if (input_of_type(control, "checkbox"))
    return !qb_element_get_attr(control, "checked");
  if (input_of_type(control, "radio"))
    return !radio_group_checked(control, lookup_root ? lookup_root : qb_node_root(control));
  return !value || !*value;
}

// Takes a length because a piece of a comma-separated list does not end in a NUL.
int qb_email_address_valid(const char *text, size_t length)
{
  if (!text)
    return 0;
  std::string_view address = trimmed(std::string_view(text, length));
  // Outer white space is already trimmed, so this rejects only what is left inside the address.
  if (address.empty() || address.find_first_of("\t\n\f\r ,") != std::string_view::npos)
    return 0;
  size_t at = address.find('@');
  if (at == 0 || at == std::string_view::npos || address.find('@', at + 1) != std::string_view::npos)
    return 0;
  size_t dot = address.find('.', at + 1);
  return dot != std::string_view::npos && dot != at + 1 && dot != address.size() - 1;
}

int qb_input_email_value_valid(const qb_node *control, const char *value)
{
  if (!value || !*value)
    return 1;
  if (!qb_element_get_attr(control, "multiple"))
    return qb_email_address_valid(value, strlen(value));
  for (const char *piece = value;;) {
    const char *comma = strchr(piece, ',');
    size_t length = comma ? size_t(comma - piece) : strlen(piece);
    if (!qb_email_address_valid(piece, length))
      return 0;
    if (!comma)
      return 1;
    piece = comma + 1;
  }
}

int qb_form_control_is_validation_candidate(const qb_node *control)
{
  bool input = qb_node_is_element_named(control, "input");
  if (!input && !qb_node_is_element_named(control, "textarea") && !qb_node_is_element_named(control, "select"))
    return 0;
  if (qb_element_effectively_disabled(control) || qb_form_control_readonly_bars_validation(control))
    return 0;
  // The type stays NULL for a textarea or select, so the barred types below can only rule out
  // inputs.
  const char *type = input ? qb_element_get_attr(control, "type") : nullptr;
  for (const char *barred : {"submit", "button", "reset", "image", "hidden"})
    if (type_is(type, barred))
      return 0;
  return 1;
}

int qb_form_control_invalid(qb_node *control, qb_node *lookup_root)
{
  // A control that is no candidate, such as a disabled one, is reported as not invalid, even with
  // a custom message set.
  if (!qb_form_control_is_validation_candidate(control))
    return 0;
  return control_invalid(control, lookup_root ? lookup_root : qb_node_root(control));
}

qb_node *qb_form_first_invalid(qb_node *form, qb_node *start, qb_node *lookup_root)
{
  if (!form || !start)
    return nullptr;
  qb_node *root = lookup_root ? lookup_root : qb_node_root(start);
  qb_node *found = nullptr;
  qb::walk_subtree(start, qb::kUnlimitedDepth, [&](qb_node *n, int) {
    // `control_invalid` comes last since it copies the value and may walk the whole tree for a
    // radio group. Ownership decides rather than nesting, so a control under `start` that names
    // the form by its `form` attribute is checked as well.
    if (qb_form_control_is_validation_candidate(n) && qb_form_owner(n, root) == form && control_invalid(n, root))
      found = n;
    return found ? qb::WalkStep::stop : qb::WalkStep::descend;
  });
  return found;
}
