// The document object's smaller members: node import and adoption, and the page's
// visibility and mode, which a page in this engine always has the same way.
#include "document_object.h"
#include "natives.h"

namespace qb::js {

namespace {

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

bool native_true(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgsFromVp(argc, vp).rval().setBoolean(true);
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

const JSFunctionSpec kMethods[] = {
    JS_FN("importNode", import_node, 2, 0),
    JS_FN("adoptNode", adopt_node, 1, 0),
    JS_FN("hasFocus", native_true, 0, 0),
    JS_FS_END,
};

const JSPropertySpec kAccessors[] = {
    JS_PSGS("compatMode", compat_mode, setter_noop, 0),
    JS_PSGS("hidden", getter_false, setter_noop, 0),
    JS_PSGS("visibilityState", visibility_state, setter_noop, 0),
    JS_PSGS("referrer", getter_empty_string, setter_noop, 0),
    JS_PS_END,
};

} // namespace

bool define_document_members(JSContext *cx, JS::HandleObject document)
{
  return JS_DefineFunctions(cx, document, kMethods) && JS_DefineProperties(cx, document, kAccessors);
}

} // namespace qb::js
