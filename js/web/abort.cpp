// Abort signals seen from the work they can stop.
#include "abort.h"

#include <vector>

namespace qb::js::web {

namespace {

// Slot 0 holds the id as a JS number, which is exact up to 2^53; slot 1 holds the target's index
// in targets().
constexpr size_t kIdSlot = 0;
constexpr size_t kTargetSlot = 1;

// The targets listeners were made for, by index (a function's reserved slots hold
// plain values).
std::vector<const AbortTarget *> &targets()
{
  // One list for the whole process, shared by every page. Entries are never removed, so an index
  // stored in a listener stays valid, and an AbortTarget must outlive the listeners made for it.
  static std::vector<const AbortTarget *> known;
  return known;
}

// Finds the target by pointer and appends it on first sight: the first target gets 0, a second one
// 1, and the first again 0.
int32_t target_index(const AbortTarget *target)
{
  auto &known = targets();
  for (size_t i = 0; i < known.size(); i++)
    if (known[i] == target)
      return static_cast<int32_t>(i);
  known.push_back(target);
  return static_cast<int32_t>(known.size() - 1);
}

bool abort_listener(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // The callee shares its place with the result: read it first.
  JS::Value id = ::js::GetFunctionNativeReserved(&args.callee(), kIdSlot);
  JS::Value target = ::js::GetFunctionNativeReserved(&args.callee(), kTargetSlot);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  // A small id is stored as an int32 and a larger one as a double, so isNumber() has to accept
  // both. The index is checked against the list before it is used.
  if (page && id.isNumber() && target.isInt32() && static_cast<size_t>(target.toInt32()) < targets().size())
    targets()[static_cast<size_t>(target.toInt32())]->on_abort(cx, page, static_cast<uint64_t>(id.toNumber()));
  return true;
}

// Calls signal[method]("abort", listener) when that is a function; exceptions dropped.
void call_listener_method(JSContext *cx, JS::HandleObject signal, const char *method, JS::HandleObject listener)
{
  JS::RootedValue function(cx);
  // The method is looked up on the object, so a replacement by the page is what gets called. A
  // throwing read and a value that is not callable leave by the same exit.
  if (!JS_GetProperty(cx, signal, method, &function) || !function.isObject() || !JS::IsCallable(&function.toObject())) {
    JS_ClearPendingException(cx);
    return;
  }
  JS::RootedValueArray<2> call_args(cx);
  JS::RootedValue ignored(cx), receiver(cx, JS::ObjectValue(*signal));
  if (!set_string(cx, call_args[0], "abort")) {
    JS_ClearPendingException(cx);
    return;
  }
  call_args[1].setObject(*listener);
  if (!JS::Call(cx, receiver, function, call_args, &ignored))
    JS_ClearPendingException(cx);
}

} // namespace

bool dom_exception(JSContext *cx, const char *name, const char *message, JS::MutableHandleValue out)
{
  JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
  JS::RootedValue ctor(cx);
  if (global && JS_GetProperty(cx, global, "DOMException", &ctor) && ctor.isObject() &&
      JS::IsConstructor(&ctor.toObject())) {
    // The constructor takes the message first and the name second, the reverse of this function's
    // parameters.
    JS::RootedValueArray<2> ctor_args(cx);
    JS::RootedObject made(cx);
    if (set_string(cx, ctor_args[0], message) && set_string(cx, ctor_args[1], name) &&
        JS::Construct(cx, ctor, ctor_args, &made)) {
      out.setObject(*made);
      return true;
    }
  }
  // Whatever the attempt with DOMException left pending is dropped before the plain Error is
  // built.
  JS_ClearPendingException(cx);
  if (!make_error(cx, JSEXN_ERR, message, out))
    return false;
  JS::RootedObject error(cx, &out.toObject());
  JS::RootedValue text(cx);
  return set_string(cx, &text, name) && JS_DefineProperty(cx, error, "name", text, 0);
}

bool abort_error(JSContext *cx, JS::MutableHandleValue out)
{
  return dom_exception(cx, "AbortError", "The operation was aborted.", out);
}

// Works on property reads alone, so any object with a truthy `aborted` counts. False stands for a
// non-object, a failed read and a signal not aborted alike.
bool signal_aborted(JSContext *cx, JS::HandleValue signal, JS::MutableHandleValue reason)
{
  if (!signal.isObject())
    return false;
  JS::RootedObject object(cx, &signal.toObject());
  JS::RootedValue aborted(cx);
  if (!JS_GetProperty(cx, object, "aborted", &aborted)) {
    JS_ClearPendingException(cx);
    return false;
  }
  if (!JS::ToBoolean(aborted))
    return false;
  if (JS_GetProperty(cx, object, "reason", reason) && !reason.isNullOrUndefined())
    return true;
  JS_ClearPendingException(cx);
  return abort_error(cx, reason);
}

// `signal` must be an object; it is not checked here. If the listener function cannot be made, the
// hook stays empty and detach() does nothing.
void SignalHook::attach(JSContext *cx, JS::HandleValue signal, uint64_t id, const AbortTarget *target)
{
  JSFunction *function = ::js::NewFunctionWithReserved(cx, abort_listener, 1, 0, "onabort");
  if (!function) {
    JS_ClearPendingException(cx);
    return;
  }
  JS::RootedObject listener(cx, JS_GetFunctionObject(function));
  ::js::SetFunctionNativeReserved(listener, kIdSlot, JS::NumberValue(static_cast<double>(id)));
  ::js::SetFunctionNativeReserved(listener, kTargetSlot, JS::Int32Value(target_index(target)));
  JS::RootedObject object(cx, &signal.toObject());
  // Both are kept before the call, which may run page code; detach() needs this same pair to
  // remove the listener.
  signal_ = object;
  listener_ = listener;
  call_listener_method(cx, object, "addEventListener", listener);
}

void SignalHook::detach(JSContext *cx)
{
  // The locals keep both objects rooted while the fields are cleared ahead of the call, so a
  // second detach() finds nothing to do.
  JS::RootedObject signal(cx, signal_), listener(cx, listener_);
  signal_ = nullptr;
  listener_ = nullptr;
  if (signal && listener)
    call_listener_method(cx, signal, "removeEventListener", listener);
}

// Reads the signal that attach() kept, so it must come before detach(); afterwards the answer is a
// plain AbortError.
bool SignalHook::reason(JSContext *cx, JS::MutableHandleValue out) const
{
  JS::RootedValue signal(cx, signal_ ? JS::ObjectValue(*signal_.get()) : JS::UndefinedValue());
  if (signal.isObject()) {
    JS::RootedObject object(cx, &signal.toObject());
    if (JS_GetProperty(cx, object, "reason", out) && !out.isNullOrUndefined())
      return true;
    JS_ClearPendingException(cx);
  }
  return abort_error(cx, out);
}

// Whoever owns the hook must call this from its own tracing, or the two objects could be collected
// or moved under it.
void SignalHook::trace(JSTracer *trc)
{
  JS::TraceEdge(trc, &signal_, "abort signal");
  JS::TraceEdge(trc, &listener_, "abort listener");
}

} // namespace qb::js::web
