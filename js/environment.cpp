// What a new page's global holds before any document: the console and the window's
// dialogs, the window's own names, the node wrappers' prototype and the DOM interface
// skeleton.
// FIXME: the rest of the window environment (timers, navigator, performance, history,
// events, observers, storage, ...) comes with the window environment's own work.
#include "console.h"
#include "dom/dom_state.h"
#include "dom/interfaces.h"
#include "dom/node_wrap.h"
#include "dom/storage.h"
#include "environment.h"
#include "events.h"
#include "graphics/bindings/canvas_js.h"
#include "web/web.h"

namespace qb::js {

namespace {

const JSFunctionSpec kWindowListeners[] = {
    JS_FN("addEventListener", native_add_event_listener, 2, JSPROP_ENUMERATE),
    JS_FN("removeEventListener", native_remove_event_listener, 2, JSPROP_ENUMERATE),
    JS_FS_END,
};

bool define_window_names(JSContext *cx, JS::HandleObject global)
{
  for (const char *name : {"window", "self", "top", "parent"})
    if (!JS_DefineProperty(cx, global, name, global, JSPROP_ENUMERATE))
      return false;
  return JS_DefineFunctions(cx, global, kWindowListeners);
}

} // namespace

bool install_page_environment(JSContext *cx, qb_js *page)
{
  JS::RootedObject global(cx, page->global.get());
  JSObject *element_proto = new_element_prototype(cx);
  if (!element_proto)
    return false;
  page->element_proto = element_proto;
  return install_console(cx, global) && define_window_names(cx, global) && install_interface_skeleton(cx, page) &&
         install_dom_globals(cx, global) && install_storage(cx, page) && canvas_js::install_canvas_globals(cx, page) && web::install(cx, page);
}

} // namespace qb::js
