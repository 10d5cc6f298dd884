// A page's timers and idle callbacks: one main-loop source per page over a queue ordered
// by due time (then by the order they were made), so that any number of timers costs
// the main loop one source. Timers run only when the page may start script and none of
// its script is on the stack; a halted page drops them, a freed page takes its source.
#pragma once

#include "engine/engine.h"

#include <glib.h>

#include <memory>
#include <unordered_map>
#include <vector>

struct qb_js;

namespace qb::js {

struct Timer {
  int32_t id = 0;
  int32_t delay_ms = 0;
  int32_t nesting = 0;
  bool repeat = false;
  bool idle = false;
  uint64_t order = 0; // position in the queue entry that is current for this timer
  JS::Heap<JSObject *> callback;
  std::vector<JS::Heap<JS::Value>> args;
};

class TimerQueue {
public:
  explicit TimerQueue(qb_js *page);
  ~TimerQueue();
  TimerQueue(const TimerQueue &) = delete;
  TimerQueue &operator=(const TimerQueue &) = delete;

  // A new timer due after `delay_ms`; its id. The callback and arguments are taken as
  // they stand (the caller has them rooted).
  int32_t add(JSObject *callback, int32_t delay_ms, int32_t nesting, bool repeat, bool idle,
              const JS::HandleValueArray &args);
  void clear(int32_t id);
  void clear_all();
  size_t size() const { return by_id_.size(); }
  void trace(JSTracer *trc);

  // The nesting level of the timer callback running now (0 outside timers).
  int32_t nesting = 0;

private:
  struct Entry {
    int64_t due;
    uint64_t order;
    int32_t id;
    bool operator>(const Entry &other) const { return due != other.due ? due > other.due : order > other.order; }
  };

  static gboolean dispatch(GSource *source, GSourceFunc, gpointer);
  void push(Timer &timer, int64_t due);
  void arm();
  void run_due();
  void run_one(int32_t id);
  void compact();

  qb_js *page_;
  GSource *source_ = nullptr;
  std::unordered_map<int32_t, std::unique_ptr<Timer>> by_id_;
  std::vector<Entry> heap_; // min-heap; entries of cleared timers are skipped when met
  uint64_t next_order_ = 0;
  int32_t last_id_ = 0;
};

// The scheduling natives of the global object.
bool native_set_timeout(JSContext *cx, unsigned argc, JS::Value *vp);
bool native_set_interval(JSContext *cx, unsigned argc, JS::Value *vp);
// clearTimeout, clearInterval, cancelIdleCallback and an element's cancelAsync.
bool native_clear_timeout(JSContext *cx, unsigned argc, JS::Value *vp);
// An element's async(fn, delay): a timer that calls fn bound to the element.
bool native_element_async(JSContext *cx, unsigned argc, JS::Value *vp);
bool native_request_idle_callback(JSContext *cx, unsigned argc, JS::Value *vp);
bool native_queue_microtask(JSContext *cx, unsigned argc, JS::Value *vp);

} // namespace qb::js
