// The interface objects of the DOM: the skeleton every page gets (EventTarget, Node,
// Element, HTMLElement, Document, ... with the node wrappers' prototype in their chain),
// the constructor stubs installed for every document, and the [Symbol.hasInstance] tests
// that make `instanceof` work for the HTML element interfaces, whose wrappers all share
// one class.
#include "interfaces.h"
#include "dom/geometry/svg_members.h"

#include "dom/custom/custom_elements.h"
#include "events/events.h"
#include "natives.h"

#include <js/Symbol.h>

#include <cstring>

namespace qb::js {

namespace {

// The `prototype` of the class a call constructs (NULL for a plain call or a class
// without an object there).
bool constructed_prototype(JSContext *cx, const JS::CallArgs &args, JS::MutableHandleObject proto)
{
  proto.set(nullptr);
  if (!args.isConstructing())
    return true;
  JS::RootedObject target(cx, &args.newTarget().toObject());
  JS::RootedValue value(cx);
  if (!JS_GetProperty(cx, target, "prototype", &value))
    return false;
  if (value.isObject())
    proto.set(&value.toObject());
  return true;
}

// The option of an event-like object: the options object's value, else false.
bool define_option(JSContext *cx, JS::HandleObject object, JS::HandleObject options, Key which)
{
  JS::RootedValue value(cx, JS::FalseValue());
  if (options && !JS_GetPropertyById(cx, options, key(which), &value))
    return false;
  return define_key(cx, object, which, value);
}

// The shared interface constructor: a custom element when the constructed class is a
// defined one; otherwise an event-like object (type, bubbles, cancelable, detail from
// the arguments) whose prototype is the constructed class's.
bool interface_constructor(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  bool done = false;
  if (!construct_custom_element(cx, args, &done))
    return false;
  if (done)
    return true;
  JS::RootedObject proto(cx);
  if (!constructed_prototype(cx, args, &proto))
    return false;
  JS::RootedObject object(cx, proto ? JS_NewObjectWithGivenProto(cx, nullptr, proto) : JS_NewPlainObject(cx));
  if (!object)
    return false;
  JS::RootedObject options(cx, args.length() > 1 && args[1].isObject() ? &args[1].toObject() : nullptr);
  JS::RootedValue detail(cx);
  if ((args.length() > 0 && !define_key(cx, object, Key::type, args[0])) ||
      !define_option(cx, object, options, Key::bubbles) || !define_option(cx, object, options, Key::cancelable))
    return false;
  if (options && (!JS_GetPropertyById(cx, options, key(Key::detail), &detail) ||
                  !define_key(cx, object, Key::detail, detail)))
    return false;
  qb_js *page = current_page(cx);
  if (!define_key(cx, object, Key::defaultPrevented, false) || (page && !define_event_methods(cx, page, object)))
    return false;
  args.rval().setObject(*object);
  return true;
}

// `new EventTarget()`, also through a subclass: a plain object whose prototype is the
// constructed class's, so that the listener registry of EventTarget.prototype serves it.
bool event_target_constructor(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject proto(cx);
  if (!constructed_prototype(cx, args, &proto))
    return false;
  JSObject *object = proto ? JS_NewObjectWithGivenProto(cx, nullptr, proto) : JS_NewPlainObject(cx);
  if (!object)
    return false;
  args.rval().setObject(*object);
  return true;
}

// A constructor of the shared native with a new prototype object, set on the global.
JSObject *define_interface(JSContext *cx, JS::HandleObject global, const char *name, unsigned length)
{
  return define_constructor(cx, global, name, interface_constructor, length, 0);
}

JSObject *prototype_of(JSContext *cx, JS::HandleObject constructor)
{
  JS::RootedValue proto(cx);
  if (!JS_GetProperty(cx, constructor, "prototype", &proto) || !proto.isObject())
    return nullptr;
  return &proto.toObject();
}

struct Constant {
  const char *name;
  int value;
};

constexpr Constant kNodeTypes[] = {
    {"ELEMENT_NODE", 1},       {"ATTRIBUTE_NODE", 2},     {"TEXT_NODE", 3},
    {"CDATA_SECTION_NODE", 4}, {"ENTITY_REFERENCE_NODE", 5}, {"ENTITY_NODE", 6},
    {"PROCESSING_INSTRUCTION_NODE", 7}, {"COMMENT_NODE", 8}, {"DOCUMENT_NODE", 9},
    {"DOCUMENT_TYPE_NODE", 10}, {"DOCUMENT_FRAGMENT_NODE", 11}, {"NOTATION_NODE", 12},
};

bool define_node_types(JSContext *cx, JS::HandleObject target)
{
  for (const Constant &constant : kNodeTypes)
    if (!JS_DefineProperty(cx, target, constant.name, constant.value, JSPROP_READONLY | JSPROP_PERMANENT))
      return false;
  return true;
}

// The stubs installed for every document, with their lengths.
struct Stub {
  const char *name;
  unsigned length;
};

const Stub kDocumentStubs[] = {
    {"XMLDocument", 0}, {"XSLTProcessor", 0}, {"Range", 0}, {"NodeFilter", 0}, {"DOMTokenList", 0},
    {"NodeList", 0}, {"HTMLCollection", 0}, {"CSSStyleSheet", 0}, {"CSSStyleDeclaration", 0}, {"CSSRule", 0},
    {"CSSStyleRule", 0}, {"MediaList", 0}, {"MediaQueryList", 0}, {"ShadowRoot", 0}, {"Selection", 0},
    {"Animation", 0}, {"FileList", 0}, {"Storage", 0}, {"HTMLInputElement", 0}, {"HTMLAnchorElement", 0},
    {"HTMLImageElement", 0}, {"HTMLFormElement", 0}, {"HTMLSelectElement", 0}, {"HTMLOptionElement", 0},
    {"HTMLButtonElement", 0}, {"HTMLDivElement", 0}, {"HTMLSpanElement", 0}, {"HTMLTableElement", 0},
    {"HTMLTableRowElement", 0}, {"HTMLTableCellElement", 0}, {"HTMLLabelElement", 0}, {"HTMLTextAreaElement", 0},
    {"HTMLVideoElement", 0}, {"HTMLAudioElement", 0}, {"HTMLMediaElement", 0}, {"HTMLDialogElement", 0},
    {"HTMLDetailsElement", 0}, {"HTMLScriptElement", 0}, {"HTMLLinkElement", 0}, {"HTMLMetaElement", 0},
    {"HTMLStyleElement", 0}, {"HTMLBodyElement", 0}, {"HTMLHtmlElement", 0}, {"HTMLHeadElement", 0},
    {"HTMLIFrameElement", 0}, {"HTMLCanvasElement", 0}, {"HTMLAreaElement", 0}, {"HTMLBaseElement", 0},
    {"HTMLBRElement", 0}, {"HTMLDataElement", 0}, {"HTMLDataListElement", 0}, {"HTMLDListElement", 0},
    {"HTMLEmbedElement", 0}, {"HTMLFieldSetElement", 0}, {"HTMLHeadingElement", 0}, {"HTMLHRElement", 0},
    {"HTMLLegendElement", 0}, {"HTMLLIElement", 0}, {"HTMLMapElement", 0}, {"HTMLMenuElement", 0},
    {"HTMLMeterElement", 0}, {"HTMLModElement", 0}, {"HTMLObjectElement", 0}, {"HTMLOListElement", 0},
    {"HTMLOptGroupElement", 0}, {"HTMLOutputElement", 0}, {"HTMLParagraphElement", 0},
    {"HTMLPictureElement", 0}, {"HTMLPreElement", 0}, {"HTMLProgressElement", 0}, {"HTMLQuoteElement", 0},
    {"HTMLSlotElement", 0}, {"HTMLSourceElement", 0}, {"HTMLTableCaptionElement", 0},
    {"HTMLTableColElement", 0}, {"HTMLTableSectionElement", 0}, {"HTMLTemplateElement", 0},
    {"HTMLTimeElement", 0}, {"HTMLTitleElement", 0}, {"HTMLTrackElement", 0}, {"HTMLUListElement", 0},
    {"HTMLUnknownElement", 0}, {"HTMLFontElement", 0}, {"HTMLMarqueeElement", 0}, {"HTMLFrameElement", 0},
    {"HTMLFrameSetElement", 0}, {"HTMLParamElement", 0}, {"HTMLDirectoryElement", 0}, {"CharacterData", 0},
    {"Text", 0}, {"CDATASection", 0}, {"ProcessingInstruction", 0}, {"Comment", 0}, {"Attr", 0},
    {"DocumentType", 0}, {"HTMLOptionsCollection", 0}, {"HTMLAllCollection", 0}, {"RadioNodeList", 0},
    {"TextMetrics", 0}, {"CanvasRenderingContext2D", 0}, {"ImageData", 4}, {"ValidityState", 0},
    {"DOMRect", 4}, {"DOMRectReadOnly", 4}, {"DOMPoint", 4}, {"DOMPointReadOnly", 4}, {"DOMQuad", 4},
    {"DOMStringList", 0}, {"DOMStringMap", 0}, {"NamedNodeMap", 0}, {"TreeWalker", 0}, {"NodeIterator", 0},
    {"MutationRecord", 0}, {"IntersectionObserverEntry", 0}, {"ResizeObserverEntry", 0},
    {"PerformanceEntry", 0}, {"PerformanceMark", 0}, {"PerformanceMeasure", 0},
    {"PerformanceResourceTiming", 0}, {"PerformanceNavigationTiming", 0}, {"FontFace", 3}, {"FontFaceSet", 0},
    {"ReadableStream", 1}, {"WritableStream", 1}, {"TransformStream", 1}, {"ByteLengthQueuingStrategy", 1},
    {"CountQueuingStrategy", 1}, {"Geolocation", 0}, {"Permissions", 0}, {"Crypto", 0}, {"SubtleCrypto", 0},
    {"CryptoKey", 0},
};

enum class Test { Tags, Fragment, Text, Comment, CharacterData };

struct InterfaceTags {
  const char *interface;
  const char *tags;
  Test test;
};

const InterfaceTags kInterfaceTags[] = {
    {"HTMLAnchorElement", "a", Test::Tags},
    {"HTMLAreaElement", "area", Test::Tags},
    {"HTMLAudioElement", "audio", Test::Tags},
    {"HTMLBRElement", "br", Test::Tags},
    {"HTMLBaseElement", "base", Test::Tags},
    {"HTMLBodyElement", "body", Test::Tags},
    {"HTMLButtonElement", "button", Test::Tags},
    {"HTMLCanvasElement", "canvas", Test::Tags},
    {"HTMLDListElement", "dl", Test::Tags},
    {"HTMLDataElement", "data", Test::Tags},
    {"HTMLDataListElement", "datalist", Test::Tags},
    {"HTMLDetailsElement", "details", Test::Tags},
    {"HTMLDialogElement", "dialog", Test::Tags},
    {"HTMLDivElement", "div", Test::Tags},
    {"HTMLEmbedElement", "embed", Test::Tags},
    {"HTMLFieldSetElement", "fieldset", Test::Tags},
    {"HTMLFormElement", "form", Test::Tags},
    {"HTMLHRElement", "hr", Test::Tags},
    {"HTMLHeadElement", "head", Test::Tags},
    {"HTMLHeadingElement", "h1 h2 h3 h4 h5 h6", Test::Tags},
    {"HTMLHtmlElement", "html", Test::Tags},
    {"HTMLIFrameElement", "iframe", Test::Tags},
    {"HTMLImageElement", "img", Test::Tags},
    {"HTMLInputElement", "input", Test::Tags},
    {"HTMLLIElement", "li", Test::Tags},
    {"HTMLLabelElement", "label", Test::Tags},
    {"HTMLLegendElement", "legend", Test::Tags},
    {"HTMLLinkElement", "link", Test::Tags},
    {"HTMLMapElement", "map", Test::Tags},
    {"HTMLMenuElement", "menu", Test::Tags},
    {"HTMLMetaElement", "meta", Test::Tags},
    {"HTMLMeterElement", "meter", Test::Tags},
    {"HTMLModElement", "ins del", Test::Tags},
    {"HTMLOListElement", "ol", Test::Tags},
    {"HTMLObjectElement", "object", Test::Tags},
    {"HTMLOptGroupElement", "optgroup", Test::Tags},
    {"HTMLOptionElement", "option", Test::Tags},
    {"HTMLOutputElement", "output", Test::Tags},
    {"HTMLParagraphElement", "p", Test::Tags},
    {"HTMLPictureElement", "picture", Test::Tags},
    {"HTMLPreElement", "pre", Test::Tags},
    {"HTMLProgressElement", "progress", Test::Tags},
    {"HTMLQuoteElement", "q blockquote", Test::Tags},
    {"HTMLScriptElement", "script", Test::Tags},
    {"HTMLSelectElement", "select", Test::Tags},
    {"HTMLSlotElement", "slot", Test::Tags},
    {"HTMLSourceElement", "source", Test::Tags},
    {"HTMLSpanElement", "span", Test::Tags},
    {"HTMLStyleElement", "style", Test::Tags},
    {"HTMLTableCaptionElement", "caption", Test::Tags},
    {"HTMLTableCellElement", "td th", Test::Tags},
    {"HTMLTableColElement", "col colgroup", Test::Tags},
    {"HTMLTableElement", "table", Test::Tags},
    {"HTMLTableRowElement", "tr", Test::Tags},
    {"HTMLTableSectionElement", "thead tbody tfoot", Test::Tags},
    {"HTMLTemplateElement", "template", Test::Tags},
    {"HTMLTextAreaElement", "textarea", Test::Tags},
    {"HTMLTimeElement", "time", Test::Tags},
    {"HTMLTitleElement", "title", Test::Tags},
    {"HTMLTrackElement", "track", Test::Tags},
    {"HTMLUListElement", "ul", Test::Tags},
    {"HTMLVideoElement", "video", Test::Tags},
    {"DocumentFragment", nullptr, Test::Fragment},
    {"Text", nullptr, Test::Text},
    {"CDATASection", nullptr, Test::Text},
    {"ProcessingInstruction", nullptr, Test::CharacterData},
    {"Comment", nullptr, Test::Comment},
    {"CharacterData", nullptr, Test::CharacterData},
};

// A whole name of the space-separated list, ASCII case-insensitively.
bool name_in_list(const char *name, const char *list)
{
  size_t length = strlen(name);
  for (const char *at = list; *at;) {
    const char *end = strchr(at, ' ');
    size_t word = end ? static_cast<size_t>(end - at) : strlen(at);
    if (word == length && g_ascii_strncasecmp(at, name, length) == 0)
      return true;
    if (!end)
      break;
    at = end + 1;
  }
  return false;
}

bool passes(const InterfaceTags &row, const qb_node *node)
{
  switch (row.test) {
  case Test::Tags:
    return node->kind == QB_NODE_ELEMENT && node->name && name_in_list(node->name, row.tags);
  case Test::Fragment:
    return (node->flags & QB_NODE_FRAGMENT) != 0;
  case Test::Text:
    return node->kind == QB_NODE_TEXT;
  case Test::Comment:
    return node->kind == QB_NODE_COMMENT;
  case Test::CharacterData:
    return node->kind == QB_NODE_TEXT || node->kind == QB_NODE_COMMENT;
  }
  return false;
}

bool define_has_instance(JSContext *cx, JS::HandleObject global, size_t row)
{
  JS::RootedValue target(cx);
  if (!JS_GetProperty(cx, global, kInterfaceTags[row].interface, &target) || !target.isObject())
    return true;
  JS::RootedObject interface(cx, &target.toObject());
  JSFunction *function = ::js::NewFunctionWithReserved(cx, interface_has_instance, 1, 0, "[Symbol.hasInstance]");
  if (!function)
    return false;
  JS::RootedObject test(cx, JS_GetFunctionObject(function));
  ::js::SetFunctionNativeReserved(test, 0, JS::Int32Value(static_cast<int32_t>(row)));
  JS::RootedId key(cx, JS::PropertyKey::Symbol(JS::GetWellKnownSymbol(cx, JS::SymbolCode::hasInstance)));
  return JS_DefinePropertyById(cx, interface, key, test, JSPROP_READONLY);
}

} // namespace

JSObject *define_constructor(JSContext *cx, JS::HandleObject target, const char *name, JSNative native,
                             unsigned length, unsigned attributes)
{
  JSFunction *function = JS_NewFunction(cx, native, length, JSFUN_CONSTRUCTOR, name);
  if (!function)
    return nullptr;
  JS::RootedObject constructor(cx, JS_GetFunctionObject(function));
  JS::RootedObject proto(cx, JS_NewPlainObject(cx));
  if (!proto || !JS_DefineProperty(cx, constructor, "prototype", proto, JSPROP_PERMANENT) ||
      !JS_DefineProperty(cx, proto, "constructor", constructor, 0) ||
      !JS_DefineProperty(cx, target, name, constructor, attributes))
    return nullptr;
  return constructor;
}

bool interface_has_instance(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  int32_t row = ::js::GetFunctionNativeReserved(&args.callee(), 0).toInt32();
  NodeBinding *binding = args.get(0).isObject() ? binding_of(&args[0].toObject()) : nullptr;
  args.rval().setBoolean(binding && row >= 0 && static_cast<size_t>(row) < std::size(kInterfaceTags) &&
                         passes(kInterfaceTags[row], binding->node));
  return true;
}

bool install_interface_skeleton(JSContext *cx, qb_js *page)
{
  JS::RootedObject global(cx, page->global.get());
  JS::RootedObject element_proto(cx, page->element_proto.get());
  JS::RootedObject event_target(cx, define_constructor(cx, global, "EventTarget", event_target_constructor, 0, 0));
  if (!event_target)
    return false;
  for (const char *name : {"Node", "Element", "HTMLElement"}) {
    JS::RootedObject constructor(cx, define_interface(cx, global, name, 0));
    if (!constructor || !JS_DefineProperty(cx, constructor, "prototype", element_proto, JSPROP_PERMANENT) ||
        !JS_DefineProperty(cx, element_proto, "constructor", constructor, 0) ||
        !define_node_types(cx, constructor))
      return false;
  }
  JS::RootedObject target_proto(cx, prototype_of(cx, event_target));
  if (!target_proto || !JS_SetPrototype(cx, element_proto, target_proto) || !define_node_types(cx, element_proto))
    return false;
  if (!define_interface(cx, global, "Window", 0))
    return false;
  JS::RootedObject svg(cx, define_interface(cx, global, "SVGElement", 0));
  JS::RootedObject svg_root(cx, define_interface(cx, global, "SVGSVGElement", 0));
  JS::RootedObject svg_proto(cx, svg ? prototype_of(cx, svg) : nullptr);
  JS::RootedObject svg_root_proto(cx, svg_root ? prototype_of(cx, svg_root) : nullptr);
  if (!svg_proto || !svg_root_proto || !install_svg_interfaces(cx, page, svg_proto, svg_root_proto))
    return false;
  for (const char *name : {"Document", "HTMLDocument"}) {
    JS::RootedObject constructor(cx, define_interface(cx, global, name, 0));
    JS::RootedObject proto(cx, constructor ? prototype_of(cx, constructor) : nullptr);
    if (!proto || !define_element_members(cx, proto) || !define_node_types(cx, constructor) ||
        !define_node_types(cx, proto) || !JS_SetPrototype(cx, proto, target_proto))
      return false;
    if (strcmp(name, "Document") == 0)
      page->document_proto = proto;
  }
  return true;
}

bool install_document_interfaces(JSContext *cx, qb_js *page)
{
  JS::RootedObject global(cx, page->global.get());
  for (const Stub &stub : kDocumentStubs)
    if (!define_interface(cx, global, stub.name, stub.length))
      return false;
  for (size_t row = 0; row < std::size(kInterfaceTags); row++)
    if (!define_has_instance(cx, global, row))
      return false;
  return true;
}

} // namespace qb::js
