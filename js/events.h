// Firing events at nodes: the event object, the listeners of the target and, for a
// bubbling event, of its ancestors up to the document (the window's listeners live on
// the document node). The caller holds a PageUse and has checked may_run_script.
#pragma once

#include "host.h"

namespace qb::js {

// Fires `type` at `target`; true when a listener cancelled it.
bool fire_event(qb_js *page, qb_node *target, const char *type, bool bubbles, bool cancelable);

// A new event object of `type` with its flags and preventDefault, stopPropagation and
// stopImmediatePropagation (no target yet).
JSObject *new_event(JSContext *cx, const char *type, bool bubbles, bool cancelable);

// Calls one handler (a function, or an object's handleEvent) with `this_value` and the
// event; its exception is reported to the console as a "<type> handler" error. False
// when the script was stopped (nothing more may run).
bool call_handler(qb_js *page, JSContext *cx, JS::HandleValue this_value, JS::HandleObject handler,
                  JS::HandleObject event, const char *type);

// The natives `addEventListener` and `removeEventListener` (receiver: a node wrapper,
// the document object or the global object).
bool native_add_event_listener(JSContext *cx, unsigned argc, JS::Value *vp);
bool native_remove_event_listener(JSContext *cx, unsigned argc, JS::Value *vp);

} // namespace qb::js
