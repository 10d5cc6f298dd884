// attachInternals(): a new internals object on every call, whose members keep no state
// (no form-associated custom elements yet): a valid control in no form.
#include "form_natives.h"

namespace qb::js {

namespace {

// Builds the object that attachInternals() returns out of plain objects and fixed values. Nothing
// is stored on the element or remembered between calls, so two calls give two unrelated objects.
// The methods are shared natives: this one answers the two validity checks with true, and
// native_noop serves the rest, those of `states` included.
bool native_true(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgsFromVp(argc, vp).rval().setBoolean(true);
  return true;
}

} // namespace

bool attach_internals(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject internals(cx, JS_NewPlainObject(cx));
  JS::RootedObject validity(cx, JS_NewPlainObject(cx));
  JS::RootedObject states(cx, JS_NewPlainObject(cx));
  JS::RootedObject labels(cx, JS::NewArrayObject(cx, 0));
  // Checked together before first use, as the ObjectValue calls below need objects that exist.
  if (!internals || !validity || !states || !labels)
    return false;
  // Stays undefined when `this` is not an object.
  JS::RootedValue shadow(cx);
  if (args.thisv().isObject()) {
    JS::RootedObject self(cx, &args.thisv().toObject());
    // Reading the property can run a getter; if it throws, false passes the exception on to the
    // calling script.
    if (!JS_GetProperty(cx, self, "shadowRoot", &shadow))
      return false;
  }
  JS::RootedValue true_value(cx, JS::TrueValue());
  if (!JS_DefineProperty(cx, validity, "valid", true_value, JSPROP_ENUMERATE))
    return false;
  // The number is the length that script sees on the function, not a limit on its arguments.
  for (const auto &[name, length] : {std::pair{"add", 1}, {"delete", 1}, {"has", 1}, {"clear", 0}, {"forEach", 1}})
    if (!JS_DefineFunction(cx, states, name, native_noop, length, JSPROP_ENUMERATE))
      return false;
  JS::RootedValue empty(cx), null_value(cx, JS::NullValue());
  if (!set_string(cx, &empty, ""))
    return false;
  JS::RootedValue labels_value(cx, JS::ObjectValue(*labels)), validity_value(cx, JS::ObjectValue(*validity)),
      states_value(cx, JS::ObjectValue(*states));
  // These are plain data properties filled once: a shadow root attached later does not show up in
  // an object already returned.
  if (!JS_DefineProperty(cx, internals, "shadowRoot", shadow, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, internals, "form", null_value, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, internals, "willValidate", true_value, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, internals, "validationMessage", empty, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, internals, "labels", labels_value, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, internals, "validity", validity_value, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, internals, "states", states_value, JSPROP_ENUMERATE))
    return false;
  const struct {
    const char *name;
    JSNative native;
    unsigned length;
  } methods[] = {{"setFormValue", native_noop, 2}, {"setValidity", native_noop, 3}, {"associateForm", native_noop, 1},
                 {"_connect", native_noop, 1},     {"_disconnect", native_noop, 0}, {"checkValidity", native_true, 0},
                 {"reportValidity", native_true, 0}};
  // A failed definition ends the call with false, so script does not receive a half-built object.
  for (const auto &method : methods)
    if (!JS_DefineFunction(cx, internals, method.name, method.native, method.length, JSPROP_ENUMERATE))
      return false;
  args.rval().setObject(*internals);
  return true;
}

} // namespace qb::js
