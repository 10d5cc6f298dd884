// document.fonts: a font-face set that is always loaded (web fonts of the page load with
// its style sheets, not through script). Every read makes a new object.
#include "dom/nodes/natives.h"

namespace qb::js {

namespace {

bool returns_true(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgsFromVp(argc, vp).rval().setBoolean(true);
  return true;
}

const JSFunctionSpec kFontSetMethods[] = {
    JS_FN("check", returns_true, 1, 0),   JS_FN("load", native_resolved_promise, 2, 0),
    JS_FN("add", native_noop, 1, 0),      JS_FN("delete", native_noop, 1, 0),
    JS_FN("forEach", native_noop, 1, 0),  JS_FN("clear", native_noop, 0, 0),
    JS_FS_END,
};

} // namespace

bool document_get_fonts(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject fonts(cx, JS_NewPlainObject(cx));
  JS::RootedValue status(cx);
  if (!fonts || !JS_DefineFunctions(cx, fonts, kFontSetMethods) || !set_string(cx, &status, "loaded") ||
      !JS_DefineProperty(cx, fonts, "status", status, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, fonts, "size", 0, JSPROP_ENUMERATE))
    return false;
  JS::RootedValue self(cx, JS::ObjectValue(*fonts));
  JS::RootedObject ready(cx, JS::CallOriginalPromiseResolve(cx, self));
  if (!ready || !JS_DefineProperty(cx, fonts, "ready", ready, JSPROP_ENUMERATE))
    return false;
  args.rval().setObject(*fonts);
  return true;
}

} // namespace qb::js
