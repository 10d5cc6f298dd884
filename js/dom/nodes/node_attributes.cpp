// Attributes from script: the attribute natives, attribute objects and the `attributes`
// list, id and className, and the reflected string and boolean properties. Every write
// goes through the attribute notifications (attribute_changes.h). HTML elements take
// attribute names lower-cased, as the DOM standard has it for HTML documents.
#include "attribute_changes.h"
#include "dom/elements/element_behaviour.h"
#include "natives.h"
#include "dom/queries/queries.h"

#include <cstring>

namespace qb::js {

namespace {

// Where an attribute object keeps the value it was made with (or was last given).
constexpr const char kAttributeValue[] = "__qb_value";

qb_node *this_element(JSContext *cx, const JS::CallArgs &args)
{
  qb_node *node = this_node(cx, args);
  return node && node->kind == QB_NODE_ELEMENT ? node : nullptr;
}

// The attribute named by argument `index`, as looked up on the element; NULL when the
// argument is missing or does not convert.
struct NameArg {
  Utf8Text text;
  std::string scratch;
  const char *name = nullptr;
  bool read(JSContext *cx, const JS::CallArgs &args, unsigned index, const qb_node *element)
  {
    if (!element || !arg_utf8(cx, args, index, &text))
      return false;
    name = attribute_lookup_name(element, text.c_str(), scratch);
    return true;
  }
};

bool return_value_or_null(JSContext *cx, const JS::CallArgs &args, const char *value)
{
  if (!value) {
    args.rval().setNull();
    return unless_thrown(cx);
  }
  return return_string(cx, args, value);
}

// getAttribute and getAttributeNS (the namespace is not looked at).
bool get_attribute_at(JSContext *cx, unsigned argc, JS::Value *vp, unsigned index)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = this_element(cx, args);
  NameArg name;
  if (args.length() <= index || !name.read(cx, args, index, element))
    return return_value_or_null(cx, args, nullptr);
  return return_value_or_null(cx, args, qb_element_get_attr(element, name.name));
}

bool has_attribute_at(JSContext *cx, unsigned argc, JS::Value *vp, unsigned index)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = this_element(cx, args);
  NameArg name;
  args.rval().setBoolean(args.length() > index && name.read(cx, args, index, element) &&
                         qb_element_get_attr(element, name.name));
  return unless_thrown(cx);
}

// setAttribute(name, value) and setAttributeNS(namespace, name, value).
bool set_attribute_at(JSContext *cx, unsigned argc, JS::Value *vp, unsigned index)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *element = this_element(cx, args);
  NameArg name;
  Utf8Text value;
  if (args.length() < index + 2 || !name.read(cx, args, index, element) || !arg_utf8(cx, args, index + 1, &value))
    return unless_thrown(cx);
  if (!is_valid_attribute_name(name.text.view()))
    return throw_error(cx, JSEXN_ERR, "InvalidCharacterError: the attribute name is not valid");
  set_attribute(current_page(cx), element, name.name, value.view());
  return true;
}

bool remove_attribute_at(JSContext *cx, unsigned argc, JS::Value *vp, unsigned index)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *element = this_element(cx, args);
  NameArg name;
  if (args.length() > index && name.read(cx, args, index, element))
    remove_attribute(current_page(cx), element, name.name);
  return unless_thrown(cx);
}

// The element and name of the attribute object a value accessor is called on; NULL when
// the receiver is not one (or its name does not convert: the exception stays).
qb_node *attribute_owner(JSContext *cx, const JS::CallArgs &args, Utf8Text *name)
{
  if (!args.thisv().isObject())
    return nullptr;
  JS::RootedObject self(cx, &args.thisv().toObject());
  JS::RootedValue owner(cx), field(cx);
  if (!JS_GetProperty(cx, self, "ownerElement", &owner) || !JS_GetProperty(cx, self, "name", &field) ||
      !name->convert(cx, field))
    return nullptr;
  qb_node *element = node_of_value(current_page(cx), owner);
  return element && element->kind == QB_NODE_ELEMENT ? element : nullptr;
}

