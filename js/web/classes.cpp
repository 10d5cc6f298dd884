// Constructors, prototypes and instances of the web platform classes.
#include "page_state.h"

#include <js/Symbol.h>

namespace qb::js::web {

namespace {

// Sets the Symbol.toStringTag property, which makes Object.prototype.toString give "[object Blob]"
// for a class named "Blob". False leaves the pending exception to the caller.
bool define_to_string_tag(JSContext *cx, JS::HandleObject proto, const char *name)
{
  JS::RootedId key(cx, JS::PropertyKey::Symbol(JS::GetWellKnownSymbol(cx, JS::SymbolCode::toStringTag)));
  JS::RootedValue tag(cx);
  return set_string(cx, &tag, name) && JS_DefinePropertyById(cx, proto, key, tag, JSPROP_READONLY);
}

} // namespace

// Builds the constructor and prototype, links them both ways, then puts the constructor on the
// global under `name`. `methods` and `accessors` may each be null, as for File, which passes no
// methods. Returns null at the first step that fails.
JSObject *define_class(JSContext *cx, qb_js *page, Proto which, const char *name, JSNative constructor, unsigned length,
                       const JSFunctionSpec *methods, const JSPropertySpec *accessors)
{
  JS::RootedObject global(cx, page->global.get());
  JSFunction *function = JS_NewFunction(cx, constructor, length, JSFUN_CONSTRUCTOR, name);
  if (!function)
    return nullptr;
  JS::RootedObject ctor(cx, JS_GetFunctionObject(function));
  JS::RootedObject proto(cx, JS_NewPlainObject(cx));
  if (!proto || !JS_DefineProperty(cx, ctor, "prototype", proto, JSPROP_PERMANENT | JSPROP_READONLY) ||
      !JS_DefineProperty(cx, proto, "constructor", ctor, 0) || !define_to_string_tag(cx, proto, name) ||
      (methods && !JS_DefineFunctions(cx, proto, methods)) ||
      (accessors && !JS_DefineProperties(cx, proto, accessors)) || !JS_DefineProperty(cx, global, name, ctor, 0))
    return nullptr;
  // Recorded only once every definition has succeeded, so a class that failed halfway leaves no
  // prototype here.
  web_state(page).protos[static_cast<size_t>(which)] = proto;
  return ctor;
}

JSObject *new_object(JSContext *cx, const JSClass *clasp, Proto which)
{
  gc_stress_point(cx);
  JS::RootedObject proto(cx, prototype(current_page(cx), which));
  return JS_NewObjectWithGivenProto(cx, clasp, proto);
}

// Under `new` the prototype comes from new.target, so a script subclass gets its own; a plain call
// falls back to the page's prototype for `which`.
JSObject *new_instance(JSContext *cx, const JS::CallArgs &args, const JSClass *clasp, Proto which)
{
  gc_stress_point(cx);
  if (args.isConstructing())
    return JS_NewObjectForConstructor(cx, clasp, args);
  return new_object(cx, clasp, which);
}

} // namespace qb::js::web
