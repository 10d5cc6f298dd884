// Which attributes apply to which form control (HTML § the input element, "do not
// apply" tables) and which elements accept typed text. Pure functions of the tree,
// shared by style, scripts, input routing, layout and the headless driver.
#include "form_input_types.h"
#include "qb_form.h"

#include <initializer_list>

static bool type_is_one_of(const char *type, std::initializer_list<const char *> names)
{
  for (const char *name : names) {
    if (g_ascii_strcasecmp(type, name) == 0)
      return true;
  }
  return false;
}

static bool type_is_absent_or_empty(const char *type)
{
  return !type || !*type;
}

static const char *input_type(const qb_node *node)
{
  return qb_element_get_attr(node, "type");
}

static bool is_input(const qb_node *node)
{
  return qb_node_is_element_named(node, "input");
}

static bool is_textarea(const qb_node *node)
{
  return qb_node_is_element_named(node, "textarea");
}

int qb_input_type_has_number_value(const char *type)
{
  return qb_number_input_type_from(type).has_value();
}

int qb_input_type_supports_readonly(const char *type)
{
  return type_is_absent_or_empty(type) ||
         type_is_one_of(type, {"text", "search", "url", "tel", "email", "password", "date", "month", "week", "time",
                               "datetime-local", "number"});
}

int qb_input_type_supports_text_constraints(const char *type)
{
  return type_is_absent_or_empty(type) || type_is_one_of(type, {"text", "search", "url", "tel", "email", "password"});
}

int qb_ce_attr_enables(const char *value)
{
  return value && (!*value || type_is_one_of(value, {"true", "plaintext-only"}));
}

int qb_form_control_readonly_bars_validation(const qb_node *element)
{
  if (!qb_element_get_attr(element, "readonly"))
    return 0;
  return is_textarea(element) || (is_input(element) && qb_input_type_supports_readonly(input_type(element)));
}

int qb_form_control_length_limits_apply(const qb_node *element)
{
  return is_textarea(element) || (is_input(element) && qb_input_type_supports_text_constraints(input_type(element)));
}

int qb_form_control_supports_required(const qb_node *element)
{
  if (is_textarea(element) || qb_node_is_element_named(element, "select"))
    return 1;
  if (!is_input(element))
    return 0;
  const char *type = input_type(element);
  return type_is_absent_or_empty(type) ||
         !type_is_one_of(type, {"hidden", "range", "color", "submit", "image", "reset", "button"});
}

int qb_node_is_text_input(const qb_node *node)
{
  if (is_textarea(node))
    return 1;
  if (!is_input(node))
    return 0;
  const char *type = input_type(node);
  return type_is_absent_or_empty(type) ||
         type_is_one_of(type, {"text", "search", "email", "url", "tel", "number", "password"});
}

int qb_node_is_numeric_input(const qb_node *node)
{
  const char *type = is_input(node) ? input_type(node) : nullptr;
  return type && g_ascii_strcasecmp(type, "number") == 0;
}

int qb_node_is_contenteditable_host(const qb_node *node)
{
  if (!node || node->kind != QB_NODE_ELEMENT || is_input(node) || is_textarea(node))
    return 0;
  return qb_ce_attr_enables(qb_element_get_attr(node, "contenteditable"));
}

int qb_node_is_editable(const qb_node *node)
{
  return qb_node_is_text_input(node) || qb_node_is_contenteditable_host(node);
}

char *qb_numeric_filter_insert(const char *text, size_t length, size_t *out_length)
{
  GString *kept = g_string_new(nullptr);
  for (size_t i = 0; text && i < length; i++) {
    const char c = text[i];
    if (g_ascii_isdigit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E')
      g_string_append_c(kept, c);
  }
  if (out_length)
    *out_length = kept->len;
  return g_string_free(kept, FALSE);
}
