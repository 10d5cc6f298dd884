// A small event dispatch: capture listeners from the root down, then the target, then
// (for bubbling events) the ancestors up to the document; `on<type>` properties of the
// objects on the path run before their listeners. Listener errors are reported and do
// not stop the dispatch.
#include "events.h"

#include "dom/node_wrap.h"
#include "jobs.h"

namespace qb::js {

namespace {

// A getter that throws counts as false but leaves its exception pending, so callers clear it when
// they are done reading.
bool flag(JSContext *cx, JS::HandleObject event, const char *name)
{
  JS::RootedValue value(cx);
  return JS_GetProperty(cx, event, name, &value) && JS::ToBoolean(value);
}

// Shared by the two stop methods: the state is kept as a plain property on the event object, where
// flag() reads it back during the dispatch. A receiver that is not an object is ignored.
bool event_set_true(JSContext *cx, unsigned argc, JS::Value *vp, const char *name)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  if (!args.thisv().isObject())
    return true;
  JS::RootedObject event(cx, &args.thisv().toObject());
  return JS_DefineProperty(cx, event, name, JS::TrueHandleValue, JSPROP_ENUMERATE);
}

bool event_prevent_default(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  if (!args.thisv().isObject())
    return true;
  JS::RootedObject event(cx, &args.thisv().toObject());
  // For an event that is not cancelable the call does nothing, so fire_event later reports it as
  // not cancelled.
  if (!flag(cx, event, "cancelable"))
    return true;
  return JS_DefineProperty(cx, event, "defaultPrevented", JS::TrueHandleValue, JSPROP_ENUMERATE);
}

bool event_stop_propagation(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return event_set_true(cx, argc, vp, "_propagation_stopped");
}

bool event_stop_immediate(JSContext *cx, unsigned argc, JS::Value *vp)
{
  // Both flags are needed: invoke_node tests the immediate one between listeners of a node,
  // dispatch tests the other between nodes.
  return event_set_true(cx, argc, vp, "_immediate_stopped") && event_set_true(cx, argc, vp, "_propagation_stopped");
}

const JSFunctionSpec kEventMethods[] = {
    JS_FN("preventDefault", event_prevent_default, 0, 0),
    JS_FN("stopPropagation", event_stop_propagation, 0, 0),
    JS_FN("stopImmediatePropagation", event_stop_immediate, 0, 0),
    JS_FS_END,
};



// The `on<type>` property handler and the listeners of one node in one phase. False
// when the script was stopped.
bool invoke_node(qb_js *page, JSContext *cx, qb_node *node, JS::HandleValue node_value, JS::HandleObject event,
                 const char *type, bool capture_phase, bool at_target)
{
  JS::RootedValue current(cx, node_value);
  if (!JS_DefineProperty(cx, event, "currentTarget", current, JSPROP_ENUMERATE))
    return false;
  // The property handler belongs to the target and bubble passes; ancestors skip it on the way
  // down.
  if (at_target || !capture_phase) {
    JS::RootedObject object(cx, &node_value.toObject());
    JS::RootedValue handler(cx);
    std::string property = std::string("on") + type;
    if (JS_GetProperty(cx, object, property.c_str(), &handler) && handler.isObject() &&
        JS::IsCallable(&handler.toObject())) {
      JS::RootedObject function(cx, &handler.toObject());
      if (!call_handler(page, cx, current, function, event, type))
        return false;
    }
    // Drops the exception of a failed property lookup, so that it does not leak into the listener
    // calls below.
    JS_ClearPendingException(cx);
  }
  // Works on a snapshot, so listeners added by a callback wait for the next dispatch, while those
  // marked dead meanwhile are skipped.
  for (Listener *listener : page->listeners.snapshot(node, type)) {
    // At the target the capture flag is ignored and both kinds run in one pass; elsewhere a
    // listener runs only in the pass it registered for.
    if (listener->dead || (!at_target && listener->capture != capture_phase))
      continue;
    // Tested before each call, so a stop made by the property handler above also holds back the
    // first listener.
    if (flag(cx, event, "_immediate_stopped"))
      break;
    JS::RootedObject callback(cx, listener->callback.get());
    // Marked before the call, so a nested dispatch of the same type from inside the callback does
    // not run it again. The record itself stays until fire_event prunes.
    if (listener->once)
      listener->dead = true;
    if (!call_handler(page, cx, current, callback, event, type))
      return false;
  }
  return true;
}

void dispatch(qb_js *page, JSContext *cx, qb_node *target, JS::HandleObject event, const char *type, bool bubbles)
{
  // The path is fixed before any handler runs, target first and root last; moving nodes from a
  // handler does not change the route.
  std::vector<qb_node *> path;
  for (qb_node *node = target; node; node = node->parent)
    path.push_back(node);
  JS::RootedValueVector values(cx);
  // values[i] is the wrapper of path[i]. All wrappers are made up front, so a failure here ends
  // the dispatch before any listener has run.
  for (qb_node *node : path) {
    JS::RootedValue value(cx);
    if (!wrap_node(cx, page, node, &value) || !values.append(value))
      return;
  }
  if (!JS_DefineProperty(cx, event, "target", values[0], JSPROP_ENUMERATE))
    return;
  // Root down to the target's parent. With a path of three nodes, i takes the values 2 and 1 and
  // stops before 0, the target.
  for (size_t i = path.size(); i-- > 1;) {
    if (!invoke_node(page, cx, path[i], values[i], event, type, true, false))
      return;
    if (flag(cx, event, "_propagation_stopped"))
      return;
  }
  if (!invoke_node(page, cx, target, values[0], event, type, false, true) || flag(cx, event, "_propagation_stopped"))
    return;
  if (!bubbles)
    return;
  // Starts at 1, the target's parent, and climbs to the root.
  for (size_t i = 1; i < path.size(); i++) {
    if (!invoke_node(page, cx, path[i], values[i], event, type, false, false))
      return;
    if (flag(cx, event, "_propagation_stopped"))
      return;
  }
}

// The node a listener registration is for: the receiver's node, and the document node
// for the global object or a call without receiver (`addEventListener(...)`).
qb_node *listener_target(const JS::CallArgs &args, qb_js *page)
{
  // The window has no node of its own, so its listeners are kept on the document node.
  if (args.thisv().isUndefined() || (args.thisv().isObject() && &args.thisv().toObject() == page->global.get()))
    return page->document;
  return node_of_value(page, args.thisv());
}

struct ListenerArgs {
  qb_node *target = nullptr;
  std::string type;
  bool capture = false;
  bool once = false;
};

// False means the registration is to be ignored, not that the native fails: both callers then
// return undefined to the script.
bool read_listener_args(JSContext *cx, const JS::CallArgs &args, qb_js *page, ListenerArgs *out)
{
  if (!page || args.length() < 2 || !args[1].isObject())
    return false;
  out->target = listener_target(args, page);
  if (!out->target || !to_utf8(cx, args[0], &out->type))
    return false;
  // The third argument is either an options object or the older boolean. When it is absent, get(2)
  // yields undefined, which makes capture false.
  if (args.get(2).isObject()) {
    JS::RootedObject options(cx, &args[2].toObject());
    out->capture = flag(cx, options, "capture");
    out->once = flag(cx, options, "once");
    // A throwing option getter has been read as false; its exception must not reach the script.
    JS_ClearPendingException(cx);
  } else {
    out->capture = JS::ToBoolean(args.get(2));
  }
  return true;
}

} // namespace

