// The document object's smaller members: the title, node import and adoption, and the page's
// visibility and mode, which a page in this engine always has the same way.
#include "document_object.h"
#include "natives.h"
#include "qb_text.h"

namespace qb::js {

namespace {

// Backs the members that define_document_members puts on a document object from the tables
// kMethods and kAccessors. Natives that need the page look it up through current_page on each call
// and keep no state of their own. Reading the title goes straight to the node tree, while writing
// it goes through script wrappers. Importing returns a copy, whereas adopting hands back its
// argument.
qb_node *first_title(qb_js *page)
{
  return page && page->document ? qb_node_find_first_element(page->document, "title") : nullptr;
}

// Without a page, a document or a title element the result is an empty string, not an error.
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
  // An existing title is reused, so repeated writes do not add further elements.
  if (qb_node *title = first_title(page))
    return node_wrapper(cx, page, title);
  qb_node *head = qb_node_find_first_element(page->document, "head");
  JS::RootedValue parent(cx), child(cx), ignored(cx);
  // Both wrappers are made before anything is attached, so a failure here leaves the document's
  // tree as it was.
  if (!wrap_node(cx, page, head ? head : page->document, &parent) ||
      !wrap_node(cx, page, new_script_element(page, "title"), &child) || !parent.isObject())
    return nullptr;
  JS::RootedObject parent_object(cx, &parent.toObject());
  JS::RootedValueArray<1> call_args(cx);
  call_args[0].set(child);
  // Only the call's success matters; the value it returns is dropped.
  if (!JS_CallFunctionName(cx, parent_object, "appendChild", call_args, &ignored))
    return nullptr;
  return &child.toObject();
}

// Sets textContent on the wrapper that title_for_writing finds or makes. A null title, like a
// failed property write, is reported to the engine as false.
bool set_document_title(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  JS::RootedString text(cx, args.length() > 0 ? JS::ToString(cx, args[0]) : nullptr);
  if (!page || !page->document || !text)
    return true;
  JS::RootedObject title(cx, title_for_writing(cx, page));
  JS::RootedValue value(cx, JS::StringValue(text));
  return title && JS_SetProperty(cx, title, "textContent", value);
}

// A value that stands for no node, or a clone that fails, gives null without throwing.
bool import_node(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  qb_node *node = page && args.length() > 0 ? node_of_value(page, args[0]) : nullptr;
  if (!node) {
    args.rval().setNull();
    return true;
  }
  // A missing second argument counts as false, so importNode(n) and importNode(n, false) make the
  // same kind of copy.
  qb_node *copy = qb_node_clone(node, args.length() > 1 && JS::ToBoolean(args[1]));
  if (!copy) {
    args.rval().setNull();
    return true;
  }
  // The copy is new to the page, so it is handed over before script receives its wrapper.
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

// Reads neither its arguments nor the page, so hasFocus() is true whatever element has the focus.
bool native_true(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgsFromVp(argc, vp).rval().setBoolean(true);
  return true;
}

// The answer follows the quirks flag on the document node; with no page or no document it is
// "CSS1Compat".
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

const JSFunctionSpec kMethods[] = {
    JS_FN("importNode", import_node, 2, 0),
    JS_FN("adoptNode", adopt_node, 1, 0),
    JS_FN("hasFocus", native_true, 0, 0),
    JS_FS_END,
};

// Each accessor has a setter beside its getter, but only the one for title writes to the document.
const JSPropertySpec kAccessors[] = {
    JS_PSGS("title", document_title, set_document_title, 0),
    JS_PSGS("compatMode", compat_mode, setter_noop, 0),
    JS_PSGS("hidden", getter_false, setter_noop, 0),
    JS_PSGS("visibilityState", visibility_state, setter_noop, 0),
    JS_PSGS("referrer", getter_empty_string, setter_noop, 0),
    JS_PS_END,
};

} // namespace

// Stops at the first table that fails, and the caller gets false.
bool define_document_members(JSContext *cx, JS::HandleObject document)
{
  return JS_DefineFunctions(cx, document, kMethods) && JS_DefineProperties(cx, document, kAccessors);
}

} // namespace qb::js
