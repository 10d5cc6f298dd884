// Abort signals as requests and readers see them: whether a signal is aborted and with
// what reason, and an "abort" listener that calls back into the work it belongs to.
#pragma once

#include "web.h"

namespace qb::js::web {

// Called in the page's realm when the signal fires "abort" for the work under `id`.
struct AbortTarget {
  void (*on_abort)(JSContext *cx, qb_js *page, uint64_t id);
};

// A new AbortError: a DOMException when the page has that constructor, else an Error
// named "AbortError"; its message "The operation was aborted.".
bool abort_error(JSContext *cx, JS::MutableHandleValue out);
// A DOMException of `name` (an Error of that name when the page has no DOMException).
bool dom_exception(JSContext *cx, const char *name, const char *message, JS::MutableHandleValue out);
// True when `signal` is an object whose `aborted` is truthy; `reason` then holds its
// reason, or an AbortError when it has none. Exceptions of the reads are dropped.
bool signal_aborted(JSContext *cx, JS::HandleValue signal, JS::MutableHandleValue reason);

class SignalHook {
public:
  // Adds an "abort" listener to the signal (through its addEventListener, exceptions
  // dropped) that calls the target with `id`.
  void attach(JSContext *cx, JS::HandleValue signal, uint64_t id, const AbortTarget *target);
  // Removes the listener again.
  void detach(JSContext *cx);
  // The rejection value of an abort: the signal's reason, else an AbortError.
  bool reason(JSContext *cx, JS::MutableHandleValue out) const;
  void trace(JSTracer *trc);

private:
  JS::Heap<JSObject *> signal_;
  JS::Heap<JSObject *> listener_;
};

} // namespace qb::js::web
