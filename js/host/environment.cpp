// What a new page's global holds before any document, installed in this order (later
// steps read or replace what earlier ones made: the embedded scripts read MouseEvent,
// EventTarget, Window and Node, "<drag-event>" replaces DragEvent): the console and the
// window's dialogs; timers and the window's own members; navigator and performance;
// the event constructors; "<drag-event>"; the DOM interface skeleton with the node
// wrappers' prototype, MutationObserver, DOMParser, storage and history; "<event-target>" and
// "<post-message>"; the window's names, handler properties and late members; screen.
// Then the web platform objects (fetch, XMLHttpRequest, FileReader, WebSocket, ...);
// last, the stand-ins of what the engine does not have (Web Audio, caches, ...).
#include "console.h"
#include "dom/nodes/dom_state.h"
#include "dom/nodes/interfaces.h"
#include "dom/nodes/node_wrap.h"
#include "dom/document/session_history.h"
#include "dom/document/storage.h"
#include "environment.h"
#include "events/events.h"
#include "graphics/bindings/canvas_js.h"
#include "web/web.h"
#include "window_globals.h"

namespace qb::js {

bool install_page_environment(JSContext *cx, qb_js *page)
{
  JS::RootedObject global(cx, page->global.get());
  if (!init_keys(cx) || !make_event_methods(cx, page))
    return false;
  JSObject *element_proto = new_element_prototype(cx);
  if (!element_proto)
    return false;
  page->element_proto = element_proto;
  if (!install_console(cx, global) || !install_window_members(cx, global) || !install_navigator(cx, global) ||
      !install_performance(cx, page, global) || !install_event_constructors(cx, page, global) ||
      !canvas_js::install_canvas_globals(cx, page) || !install_more_event_constructors(cx, global))
    return false;
  run_drag_event_script(cx);
  if (!install_interface_skeleton(cx, page) || !install_dom_globals(cx, global) || !install_storage(cx, page) ||
      !install_history(cx, page) ||
      !define_event_phase_constants(cx, global))
    return false;
  run_event_target_scripts(cx);
  return install_window_late_members(cx, global) && install_screen(cx, global) && web::install(cx, page) &&
         install_platform_stubs(cx, global);
}

} // namespace qb::js