// `value` of an attribute object: the element's attribute while it has it, else the
// value the object was made with.
bool attribute_value_get(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Utf8Text name;
  qb_node *element = attribute_owner(cx, args, &name);
  const char *value = element ? qb_element_get_attr(element, name.c_str()) : nullptr;
  if (value || !args.thisv().isObject())
    return return_string(cx, args, value ? value : "");
  JS::RootedObject self(cx, &args.thisv().toObject());
  return unless_thrown(cx) && JS_GetProperty(cx, self, kAttributeValue, args.rval());
}

// Setting it changes the element's attribute, with every notification of a change
// (the document's id index among them).
bool attribute_value_set(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  Utf8Text name, value;
  qb_node *element = attribute_owner(cx, args, &name);
  if (!unless_thrown(cx) || !value.convert(cx, args.get(0)))
    return false;
  if (!args.thisv().isObject())
    return true;
  JS::RootedObject self(cx, &args.thisv().toObject());
  JS::RootedValue kept(cx);
  if (!set_string(cx, &kept, value.view()) || !JS_DefineProperty(cx, self, kAttributeValue, kept, 0))
    return false;
  if (element && qb_element_get_attr(element, name.c_str()))
    set_attr_notify(current_page(cx), element, name.c_str(), value.view());
  return true;
}

// An attribute object; its `value` writes through to the element.
JSObject *attribute_object(JSContext *cx, qb_js *page, qb_node *element, const qb_attr *attr)
{
  JS::RootedObject object(cx, JS_NewPlainObject(cx));
  JS::RootedValue name(cx), value(cx), owner(cx);
  if (!object || !set_string(cx, &name, attr->name) || !set_string(cx, &value, attr->value ? attr->value : "") ||
      !wrap_node(cx, page, element, &owner))
    return nullptr;
  unsigned flags = JSPROP_ENUMERATE;
  if (!JS_DefineProperty(cx, object, "name", name, flags) || !JS_DefineProperty(cx, object, "localName", name, flags) ||
      !JS_DefineProperty(cx, object, kAttributeValue, value, 0) ||
      !JS_DefineProperty(cx, object, "value", attribute_value_get, attribute_value_set, flags) ||
      !JS_DefineProperty(cx, object, "namespaceURI", JS::NullHandleValue, flags) ||
      !JS_DefineProperty(cx, object, "prefix", JS::NullHandleValue, flags) ||
      !JS_DefineProperty(cx, object, "specified", JS::TrueHandleValue, flags) ||
      !JS_DefineProperty(cx, object, "ownerElement", owner, flags))
    return nullptr;
  return object;
}

const qb_attr *find_attribute(const qb_node *element, const char *name)
{
  for (const qb_attr *attr = element->attrs; attr; attr = attr->next)
    if (g_ascii_strcasecmp(attr->name, name) == 0)
      return attr;
  return nullptr;
}

// The name and value of an attribute-like object; false when it has no usable name.
bool read_attribute_object(JSContext *cx, JS::HandleValue value, Utf8Text *name, Utf8Text *text)
{
  if (!value.isObject())
    return false;
  JS::RootedObject object(cx, &value.toObject());
  JS::RootedValue field(cx);
  if (!JS_GetProperty(cx, object, "name", &field) || !name->convert(cx, field) || name->empty()) {
    JS_ClearPendingException(cx);
    return false;
  }
  if (text && (!JS_GetProperty(cx, object, "value", &field) || !text->convert(cx, field)))
    JS_ClearPendingException(cx);
  return true;
}

