// setTimeout, setInterval, requestIdleCallback and their clearing (HTML § timers), and
// queueMicrotask. Timers of one page share one main-loop source whose ready time is the
// earliest due timer. One dispatch runs the timers that were due when it started, in
// due order, and leaves timers made meanwhile (a zero-delay chain) to the next main-loop
// iteration, so that input and frames come in between.
#include "timers.h"

#include "events.h"
#include "host/host.h"
#include "engine/jobs.h"

#include <algorithm>

namespace qb::js {

namespace {

constexpr int kMaxArgs = 64;
constexpr int kClampNesting = 5;     // from the sixth nested level on ...
constexpr int32_t kClampFloorMs = 4; // ... delays below 4 ms become 4 ms
constexpr int32_t kIdleTimeoutMs = 50;
constexpr int64_t kBusyRetryUs = 4000;
// One dispatch stops after this long and lets the main loop breathe.
constexpr int64_t kSliceUs = 16000;

struct TimerSource {
  GSource base;
  TimerQueue *queue;
};

GSourceFuncs g_timer_source_funcs = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

int32_t clamp_delay(int32_t delay, int32_t nesting)
{
  delay = std::max(delay, 0);
  if (nesting > kClampNesting && delay < kClampFloorMs)
    delay = kClampFloorMs;
  return delay;
}

bool idle_time_remaining(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgsFromVp(argc, vp).rval().setInt32(kIdleTimeoutMs);
  return true;
}

// The deadline object an idle callback gets.
JSObject *idle_deadline(JSContext *cx)
{
  JS::RootedObject deadline(cx, JS_NewPlainObject(cx));
  if (!deadline || !JS_DefineProperty(cx, deadline, "didTimeout", JS::FalseHandleValue, JSPROP_ENUMERATE) ||
      !JS_DefineFunction(cx, deadline, "timeRemaining", idle_time_remaining, 0, JSPROP_ENUMERATE))
    return nullptr;
  return deadline;
}

void report_timer_error(qb_js *page, JSContext *cx)
{
  ExceptionText error = take_exception(cx);
  if (!error.present) {
    console_printf(page, "JS error in timer: %s", stop_reason(page));
    return;
  }
  if (!error.readable)
    return;
  std::string line = "JS error in timer: " + error.message;
  if (error.has_stack && !error.stack.empty())
    line += "\n" + error.stack;
  console_line(page, line);
}

} // namespace

TimerQueue::TimerQueue(qb_js *page) : page_(page)
{
  g_timer_source_funcs.dispatch = dispatch;
  source_ = g_source_new(&g_timer_source_funcs, sizeof(TimerSource));
  reinterpret_cast<TimerSource *>(source_)->queue = this;
  g_source_set_name(source_, "page timers");
  g_source_set_ready_time(source_, -1);
  g_source_attach(source_, nullptr);
}

TimerQueue::~TimerQueue()
{
  g_source_destroy(source_);
  g_source_unref(source_);
}

int32_t TimerQueue::add(JSObject *callback, int32_t delay_ms, int32_t level, bool repeat, bool idle,
                        const JS::HandleValueArray &args)
{
  auto timer = std::make_unique<Timer>();
  timer->id = ++last_id_;
  timer->delay_ms = delay_ms;
  timer->nesting = level;
  timer->repeat = repeat;
  timer->idle = idle;
  timer->callback = callback;
  for (size_t i = 0; i < args.length() && i < kMaxArgs; i++)
    timer->args.emplace_back(args[i]);
  Timer &added = *timer;
  by_id_[added.id] = std::move(timer);
  push(added, g_get_monotonic_time() + int64_t(delay_ms) * 1000);
  return added.id;
}

void TimerQueue::push(Timer &timer, int64_t due)
{
  timer.order = next_order_++;
  heap_.push_back({due, timer.order, timer.id});
  std::push_heap(heap_.begin(), heap_.end(), std::greater<>());
  arm();
}

void TimerQueue::clear(int32_t id)
{
  if (by_id_.erase(id) == 0)
    return;
  if (heap_.size() > 2 * by_id_.size() + 64)
    compact();
}

void TimerQueue::clear_all()
{
  by_id_.clear();
  heap_.clear();
  arm();
}

// Drops the queue entries of cleared timers (and earlier entries of re-armed ones).
void TimerQueue::compact()
{
  std::erase_if(heap_, [this](const Entry &entry) {
    auto found = by_id_.find(entry.id);
    return found == by_id_.end() || found->second->order != entry.order;
  });
  std::make_heap(heap_.begin(), heap_.end(), std::greater<>());
}

void TimerQueue::arm()
{
  while (!heap_.empty()) {
    const Entry &top = heap_.front();
    auto found = by_id_.find(top.id);
    if (found != by_id_.end() && found->second->order == top.order) {
      g_source_set_ready_time(source_, top.due);
      return;
    }
    std::pop_heap(heap_.begin(), heap_.end(), std::greater<>());
    heap_.pop_back();
  }
  g_source_set_ready_time(source_, -1);
}

gboolean TimerQueue::dispatch(GSource *source, GSourceFunc, gpointer)
{
  reinterpret_cast<TimerSource *>(source)->queue->run_due();
  return G_SOURCE_CONTINUE;
}

void TimerQueue::run_due()
{
  qb_js *page = page_;
  if (page->halted || page->free_pending) {
    clear_all();
    return;
  }
  // Never inside another script of the page (its main-loop pump, a nested loop).
  if (!may_run_script(page) || page->entry_depth > 0) {
    g_source_set_ready_time(source_, g_get_monotonic_time() + kBusyRetryUs);
    return;
  }
  PageUse use(page);
  int64_t start = g_get_monotonic_time();
  uint64_t made_before = next_order_;
  while (!heap_.empty() && may_run_script(page)) {
    Entry top = heap_.front();
    if (top.due > start || top.order >= made_before || g_get_monotonic_time() - start > kSliceUs)
      break;
    std::pop_heap(heap_.begin(), heap_.end(), std::greater<>());
    heap_.pop_back();
    auto found = by_id_.find(top.id);
    if (found == by_id_.end() || found->second->order != top.order)
      continue;
    run_one(top.id);
  }
  if (page->halted || page->free_pending)
    clear_all();
  else
    arm();
}

// HTML § timer initialisation steps, the run of the callback.
void TimerQueue::run_one(int32_t id)
{
  JSContext *cx = context();
  Timer &timer = *by_id_[id];
  bool repeat = timer.repeat;
  int32_t saved_nesting = nesting;
  nesting = timer.nesting;
  {
    BudgetScope budget(page_);
    JS::RootedObject callback(cx, timer.callback);
    JS::RootedValueVector args(cx);
    bool ok = true;
    if (timer.idle) {
      JSObject *deadline = idle_deadline(cx);
      ok = deadline && args.append(JS::ObjectValue(*deadline));
    } else {
      for (auto &arg : timer.args)
        ok = ok && args.append(arg.get());
    }
    // A one-shot timer is done once it runs; clearing it from its own callback is fine.
    if (!repeat)
      by_id_.erase(id);
    JS::RootedValue function(cx, JS::ObjectValue(*callback));
    JS::RootedValue ignored(cx);
    if (!ok || !JS::Call(cx, JS::UndefinedHandleValue, function, args, &ignored))
      report_timer_error(page_, cx);
  }
  nesting = saved_nesting;
  drain_jobs(page_);
  if (!repeat)
    return;
  auto found = by_id_.find(id);
  if (found != by_id_.end())
    push(*found->second, g_get_monotonic_time() + int64_t(found->second->delay_ms) * 1000);
}

void TimerQueue::trace(JSTracer *trc)
{
  for (auto &[id, timer] : by_id_) {
    JS::TraceEdge(trc, &timer->callback, "timer callback");
    for (auto &arg : timer->args)
      JS::TraceEdge(trc, &arg, "timer argument");
  }
}

namespace {

// The page of a scheduling call whose first argument is a function, else NULL (the
// call then answers 0). NB: a string to evaluate is not taken.
qb_js *scheduling_page(JSContext *cx, const JS::CallArgs &args)
{
  args.rval().setInt32(0);
  gc_stress_point(cx);
  qb_js *page = current_page(cx);
  if (!page || !page->timers || args.length() == 0 || !args[0].isObject() || !JS::IsCallable(&args[0].toObject()))
    return nullptr;
  return page;
}

// A timer of `callback` after the delay argument, as setTimeout and setInterval make it.
int32_t add_timer(JSContext *cx, qb_js *page, const JS::CallArgs &args, JSObject *callback, bool repeat,
                  const JS::HandleValueArray &extra)
{
  int32_t delay = 0;
  if (args.length() > 1 && !JS::ToInt32(cx, args[1], &delay)) {
    JS_ClearPendingException(cx);
    delay = 0;
  }
  int32_t level = page->timers->nesting + 1;
  return page->timers->add(callback, clamp_delay(delay, level), level, repeat, false, extra);
}

bool schedule(JSContext *cx, unsigned argc, JS::Value *vp, bool repeat)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = scheduling_page(cx, args);
  if (!page)
    return true;
  JS::HandleValueArray extra =
      argc > 2 ? JS::HandleValueArray::subarray(args, 2, argc - 2) : JS::HandleValueArray::empty();
  args.rval().setInt32(add_timer(cx, page, args, &args[0].toObject(), repeat, extra));
  return true;
}

// fn.bind(receiver) when fn has a callable bind that gives a function, else fn itself;
// false with the exception of bind pending.
bool bound_to(JSContext *cx, JS::HandleValue fn, JS::HandleValue receiver, JS::MutableHandleObject out)
{
  JS::RootedObject function(cx, &fn.toObject());
  out.set(function);
  JS::RootedValue bind(cx);
  if (!JS_GetProperty(cx, function, "bind", &bind))
    return false;
  if (!bind.isObject() || !JS::IsCallable(&bind.toObject()))
    return true;
  JS::RootedValue bound(cx);
  if (!JS::Call(cx, fn, bind, JS::HandleValueArray(receiver), &bound))
    return false;
  if (bound.isObject() && JS::IsCallable(&bound.toObject()))
    out.set(&bound.toObject());
  return true;
}

} // namespace

