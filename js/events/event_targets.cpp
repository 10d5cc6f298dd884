// Event targets that are not nodes (XMLHttpRequest, AbortSignal, MediaQueryList, the
// screen, ...): their listeners are a `_listeners` array of {type, fn} entries on the
// object itself, without capture, bubbling, once or signal. The `on<type>` handler
// property runs before the entries. Removal builds a new array, so a firing that walks
// the old one is not disturbed.
#include "events.h"

namespace qb::js {

namespace {

// Counts the "on" prefix too, which leaves 31 - 2 = 29 bytes for the type. The limit applies to
// the handler property alone; entries are compared with the full type.
constexpr size_t kMaxHandlerName = 31;

// An entry whose type cannot be read or converted matches nothing, and its exception is cleared so
// that the caller's loop can go on.
bool entry_type_is(JSContext *cx, JS::HandleObject entry, std::string_view type)
{
  JS::RootedValue value(cx);
  std::string text;
  if (!JS_GetPropertyById(cx, entry, key(Key::type), &value) || !to_utf8(cx, value, &text)) {
    JS_ClearPendingException(cx);
    return false;
  }
  return text == type;
}

// The `_listeners` array of a target, or NULL when it has none.
JSObject *listener_array(JSContext *cx, JS::HandleObject target)
{
  JS::RootedValue value(cx);
  bool is_array = false;
  // A throwing getter, a missing property and a value that is not an array all count as having no
  // list. The result is unrooted, so callers put it in a root at once.
  if (!JS_GetProperty(cx, target, "_listeners", &value) || !value.isObject() ||
      !JS::IsArrayObject(cx, value, &is_array) || !is_array) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  return &value.toObject();
}

// An exception from one listener is dropped here so that the listeners after it still run;
// call_handler, by contrast, reports it to the console.
void call_dropping_errors(JSContext *cx, JS::HandleObject target, JS::HandleValue function, JS::HandleObject event)
{
  JS::RootedValue this_value(cx, JS::ObjectValue(*target));
  JS::RootedValue event_value(cx, JS::ObjectValue(*event));
  JS::RootedValue ignored(cx);
  if (!JS::Call(cx, this_value, function, JS::HandleValueArray(event_value), &ignored))
    JS_ClearPendingException(cx);
}

bool is_function(JS::HandleValue value)
{
  return value.isObject() && JS::IsCallable(&value.toObject());
}

const JSFunctionSpec kHolderMethods[] = {
    JS_FN("addEventListener", native_target_add_event_listener, 2, JSPROP_ENUMERATE),
    JS_FN("removeEventListener", native_target_remove_event_listener, 2, JSPROP_ENUMERATE),
    JS_FS_END,
};

// Kept apart from the other two because make_listener_holder installs it only on request.
const JSFunctionSpec kDispatchMethod[] = {
    JS_FN("dispatchEvent", native_target_dispatch_event, 1, JSPROP_ENUMERATE),
    JS_FS_END,
};

} // namespace

bool native_target_add_event_listener(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  std::string type;
  // The count is tested before the arguments are used. A callback that is not callable is ignored
  // without an error, and that includes an object with a handleEvent method.
  if (argc < 2 || !args.thisv().isObject() || !is_function(args[1]))
    return true;
  if (!to_utf8(cx, args[0], &type))
    return false;
  JS::RootedObject target(cx, &args.thisv().toObject());
  JS::RootedObject list(cx, listener_array(cx, target));
  // The list is made on first use, so a target that never went through make_listener_holder works
  // as well.
  if (!list) {
    list = JS::NewArrayObject(cx, 0);
    if (!list || !JS_DefineProperty(cx, target, "_listeners", list, JSPROP_ENUMERATE))
      return false;
  }
  JS::RootedObject entry(cx, JS_NewPlainObject(cx));
  JS::RootedValue value(cx);
  uint32_t length = 0;
  // Appends in place without looking for an equal entry, so the same function added twice runs
  // twice. A firing that has already read a length of 2 does not reach the new entry at index 2.
  return entry && set_string(cx, &value, type) && define_key(cx, entry, Key::type, value) &&
         JS_DefineProperty(cx, entry, "fn", args[1], JSPROP_ENUMERATE) && JS::GetArrayLength(cx, list, &length) &&
         JS_SetElement(cx, list, length, entry);
}

bool native_target_remove_event_listener(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  std::string type;
  if (argc < 2 || !args.thisv().isObject())
    return true;
  if (!to_utf8(cx, args[0], &type))
    return false;
  JS::RootedObject target(cx, &args.thisv().toObject());
  JS::RootedObject list(cx, listener_array(cx, target));
  if (!list)
    return true;
  uint32_t length = 0;
  JS::RootedObject kept(cx, JS::NewArrayObject(cx, 0));
  if (!kept || !JS::GetArrayLength(cx, list, &length))
    return false;
  JS::RootedValue item(cx);
  JS::RootedValue fn(cx);
  // Next free index in the new array, advanced only for kept items. With entries A, B and C and B
  // removed, A stays at 0 and C moves from 2 to 1.
  uint32_t count = 0;
  for (uint32_t i = 0; i < length; i++) {
    if (!JS_GetElement(cx, list, i, &item))
      return false;
    if (item.isObject()) {
      JS::RootedObject entry(cx, &item.toObject());
      if (!JS_GetProperty(cx, entry, "fn", &fn))
        return false;
      // The function is compared first, by identity, which spares converting the type of unrelated
      // entries. The loop goes on after a match, so duplicates are all dropped.
      if (fn.get() == args[1].get() && entry_type_is(cx, entry, type))
        continue;
    }
    if (!JS_SetElement(cx, kept, count++, item))
      return false;
  }
  // The target switches to the new array only after the copy is complete; an earlier failure
  // leaves the old list in place.
  return JS_DefineProperty(cx, target, "_listeners", kept, JSPROP_ENUMERATE);
}

// Returns nothing and leaves no exception from its own lookups or from listeners, so callers can
// do their clean-up right after it.
void target_fire(JSContext *cx, JS::HandleObject target, std::string_view type, JS::HandleObject event)
{
  std::string name = "on" + std::string(type.substr(0, kMaxHandlerName - 2));
  JS::RootedValue handler(cx);
  if (!JS_GetProperty(cx, target, name.c_str(), &handler))
    JS_ClearPendingException(cx);
  else if (is_function(handler))
    call_dropping_errors(cx, target, handler, event);
  // Read after the handler property has run, so entries which that handler adds or removes already
  // count for this event.
  JS::RootedObject list(cx, listener_array(cx, target));
  uint32_t length = 0;
  // The length is fixed before the loop, so a listener that adds another one on each call cannot
  // make this firing endless.
  if (!list || !JS::GetArrayLength(cx, list, &length)) {
    JS_ClearPendingException(cx);
    return;
  }
  JS::RootedValue item(cx);
  JS::RootedValue fn(cx);
  for (uint32_t i = 0; i < length; i++) {
    if (!JS_GetElement(cx, list, i, &item) || !item.isObject()) {
      JS_ClearPendingException(cx);
      continue;
    }
    JS::RootedObject entry(cx, &item.toObject());
    if (!entry_type_is(cx, entry, type))
      continue;
    // `_listeners` is an ordinary property that script can reach and change, so the entry's
    // function is checked again before the call.
    if (!JS_GetProperty(cx, entry, "fn", &fn))
      JS_ClearPendingException(cx);
    else if (is_function(fn))
      call_dropping_errors(cx, target, fn, event);
  }
}

// For notifications that need no event from the caller. If building the event fails, the error is
// cleared and no listener runs.
void target_fire_simple(JSContext *cx, JS::HandleObject target, std::string_view type)
{
  JS::RootedObject event(cx, JS_NewPlainObject(cx));
  JS::RootedValue value(cx, JS::ObjectValue(*target));
  JS::RootedValue text(cx);
  if (!event || !set_string(cx, &text, type) || !define_key(cx, event, Key::type, text) ||
      !define_key(cx, event, Key::target, value) || !define_key(cx, event, Key::currentTarget, value) ||
      !define_key(cx, event, Key::bubbles, false) || !define_key(cx, event, Key::cancelable, false)) {
    JS_ClearPendingException(cx);
    return;
  }
  target_fire(cx, target, type, event);
}

bool native_target_dispatch_event(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setBoolean(false);
  std::string type;
  JS::RootedValue value(cx);
  if (argc == 0 || !args[0].isObject() || !args.thisv().isObject())
    return true;
  JS::RootedObject event(cx, &args[0].toObject());
  // Each of these failures leaves an exception for script. The re-dispatch test comes first, so a
  // refused event keeps the target of the dispatch still under way.
  if (refuse_redispatch(cx, event) || !JS_GetPropertyById(cx, event, key(Key::type), &value) ||
      !to_utf8(cx, value, &type))
    return false;
  JS::RootedObject target(cx, &args.thisv().toObject());
  JS::RootedValue target_value(cx, args.thisv());
  // defaultPrevented gets a default only when undefined, so an event cancelled before the dispatch
  // stays cancelled and the result is false.
  if (!define_key(cx, event, Key::target, target_value) || !define_key(cx, event, Key::currentTarget, target_value) ||
      !JS_GetPropertyById(cx, event, key(Key::defaultPrevented), &value) ||
      (value.isUndefined() && !define_key(cx, event, Key::defaultPrevented, false)))
    return false;
  // Marked only after the steps that can fail, so an early return does not leave the event refused
  // for good. target_fire returns normally even when listeners throw, so the mark is cleared
  // below.
  if (!mark_dispatching(cx, event, true))
    return false;
  target_fire(cx, target, type, event);
  args.rval().setBoolean(!flag(cx, event, Key::defaultPrevented));
  return mark_dispatching(cx, event, false);
}

// Gives the object a fresh empty list, replacing one it already had.
bool make_listener_holder(JSContext *cx, JS::HandleObject object, bool dispatch)
{
  JS::RootedObject list(cx, JS::NewArrayObject(cx, 0));
  return list && JS_DefineProperty(cx, object, "_listeners", list, JSPROP_ENUMERATE) &&
         JS_DefineFunctions(cx, object, kHolderMethods) &&
         (!dispatch || JS_DefineFunctions(cx, object, kDispatchMethod));
}

// Calls one listener. False tells the caller to stop: the call failed without an exception, or the
// page is halted. An ordinary script error is logged and gives true.
bool call_handler(qb_js *page, JSContext *cx, JS::HandleValue this_value, JS::HandleObject handler,
                  JS::HandleObject event, const char *type)
{
  JS::RootedValue event_value(cx, JS::ObjectValue(*event));
  JS::RootedValue ignored(cx);
  JS::RootedValue function(cx, JS::ObjectValue(*handler));
  JS::RootedValue receiver(cx, this_value);
  if (!JS::IsCallable(handler)) {
    // An object listener: its handleEvent, with the object as `this`.
    receiver.setObject(*handler);
    // Looked up at each call, so a handleEvent assigned after registration is found. If it is
    // missing, not callable or its getter throws, the listener is skipped and counts as handled.
    if (!JS_GetPropertyById(cx, handler, key(Key::handleEvent), &function) || !is_function(function)) {
      JS_ClearPendingException(cx);
      return true;
    }
  }
  if (JS::Call(cx, receiver, function, JS::HandleValueArray(event_value), &ignored))
    return true;
  ExceptionText error = take_exception(cx);
  // A failed call with no exception means the engine ended the script, so there is nothing to
  // print.
  if (!error.present)
    return false;
  // For type "click" and message "x is not defined" the line reads "JS error in click handler: x
  // is not defined". The stack, if there is one, follows on the next line.
  std::string line = std::string("JS error in ") + type + " handler: " + (error.readable ? error.message : "");
  if (error.has_stack && !error.stack.empty())
    line += "\n" + error.stack;
  console_line(page, line);
  // Tested after the line is written, so the error still reaches the console when the page has
  // been halted.
  return !page->halted;
}

} // namespace qb::js