bool call_handler(qb_js *page, JSContext *cx, JS::HandleValue this_value, JS::HandleObject handler,
                  JS::HandleObject event, const char *type)
{
  JS::RootedValue event_value(cx, JS::ObjectValue(*event));
  JS::RootedValue ignored(cx);
  // Starts out as the handler itself and is replaced by its handleEvent method when the handler is
  // not callable.
  JS::RootedValue function(cx, JS::ObjectValue(*handler));
  JS::RootedValue receiver(cx, this_value);
  if (!JS::IsCallable(handler)) {
    // An object listener: its handleEvent, with the object as `this`.
    receiver.setObject(*handler);
    if (!JS_GetProperty(cx, handler, "handleEvent", &function) || !function.isObject() ||
        !JS::IsCallable(&function.toObject())) {
      // An object without a usable handleEvent is skipped quietly, and the dispatch goes on.
      JS_ClearPendingException(cx);
      return true;
    }
  }
  if (JS::Call(cx, receiver, function, JS::HandleValueArray(event_value), &ignored))
    return true;
  ExceptionText error = take_exception(cx);
  // Failure with no exception means the script was stopped rather than that it threw, so the
  // caller must run nothing more.
  if (!error.present)
    return false;
  std::string line = std::string("JS error in ") + type + " handler: " + (error.readable ? error.message : "");
  if (error.has_stack && !error.stack.empty())
    line += "\n" + error.stack;
  console_line(page, line);
  // An ordinary error is only reported; the dispatch ends after it only if the page was halted
  // meanwhile.
  return !page->halted;
}

