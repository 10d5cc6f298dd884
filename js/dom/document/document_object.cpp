// The global `document`: a plain object made anew for every installed document, with
// the document's data properties and its own functions; its prototype carries the node
// members, which act on the page's document node.
#include "document_object.h"
#include "dom/custom/custom_elements.h"
#include "events/events.h"
#include "dom/nodes/natives.h"
#include "qb_dom_text.h"

namespace qb::js {

namespace {

bool create_element(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  Utf8Text name;
  if (!page || !arg_utf8(cx, args, 0, &name))
    return unless_thrown(cx) && throw_error(cx, JSEXN_TYPEERR, "createElement needs a tag name");
  if (name.empty())
    return throw_error(cx, JSEXN_ERR, "InvalidCharacterError: the tag name is empty");
  qb_node *element = new_script_element(page, name.view());
  if (!return_node(cx, args, element))
    return false;
  upgrade_created_element(page, element);
  return true;
}

bool create_character_data(JSContext *cx, unsigned argc, JS::Value *vp, bool comment)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  std::string text;
  if (!page || args.length() == 0) {
    args.rval().setNull();
    return true;
  }
  if (!to_utf8(cx, args[0], &text))
    return false;
  char *data = qb_dom_text_store(text.data(), text.size());
  qb_node *node = comment ? qb_node_new_comment(data) : qb_node_new_text(data);
  adopt_script_node(page, node);
  return return_node(cx, args, node);
}

bool create_text_node(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return create_character_data(cx, argc, vp, false);
}

bool create_comment(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return create_character_data(cx, argc, vp, true);
}

// Also `new DocumentFragment()`.
bool create_document_fragment(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  if (!page) {
    args.rval().setNull();
    return true;
  }
  qb_node *fragment = qb_node_new_document();
  fragment->flags |= QB_NODE_FRAGMENT;
  adopt_script_node(page, fragment);
  return return_node(cx, args, fragment);
}

qb_node *first_element_named(qb_js *page, const char *name)
{
  return page && page->document ? qb_node_find_first_element(page->document, name) : nullptr;
}

bool document_element(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  qb_node *document = page ? page->document : nullptr;
  if (document && qb_node_is_element_named(document, "html"))
    return return_node(cx, args, document);
  return return_node(cx, args, first_element_named(page, "html"));
}

bool document_body(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  return return_node(cx, args, first_element_named(current_page(cx), "body"));
}

bool document_head(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  return return_node(cx, args, first_element_named(current_page(cx), "head"));
}

bool ready_state(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  static const char *const kStates[] = {"loading", "interactive", "complete"};
  return return_string(cx, args, kStates[page ? page->ready_state : QB_JS_READY_LOADING]);
}

bool current_script(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  return return_node(cx, args, page ? page->current_script : nullptr);
}

const JSFunctionSpec kDocumentMethods[] = {
    JS_FN("createElement", create_element, 1, 0),
    JS_FN("createTextNode", create_text_node, 1, 0),
    JS_FN("createComment", create_comment, 1, 0),
    JS_FN("createEvent", native_create_event, 1, 0),
    JS_FN("createDocumentFragment", create_document_fragment, 0, 0),
    JS_FN("querySelector", document_query_selector, 1, 0),
    JS_FN("querySelectorAll", document_query_selector_all, 1, 0),
    JS_FN("getElementsByClassName", document_get_elements_by_class_name, 1, 0),
    JS_FN("getElementsByTagName", document_get_elements_by_tag_name, 1, 0),
    JS_FN("getElementsByTagNameNS", document_get_elements_by_tag_name_ns, 2, 0),
    JS_FN("getElementsByName", document_get_elements_by_name, 1, 0),
    JS_FN("getItems", document_get_items, 0, 0),
    JS_FS_END,
};

const JSPropertySpec kDocumentAccessors[] = {
    JS_PSGS("documentElement", document_element, setter_noop, 0),
    JS_PSGS("rootElement", document_element, setter_noop, 0),
    JS_PSGS("body", document_body, setter_noop, 0),
    JS_PSGS("head", document_head, setter_noop, 0),
    JS_PSGS("readyState", ready_state, setter_noop, 0),
    JS_PSGS("currentScript", current_script, setter_noop, 0),
    JS_PSGS("fonts", document_get_fonts, setter_noop, 0),
    JS_PSGS("cookie", document_get_cookie, document_set_cookie, 0),
    JS_PS_END,
};

bool define_text(JSContext *cx, JS::HandleObject object, const char *name, std::string_view text)
{
  JS::RootedValue value(cx);
  return set_string(cx, &value, text) && JS_DefineProperty(cx, object, name, value, JSPROP_ENUMERATE);
}

bool define_data_properties(JSContext *cx, qb_js *page, JS::HandleObject document)
{
  JS::RootedObject global(cx, page->global.get());
  for (const char *name : {"URL", "documentURI", "baseURI"})
    if (!define_text(cx, document, name, page->document_url))
      return false;
  for (const char *name : {"characterSet", "charset", "inputEncoding"})
    if (!define_text(cx, document, name, "UTF-8"))
      return false;
  return define_text(cx, document, "contentType", "text/html") && define_text(cx, document, "domain", "") &&
         JS_DefineProperty(cx, document, "defaultView", global, JSPROP_ENUMERATE) &&
         JS_DefineProperty(cx, document, "ownerDocument", JS::NullHandleValue, JSPROP_ENUMERATE) &&
         define_text(cx, document, "nodeName", "#document") &&
         JS_DefineProperty(cx, document, "nodeType", 9, JSPROP_ENUMERATE) &&
         JS_DefineProperty(cx, document, "doctype", JS::NullHandleValue, JSPROP_ENUMERATE) &&
         define_text(cx, document, "xmlVersion", "1.0") &&
         JS_DefineProperty(cx, document, "xmlEncoding", JS::NullHandleValue, JSPROP_ENUMERATE) &&
         JS_DefineProperty(cx, document, "xmlStandalone", JS::FalseHandleValue, JSPROP_ENUMERATE);
}

// The global DocumentFragment: its constructor makes a fragment as createDocumentFragment
// does; the interface's instanceof test comes with the other interfaces.
bool define_fragment_constructor(JSContext *cx, qb_js *page)
{
  JS::RootedObject global(cx, page->global.get());
  bool present = false;
  return JS_HasOwnProperty(cx, global, "DocumentFragment", &present) &&
         (present || define_constructor(cx, global, "DocumentFragment", create_document_fragment, 0, 0));
}

} // namespace

bool install_document_object(JSContext *cx, qb_js *page)
{
  JS::RootedObject proto(cx, page->document_proto.get());
  JS::RootedObject document(cx, proto ? JS_NewObjectWithGivenProto(cx, nullptr, proto) : JS_NewPlainObject(cx));
  if (!document || !define_data_properties(cx, page, document) ||
      !JS_DefineFunctions(cx, document, kDocumentMethods) || !JS_DefineProperties(cx, document, kDocumentAccessors) ||
      !define_document_members(cx, document) || !define_document_lists(cx, document) ||
      !define_document_points(cx, document) || !define_fragment_constructor(cx, page))
    return false;
  JS::RootedObject location(cx, new_location_object(cx));
  JS::RootedObject global(cx, page->global.get());
  if (!location || !JS_DefineProperty(cx, document, "location", location, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, global, "document", document, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, global, "location", location, JSPROP_ENUMERATE))
    return false;
  page->document_object = document;
  page->location_object = location;
  return true;
}

} // namespace qb::js
