// Listeners of the web platform objects that are event targets. The listener array in
// the object's reserved slot holds {type, fn, once} records; firing takes a snapshot of
// it, so listeners added or removed during an event take effect from the next one.
#include "event_target.h"

#include "events/events.h"

#include <js/Array.h>

#include <algorithm>

namespace qb::js::web {

namespace {

// The classes that define_target_class has registered, shared by all pages of the process. Being
// local to the function, the list is built on first use, whatever the order in which other statics
// are initialised.
std::vector<const JSClass *> &target_classes()
{
  static std::vector<const JSClass *> classes;
  return classes;
}

// Gives the receiver if its class is registered, else null. This check must come before any use of
// kListenersSlot, since an object of another class need not have that slot. The result is a bare
// pointer, so callers root it at once.
JSObject *target_of(JS::HandleValue value)
{
  if (!value.isObject())
    return nullptr;
  const auto &classes = target_classes();
  JSObject *object = &value.toObject();
  return std::find(classes.begin(), classes.end(), JS::GetClass(object)) != classes.end() ? object : nullptr;
}

// The listener array of a target, made on first use.
JSObject *listeners_of(JSContext *cx, JS::HandleObject target)
{
  // The slot holds no object until the first call. Do not keep the array across a removal:
  // remove_listener puts a new one in the slot.
  JS::Value slot = JS::GetReservedSlot(target, kListenersSlot);
  if (slot.isObject())
    return &slot.toObject();
  JSObject *array = JS::NewArrayObject(cx, 0);
  if (array)
    JS::SetReservedSlot(target, kListenersSlot, JS::ObjectValue(*array));
  return array;
}

// A decoded copy of one record. `fn` is not rooted, so compare it or store it in something rooted
// before doing anything that allocates.
struct Listener {
  std::string type;
  JSObject *fn = nullptr; // valid until the next call that can collect
  bool once = false;
};

// Converting the type can allocate, which is why the order of the reads matters. False covers both
// a failed read and an entry without the expected shape.
bool read_listener(JSContext *cx, JS::HandleObject array, uint32_t index, Listener *out)
{
  JS::RootedValue entry(cx), field(cx);
  if (!JS_GetElement(cx, array, index, &entry) || !entry.isObject())
    return false;
  JS::RootedObject record(cx, &entry.toObject());
  if (!JS_GetProperty(cx, record, "type", &field) || !value_to_string(cx, field, &out->type))
    return false;
  if (!JS_GetProperty(cx, record, "once", &field))
    return false;
  // A strict test is enough, because add_event_listener stores a real boolean.
  out->once = field.isTrue();
  // Read last: nothing may collect (and move) it before the caller uses it.
  if (!JS_GetProperty(cx, record, "fn", &field) || !field.isObject())
    return false;
  out->fn = &field.toObject();
  return true;
}

// The array without the entries of `type` and `fn`.
bool remove_listener(JSContext *cx, JS::HandleObject target, const std::string &type, JS::HandleObject fn)
{
  JS::RootedObject array(cx, listeners_of(cx, target));
  uint32_t length = 0;
  if (!array || !JS::GetArrayLength(cx, array, &length))
    return false;
  // The survivors go into a new array that replaces the old one at the very end, so a failure
  // halfway leaves the listeners as they were. With [click f, load f, click g], removing click f
  // leaves [load f, click g].
  JS::RootedObject kept(cx, JS::NewArrayObject(cx, 0));
  if (!kept)
    return false;
  // Counts the kept entries apart from `i`, so that the new array has no holes.
  uint32_t next = 0;
  JS::RootedValue entry(cx);
  for (uint32_t i = 0; i < length; i++) {
    Listener listener;
    if (!read_listener(cx, array, i, &listener))
      return false;
    // Both must match: the same function stays registered for other types. `fn` is compared before
    // the next call that can collect.
    if (listener.type == type && listener.fn == fn)
      continue;
    if (!JS_GetElement(cx, array, i, &entry) || !JS_DefineElement(cx, kept, next++, entry, JSPROP_ENUMERATE))
      return false;
  }
  JS::SetReservedSlot(target, kListenersSlot, JS::ObjectValue(*kept));
  return true;
}

bool add_event_listener(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  JS::RootedObject target(cx, target_of(args.thisv()));
  // A receiver that is no target, a missing argument or a listener that is not an object, such as
  // null, is ignored without an error.
  if (!target || args.length() < 2 || !args[1].isObject())
    return true;
  std::string type;
  if (!value_to_string(cx, args[0], &type))
    return false;
  bool once = false;
  // A third argument that is not an object, such as the boolean form, has no effect.
  if (args.get(2).isObject()) {
    JS::RootedObject options(cx, &args[2].toObject());
    JS::RootedValue value(cx);
    if (!JS_GetProperty(cx, options, "once", &value))
      return false;
    once = JS::ToBoolean(value);
  }
  // Fetched after the type and the options have been read, because both can run script that adds
  // or removes listeners. Fetched earlier, the array could be one that a removal has since
  // replaced.
  JS::RootedObject array(cx, listeners_of(cx, target));
  uint32_t length = 0;
  if (!array || !JS::GetArrayLength(cx, array, &length))
    return false;
  // The same listener for the same type is added once.
  for (uint32_t i = 0; i < length; i++) {
    Listener listener;
    if (!read_listener(cx, array, i, &listener))
      return false;
    // `once` is not compared, so adding the listener again with another setting leaves the first
    // record unchanged.
    if (listener.type == type && listener.fn == &args[1].toObject())
      return true;
  }
  JS::RootedObject record(cx, JS_NewPlainObject(cx));
  JS::RootedValue type_value(cx), fn(cx, args[1]);
  // The record is completed before it is appended at index `length`, so read_listener does not
  // meet one that lacks a field.
  return record && set_string(cx, &type_value, type) &&
         JS_DefineProperty(cx, record, "type", type_value, JSPROP_ENUMERATE) &&
         JS_DefineProperty(cx, record, "fn", fn, JSPROP_ENUMERATE) &&
         JS_DefineProperty(cx, record, "once", once ? JS::TrueHandleValue : JS::FalseHandleValue, JSPROP_ENUMERATE) &&
         JS_DefineElement(cx, array, length, record, JSPROP_ENUMERATE);
}

bool remove_event_listener(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  JS::RootedObject target(cx, target_of(args.thisv()));
  if (!target || args.length() < 2 || !args[1].isObject())
    return true;
  std::string type;
  // Rooted before the type is converted, since that conversion can run script and collect.
  JS::RootedObject fn(cx, &args[1].toObject());
  return value_to_string(cx, args[0], &type) && remove_listener(cx, target, type, fn);
}

// Fires an event given by script and returns false if its default action was prevented, else true.
// An argument that is not an object throws even when the receiver is no target.
bool dispatch_event(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject target(cx, target_of(args.thisv()));
  qb_js *page = current_page(cx);
  if (!args.get(0).isObject())
    return throw_error(cx, JSEXN_TYPEERR, "dispatchEvent requires an event");
  args.rval().setBoolean(true);
  if (!target || !page)
    return true;
  JS::RootedObject event(cx, &args[0].toObject());
  JS::RootedValue prevented(cx);
  // An event that refuse_redispatch turns down ends the call before the dispatching mark is
  // touched, so the mark set by an outer dispatch is left alone.
  if (refuse_redispatch(cx, event) || !mark_dispatching(cx, event, true))
    return false;
  bool fired = fire_at(cx, page, target, event);
  // The mark is cleared before `fired` is tested, so an event whose firing failed does not stay
  // marked as being dispatched.
  if (!mark_dispatching(cx, event, false) || !fired)
    return false;
  if (!JS_GetProperty(cx, event, "defaultPrevented", &prevented))
    return false;
  args.rval().setBoolean(!JS::ToBoolean(prevented));
  return true;
}

const JSFunctionSpec kTargetMethods[] = {
    JS_FN("addEventListener", add_event_listener, 2, JSPROP_ENUMERATE),
    JS_FN("removeEventListener", remove_event_listener, 2, JSPROP_ENUMERATE),
    JS_FN("dispatchEvent", dispatch_event, 1, JSPROP_ENUMERATE),
    JS_FS_END,
};

// An event without the property reads as undefined and so counts as not stopped.
bool stopped_immediately(JSContext *cx, JS::HandleObject event)
{
  JS::RootedValue value(cx);
  return JS_GetProperty(cx, event, "_immediate_stopped", &value) && JS::ToBoolean(value);
}

} // namespace

// Defines an event target class for one page: the constructor, its own methods and accessors, the
// three shared listener methods and the state constants. Instances must reserve kListenersSlot,
// where the listener array is kept.
bool define_target_class(JSContext *cx, qb_js *page, Proto which, const JSClass *clasp, JSNative constructor,
                         unsigned length, const JSFunctionSpec *methods, const JSPropertySpec *accessors,
                         std::initializer_list<const char *> states)
{
  auto &classes = target_classes();
  // The list outlives a page, so the class is added once, however many pages define it.
  if (std::find(classes.begin(), classes.end(), clasp) == classes.end())
    classes.push_back(clasp);
  JS::RootedObject ctor(cx, define_class(cx, page, which, clasp->name, constructor, length, methods, accessors));
  JS::RootedObject proto(cx, prototype(page, which));
  if (!ctor || !JS_DefineFunctions(cx, proto, kTargetMethods))
    return false;
  // Constants are numbered by position: {"EMPTY", "LOADING", "DONE"} gives 0, 1 and 2. The order
  // must therefore match the values that the class itself uses.
  int32_t value = 0;
  for (const char *name : states)
    if (!JS_DefineProperty(cx, ctor, name, value++, JSPROP_ENUMERATE | JSPROP_READONLY | JSPROP_PERMANENT))
      return false;
  return true;
}

// Makes an event that counts as trusted, for events raised by the platform and not by script. The
// qualified call reaches the function of the same name in the outer namespace. The result is null
// without a current page or when a step fails.
JSObject *new_target_event(JSContext *cx, const char *type)
{
  qb_js *page = current_page(cx);
  JS::RootedObject event(cx, page ? qb::js::new_target_event(cx, page, type) : nullptr);
  if (!event || !define_key(cx, event, Key::isTrusted, true))
    return nullptr;
  return event;
}

// Sets the event's target, calls the "on" handler if there is one and then the listeners in the
// order they were added. False means that a step failed, and the listeners still to come are not
// called.
bool fire_at(JSContext *cx, qb_js *page, JS::HandleObject target, JS::HandleObject event)
{
  JS::RootedValue type_value(cx), target_value(cx, JS::ObjectValue(*target));
  std::string type;
  // The two properties are defined without JSPROP_PERMANENT, so firing the same event object again
  // can define them anew.
  if (!JS_GetProperty(cx, event, "type", &type_value) || !value_to_string(cx, type_value, &type) ||
      !JS_DefineProperty(cx, event, "target", target_value, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, event, "currentTarget", target_value, JSPROP_ENUMERATE))
    return false;
  JS::RootedValue handler(cx);
  // For type "load" this reads `onload`. A getter there can run script and throw; a value that
  // cannot be called is ignored.
  if (!JS_GetProperty(cx, target, ("on" + type).c_str(), &handler))
    return false;
  if (handler.isObject() && JS::IsCallable(&handler.toObject())) {
    JS::RootedObject function(cx, &handler.toObject());
    if (!call_handler(page, cx, target_value, function, event, type.c_str()))
      return false;
  }
  // A snapshot of the listeners of this type.
  JS::RootedObject array(cx, listeners_of(cx, target));
  // Read after the "on" handler has run, so listeners which that handler added or removed are
  // already taken into account.
  uint32_t length = 0;
  if (!array || !JS::GetArrayLength(cx, array, &length))
    return false;
  // Roots the functions while script runs, even those removed meanwhile. `once` runs parallel to
  // it: entry i of both describes the same listener.
  JS::RootedValueVector chosen(cx);
  std::vector<bool> once;
  for (uint32_t i = 0; i < length; i++) {
    Listener listener;
    if (!read_listener(cx, array, i, &listener))
      return false;
    if (listener.type != type)
      continue;
    if (!chosen.append(JS::ObjectValue(*listener.fn)))
      return false;
    once.push_back(listener.once);
  }
  JS::RootedObject function(cx);
  for (size_t i = 0; i < chosen.length(); i++) {
    function = &chosen[i].toObject();
    // Removed before the call, so a listener that fires the same type again from inside is not run
    // a second time.
    if (once[i] && !remove_listener(cx, target, type, function))
      return false;
    if (!call_handler(page, cx, target_value, function, event, type.c_str()))
      return false;
    // Stopping is a normal outcome, so the function still returns true. The listeners left in the
    // snapshot are skipped, including "once" ones, which stay registered.
    if (stopped_immediately(cx, event))
      break;
  }
  return true;
}

// For events that need no properties beyond the usual ones. A new event is made for each call, so
// no state carries over from an earlier one.
bool fire_simple(JSContext *cx, qb_js *page, JS::HandleObject target, const char *type)
{
  JS::RootedObject event(cx, new_target_event(cx, type));
  return event && fire_at(cx, page, target, event);
}

} // namespace qb::js::web
