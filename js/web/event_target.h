// Event targets among the web platform objects (XMLHttpRequest, FileReader, WebSocket):
// their listeners live in a reserved slot of the object, `on<type>` handlers are plain
// properties, and events are fired on the main thread when the page's scripts may run.
#pragma once

#include "web.h"

#include <initializer_list>

namespace qb::js::web {

// The reserved slot of an event target's listener array (slot 0 holds its record).
constexpr uint32_t kListenersSlot = 1;

// Defines the global constructor of an event-target class (see define_class) whose
// objects are of `clasp` (which reserves kListenersSlot): its prototype also gets
// addEventListener, removeEventListener and dispatchEvent, and the constructor the
// state names as constants 0, 1, 2... (the prototype carries them as accessors).
bool define_target_class(JSContext *cx, qb_js *page, Proto which, const JSClass *clasp, JSNative constructor,
                         unsigned length, const JSFunctionSpec *methods, const JSPropertySpec *accessors,
                         std::initializer_list<const char *> states);

// A new event of `type` that neither bubbles nor can be cancelled.
JSObject *new_target_event(JSContext *cx, const char *type);
// Fires `event` at `target`: its `on<type>` handler, then its listeners of the type in
// the order they were added. A handler's exception goes to the console and the others
// still run. False when the page's script was stopped.
bool fire_at(JSContext *cx, qb_js *page, JS::HandleObject target, JS::HandleObject event);
// A new event of `type` fired at `target`.
bool fire_simple(JSContext *cx, qb_js *page, JS::HandleObject target, const char *type);

} // namespace qb::js::web
