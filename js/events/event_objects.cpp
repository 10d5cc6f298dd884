// Event objects: plain script objects with their state in own properties, and the
// methods that act on whatever object they are called on. A page makes the four
// methods once and every event it builds shares them, so building an event allocates
// the object alone.
#include "events.h"

#include "dom/nodes/node_wrap.h"
#include "web/abort.h"

namespace qb::js {

namespace {

// Sets the result to undefined first, so a caller that stops early already has its return value.
// False means a primitive receiver: the methods then do nothing and still report success, with no
// exception raised.
bool this_object(const JS::CallArgs &args, JS::MutableHandleObject out)
{
  args.rval().setUndefined();
  if (!args.thisv().isObject())
    return false;
  out.set(&args.thisv().toObject());
  return true;
}

// preventDefault(): cancels a cancelable event, except from inside a passive listener.
bool event_prevent_default(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject event(cx);
  // A missing cancelable property reads as false, and flag() swallows a throwing getter, so in
  // both cases the call quietly leaves the event as it was.
  if (!this_object(args, &event) || !flag(cx, event, Key::cancelable))
    return true;
  qb_js *page = current_page(cx);
  // The comparison is by object identity, so cancelling some other event object still works while
  // passive_event is set.
  if (page && page->passive_event.get() == event)
    return true;
  return define_key(cx, event, Key::defaultPrevented, true);
}

// Only records the request as a property on the event; whoever walks the listeners has to read it
// between calls.
bool event_stop_propagation(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject event(cx);
  return !this_object(args, &event) || define_key(cx, event, Key::propagation_stopped, true);
}

bool event_stop_immediate(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject event(cx);
  // Both properties are set, so code that tests only the propagation one also sees the stop.
  return !this_object(args, &event) ||
         (define_key(cx, event, Key::propagation_stopped, true) && define_key(cx, event, Key::immediate_stopped, true));
}

bool event_composed_path(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JSObject *array = JS::NewArrayObject(cx, 0);
  if (!array)
    return false;
  args.rval().setObject(*array);
  return true;
}

struct Method {
  Key name;
  JSNative native;
};

// The row number is also the slot number in the page's event_methods: one loop fills slot i from
// row i, another defines slot i under the name of row i.
constexpr Method kMethods[] = {
    {Key::preventDefault, event_prevent_default},
    {Key::stopPropagation, event_stop_propagation},
    {Key::stopImmediatePropagation, event_stop_immediate},
    {Key::composedPath, event_composed_path},
};
// A row added above without a matching slot in the page fails the build here instead of writing
// past the array.
static_assert(std::size(kMethods) == std::extent_v<decltype(qb_js::event_methods)>);

double time_stamp(const qb_js *page)
{
  // The GLib clock counts microseconds and script expects milliseconds: 2500 microseconds after
  // the origin gives 2.5. The origin has to come from the same clock.
  return static_cast<double>(g_get_monotonic_time() - page->time_origin_mono) / 1000.0;
}

bool define_type(JSContext *cx, JS::HandleObject event, std::string_view type)
{
  JS::RootedValue value(cx);
  return set_string(cx, &value, type) && define_key(cx, event, Key::type, value);
}

} // namespace

// A failure part way leaves the earlier slots filled, and define_event_methods passes over those
// that are null.
bool make_event_methods(JSContext *cx, qb_js *page)
{
  for (size_t i = 0; i < std::size(kMethods); i++) {
    JSFunction *function = ::js::NewFunctionByIdWithReserved(cx, kMethods[i].native, 0, 0, key(kMethods[i].name));
    if (!function)
      return false;
    page->event_methods[i] = JS_GetFunctionObject(function);
  }
  return true;
}

bool mark_dispatching(JSContext *cx, JS::HandleObject event, bool on)
{
  return define_key(cx, event, Key::dispatching, on);
}

// True means refused, and the caller must then return false to script because an exception is
// pending. It stays true even if building the InvalidStateError fails. An event that was never
// marked has no such property and passes.
bool refuse_redispatch(JSContext *cx, JS::HandleObject event)
{
  if (!flag(cx, event, Key::dispatching))
    return false;
  JS::RootedValue error(cx);
  if (web::dom_exception(cx, "InvalidStateError", "The event is already being dispatched.", &error))
    JS_SetPendingException(cx, error);
  return true;
}

bool define_event_methods(JSContext *cx, qb_js *page, JS::HandleObject event)
{
  JS::RootedValue method(cx);
  for (size_t i = 0; i < std::size(kMethods); i++) {
    JSObject *function = page->event_methods[i];
    if (!function)
      continue;
    method.setObject(*function);
    // Defining replaces an own property of the same name, so an event object made by script ends
    // up with the page's shared function.
    if (!define_key(cx, event, kMethods[i].name, method))
      return false;
  }
  return true;
}

// Builds an event for a node as trusted, bubbling and cancelable; a caller that needs other values
// has to redefine them afterwards.
JSObject *new_event(JSContext *cx, qb_js *page, std::string_view type, qb_node *node)
{
  JS::RootedObject event(cx, JS_NewPlainObject(cx));
  JS::RootedValue target(cx);
  JS::RootedValue stamp(cx, JS::DoubleValue(time_stamp(page)));
  JS::RootedValue zero(cx, JS::Int32Value(0));
  // The null test comes first because the later steps use the object. The chain ends at the first
  // failure, and the half-built event is dropped.
  if (!event || !define_type(cx, event, type) || !wrap_node(cx, page, node, &target) ||
      !define_key(cx, event, Key::target, target) || !define_key(cx, event, Key::defaultPrevented, false) ||
      !define_key(cx, event, Key::bubbles, true) || !define_key(cx, event, Key::cancelable, true) ||
      !define_key(cx, event, Key::eventPhase, zero) || !define_key(cx, event, Key::isTrusted, true) ||
      !define_key(cx, event, Key::timeStamp, stamp) || !define_event_methods(cx, page, event))
    return nullptr;
  // The pointer leaves its root here, so the caller must root it before anything else can
  // allocate.
  return event;
}

// Sets no target, isTrusted or timeStamp, and target_fire adds none, so a caller whose listeners
// read them must define them first.
JSObject *new_target_event(JSContext *cx, qb_js *page, std::string_view type)
{
  JS::RootedObject event(cx, JS_NewPlainObject(cx));
  if (!event || !define_type(cx, event, type) || !define_key(cx, event, Key::bubbles, false) ||
      !define_key(cx, event, Key::cancelable, false) || !define_key(cx, event, Key::defaultPrevented, false) ||
      !define_event_methods(cx, page, event))
    return nullptr;
  return event;
}

} // namespace qb::js
