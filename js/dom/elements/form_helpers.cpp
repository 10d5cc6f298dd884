// Small pieces shared by the reflection, form, validation, input-value and table natives.
#include "dom/nodes/attribute_changes.h"
#include "form_natives.h"

#include <cmath>
#include <cstring>

namespace qb::js {

// These functions check receivers, move numbers between script and attribute text, and define
// properties. Writing turns a script value into a finite number and then into its shortest text,
// and parsing accepts only text that is wholly one finite number. Both directions use GLib's ASCII
// conversions, so the decimal point does not depend on the user's locale.
qb_node *this_element_of(JSContext *cx, const JS::CallArgs &args)
{
  qb_node *node = this_node(cx, args);
  return node && node->kind == QB_NODE_ELEMENT ? node : nullptr;
}

const char *attr_or_empty(const qb_node *element, const char *name)
{
  const char *value = element ? qb_element_get_attr(element, name) : nullptr;
  return value ? value : "";
}

bool define_own_on_this(JSContext *cx, const JS::CallArgs &args, const char *name, JS::HandleValue value)
{
  if (!args.thisv().isObject())
    return true;
  JS::RootedObject self(cx, &args.thisv().toObject());
  // Defining instead of assigning keeps an inherited setter of the same name from running.
  return JS_DefineProperty(cx, self, name, value, JSPROP_ENUMERATE);
}

std::string shortest_number_text(double value)
{
  char buffer[G_ASCII_DTOSTR_BUF_SIZE];
  // Seventeen significant digits are enough to restore any double, so the loop ends with a
  // faithful text. For 0.25, one digit gives 0.2, which differs, and two digits give 0.25, which
  // is kept.
  for (int precision = 1; precision <= 17; precision++) {
    char format[8];
    g_snprintf(format, sizeof format, "%%.%dg", precision);
    g_ascii_formatd(buffer, sizeof buffer, format, value);
    if (g_ascii_strtod(buffer, nullptr) == value)
      break;
  }
  return buffer;
}

bool write_number_attr(JSContext *cx, qb_node *element, const char *name, JS::HandleValue value)
{
  double number = 0;
  if (!JS::ToNumber(cx, value, &number))
    return false;
  // The attribute is written only after both checks, so a rejected value leaves the old text.
  if (!std::isfinite(number))
    return throw_error(cx, JSEXN_TYPEERR, "The value provided is non-finite.");
  set_attr_notify(current_page(cx), element, name, shortest_number_text(number).c_str());
  return true;
}

bool parse_float_attr(const qb_node *element, const char *name, double *out)
{
  const char *text = element ? qb_element_get_attr(element, name) : nullptr;
  if (!text)
    return false;
  while (g_ascii_isspace(*text))
    text++;
  if (!*text)
    return false;
  char *end = nullptr;
  double value = g_ascii_strtod(text, &end);
  if (end == text)
    return false;
  while (g_ascii_isspace(*end))
    end++;
  // "5px" fails here because parsing stops at the p. `*out` is written only on success.
  if (*end || !std::isfinite(value))
    return false;
  *out = value;
  return true;
}

bool add_hidden_method(JSContext *cx, JS::HandleObject object, const char *name, JSNative native, unsigned length)
{
  return JS_DefineFunction(cx, object, name, native, length, JSPROP_READONLY | JSPROP_PERMANENT) != nullptr;
}

} // namespace qb::js
