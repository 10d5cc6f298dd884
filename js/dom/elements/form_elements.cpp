// A form's `elements`: its listed controls in tree order as a snapshot array with
// `item`, `namedItem` and a named entry per name and id; a name shared by several
// controls gives a RadioNodeList (an array whose `value` is the checked radio's).
#include "dom/nodes/attribute_changes.h"
#include "form_natives.h"

#include "qb_form.h"
#include "qb_tree_walk.h"

#include <cstring>

namespace qb::js {

namespace {

// Each read of `elements` builds a new array from scratch: the tree is walked for the form's
// controls, their nodes are put in an array, the two methods are added, and the named entries come
// last. The named entries and `namedItem` share one lookup, which reads the members back from the
// array itself and so never returns to the form. Membership is therefore frozen when the array is
// made, while ids, names and checked states are read from the nodes whenever a lookup or the
// list's `value` runs.
bool is_listed_control(const qb_node *node)
{
  if (!node || node->kind != QB_NODE_ELEMENT || !node->name)
    return false;
  for (const char *tag : {"input", "select", "textarea", "button", "fieldset", "output"})
    if (g_ascii_strcasecmp(node->name, tag) == 0)
      return true;
  return false;
}

std::vector<qb_node *> form_controls(qb_js *page, qb_node *form)
{
  std::vector<qb_node *> controls;
  if (!qb_node_is_element_named(form, "form"))
    return controls;
  // The walk covers the whole tree and not just the form's subtree, because qb_form_owner decides
  // membership and a control elsewhere in the tree can belong to this form. A form outside the
  // document is searched from the top of its own detached tree.
  qb_node *root = page && page->document && node_is_connected(page, form) ? page->document : qb_node_root(form);
  walk_subtree(root, kUnlimitedDepth, [&](qb_node *node, int) {
    if (node != root && is_listed_control(node) && qb_form_owner(node, root) == form)
      controls.push_back(node);
    return true;
  });
  return controls;
}

bool is_radio(const qb_node *node)
{
  const char *type = qb_element_get_attr(node, "type");
  return qb_node_is_element_named(node, "input") && type && g_ascii_strcasecmp(type, "radio") == 0;
}

// Only a missing attribute becomes "on"; value="" stays empty. The getter and setter of a list's
// `value` both use this, so assigning "on" can select a radio that has no value attribute.
const char *radio_value(const qb_node *radio)
{
  const char *value = qb_element_get_attr(radio, "value");
  return value ? value : "on";
}

// The members of an array that are nodes.
std::vector<qb_node *> member_nodes(JSContext *cx, JS::HandleObject array)
{
  std::vector<qb_node *> nodes;
  uint32_t length = 0;
  // A receiver whose length cannot be read counts as having no members. The exception is cleared
  // so that the caller goes on to its usual empty result.
  if (!JS::GetArrayLength(cx, array, &length)) {
    JS_ClearPendingException(cx);
    return nodes;
  }
  JS::RootedValue member(cx);
  for (uint32_t i = 0; i < length; i++)
    if (JS_GetElement(cx, array, i, &member))
      nodes.push_back(node_of_value(current_page(cx), member));
  return nodes;
}

// Returns the value of the first member, in array order, that is a radio with a `checked`
// attribute. Other kinds of control sharing the name are passed over, and with nothing checked the
// result is "".
bool radio_list_get_value(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!args.thisv().isObject())
    return return_string(cx, args, "");
  JS::RootedObject self(cx, &args.thisv().toObject());
  for (qb_node *node : member_nodes(cx, self))
    if (is_radio(node) && qb_element_get_attr(node, "checked"))
      return return_string(cx, args, radio_value(node));
  return return_string(cx, args, "");
}

bool radio_list_set_value(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  Utf8Text text;
  if (!args.thisv().isObject() || args.length() == 0 || !text.convert(cx, args[0]))
    return unless_thrown(cx);
  JS::RootedObject self(cx, &args.thisv().toObject());
  // All radios are gathered before any is changed, since those ahead of the match must be cleared
  // too. With values a, b, b and "b" assigned, the first b is chosen and the other two lose
  // `checked`.
  std::vector<qb_node *> radios;
  qb_node *found = nullptr;
  for (qb_node *node : member_nodes(cx, self))
    if (is_radio(node)) {
      radios.push_back(node);
      if (!found && text.view() == radio_value(node))
        found = node;
    }
  // An unknown value leaves the current choice as it was; nothing has been modified up to here.
  if (!found)
    return true;
  qb_js *page = current_page(cx);
  // The others are cleared before the chosen one is set, so this call never adds a second checked
  // radio to the list.
  for (qb_node *radio : radios)
    if (radio != found)
      remove_attr_notify(page, radio, "checked");
  set_attr_notify(page, found, "checked", "");
  return true;
}

// null, the one control, or a RadioNodeList of every control with that id or name.
bool named_lookup(JSContext *cx, JS::HandleObject collection, std::string_view name, JS::MutableHandleValue out)
{
  std::vector<qb_node *> matches;
  for (qb_node *node : member_nodes(cx, collection)) {
    const char *id = node ? qb_element_get_attr(node, "id") : nullptr;
    const char *own = node ? qb_element_get_attr(node, "name") : nullptr;
    // One test covers both attributes, so a control whose id and name are both "a" is added once
    // and is returned as a single control, not as a list of two. The comparison is exact,
    // including case.
    if ((id && name == id) || (own && name == own))
      matches.push_back(node);
  }
  if (matches.empty()) {
    out.setNull();
    return true;
  }
  if (matches.size() == 1)
    return wrap_node(cx, current_page(cx), matches[0], out);
  JS::RootedObject list(cx, new_node_array(cx, matches));
  if (!list || !add_hidden_method(cx, list, "item", collection_item, 1) ||
      !JS_DefineProperty(cx, list, "value", radio_list_get_value, radio_list_set_value, 0))
    return false;
  out.setObject(*list);
  return true;
}

bool named_item_method(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setNull();
  Utf8Text name;
  // Only a string argument is looked up: namedItem(5) gives null even if a control is named "5".
  if (!args.thisv().isObject() || !args.get(0).isString() || !name.convert(cx, args[0]))
    return unless_thrown(cx);
  JS::RootedObject self(cx, &args.thisv().toObject());
  return named_lookup(cx, self, name.view(), args.rval());
}

// A named entry for a name that nothing (own or inherited, such as length or item) uses.
bool add_named_entry(JSContext *cx, JS::HandleObject collection, const char *name)
{
  bool taken = false;
  // A missing or empty name is a success with nothing to add, while a failed property check is an
  // error that the caller must pass on.
  if (!name || !*name || !JS_HasProperty(cx, collection, name, &taken))
    return name && *name ? false : true;
  // This also handles repeated names: for two radios named r, the first defines r as the list of
  // both, and the second finds it taken.
  if (taken)
    return true;
  JS::RootedValue entry(cx);
  return named_lookup(cx, collection, name, &entry) &&
         JS_DefineProperty(cx, collection, name, entry, JSPROP_ENUMERATE | JSPROP_READONLY);
}

} // namespace

size_t form_elements_count(qb_js *page, qb_node *form)
{
  return form_controls(page, form).size();
}

bool get_elements(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  std::vector<qb_node *> controls = form_controls(current_page(cx), this_element_of(cx, args));
  JS::RootedObject collection(cx, new_node_array(cx, controls));
  // The methods must be in place before the named entries, or a control named "item" would claim
  // that property first.
  if (!collection || !add_hidden_method(cx, collection, "namedItem", named_item_method, 1) ||
      !add_hidden_method(cx, collection, "item", collection_item, 1))
    return false;
  for (qb_node *control : controls) {
    const char *name = qb_element_get_attr(control, "name");
    const char *id = qb_element_get_attr(control, "id");
    if (!add_named_entry(cx, collection, name))
      return false;
    if ((!name || !id || strcmp(name, id) != 0) && !add_named_entry(cx, collection, id))
      return false;
  }
  args.rval().setObject(*collection);
  return true;
}

} // namespace qb::js