bool named_item(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setNull();
  Utf8Text wanted;
  if (!args.thisv().isObject() || !arg_utf8(cx, args, 0, &wanted))
    return unless_thrown(cx);
  JS::RootedObject list(cx, &args.thisv().toObject());
  uint32_t length = 0;
  if (!JS::GetArrayLength(cx, list, &length))
    return false;
  JS::RootedValue entry(cx), name(cx);
  for (uint32_t i = 0; i < length; i++) {
    Utf8Text text;
    if (!JS_GetElement(cx, list, i, &entry))
      return false;
    if (!entry.isObject())
      continue;
    JS::RootedObject object(cx, &entry.toObject());
    if (!JS_GetProperty(cx, object, "name", &name))
      return false;
    if (!text.convert(cx, name))
      return false;
    if (g_ascii_strcasecmp(text.c_str(), wanted.c_str()) == 0) {
      args.rval().set(entry);
      return true;
    }
  }
  return true;
}

const JSFunctionSpec kAttributeListMethods[] = {
    JS_FN("getNamedItem", named_item, 1, 0),
    JS_FN("item", list_item, 1, 0),
    JS_FS_END,
};

// The prototype of the `attributes` arrays: Array.prototype with getNamedItem and item.
JSObject *attribute_list_proto(JSContext *cx, qb_js *page)
{
  if (JSObject *proto = page->attribute_list_proto.get())
    return proto;
  JS::RootedObject array_proto(cx, JS::GetRealmArrayPrototype(cx));
  JS::RootedObject proto(cx, array_proto ? JS_NewObjectWithGivenProto(cx, nullptr, array_proto) : nullptr);
  if (!proto || !JS_DefineFunctions(cx, proto, kAttributeListMethods))
    return nullptr;
  page->attribute_list_proto = proto;
  return proto;
}

} // namespace

void set_attribute(qb_js *page, qb_node *element, const char *name, std::string_view value)
{
  set_attr_notify(page, element, name, value);
}

void remove_attribute(qb_js *page, qb_node *element, const char *name)
{
  remove_attr_notify(page, element, name);
}

bool get_attribute(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return get_attribute_at(cx, argc, vp, 0);
}

bool get_attribute_ns(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return get_attribute_at(cx, argc, vp, 1);
}

bool has_attribute(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return has_attribute_at(cx, argc, vp, 0);
}

bool has_attribute_ns(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return has_attribute_at(cx, argc, vp, 1);
}

bool set_attribute_native(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return set_attribute_at(cx, argc, vp, 0);
}

bool set_attribute_ns(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return set_attribute_at(cx, argc, vp, 1);
}

bool remove_attribute_native(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return remove_attribute_at(cx, argc, vp, 0);
}

bool remove_attribute_ns(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return remove_attribute_at(cx, argc, vp, 1);
}

bool toggle_attribute(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setBoolean(false);
  qb_node *element = this_element(cx, args);
  NameArg name;
  if (!name.read(cx, args, 0, element))
    return unless_thrown(cx);
  bool present = qb_element_get_attr(element, name.name) != nullptr;
  bool forced = args.length() > 1 && !args[1].isUndefined();
  bool wanted = forced ? JS::ToBoolean(args[1]) : !present;
  if (wanted && !present) {
    if (!is_valid_attribute_name(name.text.view()))
      return throw_error(cx, JSEXN_ERR, "InvalidCharacterError: the attribute name is not valid");
    set_attr_notify(current_page(cx), element, name.name, "");
  } else if (!wanted && present) {
    remove_attr_notify(current_page(cx), element, name.name);
  }
  args.rval().setBoolean(wanted);
  return true;
}

bool has_attributes(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = this_element(cx, args);
  args.rval().setBoolean(element && element->attrs);
  return true;
}

bool get_attribute_names(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = this_element(cx, args);
  JS::RootedObject array(cx, JS::NewArrayObject(cx, 0));
  if (!array)
    return false;
  uint32_t index = 0;
  JS::RootedValue name(cx);
  for (const qb_attr *attr = element ? element->attrs : nullptr; attr; attr = attr->next)
    if (!set_string(cx, &name, attr->name) || !JS_SetElement(cx, array, index++, name))
      return false;
  args.rval().setObject(*array);
  return true;
}

