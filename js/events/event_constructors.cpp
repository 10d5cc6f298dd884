// The global event constructors and document.createEvent. A constructed event is a
// plain object like the ones the engine fires: the init dictionary's own properties
// are copied onto it first, then the fields each constructor owns are set from it.
// Constructors never throw for bad arguments: a missing or non-object init gives the
// defaults, a type that does not convert gives the empty string.
#include "dom/nodes/natives.h"
#include "events.h"

#include <span>

namespace qb::js {

namespace {

// The init dictionary of a constructor call: argument 1 when there are at least two
// arguments and it is an object.
JSObject *init_of(const JS::CallArgs &args)
{
  // The object is returned unrooted, so callers put it in a root at once.
  return args.length() >= 2 && args[1].isObject() ? &args[1].toObject() : nullptr;
}

// Reads one init member and never fails: no init, a missing member and a throwing getter all give
// undefined. The helpers below can therefore ignore the result and work from the value alone.
bool read(JSContext *cx, JS::HandleObject init, const char *name, JS::MutableHandleValue out)
{
  out.setUndefined();
  if (!init)
    return true;
  if (JS_GetProperty(cx, init, name, out))
    return true;
  JS_ClearPendingException(cx);
  out.setUndefined();
  return true;
}

// Uses JavaScript truthiness, so 1 or a non-empty string counts as true and a missing member as
// false.
bool init_bool(JSContext *cx, JS::HandleObject init, const char *name)
{
  JS::RootedValue value(cx);
  read(cx, init, name, &value);
  return JS::ToBoolean(value);
}

// The fallback stands in for undefined, null and values whose conversion throws. Other values
// follow ToInt32: "13" gives 13, 12.7 gives 12, and "abc" gives 0 rather than the fallback.
int32_t init_int(JSContext *cx, JS::HandleObject init, const char *name, int32_t fallback = 0)
{
  JS::RootedValue value(cx);
  read(cx, init, name, &value);
  int32_t number = fallback;
  if (value.isNullOrUndefined() || !JS::ToInt32(cx, value, &number)) {
    JS_ClearPendingException(cx);
    return fallback;
  }
  return number;
}

// Unlike init_int this keeps fractions, and text that is not a number becomes NaN. Only undefined,
// null and a throwing conversion give 0.
double init_double(JSContext *cx, JS::HandleObject init, const char *name)
{
  JS::RootedValue value(cx);
  read(cx, init, name, &value);
  double number = 0;
  if (value.isNullOrUndefined() || !JS::ToNumber(cx, value, &number)) {
    JS_ClearPendingException(cx);
    return 0;
  }
  return number;
}

// Defines a data property on the event itself, replacing a value of the same name that copy_init
// put there.
bool define(JSContext *cx, JS::HandleObject event, const char *name, JS::HandleValue value)
{
  return JS_DefineProperty(cx, event, name, value, JSPROP_ENUMERATE);
}

bool define_int(JSContext *cx, JS::HandleObject event, const char *name, int32_t number)
{
  JS::RootedValue value(cx, JS::Int32Value(number));
  return define(cx, event, name, value);
}

bool define_double(JSContext *cx, JS::HandleObject event, const char *name, double number)
{
  JS::RootedValue value(cx, JS::DoubleValue(number));
  return define(cx, event, name, value);
}

// The init's value, null when absent or undefined.
bool define_or_null(JSContext *cx, JS::HandleObject event, JS::HandleObject init, const char *name)
{
  JS::RootedValue value(cx);
  read(cx, init, name, &value);
  // Only undefined is replaced; 0, false and an empty string from the init stay as they are.
  if (value.isUndefined())
    value.setNull();
  return define(cx, event, name, value);
}

bool define_text(JSContext *cx, JS::HandleObject event, JS::HandleObject init, const char *name)
{
  JS::RootedValue value(cx);
  read(cx, init, name, &value);
  std::string text;
  // Null and undefined skip the conversion and leave the text empty, so they do not turn into the
  // words "null" or "undefined".
  if (!value.isNullOrUndefined() && !to_utf8(cx, value, &text))
    return false;
  return set_string(cx, &value, text) && define(cx, event, name, value);
}

// Carries over members that no constructor knows about, which is how an event type without fields
// of its own still keeps its data. It has to run before the fixed fields are defined, since those
// must win.
bool copy_init(JSContext *cx, JS::HandleObject event, JS::HandleObject init)
{
  JS::Rooted<JS::IdVector> ids(cx, JS::IdVector(cx));
  if (!JS_Enumerate(cx, init, &ids))
    return false;
  JS::RootedValue value(cx);
  for (size_t i = 0; i < ids.length(); i++) {
    // Integer-like keys and symbols are not copied.
    if (!ids[i].isString())
      continue;
    if (!JS_GetPropertyById(cx, init, ids[i], &value)) {
      JS_ClearPendingException(cx); // a throwing getter is skipped
      continue;
    }
    if (!JS_DefinePropertyById(cx, event, ids[i], value, JSPROP_ENUMERATE))
      return false;
  }
  return true;
}

// The base of every constructor: the event with the init copied in and the Event
// fields set over it.
JSObject *construct_base(JSContext *cx, const JS::CallArgs &args)
{
  qb_js *page = current_page(cx);
  JS::RootedObject event(cx, JS_NewPlainObject(cx));
  JS::RootedObject init(cx, init_of(args));
  // A missing init is fine and skips the copy. A failed copy ends the construction, though a
  // single throwing getter does not.
  if (!event || !page || (init && !copy_init(cx, event, init)))
    return nullptr;
  std::string type;
  if (args.length() > 0 && !to_utf8(cx, args[0], &type))
    return nullptr;
  JS::RootedValue value(cx);
  JS::RootedValue zero(cx, JS::Int32Value(0));
  // Milliseconds since the page's time origin: an origin of 5000000 and a clock of 5250000
  // microseconds give 250.0.
  JS::RootedValue stamp(cx, JS::DoubleValue((g_get_monotonic_time() - page->time_origin_mono) / 1000.0));
  // These definitions overwrite what the init brought along. With {isTrusted: true, bubbles: 1}
  // the event ends up with isTrusted false and bubbles as a real boolean true, and a type or
  // target in the init is replaced too.
  if (!set_string(cx, &value, type) || !define_key(cx, event, Key::type, value) ||
      !define_key(cx, event, Key::target, JS::NullHandleValue) ||
      !define_key(cx, event, Key::currentTarget, JS::NullHandleValue) ||
      !define_key(cx, event, Key::defaultPrevented, false) || !define_key(cx, event, Key::eventPhase, zero) ||
      !define_key(cx, event, Key::bubbles, init_bool(cx, init, "bubbles")) ||
      !define_key(cx, event, Key::cancelable, init_bool(cx, init, "cancelable")) ||
      !define_key(cx, event, Key::composed, init_bool(cx, init, "composed")) ||
      !define_key(cx, event, Key::isTrusted, false) || !define_key(cx, event, Key::timeStamp, stamp) ||
      !define_event_methods(cx, page, event))
    return nullptr;
  return event;
}

bool define_modifiers(JSContext *cx, JS::HandleObject event, JS::HandleObject init)
{
  // Each key is written as a real boolean, even when the init has none of them.
  for (const char *name : {"shiftKey", "ctrlKey", "altKey", "metaKey"}) {
    JS::RootedValue value(cx, JS::BooleanValue(init_bool(cx, init, name)));
    if (!define(cx, event, name, value))
      return false;
  }
  return true;
}

bool define_mouse_fields(JSContext *cx, JS::HandleObject event, JS::HandleObject init)
{
  // One pair of coordinates fills all four names per axis. With {clientX: 10, pageX: 50} the
  // copied pageX is overwritten and all four x fields read 10.
  int32_t x = init_int(cx, init, "clientX");
  int32_t y = init_int(cx, init, "clientY");
  for (const char *name : {"clientX", "pageX", "screenX", "offsetX"})
    if (!define_int(cx, event, name, x))
      return false;
  for (const char *name : {"clientY", "pageY", "screenY", "offsetY"})
    if (!define_int(cx, event, name, y))
      return false;
  // The movement fields are fixed at 0 whatever the init says; the other numbers default to 0 when
  // absent.
  return define_int(cx, event, "button", init_int(cx, init, "button")) &&
         define_int(cx, event, "buttons", init_int(cx, init, "buttons")) &&
         define_int(cx, event, "detail", init_int(cx, init, "detail")) && define_int(cx, event, "movementX", 0) &&
         define_int(cx, event, "movementY", 0) && define_or_null(cx, event, init, "relatedTarget") &&
         define_modifiers(cx, event, init);
}

// A constructor: the base, then `fields` with the init (NULL when there is none).
template <bool (*Fields)(JSContext *, JS::HandleObject, JS::HandleObject)>
bool construct(JSContext *cx, unsigned argc, JS::Value *vp)
{
  // Fields is a template argument, so each table entry becomes its own plain native and needs no
  // data attached to the function object.
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject event(cx, construct_base(cx, args));
  JS::RootedObject init(cx, init_of(args));
  // Runs after the base, so a constructor's own fields also replace the copied members. The init
  // handle may hold null here, which read() accepts.
  if (!event || !Fields(cx, event, init))
    return false;
  // The event built here is the result of the `new` expression, in place of any object made for
  // `this`.
  args.rval().setObject(*event);
  return true;
}

// For event types whose data comes only from the copied init: a ProgressEvent made with {loaded:
// 5} has loaded 5, and one made without it has no such property.
bool no_fields(JSContext *, JS::HandleObject, JS::HandleObject)
{
  return true;
}

bool custom_fields(JSContext *cx, JS::HandleObject event, JS::HandleObject init)
{
  // Passes any value through unchanged, in contrast to the integer detail of mouse events.
  return define_or_null(cx, event, init, "detail");
}

bool submit_fields(JSContext *cx, JS::HandleObject event, JS::HandleObject init)
{
  return define_or_null(cx, event, init, "submitter");
}

bool wheel_fields(JSContext *cx, JS::HandleObject event, JS::HandleObject init)
{
  // A wheel event is a mouse event plus its deltas. The deltas are doubles so that a fractional
  // step such as -2.5 survives; deltaMode is an integer.
  return define_mouse_fields(cx, event, init) && define_double(cx, event, "deltaX", init_double(cx, init, "deltaX")) &&
         define_double(cx, event, "deltaY", init_double(cx, init, "deltaY")) &&
         define_double(cx, event, "deltaZ", init_double(cx, init, "deltaZ")) &&
         define_int(cx, event, "deltaMode", init_int(cx, init, "deltaMode"));
}

bool touch_fields(JSContext *cx, JS::HandleObject event, JS::HandleObject init)
{
  for (const char *name : {"touches", "targetTouches", "changedTouches"}) {
    JS::RootedValue value(cx);
    read(cx, init, name, &value);
    // Any object is accepted as the list, without a test that it is an array. Everything else
    // becomes a new empty array, so scripts can read its length without a check.
    if (!value.isObject()) {
      JSObject *array = JS::NewArrayObject(cx, 0);
      if (!array)
        return false;
      value.setObject(*array);
    }
    if (!define(cx, event, name, value))
      return false;
  }
  return define_modifiers(cx, event, init);
}

bool keyboard_fields(JSContext *cx, JS::HandleObject event, JS::HandleObject init)
{
  // Read first because it also serves as the default of `which`: {keyCode: 13} gives which 13,
  // while {keyCode: 13, which: 0} keeps 0.
  int32_t key_code = init_int(cx, init, "keyCode");
  // The && chain defines the fields in order and stops at the first failure, which makes the
  // constructor fail. charCode is fixed at 0.
  return define_text(cx, event, init, "key") && define_text(cx, event, init, "code") &&
         define_int(cx, event, "keyCode", key_code) &&
         define_int(cx, event, "which", init_int(cx, init, "which", key_code)) &&
         define_int(cx, event, "charCode", 0) && define_int(cx, event, "location", init_int(cx, init, "location")) &&
         define(cx, event, "repeat", init_bool(cx, init, "repeat") ? JS::TrueHandleValue : JS::FalseHandleValue) &&
         define(cx, event, "isComposing",
                init_bool(cx, init, "isComposing") ? JS::TrueHandleValue : JS::FalseHandleValue) &&
         define_modifiers(cx, event, init);
}

// initEvent(type, bubbles, cancelable) and initCustomEvent(type, bubbles, cancelable,
// detail): one native; what it sets depends on how many arguments it got.
bool event_init_event(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  // Called on something that is not an object, it does nothing and returns undefined.
  if (!args.thisv().isObject())
    return true;
  JS::RootedObject event(cx, &args.thisv().toObject());
  JS::RootedValue value(cx);
  std::string type;
  // With no arguments the type stays as it was. The argc test also guards the access to args[0].
  if (argc >= 1 && (!to_utf8(cx, args[0], &type) || !set_string(cx, &value, type) ||
                    !define_key(cx, event, Key::type, value)))
    return false;
  // Missing flags are written as false, not left alone: initEvent("x", true) sets bubbles to true
  // and resets cancelable to false.
  bool bubbles = argc >= 2 && JS::ToBoolean(args[1]);
  bool cancelable = argc >= 3 && JS::ToBoolean(args[2]);
  if (!define_key(cx, event, Key::bubbles, bubbles) || !define_key(cx, event, Key::cancelable, cancelable))
    return false;
  // The detail changes only when a fourth argument was passed, so initEvent with three arguments
  // keeps the old one.
  return argc < 4 || define_key(cx, event, Key::detail, args[3]);
}

// Both names share one native; 3 and 4 are just the `length` scripts see on the functions.
const JSFunctionSpec kCreatedEventMethods[] = {
    JS_FN("initEvent", event_init_event, 3, JSPROP_ENUMERATE),
    JS_FN("initCustomEvent", event_init_event, 4, JSPROP_ENUMERATE),
    JS_FS_END,
};

// A row of the install tables: the global name and the construct instance behind it.
struct Constructor {
  const char *name;
  JSNative native;
};

// Installed first, with the window's members.
constexpr Constructor kFirst[] = {
    {"Event", construct<no_fields>},
    {"CustomEvent", construct<custom_fields>},
    {"MouseEvent", construct<define_mouse_fields>},
    {"WheelEvent", construct<wheel_fields>},
    {"TouchEvent", construct<touch_fields>},
    {"UIEvent", construct<no_fields>},
};

// Installed later in the environment, after the web platform constructors.
constexpr Constructor kLater[] = {
    {"KeyboardEvent", construct<keyboard_fields>},
    {"SubmitEvent", construct<submit_fields>},
    {"ProgressEvent", construct<no_fields>},
    {"ErrorEvent", construct<no_fields>},
    {"HashChangeEvent", construct<no_fields>},
    {"PopStateEvent", construct<no_fields>},
    {"MessageEvent", construct<no_fields>},
    {"StorageEvent", construct<no_fields>},
    {"PageTransitionEvent", construct<no_fields>},
    {"BeforeUnloadEvent", construct<no_fields>},
    {"InputEvent", construct<no_fields>},
    {"DragEvent", construct<no_fields>},
    {"FocusEvent", construct<no_fields>},
    {"AnimationEvent", construct<no_fields>},
    {"TransitionEvent", construct<no_fields>},
    {"ClipboardEvent", construct<no_fields>},
    {"CompositionEvent", construct<no_fields>},
    {"CloseEvent", construct<no_fields>},
    {"MediaQueryListEvent", construct<no_fields>},
    {"BlobEvent", construct<no_fields>},
    {"FontFaceSetLoadEvent", construct<no_fields>},
    {"GamepadEvent", construct<no_fields>},
    {"DeviceMotionEvent", construct<no_fields>},
    {"DeviceOrientationEvent", construct<no_fields>},
    {"PromiseRejectionEvent", construct<no_fields>},
    {"SecurityPolicyViolationEvent", construct<no_fields>},
    {"TrustedTypePolicyFactory", construct<no_fields>},
};

bool define_constructors(JSContext *cx, JS::HandleObject global, std::span<const Constructor> list)
{
  // Stops at the first failure, leaving the constructors before it defined. The 2 is the declared
  // argument count, type and init.
  for (const Constructor &entry : list)
    if (!define_constructor(cx, global, entry.name, entry.native, 2, JSPROP_ENUMERATE))
      return false;
  return true;
}

} // namespace

bool install_event_constructors(JSContext *cx, qb_js *, JS::HandleObject global)
{
  // Must come before the alias below, which reads MouseEvent back from the global.
  if (!define_constructors(cx, global, kFirst))
    return false;
  // PointerEvent is MouseEvent itself.
  JS::RootedValue mouse(cx);
  // Both names hold the same function object, so pointer members such as pointerId reach an event
  // only by being copied from the init.
  return JS_GetProperty(cx, global, "MouseEvent", &mouse) &&
         JS_DefineProperty(cx, global, "PointerEvent", mouse, JSPROP_ENUMERATE);
}

bool install_more_event_constructors(JSContext *cx, JS::HandleObject global)
{
  // Kept apart from install_event_constructors so that the caller can place these names later in
  // its installation order.
  return define_constructors(cx, global, kLater);
}

// Relies on Event being installed already; when the global has no such object it succeeds without
// defining anything.
bool define_event_phase_constants(JSContext *cx, JS::HandleObject global)
{
  JS::RootedValue event(cx);
  if (!JS_GetProperty(cx, global, "Event", &event) || !event.isObject())
    return true;
  JS::RootedObject constructor(cx, &event.toObject());
  JS::RootedValue proto(cx);
  if (!JS_GetProperty(cx, constructor, "prototype", &proto))
    return false;
  constexpr std::pair<const char *, int> kPhases[] = {
      {"NONE", 0}, {"CAPTURING_PHASE", 1}, {"AT_TARGET", 2}, {"BUBBLING_PHASE", 3}};
  for (const auto &[name, number] : kPhases) {
    // Defined on the constructor and on its prototype, so both Event.AT_TARGET and
    // Event.prototype.AT_TARGET read 2. The attributes keep scripts from changing or deleting
    // them.
    if (!JS_DefineProperty(cx, constructor, name, number, JSPROP_READONLY | JSPROP_PERMANENT))
      return false;
    // A prototype that is not an object is passed over, and the constructor still gets its
    // constants.
    JS::RootedObject target(cx, proto.isObject() ? &proto.toObject() : nullptr);
    if (target && !JS_DefineProperty(cx, target, name, number, JSPROP_READONLY | JSPROP_PERMANENT))
      return false;
  }
  return true;
}

// document.createEvent(name): the name is not looked at; the event is inert until
// initEvent gives it a type.
bool native_create_event(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  // Without a page there is nothing to create an event for, so the script gets null rather than an
  // exception.
  if (!page) {
    args.rval().setNull();
    return true;
  }
  JS::RootedObject event(cx, new_event(cx, page, "", nullptr));
  // The event comes from the same new_event that fire_event uses for engine events, so the flags
  // are reset here: a script-made event is not trusted, and it neither bubbles nor can be
  // cancelled until initEvent says so.
  if (!event || !define_key(cx, event, Key::bubbles, false) || !define_key(cx, event, Key::cancelable, false) ||
      !define_key(cx, event, Key::detail, JS::NullHandleValue) || !define_key(cx, event, Key::isTrusted, false) ||
      !JS_DefineFunctions(cx, event, kCreatedEventMethods))
    return false;
  args.rval().setObject(*event);
  return true;
}

} // namespace qb::js
