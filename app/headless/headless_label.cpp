// How the inspection report names a node and prints a computed value.
#include "headless.h"

#include <cstdarg>
#include <cstring>

namespace {

// In bytes, for the whole label: name, id and classes together.
constexpr size_t kMaxLabel = 319;

// Puts a dot before each token of the class attribute, so " a  b " adds ".a.b". Trailing blanks
// leave a token of length 0, which adds no dot and ends the loop.
void append_class_tokens(std::string &label, const char *classes)
{
  const char *cursor = classes;
  while (*cursor) {
    size_t gap = strspn(cursor, " \t\r\n");
    cursor += gap;
    size_t length = strcspn(cursor, " \t\r\n");
    if (length > 0) {
      label += '.';
      label.append(cursor, length);
    }
    cursor += length;
  }
}

// A plain number has no suffix, so a flex-grow of 1 prints as "1".
const char *unit_suffix(qb_css_unit unit)
{
  switch (unit) {
  case QB_CSS_UNIT_PX:
    return "px";
  case QB_CSS_UNIT_EM:
    return "em";
  case QB_CSS_UNIT_REM:
    return "rem";
  case QB_CSS_UNIT_PERCENT:
    return "%";
  case QB_CSS_UNIT_VW:
    return "vw";
  case QB_CSS_UNIT_VH:
    return "vh";
  case QB_CSS_UNIT_VMIN:
    return "vmin";
  case QB_CSS_UNIT_VMAX:
    return "vmax";
  case QB_CSS_UNIT_NUMBER:
  case QB_CSS_UNIT_CQW:
  case QB_CSS_UNIT_CQH:
  case QB_CSS_UNIT_CQMIN:
  case QB_CSS_UNIT_CQMAX:
    return "";
  }
  return "";
}

} // namespace

std::string headless_printf(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  // GLib allocates a buffer as long as the formatted text needs, so no length limit applies here;
  // it is copied into the result and must be released with g_free.
  char *text = g_strdup_vprintf(format, args);
  va_end(args);
  std::string result(text);
  g_free(text);
  return result;
}

// Accepts a null node, as boxes without one are labelled too. An element reads like a selector: a
// div with id "main" and classes "a b" becomes "div#main.a.b".
std::string headless_node_label(const qb_node *node)
{
  if (node && node->kind == QB_NODE_TEXT)
    return "#text";
  if (!node || node->kind != QB_NODE_ELEMENT || !node->name)
    return "(anonymous)";
  std::string label(node->name);
  const char *id = qb_element_get_attr(node, "id");
  // An empty id is left out, so no lone "#" appears.
  if (id && *id)
    label.append("#").append(id);
  if (const char *classes = qb_element_get_attr(node, "class"))
    append_class_tokens(label, classes);
  if (label.size() > kMaxLabel)
    label.resize(kMaxLabel);
  return label;
}

// The value must not be null; callers test the style's entry first.
std::string headless_format_value(const qb_css_value *value)
{
  switch (value->kind) {
  case QB_CSS_VALUE_KEYWORD:
    return value->text ? value->text : "?";
  case QB_CSS_VALUE_LENGTH:
    return headless_printf("%g%s", value->length.number, unit_suffix(value->length.unit));
  case QB_CSS_VALUE_COLOR:
    // Alpha is printed as the stored whole number, like the other channels, not as a CSS fraction.
    return headless_printf("rgba(%u, %u, %u, %u)", value->color.r, value->color.g, value->color.b, value->color.a);
  case QB_CSS_VALUE_CALC:
    // The sign stays with the pixel part: 50 percent and -20 pixels print as "calc(50% + -20px)".
    return headless_printf("calc(%g%% + %gpx)", value->calc.percent, value->calc.px);
  case QB_CSS_VALUE_URL:
    return headless_printf("url(%s)", value->text ? value->text : "");
  case QB_CSS_VALUE_LENGTH_PAIR:
  case QB_CSS_VALUE_SHADOW_LIST:
  case QB_CSS_VALUE_GRADIENT:
  case QB_CSS_VALUE_TRACK_LIST:
  case QB_CSS_VALUE_TRANSFORM_LIST:
  case QB_CSS_VALUE_GRID_AREAS:
  case QB_CSS_VALUE_TRANSITION_LIST:
    // For these compound kinds the report tells only that a value is present.
    return "(set)";
  }
  return "(set)";
}
