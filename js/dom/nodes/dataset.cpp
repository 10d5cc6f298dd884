// `dataset`: a live view of an element's data-* attributes. Reading a property reads the
// attribute, writing one writes it (with the usual notifications) and deleting one
// removes it; property names are the attribute names after "data-" in camel case.
//
// Built without RTTI: this file subclasses an engine class.
#include "attribute_changes.h"
#include "natives.h"

#include "plain_proxy.h"

#include <algorithm>
#include <cstring>

namespace qb::js {

namespace {

constexpr const char kPrefix[] = "data-";
constexpr size_t kPrefixLength = sizeof kPrefix - 1;

// "data-foo-bar" -> "fooBar": a run of hyphens drops and makes the next character a
// capital; hyphens at the end drop.
std::string property_of(std::string_view attribute)
{
  std::string name;
  bool upper = false;
  for (char c : attribute.substr(kPrefixLength)) {
    if (c == '-') {
      upper = true;
      continue;
    }
    name += upper ? g_ascii_toupper(c) : c;
    upper = false;
  }
  return name;
}

// "fooBar" -> "data-foo-bar"; false for a name that no data attribute has (a hyphen
// followed by a lower-case letter).
bool attribute_of(std::string_view property, std::string *attribute)
{
  *attribute = kPrefix;
  for (size_t i = 0; i < property.size(); i++) {
    char c = property[i];
    if (c == '-' && i + 1 < property.size() && g_ascii_islower(property[i + 1]))
      return false;
    if (g_ascii_isupper(c)) {
      *attribute += '-';
      *attribute += g_ascii_tolower(c);
    } else {
      *attribute += c;
    }
  }
  return true;
}

qb_node *element_of(JSObject *proxy)
{
  JS::Value element = ::js::GetProxyPrivate(proxy);
  NodeBinding *binding = element.isObject() ? binding_of(&element.toObject()) : nullptr;
  return binding ? binding->node : nullptr;
}

bool key_text(JSContext *cx, JS::HandleId id, Utf8Text *name)
{
  if (!id.isString())
    return false;
  JS::RootedValue key(cx, JS::StringValue(id.toString()));
  return name->convert(cx, key);
}

// The data attribute a property key names: the last one whose property name it is, so
// that reads agree with the listed keys; NULL when none is.
const qb_attr *attribute_named(const qb_node *element, std::string_view property)
{
  const qb_attr *found = nullptr;
  for (const qb_attr *attr = element ? element->attrs : nullptr; attr; attr = attr->next)
    if (strncmp(attr->name, kPrefix, kPrefixLength) == 0 && property_of(attr->name) == property)
      found = attr;
  return found;
}

class DatasetHandler final : public PlainProxyHandler {
public:
  static const char family;
  constexpr DatasetHandler() : PlainProxyHandler(&family) {}

  bool getOwnPropertyDescriptor(JSContext *cx, JS::HandleObject proxy, JS::HandleId id,
                                JS::MutableHandle<mozilla::Maybe<JS::PropertyDescriptor>> desc) const override
  {
    desc.set(mozilla::Nothing());
    Utf8Text key;
    const qb_attr *attr = key_text(cx, id, &key) ? attribute_named(element_of(proxy), key.view()) : nullptr;
    if (!attr)
      return true;
    JS::RootedValue text(cx);
    if (!set_string(cx, &text, attr->value ? attr->value : ""))
      return false;
    desc.set(mozilla::Some(JS::PropertyDescriptor::Data(
        text, {JS::PropertyAttribute::Configurable, JS::PropertyAttribute::Enumerable,
               JS::PropertyAttribute::Writable})));
    return true;
  }

  bool defineProperty(JSContext *cx, JS::HandleObject proxy, JS::HandleId id, JS::Handle<JS::PropertyDescriptor> desc,
                      JS::ObjectOpResult &result) const override
  {
    std::string attribute;
    qb_node *element = element_of(proxy);
    Utf8Text key;
    if (!desc.hasValue() || !key_text(cx, id, &key))
      return result.failReadOnly();
    if (!attribute_of(key.view(), &attribute))
      return throw_error(cx, JSEXN_SYNTAXERR,
                         "SyntaxError: a dataset name may not hold a hyphen followed by a lower-case letter");
    Utf8Text value;
    JS::RootedValue given(cx, desc.value());
    if (!value.convert(cx, given))
      return false;
    if (element)
      set_attr_notify(current_page(cx), element, attribute.c_str(), value.view());
    return result.succeed();
  }

  bool ownPropertyKeys(JSContext *cx, JS::HandleObject proxy, JS::MutableHandleIdVector props) const override
  {
    qb_node *element = element_of(proxy);
    for (const qb_attr *attr = element ? element->attrs : nullptr; attr; attr = attr->next) {
      if (strncmp(attr->name, kPrefix, kPrefixLength) != 0)
        continue;
      JS::RootedString name(cx, new_string(cx, property_of(attr->name)));
      JS::RootedId id(cx);
      if (!name || !JS_StringToId(cx, name, &id))
        return false;
      if (std::find(props.begin(), props.end(), id.get()) == props.end() && !props.append(id))
        return false;
    }
    return true;
  }

  bool delete_(JSContext *cx, JS::HandleObject proxy, JS::HandleId id, JS::ObjectOpResult &result) const override
  {
    qb_node *element = element_of(proxy);
    Utf8Text key;
    if (element && key_text(cx, id, &key))
      if (const qb_attr *attr = attribute_named(element, key.view())) {
        std::string name = attr->name;
        remove_attr_notify(current_page(cx), element, name.c_str());
      }
    return result.succeed();
  }
};

const char DatasetHandler::family = 0;
const DatasetHandler kDatasetHandler;

} // namespace

bool get_dataset(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  qb_node *node = this_node(cx, args);
  JS::RootedValue element(cx);
  if (node && node->kind == QB_NODE_ELEMENT && page && !wrap_node(cx, page, node, &element))
    return false;
  JS::RootedObject proto(cx, JS::GetRealmObjectPrototype(cx));
  JSObject *dataset = ::js::NewProxyObject(cx, &kDatasetHandler, element, proto);
  if (!dataset)
    return false;
  args.rval().setObject(*dataset);
  return true;
}

} // namespace qb::js
