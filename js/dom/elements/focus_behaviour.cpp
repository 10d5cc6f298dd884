// Focus from script: which elements can take focus, the focus event sequence, and
// the focus() and blur() methods.
#include "element_behaviour.h"
#include "element_natives.h"
#include "dom/nodes/natives.h"
#include "qb_form.h"

#include <cstdlib>
#include <cstring>

namespace qb::js {

bool events_allowed(const qb_js *page)
{
  return page && !page->halted && !page->in_pump;
}

bool define_node_field(JSContext *cx, qb_js *page, JS::HandleObject event, const char *name, qb_node *node)
{
  JS::RootedValue value(cx);
  return wrap_node(cx, page, node, &value) && JS_DefineProperty(cx, event, name, value, JSPROP_ENUMERATE);
}

bool define_text_field(JSContext *cx, JS::HandleObject event, const char *name, const char *text)
{
  JS::RootedString string(cx, JS_NewStringCopyUTF8Z(cx, JS::ConstUTF8CharsZ(text, strlen(text))));
  if (!string)
    return false;
  JS::RootedValue value(cx, JS::StringValue(string));
  return JS_DefineProperty(cx, event, name, value, JSPROP_ENUMERATE);
}

void define_hidden(JSContext *cx, JS::HandleObject object, const char *name, JS::HandleValue value)
{
  if (!JS_DefineProperty(cx, object, name, value, 0))
    JS_ClearPendingException(cx);
}

void move_focus(qb_js *page, qb_node *node)
{
  if (!page || page->focused == node)
    return;
  qb_node *old = page->focused;
  auto fire = [page](qb_node *target, const char *type, bool bubbles, qb_node *related) {
    fire_filled(page, target, type, bubbles, false, [&](JSContext *cx, JS::HandleObject event) {
      return define_node_field(cx, page, event, "relatedTarget", related);
    });
  };
  // The old element is still the focused one while its handlers run.
  if (old) {
    fire(old, "blur", false, node);
    if (page->focused == old)
      fire(old, "focusout", true, node);
  }
  page->focused = node;
  if (node) {
    fire(node, "focus", false, old);
    if (page->focused == node)
      fire(node, "focusin", true, old);
  }
  note_dom_changed(page, false);
}

bool node_is_focusable(const qb_node *node)
{
  if (!node || node->kind != QB_NODE_ELEMENT || !node->name || qb_element_effectively_disabled(node) ||
      qb_element_effectively_inert(node) || qb_element_get_attr(node, "hidden"))
    return false;
  if (qb_element_get_attr(node, "tabindex"))
    return true;
  if (qb_node_is_element_named(node, "a") || qb_node_is_element_named(node, "area"))
    return qb_element_get_attr(node, "href") != nullptr;
  for (const char *name : {"button", "select", "textarea", "iframe", "summary"})
    if (qb_node_is_element_named(node, name))
      return true;
  if (qb_node_is_element_named(node, "input")) {
    const char *type = qb_element_get_attr(node, "type");
    return !type || g_ascii_strcasecmp(type, "hidden") != 0;
  }
  const char *editable = qb_element_get_attr(node, "contenteditable");
  return editable && g_ascii_strcasecmp(editable, "false") != 0;
}

namespace {

// A tabindex that reads as a whole number; an empty value or spaces only read as 0.
bool parse_tabindex(const char *text, long *out)
{
  const char *p = text;
  while (g_ascii_isspace(*p))
    p++;
  char *end = nullptr;
  long value = *p ? strtol(p, &end, 10) : 0;
  if (*p && end == p)
    return false;
  for (p = *p ? end : p; *p; p++)
    if (*p != ' ')
      return false;
  *out = value;
  return true;
}

bool in_template(const qb_node *node)
{
  for (; node; node = node->parent)
    if ((node->flags & QB_NODE_TEMPLATE_CONTENT) || qb_node_is_element_named(node, "template"))
      return true;
  return false;
}

// The first tab-order candidate below `parent` in tree order that `accept` takes.
template <typename Accept> qb_node *first_candidate(qb_node *parent, Accept &&accept)
{
  for (qb_node *child = parent->first_child; child; child = child->next_sibling) {
    if (child->kind != QB_NODE_ELEMENT || in_template(child))
      continue;
    const char *tabindex = qb_element_get_attr(child, "tabindex");
    long value = 0;
    bool listed = node_is_focusable(child) && (!tabindex || !parse_tabindex(tabindex, &value) || value >= 0);
    if (listed && accept(child))
      return child;
    if (qb_node *found = first_candidate(child, accept))
      return found;
  }
  return nullptr;
}

} // namespace

qb_node *dialog_focus_target(qb_node *dialog)
{
  if (qb_node *autofocus = first_candidate(dialog, [](qb_node *e) { return qb_element_get_attr(e, "autofocus"); }))
    return autofocus;
  if (qb_node *first = first_candidate(dialog, [](qb_node *) { return true; }))
    return first;
  return dialog;
}

bool element_focus(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *element = this_node(cx, args);
  qb_js *page = current_page(cx);
  if (!page || !element || !node_is_connected(page, element))
    return true;
  qb_document_active_modal(page->document); // drops a modal dialog that left the tree
  if (node_is_focusable(element))
    move_focus(page, element);
  return true;
}

bool element_blur(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *element = this_node(cx, args);
  qb_js *page = current_page(cx);
  if (page && element && page->focused == element)
    move_focus(page, nullptr);
  return true;
}

} // namespace qb::js