bool get_attribute_node(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = this_element(cx, args);
  NameArg name;
  const qb_attr *attr = name.read(cx, args, 0, element) ? find_attribute(element, name.name) : nullptr;
  if (!attr) {
    args.rval().setNull();
    return unless_thrown(cx);
  }
  JSObject *object = attribute_object(cx, current_page(cx), element, attr);
  if (!object)
    return false;
  args.rval().setObject(*object);
  return true;
}

// setAttributeNode(attr) and setAttributeNodeNS(attr): the attribute of the object's
// name and value, reported like any attribute change.
bool set_attribute_node(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setNull();
  qb_node *element = this_element(cx, args);
  Utf8Text name, value;
  if (!element || !read_attribute_object(cx, args.get(0), &name, &value) || !is_valid_attribute_name(name.view()))
    return true;
  std::string scratch;
  set_attr_notify(current_page(cx), element, attribute_lookup_name(element, name.c_str(), scratch), value.view());
  return true;
}

bool remove_attribute_node(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().set(args.get(0));
  if (args.length() == 0)
    args.rval().setNull();
  qb_node *element = this_element(cx, args);
  Utf8Text name;
  if (!element || !read_attribute_object(cx, args.get(0), &name, nullptr))
    return true;
  std::string scratch;
  remove_attr_notify(current_page(cx), element, attribute_lookup_name(element, name.c_str(), scratch));
  return true;
}

// attributes: a new array of attribute objects, each also stored under its name, with
// getNamedItem and item.
bool get_attributes(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  qb_node *element = this_element(cx, args);
  JS::RootedObject array(cx, JS::NewArrayObject(cx, 0));
  if (!array)
    return false;
  args.rval().setObject(*array);
  if (!element || !page)
    return true;
  JS::RootedObject proto(cx, attribute_list_proto(cx, page));
  if (!proto || !JS_SetPrototype(cx, array, proto))
    return false;
  JS::RootedValue entry(cx);
  uint32_t index = 0;
  for (const qb_attr *attr = element->attrs; attr; attr = attr->next) {
    JSObject *object = attribute_object(cx, page, element, attr);
    if (!object)
      return false;
    entry.setObject(*object);
    if (!JS_SetElement(cx, array, index++, entry) || !JS_DefineProperty(cx, array, attr->name, entry, 0))
      return false;
  }
  return true;
}

bool reflect_string(JSContext *cx, unsigned argc, JS::Value *vp, const char *attribute, bool set)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = this_element(cx, args);
  if (!set) {
    const char *value = element ? qb_element_get_attr(element, attribute) : nullptr;
    return return_string(cx, args, value ? value : "");
  }
  args.rval().setUndefined();
  Utf8Text value;
  if (!value.convert(cx, args.get(0)))
    return false;
  if (element)
    set_attr_notify(current_page(cx), element, attribute, value.view());
  return true;
}

bool reflect_bool(JSContext *cx, unsigned argc, JS::Value *vp, const char *attribute, bool set)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = this_element(cx, args);
  if (!set) {
    args.rval().setBoolean(element && qb_element_get_attr(element, attribute));
    return true;
  }
  args.rval().setUndefined();
  if (!element)
    return true;
  bool was = qb_element_get_attr(element, attribute) != nullptr;
  bool wanted = JS::ToBoolean(args.get(0));
  qb_js *page = current_page(cx);
  if (wanted)
    set_attr_notify(page, element, attribute, "");
  else
    remove_attr_notify(page, element, attribute);
  if (was != wanted && !strcmp(attribute, "open") && qb_node_is_element_named(element, "details"))
    details_set_open(page, element, wanted);
  return true;
}

bool get_id(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return reflect_string(cx, argc, vp, "id", false);
}

bool set_id(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return reflect_string(cx, argc, vp, "id", true);
}

bool get_class_name(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return reflect_string(cx, argc, vp, "class", false);
}

bool set_class_name(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return reflect_string(cx, argc, vp, "class", true);
}

} // namespace qb::js
