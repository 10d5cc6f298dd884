// The document object's smaller members: the title, the direction, id lookup, elements
// in a namespace, node import and adoption, and the page's visibility, mode, editing
// and fullscreen answers, which a page in this engine always has the same way.
#include "document_object.h"
#include "dom/nodes/natives.h"
#include "qb_text.h"
#include "dom/nodes/tree_changes.h"

namespace qb::js {

namespace {

qb_node *first_title(qb_js *page)
{
  return page && page->document ? qb_node_find_first_element(page->document, "title") : nullptr;
}

bool native_true(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgsFromVp(argc, vp).rval().setBoolean(true);
  return true;
}

bool document_title(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *title = first_title(current_page(cx));
  char *text = title ? qb_node_collect_text(title) : nullptr;
  bool ok = return_string(cx, args, text ? text : "");
  g_free(text);
  return ok;
}

// The first title element, made and appended to the head (or the document) when there
// is none, through the wrappers' own members so that every tree change is reported.
JSObject *title_for_writing(JSContext *cx, qb_js *page)
{
  if (qb_node *title = first_title(page))
    return node_wrapper(cx, page, title);
  qb_node *head = qb_node_find_first_element(page->document, "head");
  JS::RootedValue parent(cx), child(cx), ignored(cx);
  if (!wrap_node(cx, page, head ? head : page->document, &parent) ||
      !wrap_node(cx, page, new_script_element(page, "title"), &child) || !parent.isObject())
    return nullptr;
  JS::RootedObject parent_object(cx, &parent.toObject());
  JS::RootedValueArray<1> call_args(cx);
  call_args[0].set(child);
  if (!JS_CallFunctionName(cx, parent_object, "appendChild", call_args, &ignored))
    return nullptr;
  return &child.toObject();
}

bool set_document_title(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  JS::RootedString text(cx, args.length() > 0 ? JS::ToString(cx, args[0]) : nullptr);
  if (!page || !page->document || !text)
    return !JS_IsExceptionPending(cx);
  JS::RootedObject title(cx, title_for_writing(cx, page));
  JS::RootedValue value(cx, JS::StringValue(text));
  return title && JS_SetProperty(cx, title, "textContent", value);
}

// Looks in the page's document whatever the receiver.
bool document_get_element_by_id(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  if (!page || !page->document || !page->document_object)
    return return_node(cx, args, nullptr);
  args.setThis(JS::ObjectValue(*page->document_object.get()));
  return get_element_by_id(cx, argc, vp);
}

constexpr const char kSvgNamespace[] = "http://www.w3.org/2000/svg";
constexpr const char kMathMlNamespace[] = "http://www.w3.org/1998/Math/MathML";

// The namespace only decides the letter case of the local name (kept for SVG and
// MathML); the element is an ordinary element of that name.
bool create_element_ns(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  std::string qualified, space;
  if (!page || args.length() < 2 || !arg_text(cx, args, 1, &qualified))
    return return_node(cx, args, nullptr);
  if (!args[0].isNullOrUndefined() && !to_utf8(cx, args[0], &space))
    return false;
  bool keep_case = !args[0].isNullOrUndefined() &&
                   (space == kSvgNamespace || space == kMathMlNamespace);
  std::string local = qualified.substr(qualified.find(':') + 1);
  if (local.empty())
    return throw_error(cx, JSEXN_ERR, "InvalidCharacterError: the local name is empty");
  if (!keep_case)
    return return_node(cx, args, new_script_element(page, local));
  return return_node(cx, args, adopt_new_node(page, qb_node_new_element(g_strdup(local.c_str()))));
}

qb_node *first_html(qb_js *page)
{
  return page && page->document ? qb_node_find_first_element(page->document, "html") : nullptr;
}

bool document_dir(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *html = first_html(current_page(cx));
  const char *dir = html ? qb_element_get_attr(html, "dir") : nullptr;
  for (const char *known : {"ltr", "rtl", "auto"})
    if (dir && g_ascii_strcasecmp(dir, known) == 0)
      return return_string(cx, args, known);
  return return_string(cx, args, "");
}

bool set_document_dir(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  qb_node *html = first_html(page);
  std::string value;
  if (html && arg_text(cx, args, 0, &value))
    set_attribute(page, html, "dir", value);
  return !JS_IsExceptionPending(cx);
}

const JSFunctionSpec kImplementationMethods[] = {
    JS_FN("hasFeature", native_true, 2, 0),
    JS_FN("createHTMLDocument", native_noop, 1, 0),
    JS_FN("createDocument", native_noop, 3, 0),
    JS_FN("createDocumentType", native_noop, 3, 0),
    JS_FS_END,
};

// A new object at every read.
bool document_implementation(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject implementation(cx, JS_NewPlainObject(cx));
  if (!implementation || !JS_DefineFunctions(cx, implementation, kImplementationMethods))
    return false;
  args.rval().setObject(*implementation);
  return true;
}

bool design_mode(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return return_string(cx, JS::CallArgsFromVp(argc, vp), "off");
}

bool import_node(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  qb_node *node = page && args.length() > 0 ? node_of_value(page, args[0]) : nullptr;
  if (!node) {
    args.rval().setNull();
    return true;
  }
  qb_node *copy = qb_node_clone(node, args.length() > 1 && JS::ToBoolean(args[1]));
  if (!copy) {
    args.rval().setNull();
    return true;
  }
  adopt_script_node(page, copy);
  return return_node(cx, args, copy);
}

// One document per page: adopting leaves the node where it is.
bool adopt_node(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() == 0)
    args.rval().setNull();
  else
    args.rval().set(args[0]);
  return true;
}


bool compat_mode(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  bool quirks = page && page->document && (page->document->flags & QB_NODE_QUIRKS);
  return return_string(cx, args, quirks ? "BackCompat" : "CSS1Compat");
}

bool visibility_state(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return return_string(cx, JS::CallArgsFromVp(argc, vp), "visible");
}

// Editing commands, document.write and fullscreen are not offered: the methods exist
// and do nothing.
const JSFunctionSpec kMethods[] = {
    JS_FN("getElementById", document_get_element_by_id, 1, 0),
    JS_FN("createElementNS", create_element_ns, 2, 0),
    JS_FN("importNode", import_node, 2, 0),
    JS_FN("adoptNode", adopt_node, 1, 0),
    JS_FN("hasFocus", native_true, 0, 0),
    JS_FN("write", native_noop, 1, 0),
    JS_FN("writeln", native_noop, 1, 0),
    JS_FN("open", native_noop, 0, 0),
    JS_FN("close", native_noop, 0, 0),
    JS_FN("execCommand", getter_false, 3, 0),
    JS_FN("exitFullscreen", native_noop, 0, 0),
    JS_FN("queryCommandSupported", getter_false, 1, 0),
    JS_FN("queryCommandEnabled", getter_false, 1, 0),
    JS_FN("queryCommandState", getter_false, 1, 0),
    JS_FN("queryCommandValue", native_noop, 1, 0),
    JS_FS_END,
};

const JSPropertySpec kAccessors[] = {
    JS_PSGS("title", document_title, set_document_title, 0),
    JS_PSGS("compatMode", compat_mode, setter_noop, 0),
    JS_PSGS("hidden", getter_false, setter_noop, 0),
    JS_PSGS("visibilityState", visibility_state, setter_noop, 0),
    JS_PSGS("referrer", getter_empty_string, setter_noop, 0),
    JS_PSGS("dir", document_dir, set_document_dir, 0),
    JS_PSGS("designMode", design_mode, setter_noop, 0),
    JS_PSGS("lastModified", getter_empty_string, setter_noop, 0),
    JS_PSGS("fullscreenElement", getter_null, setter_noop, 0),
    JS_PSGS("fullscreenEnabled", getter_zero, setter_noop, 0),
    JS_PS_END,
};

} // namespace

bool define_document_members(JSContext *cx, JS::HandleObject document)
{
  return JS_DefineFunctions(cx, document, kMethods) && JS_DefineProperties(cx, document, kAccessors) &&
         JS_DefineProperty(cx, document, "implementation", document_implementation, nullptr, 0);
}

} // namespace qb::js
