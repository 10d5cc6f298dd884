// AbortController and AbortSignal. A signal aborts once: it keeps its reason, then fires
// "abort" at itself and at the signals made by AbortSignal.any that follow it. Timeout
// signals wait on a main-loop source that ends with the page.
#include "abort.h"
#include "event_target.h"
#include "page_state.h"

#include <js/ForOfIterator.h>
#include <js/GCVector.h>

#include <algorithm>
#include <cmath>

namespace qb::js::web {

namespace {

// The links run both ways: after c = AbortSignal.any([a, b]), c is in the dependents of a and b,
// and both are in the sources of c. All of them are strong edges, so signals linked this way stay
// alive together.
struct SignalRecord {
  bool aborted = false;
  JS::Heap<JS::Value> reason;
  std::vector<JS::Heap<JSObject *>> dependents; // signals of AbortSignal.any following this one
  std::vector<JS::Heap<JSObject *>> sources;    // the signals this one follows
};

void trace_signal(JSTracer *trc, JSObject *object)
{
  // The slot is still empty between the creation of the object and the moment new_signal stores
  // the record.
  auto *record = JS::GetMaybePtrFromReservedSlot<SignalRecord>(object, 0);
  if (!record)
    return;
  JS::TraceEdge(trc, &record->reason, "abort reason");
  for (auto &dependent : record->dependents)
    JS::TraceEdge(trc, &dependent, "dependent signal");
  for (auto &source : record->sources)
    JS::TraceEdge(trc, &source, "source signal");
}

// Slot 0 holds the SignalRecord. JSCLASS_FOREGROUND_FINALIZE has the object finalized on the main
// thread.
const JSClass kSignalClass = {"AbortSignal",
                              JSCLASS_HAS_RESERVED_SLOTS(2) | JSCLASS_FOREGROUND_FINALIZE,
                              &kRecordOps<SignalRecord, trace_signal>,
                              nullptr,
                              nullptr,
                              nullptr};

// Written once by controller_ctor, so a controller keeps the same signal for life.
struct ControllerRecord {
  JS::Heap<JSObject *> signal;
};

void trace_controller(JSTracer *trc, JSObject *object)
{
  if (auto *record = JS::GetMaybePtrFromReservedSlot<ControllerRecord>(object, 0))
    JS::TraceEdge(trc, &record->signal, "controller signal");
}

const JSClass kControllerClass = {"AbortController",
                                  JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE,
                                  &kRecordOps<ControllerRecord, trace_controller>,
                                  nullptr,
                                  nullptr,
                                  nullptr};

// Serves as the type test too: callers with an arbitrary object check for null, the others pass
// objects already known to be signals.
SignalRecord *signal_of(JSObject *object)
{
  return record_of<SignalRecord>(object, &kSignalClass);
}

// The new record is not aborted, has an undefined reason and no links. Returns null when the
// object cannot be made.
JSObject *new_signal(JSContext *cx)
{
  JSObject *object = new_object(cx, &kSignalClass, Proto::AbortSignal);
  if (object)
    JS::SetReservedSlot(object, 0, JS::PrivateValue(new SignalRecord));
  return object;
}

// Marks the signal aborted and drops it from the lists of the signals it followed.
void mark_aborted(JSObject *signal, const JS::Value &reason)
{
  SignalRecord *record = signal_of(signal);
  record->aborted = true;
  record->reason = reason;
  // Matters for sources that have not aborted: if c follows a and b and a aborts, c also leaves
  // b's list, so a later abort of b no longer reaches it.
  for (auto &source : record->sources)
    std::erase_if(signal_of(source)->dependents, [&](const JS::Heap<JSObject *> &d) { return d == signal; });
  record->sources.clear();
}

// Aborts the signal and, with the same reason, every signal following it; then fires
// "abort" at each in that order. An undefined reason becomes an AbortError.
bool abort_signal(JSContext *cx, JS::HandleObject signal, JS::HandleValue given)
{
  // A signal that is already aborted keeps its first reason and fires nothing more; the call still
  // succeeds.
  if (signal_of(signal)->aborted)
    return true;
  // Only undefined is replaced; null and other values given by the page are kept as the reason.
  JS::RootedValue reason(cx, given);
  if (reason.isUndefined() && !abort_error(cx, &reason))
    return false;
  JS::RootedObjectVector to_fire(cx);
  if (!to_fire.append(signal))
    return false;
  // The list grows while it is walked by index, which makes the search breadth-first. If b follows
  // a and c follows b, it starts as a, gains b at index 0 and c at index 1. The rooted vector
  // keeps the signals alive once the dependents lists are cleared.
  for (size_t i = 0; i < to_fire.length(); i++) {
    SignalRecord *record = signal_of(to_fire[i]);
    for (auto &dependent : record->dependents)
      if (!signal_of(dependent)->aborted && !to_fire.append(dependent))
        return false;
    record->dependents.clear();
  }
  qb_js *page = current_page(cx);
  // Every signal is marked before the first event fires, so a listener on the first one already
  // sees its followers as aborted.
  for (JSObject *each : to_fire) {
    mark_aborted(each, reason);
    if (page)
      page->listeners.kill_signal(each);
  }
  // Without a page the signals are marked but no event fires. A failure here ends the firing,
  // while the marks stay.
  for (size_t i = 0; page && i < to_fire.length(); i++)
    if (!fire_simple(cx, page, to_fire[i], "abort"))
      return false;
  return true;
}

// ---------------------------------------------------------------------------
// AbortSignal

bool signal_ctor(JSContext *cx, unsigned, JS::Value *)
{
  // Page script cannot construct a signal; they come from new_signal, through a controller or the
  // static methods.
  return throw_error(cx, JSEXN_TYPEERR, "AbortSignal: illegal constructor");
}

// Null means a TypeError is pending, which is why the callers return `record != nullptr` as their
// success value.
SignalRecord *this_signal(JSContext *cx, const JS::CallArgs &args)
{
  SignalRecord *record = args.thisv().isObject() ? signal_of(&args.thisv().toObject()) : nullptr;
  if (!record)
    throw_error(cx, JSEXN_TYPEERR, "AbortSignal: not a signal");
  return record;
}

bool signal_aborted_getter(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  SignalRecord *record = this_signal(cx, args);
  if (record)
    args.rval().setBoolean(record->aborted);
  return record != nullptr;
}

bool signal_reason_getter(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  SignalRecord *record = this_signal(cx, args);
  // Undefined until the signal aborts.
  if (record)
    args.rval().set(record->reason);
  return record != nullptr;
}

bool signal_throw_if_aborted(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  SignalRecord *record = this_signal(cx, args);
  if (!record || !record->aborted)
    return record != nullptr;
  // The stored reason is thrown as it is, not wrapped in a new error, so a catch gets the same
  // value that `reason` returns.
  JS::RootedValue reason(cx, record->reason);
  JS_SetPendingException(cx, reason);
  return false;
}

// Aborts a signal nobody else has seen yet, so there are no followers to reach. A missing argument
// arrives as undefined and becomes an AbortError.
bool static_abort(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject signal(cx, new_signal(cx));
  if (!signal || !abort_signal(cx, signal, args.get(0)))
    return false;
  args.rval().setObject(*signal);
  return true;
}

// A timeout signal's wait. The source goes with the record: a page that ends never
// sees the timer fire.
class TimeoutJob final : public Pending {
public:
  static constexpr Kind kKind = Kind::Timer;
  TimeoutJob() : Pending(kKind) {}
  ~TimeoutJob() override
  {
    // Nonzero only while the GLib source is attached; on_timeout clears it when the source is
    // ending by itself, so it is not removed a second time.
    if (source)
      g_source_remove(source);
  }
  // Keeps the signal alive while the timer runs, even if the page has dropped its own reference.
  void trace(JSTracer *trc) override { JS::TraceEdge(trc, &signal, "timeout signal"); }
  JS::Heap<JSObject *> signal;
  guint source = 0;
};

// Belongs to the GLib source and is deleted by its destroy notify. It carries the id instead of a
// job pointer, so a job that is gone is simply not found.
struct TimeoutCall {
  qb_js *page;
  uint64_t id;
};

void timeout_fired(JSContext *cx, qb_js *page, uint64_t id)
{
  WebState &state = web_state(page);
  // Looked up anew, since the job may have been removed between on_timeout and this delivery.
  TimeoutJob *job = state.find<TimeoutJob>(id);
  if (!job)
    return;
  // Rooted before remove(), because the job was what kept the signal traced.
  JS::RootedObject signal(cx, job->signal);
  state.remove(id);
  JS::RootedValue reason(cx);
  if (dom_exception(cx, "TimeoutError", "The operation timed out.", &reason))
    abort_signal(cx, signal, reason);
}

gboolean on_timeout(gpointer data)
{
  auto *call = static_cast<TimeoutCall *>(data);
  if (TimeoutJob *job = web_state(call->page).find<TimeoutJob>(call->id)) {
    job->source = 0; // this source ends now
    // Copied out because `call` is deleted with the source, while the delivery may use the id
    // later.
    uint64_t id = call->id;
    deliver_to_page(call->page, [id](JSContext *cx, qb_js *page) { timeout_fired(cx, page, id); });
  }
  return G_SOURCE_REMOVE;
}

bool static_timeout(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  double ms = 0;
  if (args.length() > 0 && !JS::ToNumber(cx, args[0], &ms))
    return false;
  // Brings the delay into the range of guint before the cast: 1500.7 becomes 1500, -5 becomes 0,
  // and NaN or an infinity becomes 0.
  ms = std::isfinite(ms) ? std::clamp(std::trunc(ms), 0.0, static_cast<double>(G_MAXUINT)) : 0;
  JS::RootedObject signal(cx, new_signal(cx));
  qb_js *page = current_page(cx);
  if (!signal)
    return false;
  args.rval().setObject(*signal);
  // With no page there is nothing to hold the timer, so the signal is returned without one.
  if (!page)
    return true;
  auto job = std::make_unique<TimeoutJob>();
  // The job moves into the page's state first, as the timer needs the id that add() returns; this
  // pointer is for filling in the source afterwards.
  TimeoutJob *waiting = job.get();
  waiting->signal = signal;
  uint64_t id = web_state(page).add(std::move(job));
  waiting->source =
      g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(ms), on_timeout, new TimeoutCall{page, id},
                         [](gpointer data) { delete static_cast<TimeoutCall *>(data); });
  return true;
}

bool static_any(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // The whole iterable is read and checked before any link is made, so an iterator that throws or
  // a wrong element leaves the sources untouched. An empty iterable gives a signal that nothing
  // aborts.
  JS::RootedObjectVector sources(cx);
  JS::ForOfIterator iterator(cx);
  JS::RootedValue item(cx);
  if (!iterator.init(args.get(0), JS::ForOfIterator::ThrowOnNonIterable))
    return false;
  for (bool done = false;;) {
    if (!iterator.next(&item, &done))
      return false;
    if (done)
      break;
    if (!item.isObject() || !signal_of(&item.toObject()))
      return throw_error(cx, JSEXN_TYPEERR, "AbortSignal.any: every element must be an AbortSignal");
    if (!sources.append(&item.toObject()))
      return false;
  }
  JS::RootedObject combined(cx, new_signal(cx));
  if (!combined)
    return false;
  args.rval().setObject(*combined);
  // The first aborted source in iteration order gives its reason, and the new signal is returned
  // already aborted, with no links and no event.
  for (JSObject *source : sources)
    if (signal_of(source)->aborted) {
      mark_aborted(combined, signal_of(source)->reason);
      return true;
    }
  SignalRecord *record = signal_of(combined);
  for (JSObject *source : sources) {
    auto &dependents = signal_of(source)->dependents;
    // The signal is new, so it can only be in the list already when a source was passed twice:
    // any([a, a]) links a once.
    if (std::none_of(dependents.begin(), dependents.end(), [&](const auto &d) { return d == combined; })) {
      dependents.emplace_back(combined);
      record->sources.emplace_back(source);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// AbortController

bool controller_ctor(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!args.isConstructing())
    return throw_error(cx, JSEXN_TYPEERR, "AbortController: use new");
  JS::RootedObject signal(cx, new_signal(cx));
  // Passes a failed signal on as a null controller, so the one check below covers both.
  JS::RootedObject controller(cx, signal ? new_instance(cx, args, &kControllerClass, Proto::AbortController) : nullptr);
  if (!controller)
    return false;
  JS::SetReservedSlot(controller, 0, JS::PrivateValue(new ControllerRecord{}));
  JS::GetMaybePtrFromReservedSlot<ControllerRecord>(controller, 0)->signal = signal;
  args.rval().setObject(*controller);
  return true;
}

ControllerRecord *this_controller(JSContext *cx, const JS::CallArgs &args)
{
  ControllerRecord *record = record_of<ControllerRecord>(args.thisv(), &kControllerClass);
  if (!record)
    throw_error(cx, JSEXN_TYPEERR, "AbortController: not a controller");
  return record;
}

bool controller_signal(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  ControllerRecord *record = this_controller(cx, args);
  if (record)
    args.rval().setObject(*record->signal);
  return record != nullptr;
}

bool controller_abort(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  ControllerRecord *record = this_controller(cx, args);
  if (!record)
    return false;
  // Rooted on its own, since the abort runs listeners and may collect garbage. The argument is
  // passed on as given; undefined turns into an AbortError in abort_signal.
  JS::RootedObject signal(cx, record->signal);
  return abort_signal(cx, signal, args.get(0));
}

const JSFunctionSpec kSignalMethods[] = {
    JS_FN("throwIfAborted", signal_throw_if_aborted, 0, JSPROP_ENUMERATE),
    JS_FS_END,
};
const JSPropertySpec kSignalAccessors[] = {
    JS_PSG("aborted", signal_aborted_getter, JSPROP_ENUMERATE),
    JS_PSG("reason", signal_reason_getter, JSPROP_ENUMERATE),
    JS_PS_END,
};
// These go on the constructor itself, not on the prototype, so install_abort defines them
// separately. The numbers are the functions' `length`.
const JSFunctionSpec kSignalStatics[] = {
    JS_FN("abort", static_abort, 0, JSPROP_ENUMERATE),
    JS_FN("timeout", static_timeout, 1, JSPROP_ENUMERATE),
    JS_FN("any", static_any, 1, JSPROP_ENUMERATE),
    JS_FS_END,
};
const JSFunctionSpec kControllerMethods[] = {
    JS_FN("abort", controller_abort, 0, JSPROP_ENUMERATE),
    JS_FS_END,
};
const JSPropertySpec kControllerAccessors[] = {
    JS_PSG("signal", controller_signal, JSPROP_ENUMERATE),
    JS_PS_END,
};

} // namespace

bool install_abort(JSContext *cx, qb_js *page)
{
  if (!define_target_class(cx, page, Proto::AbortSignal, &kSignalClass, signal_ctor, 0, kSignalMethods,
                           kSignalAccessors, {}) ||
      !define_class(cx, page, Proto::AbortController, "AbortController", controller_ctor, 0, kControllerMethods,
                    kControllerAccessors))
    return false;
  // The constructor is read back from the global to receive the static methods, so this has to
  // follow define_target_class.
  JS::RootedObject global(cx, page->global.get());
  JS::RootedValue ctor(cx);
  if (!JS_GetProperty(cx, global, "AbortSignal", &ctor) || !ctor.isObject())
    return false;
  JS::RootedObject signal_ctor_object(cx, &ctor.toObject());
  return JS_DefineFunctions(cx, signal_ctor_object, kSignalStatics);
}

} // namespace qb::js::web
