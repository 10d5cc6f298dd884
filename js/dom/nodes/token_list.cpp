// DOMTokenList: the tokens of one attribute of an element (`classList` reads "class").
// A list holds the element's script object, never the node, and reads the attribute
// afresh in every operation; once the node is gone it answers like an empty attribute
// and its edits do nothing. Every edit writes through the attribute notifications.
#include "attribute_changes.h"
#include "natives.h"
#include "token_list.h"

#include <js/Symbol.h>

#include <vector>

namespace qb::js {

namespace {

constexpr uint32_t kElementSlot = 0;
constexpr uint32_t kAttributeSlot = 1;

constexpr const char *kTokenAttributes[] = {"class", "rel", "itemprop", "itemref", "itemtype"};

const JSClass kTokenListClass = {"DOMTokenList", JSCLASS_HAS_RESERVED_SLOTS(2), nullptr, nullptr, nullptr, nullptr};

bool is_token_space(char c)
{
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

std::vector<std::string_view> split_tokens(std::string_view value)
{
  std::vector<std::string_view> tokens;
  size_t at = 0;
  while (at < value.size()) {
    while (at < value.size() && is_token_space(value[at]))
      at++;
    size_t start = at;
    while (at < value.size() && !is_token_space(value[at]))
      at++;
    if (at > start)
      tokens.push_back(value.substr(start, at - start));
  }
  return tokens;
}

bool contains_token(std::string_view value, std::string_view token)
{
  for (std::string_view each : split_tokens(value))
    if (each == token)
      return true;
  return false;
}

std::string join_without(std::string_view value, std::string_view left_out)
{
  std::string joined;
  for (std::string_view each : split_tokens(value)) {
    if (each == left_out)
      continue;
    if (!joined.empty())
      joined += ' ';
    joined += each;
  }
  return joined;
}

// What a list stands for: its element (NULL once the node is gone) and attribute name.
struct ListTarget {
  qb_node *element = nullptr;
  const char *attribute = nullptr;
  std::string_view value() const
  {
    const char *text = element ? qb_element_get_attr(element, attribute) : nullptr;
    return text ? text : "";
  }
};

ListTarget target_of(const JS::CallArgs &args)
{
  ListTarget target;
  if (!args.thisv().isObject() || JS::GetClass(&args.thisv().toObject()) != &kTokenListClass)
    return target;
  JSObject *list = &args.thisv().toObject();
  JS::Value element = JS::GetReservedSlot(list, kElementSlot);
  NodeBinding *binding = element.isObject() ? binding_of(&element.toObject()) : nullptr;
  target.element = binding ? binding->node : nullptr;
  target.attribute = kTokenAttributes[JS::GetReservedSlot(list, kAttributeSlot).toInt32()];
  return target;
}

void write(JSContext *cx, const ListTarget &target, const std::string &value)
{
  set_attr_notify(current_page(cx), target.element, target.attribute, value);
}

// A token argument: converted (a failed conversion leaves its exception) and checked.
bool read_token(JSContext *cx, JS::HandleValue value, Utf8Text *token)
{
  if (!token->convert(cx, value))
    return false;
  if (token->empty())
    return throw_error(cx, JSEXN_SYNTAXERR, "The token provided must not be empty.");
  for (char c : token->view())
    if (is_token_space(c))
      return throw_error(cx, JSEXN_TYPEERR, "InvalidCharacterError: the token provided contains HTML space "
                                            "characters, which are not valid in tokens.");
  return true;
}

std::string with_token(std::string_view value, std::string_view token)
{
  if (contains_token(value, token))
    return std::string(value);
  std::string added(value);
  if (!added.empty())
    added += ' ';
  added += token;
  return added;
}

bool list_length(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setInt32(static_cast<int32_t>(split_tokens(target_of(args).value()).size()));
  (void)cx;
  return true;
}

bool list_value(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  return return_string(cx, args, target_of(args).value());
}

bool list_set_value(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  ListTarget target = target_of(args);
  Utf8Text value;
  if (!target.element)
    return true;
  if (!value.convert(cx, args.get(0)))
    return false;
  write(cx, target, std::string(value.view()));
  return true;
}

bool token_item(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setNull();
  int32_t index = 0;
  if (args.length() == 0 || !JS::ToInt32(cx, args[0], &index))
    return unless_thrown(cx);
  ListTarget target = target_of(args);
  std::vector<std::string_view> tokens = split_tokens(target.value());
  if (index < 0 || static_cast<size_t>(index) >= tokens.size())
    return true;
  return return_string(cx, args, tokens[static_cast<size_t>(index)]);
}

bool list_contains(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Utf8Text token;
  args.rval().setBoolean(arg_utf8(cx, args, 0, &token) && !token.empty() &&
                         contains_token(target_of(args).value(), token.view()));
  return unless_thrown(cx);
}

// add(...tokens) and remove(...tokens): each valid token is written on its own, so the
// tokens before a failing one stay applied.
bool edit_tokens(JSContext *cx, unsigned argc, JS::Value *vp, bool add)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  ListTarget target = target_of(args);
  for (unsigned i = 0; i < args.length(); i++) {
    Utf8Text token;
    if (!read_token(cx, args[i], &token))
      return false;
    if (!target.element)
      continue;
    std::string_view value = target.value();
    write(cx, target, add ? with_token(value, token.view()) : join_without(value, token.view()));
  }
  return true;
}

bool list_add(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return edit_tokens(cx, argc, vp, true);
}

bool list_remove(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return edit_tokens(cx, argc, vp, false);
}

bool list_toggle(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setBoolean(false);
  if (args.length() == 0)
    return true;
  Utf8Text token;
  if (!read_token(cx, args[0], &token))
    return false;
  ListTarget target = target_of(args);
  std::string_view value = target.value();
  bool present = contains_token(value, token.view());
  bool wanted = args.length() > 1 && !args[1].isUndefined() ? JS::ToBoolean(args[1]) : !present;
  if (target.element && wanted != present)
    write(cx, target, wanted ? with_token(value, token.view()) : join_without(value, token.view()));
  args.rval().setBoolean(wanted);
  return true;
}

// replace(token, newToken): the new token goes to the end, runs of space become one.
bool list_replace(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setBoolean(false);
  ListTarget target = target_of(args);
  if (!target.element || args.length() < 2)
    return true;
  Utf8Text token, fresh;
  if (!read_token(cx, args[0], &token) || !read_token(cx, args[1], &fresh))
    return false;
  std::string_view value = target.value();
  if (!contains_token(value, token.view()))
    return true;
  write(cx, target, with_token(join_without(value, token.view()), fresh.view()));
  args.rval().setBoolean(true);
  return true;
}

JSObject *token_array(JSContext *cx, std::string_view value)
{
  std::vector<std::string_view> tokens = split_tokens(value);
  JS::RootedObject array(cx, JS::NewArrayObject(cx, tokens.size()));
  JS::RootedValue item(cx);
  for (size_t i = 0; array && i < tokens.size(); i++)
    if (!set_string(cx, &item, tokens[i]) || !JS_SetElement(cx, array, static_cast<uint32_t>(i), item))
      return nullptr;
  return array;
}

// values(), keys(), entries() and [Symbol.iterator]: the iterator of a new array of the
// tokens; null when that fails.
bool array_iterator(JSContext *cx, unsigned argc, JS::Value *vp, const char *method)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setNull();
  JS::RootedObject array(cx, token_array(cx, target_of(args).value()));
  JS::RootedValue result(cx);
  if (!array || !JS_CallFunctionName(cx, array, method, JS::HandleValueArray::empty(), &result)) {
    JS_ClearPendingException(cx);
    return true;
  }
  args.rval().set(result);
  return true;
}

bool list_values(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return array_iterator(cx, argc, vp, "values");
}

bool list_keys(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return array_iterator(cx, argc, vp, "keys");
}

bool list_entries(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return array_iterator(cx, argc, vp, "entries");
}

// forEach(callback, thisArg) over the tokens as they were when it began; a throwing
// callback does not end the walk.
bool list_for_each(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  if (!args.get(0).isObject() || !JS::IsCallable(&args[0].toObject()))
    return true;
  std::string value(target_of(args).value());
  std::vector<std::string_view> tokens = split_tokens(value);
  JS::RootedValue receiver(cx, args.get(1));
  JS::RootedValue callback(cx, args[0]);
  JS::RootedValueArray<3> arguments(cx);
  JS::RootedValue ignored(cx);
  for (size_t i = 0; i < tokens.size(); i++) {
    if (!set_string(cx, arguments[0], tokens[i]))
      return false;
    arguments[1].setInt32(static_cast<int32_t>(i));
    arguments[2].set(args.thisv());
    if (!JS::Call(cx, receiver, callback, arguments, &ignored))
      JS_ClearPendingException(cx);
  }
  return true;
}

bool list_supports(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgsFromVp(argc, vp).rval().setBoolean(true);
  return true;
}

const JSFunctionSpec kListMethods[] = {
    JS_FN("contains", list_contains, 1, 0), JS_FN("add", list_add, 0, 0),
    JS_FN("remove", list_remove, 0, 0),     JS_FN("toggle", list_toggle, 1, 0),
    JS_FN("replace", list_replace, 2, 0),   JS_FN("item", token_item, 1, 0),
    JS_FN("forEach", list_for_each, 1, 0),  JS_FN("values", list_values, 0, 0),
    JS_FN("keys", list_keys, 0, 0),         JS_FN("entries", list_entries, 0, 0),
    JS_FN("supports", list_supports, 1, 0), JS_FN("toString", list_value, 0, 0),
    JS_FS_END,
};

const JSPropertySpec kListAccessors[] = {
    JS_PSG("length", list_length, 0),
    JS_PSGS("value", list_value, list_set_value, 0),
    JS_PS_END,
};

JSObject *token_list_proto(JSContext *cx, qb_js *page)
{
  if (JSObject *proto = page->token_list_proto.get())
    return proto;
  JS::RootedObject proto(cx, JS_NewPlainObject(cx));
  if (!proto || !JS_DefineFunctions(cx, proto, kListMethods) || !JS_DefineProperties(cx, proto, kListAccessors))
    return nullptr;
  JS::RootedId iterator(cx, JS::PropertyKey::Symbol(JS::GetWellKnownSymbol(cx, JS::SymbolCode::iterator)));
  if (!JS_DefineFunctionById(cx, proto, iterator, list_values, 0, 0))
    return nullptr;
  page->token_list_proto = proto;
  return proto;
}

} // namespace

bool return_token_list(JSContext *cx, const JS::CallArgs &args, TokenAttribute attribute)
{
  qb_js *page = current_page(cx);
  qb_node *node = this_node(cx, args);
  if (!node || node->kind != QB_NODE_ELEMENT || !page) {
    args.rval().setNull();
    return true;
  }
  JS::RootedValue element(cx);
  JS::RootedObject proto(cx, token_list_proto(cx, page));
  if (!proto || !wrap_node(cx, page, node, &element))
    return false;
  JSObject *list = JS_NewObjectWithGivenProto(cx, &kTokenListClass, proto);
  if (!list)
    return false;
  JS::SetReservedSlot(list, kElementSlot, element);
  JS::SetReservedSlot(list, kAttributeSlot, JS::Int32Value(static_cast<int32_t>(attribute)));
  args.rval().setObject(*list);
  return true;
}

bool get_class_list(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return return_token_list(cx, JS::CallArgsFromVp(argc, vp), TokenAttribute::class_name);
}

} // namespace qb::js