bool native_set_timeout(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return schedule(cx, argc, vp, false);
}

bool native_set_interval(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return schedule(cx, argc, vp, true);
}

bool native_element_async(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = scheduling_page(cx, args);
  if (!page)
    return true;
  JS::RootedObject callback(cx);
  if (!bound_to(cx, args[0], args.thisv(), &callback)) {
    // What bind threw is the answer.
    JS::RootedValue thrown(cx);
    if (!JS_GetPendingException(cx, &thrown))
      return false;
    JS_ClearPendingException(cx);
    args.rval().set(thrown);
    return true;
  }
  args.rval().setInt32(add_timer(cx, page, args, callback, false, JS::HandleValueArray::empty()));
  return true;
}

// clearTimeout, clearInterval and cancelIdleCallback: any of them clears any timer.
bool native_clear_timeout(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  int32_t id = 0;
  if (!page || !page->timers || argc == 0)
    return true;
  if (!JS::ToInt32(cx, args[0], &id)) {
    JS_ClearPendingException(cx);
    return true;
  }
  page->timers->clear(id);
  return true;
}

// requestIdleCallback(fn, {timeout}): runs after its timeout (50 ms by default), as a
// page without other work would run it.
bool native_request_idle_callback(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = scheduling_page(cx, args);
  if (!page)
    return true;
  int32_t timeout = kIdleTimeoutMs;
  if (argc > 1 && args[1].isObject()) {
    JS::RootedObject options(cx, &args[1].toObject());
    JS::RootedValue value(cx);
    if (JS_GetProperty(cx, options, "timeout", &value) && !value.isNullOrUndefined() &&
        JS::ToInt32(cx, value, &timeout))
      timeout = std::max(timeout, 1);
    else
      timeout = kIdleTimeoutMs;
    JS_ClearPendingException(cx);
  }
  args.rval().setInt32(page->timers->add(&args[0].toObject(), timeout, 0, false, true, JS::HandleValueArray::empty()));
  return true;
}

// queueMicrotask(fn): fn itself joins the page's job queue, in order with promise jobs.
bool native_queue_microtask(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  if (page && !page->free_pending && argc > 0 && args[0].isObject() && JS::IsCallable(&args[0].toObject()))
    page->jobs.emplace_back(&args[0].toObject());
  return true;
}

} // namespace qb::js
