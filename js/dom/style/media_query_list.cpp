// matchMedia: a media query evaluated once, when asked. The list object it answers
// carries the result and the listener methods pages call on it; the result is not
// updated later, so no "change" reaches its listeners.
#include "style_objects.h"

#include "events/events.h"
#include "dom/nodes/natives.h"

#include "qb_css_media.h"

namespace qb::js {

namespace {

// Calls the script-side listener native `native` on the receiver with ("change", fn).
bool change_listener(JSContext *cx, unsigned argc, JS::Value *vp, JSNative native, const char *name)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  if (!args.thisv().isObject() || !args.get(0).isObject() || !JS::IsCallable(&args[0].toObject()))
    return true;
  JSFunction *function = JS_NewFunction(cx, native, 2, 0, name);
  if (!function)
    return false;
  JS::RootedValue callee(cx, JS::ObjectValue(*JS_GetFunctionObject(function)));
  JS::RootedValueArray<2> call_args(cx);
  if (!set_string(cx, call_args[0], "change"))
    return false;
  call_args[1].set(args[0]);
  JS::RootedValue ignored(cx);
  return JS::Call(cx, args.thisv(), callee, call_args, &ignored);
}

bool add_listener(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return change_listener(cx, argc, vp, native_target_add_event_listener, "addEventListener");
}

bool remove_listener(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return change_listener(cx, argc, vp, native_target_remove_event_listener, "removeEventListener");
}

const JSFunctionSpec kListMethods[] = {
    JS_FN("addListener", add_listener, 1, JSPROP_ENUMERATE),
    JS_FN("removeListener", remove_listener, 1, JSPROP_ENUMERATE),
    JS_FN("addEventListener", native_target_add_event_listener, 2, JSPROP_ENUMERATE),
    JS_FN("removeEventListener", native_target_remove_event_listener, 2, JSPROP_ENUMERATE),
    JS_FS_END,
};

} // namespace

bool match_media(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  std::string query;
  if (argc > 0 && !to_utf8(cx, args[0], &query))
    return false;
  JS::RootedObject list(cx, JS_NewPlainObject(cx));
  JS::RootedObject listeners(cx, JS::NewArrayObject(cx, 0));
  JS::RootedValue media(cx);
  if (!list || !listeners || !set_string(cx, &media, query))
    return false;
  JS::RootedValue matches(cx, JS::BooleanValue(qb_css_media_query_matches(query.c_str()) != 0));
  if (!JS_DefineProperty(cx, list, "matches", matches, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, list, "media", media, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, list, "_listeners", listeners, JSPROP_ENUMERATE) ||
      !JS_DefineFunctions(cx, list, kListMethods))
    return false;
  args.rval().setObject(*list);
  return true;
}

} // namespace qb::js
