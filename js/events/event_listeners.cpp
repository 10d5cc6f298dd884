// addEventListener, removeEventListener and dispatchEvent of nodes. One set of natives
// serves node wrappers, the document object and the global object: the window and the
// document are one event target, whose listeners live on the page's document node.
#include "events.h"

#include "dom/nodes/node_wrap.h"

namespace qb::js {

namespace {

// The node a call is for: the receiver's node, and the document node for the global
// object or a call without receiver (`addEventListener(...)`).
qb_node *listener_target(const JS::CallArgs &args, qb_js *page)
{
  if (args.thisv().isNullOrUndefined() || (args.thisv().isObject() && &args.thisv().toObject() == page->global.get()))
    return page->document;
  return node_of_value(page, args.thisv());
}

// The third argument (DOM § flatten and flatten more): a boolean-like value gives the
// capture flag; an object gives capture and, for a registration, once, passive and
// signal.
bool read_options(JSContext *cx, JS::HandleValue value, ListenerOptions *out, JS::MutableHandleObject signal,
                  bool capture_only)
{
  if (!value.isObject()) {
    out->capture = JS::ToBoolean(value);
    return true;
  }
  JS::RootedObject options(cx, &value.toObject());
  JS::RootedValue field(cx);
  if (!JS_GetPropertyById(cx, options, key(Key::capture), &field))
    return false;
  out->capture = JS::ToBoolean(field);
  if (capture_only)
    return true;
  if (!JS_GetPropertyById(cx, options, key(Key::once), &field))
    return false;
  out->once = JS::ToBoolean(field);
  if (!JS_GetPropertyById(cx, options, key(Key::passive), &field))
    return false;
  out->passive = JS::ToBoolean(field);
  if (!JS_GetPropertyById(cx, options, key(Key::signal), &field))
    return false;
  if (field.isObject())
    signal.set(&field.toObject());
  return true;
}

struct Call {
  qb_js *page = nullptr;
  qb_node *target = nullptr;
  std::string type;
  ListenerOptions options;
};

// What add and remove share: the page, the node, the type and the options (read also
// for a callback that registers nothing, DOM § flatten). False when the call does
// nothing; an exception a getter of the options threw stays pending.
bool read_call(JSContext *cx, const JS::CallArgs &args, bool registration, Call *out, JS::MutableHandleObject signal)
{
  gc_stress_point(cx);
  out->page = current_page(cx);
  if (!out->page || args.length() < 2)
    return false;
  out->target = listener_target(args, out->page);
  if (!out->target || !to_utf8(cx, args[0], &out->type))
    return false;
  if (args.length() > 2 && !read_options(cx, args[2], &out->options, signal, !registration))
    return false;
  return args[1].isObject();
}

} // namespace

bool native_add_event_listener(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  Call call;
  JS::RootedObject signal(cx);
  if (!read_call(cx, args, true, &call, &signal))
    return !JS_IsExceptionPending(cx);
  // An aborted signal registers nothing.
  if (signal && flag(cx, signal, Key::aborted))
    return true;
  call.options.signal = signal;
  call.page->listeners.add(call.target, call.type, &args[1].toObject(), call.options);
  return true;
}

bool native_remove_event_listener(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  Call call;
  JS::RootedObject signal(cx);
  if (!read_call(cx, args, false, &call, &signal))
    return !JS_IsExceptionPending(cx);
  call.page->listeners.remove(call.target, call.type, &args[1].toObject(), call.options.capture);
  if (call.page->dispatch_depth < 1)
    call.page->listeners.prune();
  return true;
}

// dispatchEvent(event): an event made by script is dispatched untrusted, at the
// receiver's node; true unless a listener cancelled it.
bool native_dispatch_event(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setBoolean(false);
  gc_stress_point(cx);
  qb_js *page = current_page(cx);
  qb_node *target = page ? listener_target(args, page) : nullptr;
  if (!target || args.length() == 0)
    return true;
  if (!args[0].isObject())
    return throw_error(cx, JSEXN_TYPEERR, "dispatchEvent: parameter 1 is not an object");
  JS::RootedObject event(cx, &args[0].toObject());
  if (refuse_redispatch(cx, event))
    return false;
  JS::RootedValue value(cx);
  std::string type;
  if (!JS_GetPropertyById(cx, event, key(Key::type), &value) || !to_utf8(cx, value, &type))
    return false;
  JS::RootedValue target_value(cx);
  if (!wrap_node(cx, page, target, &target_value) || !define_key(cx, event, Key::target, target_value) ||
      !define_key(cx, event, Key::defaultPrevented, false) || !define_key(cx, event, Key::isTrusted, false) ||
      !JS_GetPropertyById(cx, event, key(Key::bubbles), &value) ||
      (value.isUndefined() && !define_key(cx, event, Key::bubbles, true)) || !define_event_methods(cx, page, event))
    return false;
  if (!may_run_script(page))
    return true;
  PageUse use(page);
  bool prevented = false;
  dispatch_path(page, target, type, event, &prevented);
  args.rval().setBoolean(!prevented);
  return true;
}

bool native_attach_event(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgsFromVp(argc, vp).rval().setBoolean(true);
  return true;
}

} // namespace qb::js
