// The mouse cursor over a point of the page: links and controls first, then the
// CSS "cursor" of the box under the pointer, then the elements that act on a click.
#include "window_input_rules.h"

#include "qb_css.h"
#include "qb_form.h"
#include "qb_style.h"

#include <cstring>

namespace {

// The names the window shows: CSS cursor keywords that are GDK cursor names too.
constexpr const char *kCursorNames[] = {
    "default",   "context-menu", "help",      "pointer",     "progress",    "wait",       "cell",
    "crosshair", "text",         "vertical-text", "alias",   "copy",        "move",       "no-drop",
    "not-allowed", "grab",       "grabbing",  "e-resize",    "n-resize",    "ne-resize",  "nw-resize",
    "s-resize",  "se-resize",    "sw-resize", "w-resize",    "ew-resize",   "ns-resize",  "nesw-resize",
    "nwse-resize", "col-resize", "row-resize", "all-scroll", "zoom-in",     "zoom-out",
};

const char *known_cursor(const char *name)
{
  for (const char *known : kCursorNames)
    if (name && strcmp(known, name) == 0)
      return known;
  return "default";
}

bool named_any(const qb_node *node, std::initializer_list<const char *> names)
{
  for (const char *name : names)
    if (qb_node_is_element_named(node, name))
      return true;
  return false;
}

bool is_link(const qb_node *node)
{
  const char *href = qb_node_is_element_named(node, "a") ? qb_element_get_attr(node, "href") : nullptr;
  return href && *href;
}

bool is_clickable_input(const qb_node *node)
{
  if (qb_node_is_element_named(node, "button"))
    return true;
  if (!qb_node_is_element_named(node, "input"))
    return false;
  const char *type = qb_element_get_attr(node, "type");
  for (const char *kind : {"submit", "button", "reset", "checkbox", "radio"})
    if (type && g_ascii_strcasecmp(type, kind) == 0)
      return true;
  return false;
}

// The nearest editable or clickable element at or above the node decides.
const char *control_cursor(const qb_node *node)
{
  for (; node; node = node->parent) {
    if (qb_node_is_text_input(node) || qb_node_is_contenteditable_host(node))
      return "text";
    if (is_clickable_input(node))
      return "pointer";
  }
  return nullptr;
}

const char *own_cursor(const qb_style *style)
{
  const char *keyword = qb_style_keyword(style, QB_CSS_PROP_CURSOR);
  return keyword && *keyword && strcmp(keyword, "auto") != 0 ? keyword : nullptr;
}

// The keyword of an inline element's style, else of the nearest box whose style has
// one; NULL for none, "auto" included.
const char *style_cursor(const qb_box *box, const qb_style *inline_style)
{
  if (inline_style)
    return own_cursor(inline_style);
  for (; box; box = box->parent)
    if (qb_style_keyword(box->style, QB_CSS_PROP_CURSOR))
      return own_cursor(box->style);
  return nullptr;
}

} // namespace

const char *qb_window_cursor_for_point(qb_box *root, double x, double y)
{
  if (qb_box_hit_link(root, x, y))
    return "pointer";
  qb_box *box = nullptr;
  const qb_style *style = nullptr;
  qb_node *element = qb_box_hit_element_at(root, x, y, &box, &style);
  // The text of an inline element shows that element's cursor.
  const qb_style *inline_style = box && element && element != box->node ? style : nullptr;
  for (const qb_node *node = element; node; node = node->parent)
    if (is_link(node))
      return "pointer";
  if (const qb_node *control = qb_box_hit_form_dom(root, x, y))
    return qb_node_is_text_input(control) ? "text" : "pointer";
  if (!element || element->kind != QB_NODE_ELEMENT)
    return "default";
  if (named_any(element, {"video", "audio"}))
    return "pointer";
  if (const char *cursor = control_cursor(element))
    return cursor;
  const char *keyword = style_cursor(box, inline_style);
  if (keyword && strcmp(keyword, "default") != 0)
    return known_cursor(keyword);
  for (const qb_node *node = element; node; node = node->parent)
    if (named_any(node, {"summary", "label", "select", "details"}))
      return "pointer";
  return "default";
}