JSObject *new_event(JSContext *cx, const char *type, bool bubbles, bool cancelable)
{
  JS::RootedObject event(cx, JS_NewPlainObject(cx));
  JS::RootedValue type_value(cx);
  // The steps are chained, so the first failure returns null. timeStamp turns monotonic
  // microseconds into milliseconds: 2500000 becomes 2500.0.
  if (!event || !set_string(cx, &type_value, type) ||
      !JS_DefineProperty(cx, event, "type", type_value, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, event, "bubbles", bubbles ? JS::TrueHandleValue : JS::FalseHandleValue, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, event, "cancelable", cancelable ? JS::TrueHandleValue : JS::FalseHandleValue,
                         JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, event, "defaultPrevented", JS::FalseHandleValue, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, event, "isTrusted", JS::TrueHandleValue, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, event, "timeStamp", g_get_monotonic_time() / 1000.0, JSPROP_ENUMERATE) ||
      !JS_DefineFunctions(cx, event, kEventMethods))
    return nullptr;
  return event;
}

bool native_add_event_listener(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  ListenerArgs read;
  if (read_listener_args(cx, args, page, &read))
    page->listeners.add(read.target, read.type, &args[1].toObject(), read.capture, read.once);
  return true;
}

bool native_remove_event_listener(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  ListenerArgs read;
  if (read_listener_args(cx, args, page, &read))
    page->listeners.remove(read.target, read.type, &args[1].toObject(), read.capture);
  return true;
}

bool fire_event(qb_js *page, qb_node *target, const char *type, bool bubbles, bool cancelable)
{
  JSContext *cx = context();
  if (!target || !may_run_script(page))
    return false;
  bool cancelled = false;
  {
    // The budget covers building the event and all its handlers; it ends before the drain below,
    // which opens its own.
    BudgetScope budget(page);
    JS::RootedObject event(cx, new_event(cx, type, bubbles, cancelable));
    if (!event) {
      JS_ClearPendingException(cx);
      return false;
    }
    // Handlers may fire further events, so dispatches nest. Pruning waits until the outermost one
    // ends, because outer loops still hold listener pointers from their snapshots.
    page->dispatch_depth++;
    dispatch(page, cx, target, event, type, bubbles);
    page->dispatch_depth--;
    if (page->dispatch_depth == 0)
      page->listeners.prune();
    // Read while the event is still rooted, and before the jobs run, so a preventDefault made in a
    // promise job comes too late to count.
    cancelled = flag(cx, event, "defaultPrevented");
    JS_ClearPendingException(cx);
  }
  drain_jobs(page);
  return cancelled;
}

} // namespace qb::js
