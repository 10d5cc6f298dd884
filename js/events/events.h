// Events of a page: the event objects (plain script objects whose state lives in their
// own properties), the dispatch of one event along a node and its ancestors, and the
// helpers that fire the engine's own events. The window and the document are one event
// target: listeners of either live on the page's document node.
#pragma once

#include "host/host.h"

#include <string_view>

namespace qb::js {

// Property names the event code reads and writes on every dispatch, atomized once for
// the whole process (pinned, so the engine neither frees nor moves them).
enum class Key : uint8_t {
  type,
  target,
  currentTarget,
  eventPhase,
  bubbles,
  cancelable,
  composed,
  defaultPrevented,
  propagation_stopped, // "_propagation_stopped"
  immediate_stopped,   // "_immediate_stopped"
  isTrusted,
  timeStamp,
  detail,
  handleEvent,
  aborted,
  capture,
  once,
  passive,
  signal,
  preventDefault,
  stopPropagation,
  stopImmediatePropagation,
  composedPath,
  dispatching, // "_dispatching"
  count
};
// False when the engine ran out of memory; the keys are made on the first call.
bool init_keys(JSContext *cx);
JS::HandleId key(Key which);

// Own enumerable data property (replacing what was there); ToBoolean of a property.
bool define_key(JSContext *cx, JS::HandleObject object, Key which, JS::HandleValue value);
bool define_key(JSContext *cx, JS::HandleObject object, Key which, bool value);
bool flag(JSContext *cx, JS::HandleObject object, Key which);

// ---- Event objects (event_objects.cpp) --------------------------------------------

// The page's shared event methods (preventDefault, stopPropagation,
// stopImmediatePropagation, composedPath); made with the page's environment.
bool make_event_methods(JSContext *cx, qb_js *page);
// The mark an event carries while it is being dispatched (DOM: the dispatch flag), and
// the refusal of dispatchEvent for such an event: true, with an InvalidStateError
// pending, when the event is being dispatched already.
bool mark_dispatching(JSContext *cx, JS::HandleObject event, bool on);
bool refuse_redispatch(JSContext *cx, JS::HandleObject event);
// Puts the four methods on an event, replacing what it had.
bool define_event_methods(JSContext *cx, qb_js *page, JS::HandleObject event);
// An event the engine fires: `type`, `target` (the node's object, null without node),
// `defaultPrevented` false, `bubbles` and `cancelable` true, `eventPhase` 0,
// `isTrusted` true, `timeStamp` and the methods. NULL on failure.
JSObject *new_event(JSContext *cx, qb_js *page, std::string_view type, qb_node *node);
// An event of a script-side target: `type`; `bubbles`, `cancelable`,
// `defaultPrevented` false; the methods.
JSObject *new_target_event(JSContext *cx, qb_js *page, std::string_view type);

// The global event constructors (Event, CustomEvent, MouseEvent, ...) and the shared
// interface constants (event_constructors.cpp).
bool install_event_constructors(JSContext *cx, qb_js *page, JS::HandleObject global);
bool install_more_event_constructors(JSContext *cx, JS::HandleObject global);
bool define_event_phase_constants(JSContext *cx, JS::HandleObject global);
// document.createEvent.
bool native_create_event(JSContext *cx, unsigned argc, JS::Value *vp);

// ---- Dispatch (event_dispatch.cpp) ------------------------------------------------

// Dispatches `event` at `target` and its ancestors: the capture pass from the root
// down, the target (capture listeners, then the handlers and the other listeners),
// then the bubble pass when the event bubbles. Then the promise jobs run. True when a
// handler was reached; `*default_prevented` (when given) receives ToBoolean of the
// event's defaultPrevented. The caller holds a PageUse and checked may_run_script.
bool dispatch_path(qb_js *page, qb_node *target, std::string_view type, JS::HandleObject event,
                   bool *default_prevented);

// Fires an engine event at a node unless the page may not run script now: bubbling and
// cancelable (fire_simple_event; "invalid" does not bubble), or neither
// (fire_event_flags). fire_event gives both flags; true when the event was cancelled.
void fire_simple_event(qb_js *page, qb_node *target, std::string_view type);
void fire_event_flags(qb_js *page, qb_node *target, std::string_view type);
bool fire_event(qb_js *page, qb_node *target, std::string_view type, bool bubbles, bool cancelable);

// ---- Window input (input_events.cpp) ------------------------------------------------

// The page's drag sessions are traced with it; when it ends they stay valid for the
// window to free, holding nothing.
void trace_drag_sessions(qb_js *page, JSTracer *trc);
void forget_drag_sessions(qb_js *page);
// "popstate" at the window with the page's history state (Back or Forward within the
// document), and "hashchange"; for callers that hold a PageUse (deferred work, the
// history's own moves).
void fire_popstate(qb_js *page);
void fire_hashchange(qb_js *page, const char *old_url, const char *new_url);

// ---- Listener natives (event_listeners.cpp) ----------------------------------------

// addEventListener, removeEventListener and dispatchEvent of node wrappers, the
// document object and the global object (one set of natives: the receiver decides);
// attachEvent and detachEvent do nothing and answer true.
bool native_add_event_listener(JSContext *cx, unsigned argc, JS::Value *vp);
bool native_remove_event_listener(JSContext *cx, unsigned argc, JS::Value *vp);
bool native_dispatch_event(JSContext *cx, unsigned argc, JS::Value *vp);
bool native_attach_event(JSContext *cx, unsigned argc, JS::Value *vp);

// ---- Script-side event targets (event_targets.cpp) ----------------------------------

// Objects that are not nodes keep their listeners in a `_listeners` array of
// {type, fn}; the natives installed on them, and the firing their owners use.
bool native_target_add_event_listener(JSContext *cx, unsigned argc, JS::Value *vp);
bool native_target_remove_event_listener(JSContext *cx, unsigned argc, JS::Value *vp);
bool native_target_dispatch_event(JSContext *cx, unsigned argc, JS::Value *vp);
// Calls the target's `on<type>` handler, then its matching `_listeners` entries;
// exceptions are dropped.
void target_fire(JSContext *cx, JS::HandleObject target, std::string_view type, JS::HandleObject event);
// Makes {type, target, currentTarget, bubbles false, cancelable false} and fires it.
void target_fire_simple(JSContext *cx, JS::HandleObject target, std::string_view type);
// Calls one handler (a function, or an object's handleEvent) with `this_value` and the
// event; its exception is reported to the console as a "<type> handler" error. False
// when the script was stopped (nothing more may run).
bool call_handler(qb_js *page, JSContext *cx, JS::HandleValue this_value, JS::HandleObject handler,
                  JS::HandleObject event, const char *type);
// Gives `object` an empty `_listeners` and the add/remove natives (with dispatchEvent
// when `dispatch`).
bool make_listener_holder(JSContext *cx, JS::HandleObject object, bool dispatch);

// The embedded scripts of the global environment: "<drag-event>", "<event-target>" and
// "<post-message>" (embedded_scripts.cpp). Each is evaluated on its own; one that
// throws leaves out what it would have made.
void run_drag_event_script(JSContext *cx);
void run_event_target_scripts(JSContext *cx);

} // namespace qb::js
