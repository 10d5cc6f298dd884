// CSSStyleDeclaration objects. An element's `style` reads and writes the element's style
// attribute: nothing is cached, every read parses the attribute again and every change
// rewrites it with the usual attribute notifications. Property names are own properties
// in their camel-case and dashed spellings, indexes name the declared properties. The
// objects of getComputedStyle share the prototype but are read-only.
//
// Built without RTTI: this file subclasses an engine class.
#include "style_objects.h"

#include "dom/nodes/attribute_changes.h"
#include "dom/nodes/natives.h"
#include "dom/nodes/plain_proxy.h"
#include "web/abort.h"

#include "qb_style.h"

#include <cstring>

namespace qb::js {

namespace {

// Owns a string that GLib allocated and frees it on every way out of a scope. NULL is allowed, as
// g_free ignores it; copying is deleted because two owners would free the same string twice.
struct GFreeText {
  char *text;
  explicit GFreeText(char *owned) : text(owned) {}
  ~GFreeText() { g_free(text); }
  GFreeText(const GFreeText &) = delete;
  GFreeText &operator=(const GFreeText &) = delete;
};

// The property names declared in a style text, parsed when the object is built. at() checks no
// range, so compare the index with size() first, and copy a name that has to outlive the list.
struct NameList {
  GPtrArray *names;
  explicit NameList(const char *style) : names(qb_inline_style_names(style)) {}
  ~NameList() { g_ptr_array_unref(names); }
  NameList(const NameList &) = delete;
  NameList &operator=(const NameList &) = delete;
  guint size() const { return names->len; }
  const char *at(guint i) const { return static_cast<const char *>(g_ptr_array_index(names, i)); }
};

// The proxy handler behind both kinds of style object. It holds no element: that comes from the
// proxy's private slot through element_of, so one constant handler per kind serves all objects and
// `computed_` alone tells the kinds apart.
class StyleHandler final : public PlainProxyHandler {
public:
  // Only the address counts: handler_of compares it to recognise a style proxy, and the value is
  // not read.
  static const char family;
  constexpr explicit StyleHandler(bool computed) : PlainProxyHandler(&family), computed_(computed) {}

  bool getOwnPropertyDescriptor(JSContext *cx, JS::HandleObject proxy, JS::HandleId id,
                                JS::MutableHandle<mozilla::Maybe<JS::PropertyDescriptor>> desc) const override;
  bool defineProperty(JSContext *cx, JS::HandleObject proxy, JS::HandleId id, JS::Handle<JS::PropertyDescriptor> desc,
                      JS::ObjectOpResult &result) const override;
  bool ownPropertyKeys(JSContext *cx, JS::HandleObject proxy, JS::MutableHandleIdVector props) const override;
  // Deleting reports success and changes nothing: after `delete style.color` the declaration is
  // still in the attribute. Removal goes through removeProperty or an empty value.
  bool delete_(JSContext *, JS::HandleObject, JS::HandleId, JS::ObjectOpResult &result) const override
  {
    return result.succeed();
  }

