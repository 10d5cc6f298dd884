// Microdata of elements: itemScope and itemId, the token lists over "itemtype",
// "itemprop" and "itemref", itemValue, and `properties`, a NodeList of an item's
// property elements with their names and one PropertyNodeList per name. Items and
// their properties are found by walking the tree from the attributes on every read;
// nothing is cached, so every read reflects the current tree.
#include "dom/nodes/natives.h"
#include "queries.h"
#include "dom/nodes/token_list.h"

#include "qb_text.h"
#include "qb_url.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

namespace qb::js {

namespace {

// Names a properties collection never defines as named properties (they are its own
// members or those of NodeList); namedItem still finds them.
constexpr const char *kReservedNames[] = {"length", "item",    "forEach", "names", "namedItem",
                                          "getValues", "entries", "keys",    "values"};

bool is_ascii_space(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The distinct white-space separated tokens of an attribute, in their order.
void add_tokens(const char *text, std::vector<std::string> *tokens)
{
  for (const char *at = text ? text : ""; *at;) {
    while (*at && is_ascii_space(*at))
      at++;
    const char *start = at;
    while (*at && !is_ascii_space(*at))
      at++;
    std::string token(start, static_cast<size_t>(at - start));
    if (!token.empty() && std::find(tokens->begin(), tokens->end(), token) == tokens->end())
      tokens->push_back(std::move(token));
  }
}

bool has_token(const char *text, const std::string &name)
{
  std::vector<std::string> tokens;
  add_tokens(text, &tokens);
  return std::find(tokens.begin(), tokens.end(), name) != tokens.end();
}

bool has_item_prop(const qb_node *node)
{
  const char *prop = node && node->kind == QB_NODE_ELEMENT ? qb_element_get_attr(node, "itemprop") : nullptr;
  return prop && *prop;
}

// The attribute holding a URL-valued element's value ("src", "href", "data"), the
// "value" of a data element, or NULL.
const char *url_attribute(const qb_node *element)
{
  static const struct {
    const char *tag;
    const char *attribute;
  } kRows[] = {{"audio", "src"},  {"embed", "src"}, {"iframe", "src"}, {"img", "src"},     {"source", "src"},
               {"track", "src"},  {"video", "src"}, {"a", "href"},     {"area", "href"},   {"link", "href"},
               {"object", "data"}, {"data", "value"}};
  for (const auto &row : kRows)
    if (strcmp(element->name, row.tag) == 0)
      return row.attribute;
  return nullptr;
}

// Where itemValue lives on an element that is no item: an attribute, or NULL for its text.
const char *item_value_attribute(const qb_node *element)
{
  if (strcmp(element->name, "meta") == 0)
    return "content";
  if (const char *attribute = url_attribute(element))
    return attribute;
  if (strcmp(element->name, "time") == 0 && qb_element_get_attr(element, "datetime"))
    return "datetime";
  return nullptr;
}

bool set_text(JSContext *cx, JS::MutableHandleValue out, const char *text)
{
  return set_string(cx, out, text ? text : "");
}

// The item value of an element: null without "itemprop", the element itself for an
// item, an attribute (a URL resolved against the document's) or its text.
bool item_value(JSContext *cx, qb_js *page, qb_node *element, JS::MutableHandleValue out)
{
  out.setNull();
  if (!has_item_prop(element) || !element->name)
    return true;
  if (qb_element_get_attr(element, "itemscope"))
    return wrap_node(cx, page, element, out);
  const char *attribute = item_value_attribute(element);
  if (!attribute) {
    char *text = qb_node_collect_text(element);
    bool ok = set_text(cx, out, text);
    g_free(text);
    return ok;
  }
  const char *value = qb_element_get_attr(element, attribute);
  bool is_url = url_attribute(element) && strcmp(element->name, "data") != 0;
  if (!is_url || !value || !*value || !page || page->document_url.empty())
    return set_text(cx, out, value);
  char *resolved = qb_url_resolve(page->document_url.c_str(), value);
  bool ok = set_text(cx, out, resolved ? resolved : value);
  g_free(resolved);
  return ok;
}

qb_node *tree_root(qb_node *node)
{
  while (node->parent)
    node = node->parent;
  return node;
}

// The property elements of an item, in document order: its descendants and the
// elements its "itemref" names, breadth-first without entering nested items, each once.
std::vector<qb_node *> property_elements(qb_js *page, qb_node *item)
{
  std::vector<qb_node *> members;
  if (!item || item->kind != QB_NODE_ELEMENT || !qb_element_get_attr(item, "itemscope"))
    return members;
  std::unordered_set<qb_node *> visited{item}, properties;
  std::deque<qb_node *> pending;
  for (qb_node *child = item->first_child; child; child = child->next_sibling)
    if (child->kind == QB_NODE_ELEMENT)
      pending.push_back(child);
  std::vector<std::string> refs;
  add_tokens(qb_element_get_attr(item, "itemref"), &refs);
  for (const std::string &id : refs)
    if (qb_node *found = page && page->document ? qb_node_find_by_id(page->document, id.c_str()) : nullptr)
      pending.push_back(found);
  while (!pending.empty()) {
    qb_node *next = pending.front();
    pending.pop_front();
    if (!visited.insert(next).second)
      continue;
    if (has_item_prop(next))
      properties.insert(next);
    if (qb_element_get_attr(next, "itemscope"))
      continue;
    for (qb_node *child = next->first_child; child; child = child->next_sibling)
      if (child->kind == QB_NODE_ELEMENT)
        pending.push_back(child);
  }
  // The item's own tree first (it may be detached), then the document the referenced
  // elements come from.
  std::vector<qb_node *> roots{tree_root(item)};
  if (page && page->document && roots.front() != page->document)
    roots.push_back(page->document);
  for (qb_node *root : roots)
    for_each_element(root, [&](qb_node *element) {
      if (properties.erase(element))
        members.push_back(element);
      return !properties.empty();
    });
  return members;
}

bool define_method(JSContext *cx, JS::HandleObject object, const char *name, JSNative native, unsigned length)
{
  return JS_DefineFunction(cx, object, name, native, length, 0) != nullptr; // writable, configurable
}

bool get_values(JSContext *cx, unsigned argc, JS::Value *vp);

// The members of a list (by index, to its length) whose "itemprop" has the token.
JSObject *property_node_list(JSContext *cx, qb_js *page, JS::HandleObject collection, const std::string *name)
{
  std::vector<qb_node *> taken;
  uint32_t length = 0;
  if (name && !JS::GetArrayLength(cx, collection, &length))
    return nullptr;
  for (uint32_t i = 0; i < length; i++) {
    JS::RootedValue entry(cx);
    if (!JS_GetElement(cx, collection, i, &entry))
      return nullptr;
    qb_node *node = node_of_value(page, entry);
    if (has_item_prop(node) && has_token(qb_element_get_attr(node, "itemprop"), *name) &&
        std::find(taken.begin(), taken.end(), node) == taken.end())
      taken.push_back(node);
  }
  JS::RootedObject list(cx, new_node_list(cx, page, taken));
  if (!list || !define_method(cx, list, "getValues", get_values, 0))
    return nullptr;
  return list;
}

bool named_item(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  JS::RootedObject collection(cx, args.thisv().isObject() ? &args.thisv().toObject() : nullptr);
  std::string name;
  bool named = collection && arg_text(cx, args, 0, &name);
  JS_ClearPendingException(cx);
  JSObject *list = property_node_list(cx, page, collection, named ? &name : nullptr);
  if (!list)
    return false;
  args.rval().setObject(*list);
  return true;
}

bool get_values(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  JS::RootedObject list(cx, args.thisv().isObject() ? &args.thisv().toObject() : nullptr);
  uint32_t length = 0;
  if (list && !JS::GetArrayLength(cx, list, &length))
    return false;
  JS::RootedObject values(cx, JS::NewArrayObject(cx, length));
  if (!values)
    return false;
  for (uint32_t i = 0; i < length; i++) {
    JS::RootedValue entry(cx), value(cx);
    if (!JS_GetElement(cx, list, i, &entry) || !item_value(cx, page, node_of_value(page, entry), &value) ||
        !JS_SetElement(cx, values, i, value))
      return false;
  }
  args.rval().setObject(*values);
  return true;
}

bool is_reserved(const std::string &name)
{
  for (const char *reserved : kReservedNames)
    if (name == reserved)
      return true;
  return false;
}

// The collection's `names`, `namedItem` and one read-only property per name.
bool add_names(JSContext *cx, qb_js *page, JS::HandleObject collection, const std::vector<qb_node *> &members)
{
  std::vector<std::string> names;
  for (qb_node *member : members)
    add_tokens(qb_element_get_attr(member, "itemprop"), &names);
  JS::RootedObject array(cx, JS::NewArrayObject(cx, names.size()));
  if (!array)
    return false;
  for (size_t i = 0; i < names.size(); i++) {
    JS::RootedValue text(cx);
    if (!set_string(cx, &text, names[i]) || !JS_SetElement(cx, array, static_cast<uint32_t>(i), text))
      return false;
  }
  constexpr unsigned kNamedAttrs = JSPROP_ENUMERATE | JSPROP_READONLY; // and configurable
  if (!JS_DefineProperty(cx, collection, "names", array, kNamedAttrs) ||
      !define_method(cx, collection, "namedItem", named_item, 1))
    return false;
  for (const std::string &name : names) {
    if (is_reserved(name))
      continue;
    JS::RootedObject list(cx, property_node_list(cx, page, collection, &name));
    if (!list || !JS_DefineProperty(cx, collection, name.c_str(), list, kNamedAttrs))
      return false;
  }
  return true;
}

} // namespace

bool get_item_scope(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = this_node(cx, args);
  args.rval().setBoolean(element && element->kind == QB_NODE_ELEMENT && qb_element_get_attr(element, "itemscope"));
  return true;
}

bool set_item_scope(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *element = this_node(cx, args);
  if (!element || element->kind != QB_NODE_ELEMENT)
    return true;
  if (JS::ToBoolean(args.get(0)))
    set_attribute(current_page(cx), element, "itemscope", "");
  else
    remove_attribute(current_page(cx), element, "itemscope");
  return true;
}

bool get_item_id(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = this_node(cx, args);
  const char *id = element && element->kind == QB_NODE_ELEMENT ? qb_element_get_attr(element, "itemid") : nullptr;
  return return_string(cx, args, id ? id : "");
}

bool set_item_id(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *element = this_node(cx, args);
  Utf8Text text;
  if (!element || element->kind != QB_NODE_ELEMENT)
    return true;
  if (!text.convert(cx, args.get(0)))
    return false;
  set_attribute(current_page(cx), element, "itemid", text.view());
  return true;
}

bool get_item_type(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return return_token_list(cx, JS::CallArgsFromVp(argc, vp), TokenAttribute::itemtype);
}

bool get_item_prop(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return return_token_list(cx, JS::CallArgsFromVp(argc, vp), TokenAttribute::itemprop);
}

bool get_item_ref(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return return_token_list(cx, JS::CallArgsFromVp(argc, vp), TokenAttribute::itemref);
}

bool get_item_value(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = this_node(cx, args);
  return item_value(cx, current_page(cx), element && element->kind == QB_NODE_ELEMENT ? element : nullptr,
                    args.rval());
}

// Writes where itemValue reads from; an item's value is the item and cannot be set.
bool set_item_value(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *element = this_node(cx, args);
  if (!element || element->kind != QB_NODE_ELEMENT || !element->name)
    return true;
  if (qb_element_get_attr(element, "itemscope"))
    return throw_error(cx, JSEXN_TYPEERR, "InvalidAccessError: cannot set itemValue on an item");
  const char *attribute = item_value_attribute(element);
  if (!attribute)
    return set_text_content(cx, argc, vp);
  Utf8Text value;
  if (!value.convert(cx, args.get(0)))
    return false;
  set_attribute(current_page(cx), element, attribute, value.view());
  return true;
}

bool get_properties(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  std::vector<qb_node *> members = property_elements(page, this_node(cx, args));
  JS::RootedObject collection(cx, new_node_list(cx, page, members));
  if (!collection || !add_names(cx, page, collection, members))
    return false;
  args.rval().setObject(*collection);
  return true;
}

} // namespace qb::js
