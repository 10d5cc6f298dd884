// Attributes from script: the attribute natives, id and className, and the reflected
// string and boolean properties. Every write keeps the document's id and class indexes
// in step for an element in the document.
#include "natives.h"

#include <cstring>

namespace qb::js {

namespace {

// The comparison is case-sensitive, so names from script must go through attribute_name first;
// "ID" would not count as indexed here.
bool is_indexed(const char *name)
{
  return strcmp(name, "id") == 0 || strcmp(name, "class") == 0;
}

// Every name other than "id" lands in the class index, so callers must have checked is_indexed
// before; the same holds for index below.
void unindex(qb_js *page, qb_node *element, const char *name, const char *value)
{
  if (strcmp(name, "id") == 0)
    qb_doc_id_index_unregister(page->document, value, element);
  else
    qb_doc_class_index_unregister(page->document, value, element);
}

void index(qb_js *page, qb_node *element, const char *name, const char *value)
{
  if (strcmp(name, "id") == 0)
    qb_doc_id_index_register(page->document, value, element);
  else
    qb_doc_class_index_register(page->document, value, element);
}

// HTML attribute names are matched lower-cased.
std::string attribute_name(std::string name)
{
  for (char &c : name)
    c = g_ascii_tolower(c);
  return name;
}

// The one path by which attribute writes and removals reach the element; a null value means
// removal. For a connected element whose id goes from "a" to "b", "a" is unregistered, the
// attribute written, then "b" registered. A removal ends after the unregistering, and an element
// outside the document skips both index steps.
void change_attribute(qb_js *page, qb_node *element, const char *name, const char *value)
{
  bool indexed = is_indexed(name) && node_is_connected(page, element);
  // The old value has to be read before the write, because the element no longer holds it
  // afterwards and its index entry would stay behind.
  if (const char *old = qb_element_get_attr(element, name); old && indexed) {
    std::string previous = old;
    unindex(page, element, name, previous.c_str());
  }
  if (value)
    qb_element_set_attr(element, name, value);
  else
    qb_element_remove_attr(element, name);
  if (value && indexed)
    index(page, element, name, value);
  // Reached on every call, even when the new value equals the old one.
  note_dom_changed(page, true);
}

qb_node *this_element(JSContext *cx, const JS::CallArgs &args)
{
  qb_node *node = this_node(cx, args);
  return node && node->kind == QB_NODE_ELEMENT ? node : nullptr;
}

} // namespace

// A null value is stored as an empty string, since change_attribute would take null as a removal.
void set_attribute(qb_js *page, qb_node *element, const char *name, const char *value)
{
  change_attribute(page, element, name, value ? value : "");
}

// Removing an absent attribute returns early, so the document is not noted as changed.
void remove_attribute(qb_js *page, qb_node *element, const char *name)
{
  if (qb_element_get_attr(element, name))
    change_attribute(page, element, name, nullptr);
}

bool get_attribute(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = this_element(cx, args);
  std::string name;
  const char *value = element && arg_text(cx, args, 0, &name)
                          ? qb_element_get_attr(element, attribute_name(name).c_str())
                          : nullptr;
  // Null stands for an absent attribute; one that is present but empty comes back as an empty
  // string.
  if (!value) {
    args.rval().setNull();
    return true;
  }
  return return_string(cx, args, value);
}

bool set_attribute_native(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  qb_node *element = this_element(cx, args);
  std::string name;
  std::string value;
  // A receiver that is no element, or a missing argument, makes the call a silent no-op; only a
  // pending exception, such as one from a failed conversion, is passed on as false.
  if (!element || !page || !arg_text(cx, args, 0, &name) || !arg_text(cx, args, 1, &value))
    return !JS_IsExceptionPending(cx);
  if (name.empty())
    return throw_error(cx, JSEXN_ERR, "InvalidCharacterError: the attribute name is empty");
  // Lower-casing comes before the write so that setting "CLASS" stores "class" and is recognised
  // as indexed.
  set_attribute(page, element, attribute_name(name).c_str(), value.c_str());
  return true;
}

bool remove_attribute_native(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  qb_node *element = this_element(cx, args);
  std::string name;
  if (element && page && arg_text(cx, args, 0, &name))
    remove_attribute(page, element, attribute_name(name).c_str());
  return true;
}

bool has_attribute(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = this_element(cx, args);
  std::string name;
  args.rval().setBoolean(element && arg_text(cx, args, 0, &name) &&
                         qb_element_get_attr(element, attribute_name(name).c_str()) != nullptr);
  return true;
}

bool has_attributes(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = this_element(cx, args);
  // The attributes form a linked list, so a non-null head means there is at least one.
  args.rval().setBoolean(element && element->attrs);
  return true;
}

bool get_attribute_names(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = this_element(cx, args);
  // Array and name are rooted because creating strings and setting elements can trigger garbage
  // collection.
  JS::RootedObject array(cx, JS::NewArrayObject(cx, 0));
  if (!array)
    return false;
  uint32_t index = 0;
  JS::RootedValue name(cx);
  // Without an element the walk starts at null, and script gets an empty array.
  for (const qb_attr *attr = element ? element->attrs : nullptr; attr; attr = attr->next)
    if (!set_string(cx, &name, attr->name) || !JS_SetElement(cx, array, index++, name))
      return false;
  args.rval().setObject(*array);
  return true;
}

// The attribute name is used as given, without lower-casing, so callers pass it in lower case.
// Unlike get_attribute, the getter gives an empty string for an absent attribute.
bool reflect_string(JSContext *cx, unsigned argc, JS::Value *vp, const char *attribute, bool set)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = this_element(cx, args);
  if (!set) {
    const char *value = element ? qb_element_get_attr(element, attribute) : nullptr;
    return return_string(cx, args, value ? value : "");
  }
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  std::string value;
  // Checked before the conversion, so a receiver without an element never runs a script's
  // toString.
  if (!element || !page)
    return true;
  if (!to_utf8(cx, args.get(0), &value))
    return false;
  set_attribute(page, element, attribute, value.c_str());
  return true;
}

// Presence alone is the value: disabled="false" in markup reads as true. Assigning the string
// "false" also sets the attribute, as a non-empty string is truthy.
bool reflect_bool(JSContext *cx, unsigned argc, JS::Value *vp, const char *attribute, bool set)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = this_element(cx, args);
  if (!set) {
    args.rval().setBoolean(element && qb_element_get_attr(element, attribute));
    return true;
  }
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  if (!element || !page)
    return true;
  if (JS::ToBoolean(args.get(0)))
    set_attribute(page, element, attribute, "");
  else
    remove_attribute(page, element, attribute);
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

// Goes through set_attribute like every reflected write, so the class index follows an assignment
// to className.
bool set_class_name(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return reflect_string(cx, argc, vp, "class", true);
}

} // namespace qb::js