  bool computed() const { return computed_; }

private:
  bool computed_;
};

const char StyleHandler::family = 0;
// Proxies keep a plain pointer to their handler, so the two handlers are static and outlive every
// style object.
const StyleHandler kInlineHandler(false);
const StyleHandler kComputedHandler(true);

// The family test is what makes the cast valid, since proxies of other kinds have other handler
// classes. IsProxy has to come first, because GetProxyHandler may only be called on a proxy.
const StyleHandler *handler_of(JSObject *object)
{
  if (!object || !::js::IsProxy(object) || ::js::GetProxyHandler(object)->family() != &StyleHandler::family)
    return nullptr;
  return static_cast<const StyleHandler *>(::js::GetProxyHandler(object));
}

// The element behind a style object; NULL once the element was freed.
qb_node *element_of(JSObject *object)
{
  if (!handler_of(object))
    return nullptr;
  // The private slot holds the element's wrapper object, not the node itself. Going through the
  // wrapper's binding on each call is what lets a style object outlast its node without a dangling
  // pointer.
  JS::Value element = ::js::GetProxyPrivate(object);
  NodeBinding *binding = element.isObject() ? binding_of(&element.toObject()) : nullptr;
  return binding ? binding->node : nullptr;
}

// A missing element and a missing attribute both read as "", so callers can parse the result
// without a test. The pointer is borrowed from the attribute: finish with it before write_style
// replaces the text.
const char *style_text(const qb_node *element)
{
  const char *text = element ? qb_element_get_attr(element, "style") : nullptr;
  return text ? text : "";
}

// The value of a declaration without its priority, and whether it had one.
std::string declared_value(const qb_node *element, const char *name, bool *important)
{
  // The priority is cut off in the copy itself: "red !important" leaves "red" and sets the flag.
  // An undeclared property gives "" and not important.
  GFreeText raw(qb_inline_style_get(style_text(element), name));
  int flag = 0;
  if (raw.text)
    qb_css_strip_important(raw.text, &flag);
  if (important)
    *important = flag != 0;
  return raw.text ? raw.text : "";
}

// Each change this code makes to the attribute passes through here, so that none of them skips the
// notifications.
void write_style(qb_js *page, qb_node *element, const char *text)
{
  set_attr_notify(page, element, "style", text);
}

// A bare "--" is not a custom property: at least one character has to follow the hyphens.
bool is_custom_property(std::string_view name)
{
  return name.size() > 2 && name[0] == '-' && name[1] == '-';
}

// setProperty: a known property (or a custom one) with a value the engine accepts and
// a priority of "" or "important"; anything else leaves the attribute alone.
void set_declaration(qb_js *page, qb_node *element, const std::string &name, std::string value,
                     std::string_view priority)
{
  // Trims CSS white space at both ends. For " red " start is 1 and the last kept index 3, so
  // substr(1, 3) gives "red"; a value of nothing but spaces becomes "" and is treated as a removal
  // below.
  size_t start = value.find_first_not_of(" \t\n\r\f");
  value = start == std::string::npos ? "" : value.substr(start, value.find_last_not_of(" \t\n\r\f") - start + 1);
  // The priority is compared without regard to case, so "IMPORTANT" counts. Any other non-empty
  // word drops the whole call, including a removal.
  bool important = g_ascii_strcasecmp(std::string(priority).c_str(), "important") == 0;
  if (!element || (!priority.empty() && !important))
    return;
  // Custom names need their own test because is_style_property refuses them.
  if (!is_custom_property(name) && !is_style_property(name))
    return;
  // An empty value removes the declaration, so it is handled before validation. The attribute is
  // written even if the property was not declared, unlike in remove_property.
  if (value.empty()) {
    GFreeText next(qb_inline_style_set(style_text(element), name.c_str(), ""));
    write_style(page, element, next.text);
    return;
  }
  // The value is checked without its priority, which is appended only afterwards: "red" becomes
  // "red !important".
  if (!qb_css_declaration_valid(name.c_str(), value.c_str()))
    return;
  std::string text = important ? value + " !important" : value;
  GFreeText next(qb_inline_style_set(style_text(element), name.c_str(), text.c_str()));
  write_style(page, element, next.text);
}

// The property an id names: an index into the declared (or computed) names, or a
// property name in either spelling.
struct StyleKey {
  // Tells which of the other two members is filled: `index` when true, `name` when false.
  bool is_index = false;
  uint32_t index = 0;
  std::string name; // dashed, for a property name the engine knows
};

bool style_key(JSContext *cx, JS::HandleId id, StyleKey *key)
{
  // Integer ids are accepted without a range check; indexed_name decides later whether the index
  // names a property.
  if (id.isInt()) {
    key->is_index = true;
    key->index = static_cast<uint32_t>(id.toInt());
    return true;
  }
  // Symbols are not own properties of a style object, which leaves Symbol.iterator to the
  // prototype.
  if (!id.isString())
    return false;
  Utf8Text text;
  JS::RootedValue value(cx, JS::StringValue(id.toString()));
  if (!text.convert(cx, value) || text.empty())
    return false;
  // Both spellings end in one form, so "backgroundColor" and "background-color" reach the same
  // declaration. Custom names such as "--x" fail the test below and are reached through
  // getPropertyValue and setProperty instead.
  std::string dashed = dashed_property_name(text.view());
  if (!is_style_property(dashed))
    return false;
  key->name = std::move(dashed);
  return true;
}

std::string indexed_name(const StyleHandler *handler, const qb_node *element, uint32_t index, bool *found)
{
  *found = false;
  if (handler->computed()) {
    // The unsigned comparison must come before the call, which takes an int: an index such as
    // 4294967295 would arrive there as a negative number.
    const char *name = index < static_cast<uint32_t>(computed_property_count()) ? computed_property_name(index) : nullptr;
    *found = name != nullptr;
    return name ? name : "";
  }
  NameList names(style_text(element));
  *found = index < names.size();
  // The name is copied into the returned string before `names` is destroyed.
  return *found ? names.at(index) : "";
}

bool StyleHandler::getOwnPropertyDescriptor(JSContext *cx, JS::HandleObject proxy, JS::HandleId id,
                                            JS::MutableHandle<mozilla::Maybe<JS::PropertyDescriptor>> desc) const
{
  // Returning true with an empty descriptor means that there is no such own property; returning
  // false means that an exception is pending.
  desc.set(mozilla::Nothing());
  StyleKey key;
  if (!style_key(cx, id, &key))
    return true;
  qb_node *element = element_of(proxy);
  std::string text;
  JS::RootedValue value(cx);
  if (key.is_index) {
    bool found = false;
    text = indexed_name(this, element, key.index, &found);
    if (!found)
      return true;
    if (!set_string(cx, &value, text))
      return false;
    // Indexed entries lack the writable attribute: they only name declarations, so `style[0]` can
    // be "color" but is no way to change it.
    desc.set(mozilla::Some(JS::PropertyDescriptor::Data(
        value, {JS::PropertyAttribute::Configurable, JS::PropertyAttribute::Enumerable})));
    return true;
  }
  // A property the engine knows exists even when it is undeclared or the element is gone, and then
  // reads as "". Script that tests `"color" in element.style` therefore finds it. On a computed
  // object this read may bring the layout up to date first.
  if (element)
    text = computed_ ? computed_property_value(current_page(cx), element, key.name)
                     : declared_value(element, key.name.c_str(), nullptr);
  if (!set_string(cx, &value, text))
    return false;
  // Computed objects report writable too; their refusal is made in defineProperty, which throws.
  desc.set(mozilla::Some(JS::PropertyDescriptor::Data(
      value, {JS::PropertyAttribute::Configurable, JS::PropertyAttribute::Enumerable,
              JS::PropertyAttribute::Writable})));
  return true;
}

bool StyleHandler::defineProperty(JSContext *cx, JS::HandleObject proxy, JS::HandleId id,
                                  JS::Handle<JS::PropertyDescriptor> desc, JS::ObjectOpResult &result) const
{
  StyleKey key;
  // This test precedes the read-only one, so on a computed object setting an index or an unknown
  // name is silently ignored, while setting a known property throws.
  if (!style_key(cx, id, &key) || key.is_index || !desc.hasValue())
    return result.succeed(); // names that are no property of a style are not kept
  if (computed_) {
    JS::RootedValue error(cx);
    if (web::dom_exception(cx, "NoModificationAllowedError", "computed styles are read-only", &error))
      JS_SetPendingException(cx, error);
    return false;
  }
  Utf8Text value;
  JS::RootedValue given(cx, desc.value());
  if (!value.convert(cx, given))
    return false;
  // The element is looked up after the conversion, because converting an object can run script
  // that changes the document. If the element is gone the write is dropped, yet still reported as
  // done.
  if (qb_node *element = element_of(proxy))
    set_declaration(current_page(cx), element, key.name, std::string(value.view()), "");
  return result.succeed();
}

// Only the indexes are listed, though property names are own properties as well. For "color: red;
// top: 0" the keys are 0 and 1, and enumeration does not run through every property the engine
// knows.
bool StyleHandler::ownPropertyKeys(JSContext *, JS::HandleObject proxy, JS::MutableHandleIdVector props) const
{
  qb_node *element = element_of(proxy);
  guint count = 0;
  if (computed_)
    count = element ? static_cast<guint>(computed_property_count()) : 0;
  else
    count = NameList(style_text(element)).size();
  for (guint i = 0; i < count; i++)
    if (!props.append(JS::PropertyKey::Int(static_cast<int32_t>(i))))
      return false;
  return true;
}

// ---- Prototype members --------------------------------------------------------------

struct StyleThis {
  // NULL when the receiver is no style object. A non-NULL element implies a non-NULL handler, so
  // the members below use the handler without a test once they have checked the element.
  const StyleHandler *handler = nullptr;
  qb_node *element = nullptr;
};

StyleThis style_this(const JS::CallArgs &args)
{
  JSObject *object = args.thisv().isObject() ? &args.thisv().toObject() : nullptr;
  return {handler_of(object), element_of(object)};
}

// Leaves the exception pending and returns false, so that a native can return the result of this
// call directly.
bool refuse_computed_change(JSContext *cx)
{
  JS::RootedValue error(cx);
  if (web::dom_exception(cx, "NoModificationAllowedError", "computed styles are read-only", &error))
    JS_SetPendingException(cx, error);
  return false;
}

bool get_css_text(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  StyleThis self = style_this(args);
  // Computed objects and foreign receivers read as "" rather than throwing.
  bool inline_style = self.handler && !self.handler->computed();
  return return_string(cx, args, inline_style ? style_text(self.element) : "");
}

bool set_css_text(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  StyleThis self = style_this(args);
  if (self.handler && self.handler->computed())
    return refuse_computed_change(cx);
  Utf8Text text;
  if (!text.convert(cx, args.get(0)))
    return false;
  // The text is stored as given, without the checks of set_declaration; it is parsed whenever a
  // property is read.
  if (self.element)
    write_style(current_page(cx), self.element, text.c_str());
  return true;
}

bool get_length(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  StyleThis self = style_this(args);
  // Stays 0 for a foreign receiver and for an element that is gone.
  int count = 0;
  if (self.handler && self.handler->computed())
    count = self.element ? computed_property_count() : 0;
  else if (self.element)
    count = static_cast<int>(NameList(style_text(self.element)).size());
  args.rval().setInt32(count);
  return true;
}

bool get_property_value(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  StyleThis self = style_this(args);
  Utf8Text name;
  if (!self.element || !arg_utf8(cx, args, 0, &name))
    return return_string(cx, args, "");
  if (self.handler->computed())
    return return_string(cx, args, computed_property_value(current_page(cx), self.element, name.view()));
  return return_string(cx, args, declared_value(self.element, name.c_str(), nullptr));
}

bool get_property_priority(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  StyleThis self = style_this(args);
  Utf8Text name;
  bool important = false;
  // Called for the flag alone; the value is dropped. Computed values have no priority and answer
  // "".
  if (self.element && !self.handler->computed() && arg_utf8(cx, args, 0, &name))
    declared_value(self.element, name.c_str(), &important);
  // A missing name and a failed conversion both skip the lookup above, and only the failure may
  // end the call with an error.
  if (!unless_thrown(cx))
    return false;
  return return_string(cx, args, important ? "important" : "");
}

bool set_property(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  StyleThis self = style_this(args);
  // Refused before any argument is converted, so a call on a computed object does not run the
  // arguments' toString.
  if (self.handler && self.handler->computed())
    return refuse_computed_change(cx);
  Utf8Text name, value, priority;
  if (!self.element || !arg_utf8(cx, args, 0, &name))
    return unless_thrown(cx);
  // A null or undefined value is left empty, which set_declaration takes as a removal.
  if (args.length() > 1 && !args[1].isNullOrUndefined() && !value.convert(cx, args[1]))
    return false;
  if (args.length() > 2 && !args[2].isUndefined() && !priority.convert(cx, args[2]))
    return false;
  std::string property(name.view());
  // is_style_property refuses upper-case letters, so "COLOR" has to be lowered here. Custom names
  // are case-sensitive and stay as they are.
  if (!is_custom_property(property))
    for (char &c : property)
      c = g_ascii_tolower(c);
  set_declaration(current_page(cx), self.element, property, std::string(value.view()), priority.view());
  return true;
}

bool remove_property(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  StyleThis self = style_this(args);
  if (self.handler && self.handler->computed())
    return refuse_computed_change(cx);
  Utf8Text name;
  if (!self.element || !arg_utf8(cx, args, 0, &name))
    return return_string(cx, args, "");
  const char *text = style_text(self.element);
  GFreeText present(qb_inline_style_get(text, name.c_str()));
  // The old value is the method's result and has to be read before the attribute is rewritten.
  std::string old = declared_value(self.element, name.c_str(), nullptr);
  GFreeText next(qb_inline_style_set(text, name.c_str(), ""));
  // Written only if the property was declared and the text really changes, so removing an absent
  // property sends no attribute notification.
  if (present.text && strcmp(next.text, text) != 0)
    write_style(current_page(cx), self.element, next.text);
  return return_string(cx, args, old);
}

bool item(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  StyleThis self = style_this(args);
  uint32_t index = 0;
  // A conversion that throws is swallowed and answers "". An argument of -1 converts to
  // 4294967295, which is out of range and answers "" as well.
  if (!self.handler || args.length() == 0 || !JS::ToUint32(cx, args[0], &index)) {
    JS_ClearPendingException(cx);
    return return_string(cx, args, "");
  }
  bool found = false;
  return return_string(cx, args, indexed_name(self.handler, self.element, index, &found));
}

bool get_css_float(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  StyleThis self = style_this(args);
  if (!self.element)
    return return_string(cx, args, "");
  if (self.handler->computed())
    return return_string(cx, args, computed_property_value(current_page(cx), self.element, "float"));
  // Uses the declaration named "float", the same one that getPropertyValue("float") reads.
  return return_string(cx, args, declared_value(self.element, "float", nullptr));
}

bool set_css_float(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  StyleThis self = style_this(args);
  if (self.handler && self.handler->computed())
    return refuse_computed_change(cx);
  Utf8Text value;
  if (!value.convert(cx, args.get(0)))
    return false;
  // Goes through set_declaration, so the value is trimmed and validated, and an empty one removes
  // the declaration.
  if (self.element)
    set_declaration(current_page(cx), self.element, "float", std::string(value.view()), "");
  return true;
}

// The read-only accessors still carry a setter, because in strict mode assigning to an accessor
// without one throws a TypeError.
const JSPropertySpec kStyleAccessors[] = {
    JS_PSGS("cssText", get_css_text, set_css_text, JSPROP_ENUMERATE),
    JS_PSGS("length", get_length, setter_noop, JSPROP_ENUMERATE),
    JS_PSGS("parentRule", getter_null, setter_noop, JSPROP_ENUMERATE),
    JS_PSGS("cssFloat", get_css_float, set_css_float, JSPROP_ENUMERATE),
    JS_PS_END,
};

const JSFunctionSpec kStyleMethods[] = {
    JS_FN("getPropertyValue", get_property_value, 1, JSPROP_ENUMERATE),
    JS_FN("getPropertyPriority", get_property_priority, 1, JSPROP_ENUMERATE),
    JS_FN("setProperty", set_property, 2, JSPROP_ENUMERATE),
    JS_FN("removeProperty", remove_property, 1, JSPROP_ENUMERATE),
    JS_FN("item", item, 1, JSPROP_ENUMERATE),
    JS_FS_END,
};

// Built on first use and then kept on the page, so inline and computed objects of a page share one
// prototype.
JSObject *style_proto(JSContext *cx, qb_js *page)
{
  if (JSObject *proto = page->style_proto.get())
    return proto;
  JS::RootedObject proto(cx, JS_NewPlainObject(cx));
  if (!proto || !JS_DefineFunctions(cx, proto, kStyleMethods) || !JS_DefineProperties(cx, proto, kStyleAccessors))
    return nullptr;
  // Borrows the array iterator, which needs only `length` and indexes, so `for (const name of
  // style)` walks the property names. Attributes of 0 keep it out of enumeration.
  JS::RootedValue array_values(cx);
  JS::RootedObject array_proto(cx, JS::GetRealmArrayPrototype(cx));
  JS::RootedId iterator(cx, JS::PropertyKey::Symbol(JS::GetWellKnownSymbol(cx, JS::SymbolCode::iterator)));
  if (!array_proto || !JS_GetPropertyById(cx, array_proto, iterator, &array_values) ||
      !JS_DefinePropertyById(cx, proto, iterator, array_values, 0))
    return nullptr;
  // Stored only once it is complete: after a failure above, the next call starts over instead of
  // finding half a prototype.
  page->style_proto = proto;
  return proto;
}

} // namespace

// Turns a camel-case name into its dashed form: "backgroundColor" becomes "background-color".
// "webkitTransform" and "WebkitTransform" both become "-webkit-transform", and a name that is
// already dashed comes back unchanged.
std::string dashed_property_name(std::string_view name)
{
  std::string dashed;
  dashed.reserve(name.size() + 4);
  // The seventh character has to be upper-case, so that only a camel-case prefix counts and
  // "webkit-x" gets no leading hyphen.
  bool webkit = name.size() > 6 && (name.starts_with("webkit") || name.starts_with("Webkit")) &&
                g_ascii_isupper(name[6]);
  for (size_t i = 0; i < name.size(); i++) {
    char c = name[i];
    if (!g_ascii_isupper(c)) {
      dashed += c;
      continue;
    }
    if (i > 0 || webkit)
      dashed += '-';
    dashed += g_ascii_tolower(c);
  }
  // Only the lower-case "webkit" spelling still lacks its hyphen here; for "Webkit" the loop has
  // already added it before the first letter.
  if (webkit && dashed[0] != '-')
    dashed.insert(dashed.begin(), '-');
  return dashed;
}

// Expects the dashed lower-case form, so callers convert first. Shorthands count as well as single
// properties. The copy supplies the terminating NUL that a string_view does not promise.
bool is_style_property(std::string_view dashed)
{
  if (dashed.empty() || dashed.size() > 64 || is_custom_property(dashed))
    return false;
  std::string name(dashed);
  for (char c : name)
    if (g_ascii_isupper(c))
      return false;
  return qb_css_prop_id(name.c_str()) >= 0 || qb_css_shorthand_known(name.c_str());
}

JSObject *new_style_object(JSContext *cx, qb_js *page, qb_node *element, bool computed)
{
  JS::RootedValue wrapper(cx);
  JS::RootedObject proto(cx, style_proto(cx, page));
  if (!proto || !wrap_node(cx, page, element, &wrapper))
    return nullptr;
  // The objects carry no style data of their own. Two inline objects of one element agree because
  // both work on the same attribute.
  const StyleHandler *handler = computed ? &kComputedHandler : &kInlineHandler;
  return ::js::NewProxyObject(cx, handler, wrapper, proto);
}

bool get_style(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  qb_node *node = this_node(cx, args);
  // A receiver that is no element reads null instead of throwing.
  if (!page || !node || node->kind != QB_NODE_ELEMENT) {
    args.rval().setNull();
    return true;
  }
  JSObject *style = new_style_object(cx, page, node, false);
  if (!style)
    return false;
  args.rval().setObject(*style);
  return true;
}

} // namespace qb::js
