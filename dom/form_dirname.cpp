// The directionality a text control sends under its `dirname` attribute: its own
// `dir`, "auto" deciding by the first strongly directional character of its
// value, else the nearest ancestor's `dir`, else left to right.
#include <string.h>

#include "form_data_internal.h"
#include "form_type.h"

using qb::dom::type_is;

namespace {

// Text fields and textareas carry a direction; other controls do not.
bool takes_dirname(const qb_node *control)
{
  if (qb_node_is_element_named(control, "textarea"))
    return true;
  if (!qb_node_is_element_named(control, "input"))
    return false;
  const char *type = qb_element_get_attr(control, "type");
  if (!type || !*type)
    return true;
  for (const char *t : {"text", "search", "tel", "url", "email", "password", "hidden"})
    if (type_is(type, t))
      return true;
  return false;
}

bool is_rtl_script(GUnicodeScript script)
{
  switch (script) {
  case G_UNICODE_SCRIPT_ARABIC:
  case G_UNICODE_SCRIPT_HEBREW:
  case G_UNICODE_SCRIPT_SYRIAC:
  case G_UNICODE_SCRIPT_THAANA:
  case G_UNICODE_SCRIPT_NKO:
  case G_UNICODE_SCRIPT_SAMARITAN:
  case G_UNICODE_SCRIPT_MANDAIC:
  case G_UNICODE_SCRIPT_ADLAM:
  case G_UNICODE_SCRIPT_HANIFI_ROHINGYA:
    return true;
  default:
    return false;
  }
}

// "rtl" when the first letter of the text belongs to a right-to-left script,
// else "ltr" (also for text without letters).
const char *direction_of_text(const char *text)
{
  for (const char *p = text; p && *p; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char_validated(p, -1);
    if (c == gunichar(-1) || c == gunichar(-2))
      break;
    if (g_unichar_isalpha(c))
      return is_rtl_script(g_unichar_get_script(c)) ? "rtl" : "ltr";
  }
  return "ltr";
}

const char *direction_of(const qb_node *control, const char *value)
{
  for (const qb_node *e = control; e; e = e->parent) {
    const char *dir = e->kind == QB_NODE_ELEMENT ? qb_element_get_attr(e, "dir") : nullptr;
    if (type_is(dir, "ltr") || type_is(dir, "rtl"))
      return type_is(dir, "rtl") ? "rtl" : "ltr";
    if (type_is(dir, "auto") && e == control)
      return direction_of_text(value);
  }
  return "ltr";
}

} // namespace

namespace qb::dom {

void direction_entry(const qb_node *control, const char *value, const FormSink &sink)
{
  const char *dirname = qb_element_get_attr(control, "dirname");
  if (dirname && *dirname && takes_dirname(control))
    sink.value(dirname, direction_of(control, value));
}

} // namespace qb::dom
