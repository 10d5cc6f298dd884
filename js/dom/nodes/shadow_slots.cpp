// Shadow roots and slots. A shadow root is an ordinary child of its host: a div that the
// engine marks natively (qb_dom_state.h) with its mode, the first such child of the host.
// Its script object carries `host` and `mode`. Slots are slot elements inside it; their
// assigned nodes are the host's other children.
#include "natives.h"
#include "qb_dom_state.h"
#include "tree_changes.h"

#include <deque>
#include <vector>

namespace qb::js {

namespace {

bool is_closed(const qb_node *root)
{
  return root->flags & QB_NODE_SHADOW_CLOSED;
}

std::string_view attribute_or_empty(const qb_node *element, const char *name)
{
  const char *value = element->kind == QB_NODE_ELEMENT ? qb_element_get_attr(element, name) : nullptr;
  return value ? value : "";
}

bool get_host(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *node = this_node(cx, args);
  if (!node || !node->parent) {
    args.rval().setUndefined();
    return true;
  }
  return return_node(cx, args, node->parent);
}

bool get_mode(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *node = this_node(cx, args);
  return return_string(cx, args, node && is_closed(node) ? "closed" : "open");
}

// The nodes a slot is given: the host's children whose slot name is the slot's (text
// nodes go to the default slot), else with `flatten` the slot's own fallback children.
std::vector<qb_node *> assigned_to(qb_node *slot, bool elements_only, bool flatten)
{
  std::vector<qb_node *> assigned;
  qb_node *root = qb_node_enclosing_shadow_root(slot);
  qb_node *host = root ? root->parent : nullptr;
  std::string_view name = attribute_or_empty(slot, "name");
  for (qb_node *child = host ? host->first_child : nullptr; child; child = child->next_sibling) {
    if (child->kind == QB_NODE_ELEMENT ? !qb_node_is_shadow_root(child) && attribute_or_empty(child, "slot") == name
                                       : child->kind == QB_NODE_TEXT && name.empty() && !elements_only)
      assigned.push_back(child);
  }
  if (flatten && assigned.empty())
    for (qb_node *child = slot->first_child; child; child = child->next_sibling)
      if (child->kind == QB_NODE_ELEMENT || (!elements_only && child->kind == QB_NODE_TEXT))
        assigned.push_back(child);
  return assigned;
}

bool flatten_option(JSContext *cx, JS::HandleValue options)
{
  if (!options.isObject())
    return false;
  JS::RootedObject object(cx, &options.toObject());
  JS::RootedValue flatten(cx);
  if (!JS_GetProperty(cx, object, "flatten", &flatten)) {
    JS_ClearPendingException(cx);
    return false;
  }
  return JS::ToBoolean(flatten);
}

bool assigned(JSContext *cx, unsigned argc, JS::Value *vp, bool elements_only)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *slot = this_node(cx, args);
  if (!qb_node_is_element_named(slot, "slot"))
    return return_nodes(cx, args, {});
  return return_nodes(cx, args, assigned_to(slot, elements_only, flatten_option(cx, args.get(0))));
}

} // namespace

// The shadow root's script object with `host` and `mode` (defined again at every hand-out).
bool return_shadow_root(JSContext *cx, const JS::CallArgs &args, qb_node *root)
{
  if (!return_node(cx, args, root) || !args.rval().isObject())
    return !JS_IsExceptionPending(cx);
  JS::RootedObject object(cx, &args.rval().toObject());
  return JS_DefineProperty(cx, object, "host", get_host, nullptr, JSPROP_ENUMERATE) &&
         JS_DefineProperty(cx, object, "mode", get_mode, nullptr, JSPROP_ENUMERATE);
}

// attachShadow(init): the host's shadow root, made on the first call.
bool attach_shadow(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *host = this_node(cx, args);
  if (!host || host->kind != QB_NODE_ELEMENT)
    return throw_error(cx, JSEXN_TYPEERR, "attachShadow requires an Element host");
  if (qb_node *root = qb_node_shadow_root_of(host))
    return return_shadow_root(cx, args, root);
  bool closed = false;
  if (args.get(0).isObject()) {
    JS::RootedObject init(cx, &args[0].toObject());
    JS::RootedValue mode(cx);
    Utf8Text text;
    closed = JS_GetProperty(cx, init, "mode", &mode) && text.convert(cx, mode) && text.view() == "closed";
    JS_ClearPendingException(cx);
  }
  qb_js *page = current_page(cx);
  qb_node *root = new_script_element(page, "div");
  qb_node_mark_shadow_root(root, closed);
  attach_node(page, host, root, nullptr, false);
  return return_shadow_root(cx, args, root);
}

bool get_shadow_root(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *host = this_node(cx, args);
  qb_node *root = qb_node_shadow_root_of(host);
  if (!root || is_closed(root))
    return return_node(cx, args, nullptr);
  return return_shadow_root(cx, args, root);
}

bool assigned_nodes(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return assigned(cx, argc, vp, false);
}

bool assigned_elements(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return assigned(cx, argc, vp, true);
}

// assignedSlot: the slot of the parent's shadow root (searched breadth-first) whose name
// is the node's slot name.
bool get_assigned_slot(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *node = this_node(cx, args);
  qb_node *root = node ? qb_node_shadow_root_of(node->parent) : nullptr;
  if (!root)
    return return_node(cx, args, nullptr);
  std::string_view wanted = attribute_or_empty(node, "slot");
  std::deque<qb_node *> queue{root};
  while (!queue.empty()) {
    qb_node *at = queue.front();
    queue.pop_front();
    if (qb_node_is_element_named(at, "slot") && attribute_or_empty(at, "name") == wanted)
      return return_node(cx, args, at);
    for (qb_node *child = at->first_child; child; child = child->next_sibling)
      if (child->kind == QB_NODE_ELEMENT)
        queue.push_back(child);
  }
  return return_node(cx, args, nullptr);
}

} // namespace qb::js
