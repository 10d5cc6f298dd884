// What each page keeps alive across garbage collections, and its weakly held wrappers.
// The engine moves objects, so every kept value is a JS::Heap traced here (tracing also
// updates it after a move) or swept in the weak-pointer callback.
#include "dom/nodes/dom_state.h"
#include "dom/document/session_history.h"
#include "engine/engine_parts.h"
#include "events/events.h"
#include "host.h"
#include "scripts/module_map.h"
#include "scripts/script_runner.h"

namespace qb::js {

namespace {

void trace_all_pages(JSTracer *trc, void *)
{
  for (qb_js *page : live_pages())
    trace_page(page, trc);
}

void sweep_all_pages(JSTracer *trc, void *)
{
  for (qb_js *page : live_pages())
    sweep_page_weak(page, trc);
}

// A weakly held wrapper died: nothing can reach the node from script any more. The
// binding now belongs to the dead object alone, whose finalizer deletes it.
void orphan_binding(qb_js *page, NodeBinding *binding)
{
  if (qb_node *node = binding->node) {
    page->listeners.drop_node(node, page->dispatch_depth > 0);
    node->js_wrapper = nullptr;
    node->free_hook = nullptr;
  }
  binding->node = nullptr;
  binding->page = nullptr;
}

} // namespace

void trace_page(qb_js *page, JSTracer *trc)
{
  JS::TraceEdge(trc, &page->global, "page global");
  JS::TraceEdge(trc, &page->element_proto, "element prototype");
  JS::TraceEdge(trc, &page->svg_proto, "SVG element prototype");
  JS::TraceEdge(trc, &page->svg_root_proto, "svg element prototype");
  JS::TraceEdge(trc, &page->document_proto, "document prototype");
  JS::TraceEdge(trc, &page->document_object, "document");
  JS::TraceEdge(trc, &page->location_object, "location");
  JS::TraceEdge(trc, &page->history_state, "history state");
  trace_session_history(page, trc);
  for (NodeBinding *binding : page->bindings)
    if (binding->kept)
      JS::TraceEdge(trc, &binding->wrapper, "kept node wrapper");
  if (page->document)
    page->listeners.trace_node(trc, page->document);
  for (auto &method : page->event_methods)
    JS::TraceEdge(trc, &method, "event method");
  JS::TraceEdge(trc, &page->passive_event, "passive event");
  if (page->timers)
    page->timers->trace(trc);
  trace_frame_state(page, trc);
  trace_drag_sessions(page, trc);
  for (auto &job : page->jobs)
    JS::TraceEdge(trc, &job, "promise job");
  for (auto &promise : page->unhandled_rejections)
    JS::TraceEdge(trc, &promise, "rejected promise");
  if (page->modules)
    page->modules->trace(trc);
  if (page->runner)
    page->runner->trace(trc);
  trace_dom_state(page, trc);
  for (auto &service : page->services)
    if (service)
      service->trace(trc);
}

void sweep_page_weak(qb_js *page, JSTracer *trc)
{
  for (auto it = page->bindings.begin(); it != page->bindings.end();) {
    NodeBinding *binding = *it;
    if (binding->kept || JS_UpdateWeakPointerAfterGC(trc, &binding->wrapper)) {
      ++it;
      continue;
    }
    orphan_binding(page, binding);
    it = page->bindings.erase(it);
  }
}

void install_page_tracing(JSContext *cx)
{
  JS_AddExtraGCRootsTracer(cx, trace_all_pages, nullptr);
  JS_AddWeakPointerZonesCallback(cx, sweep_all_pages, nullptr);
}

void uninstall_page_tracing(JSContext *cx)
{
  JS_RemoveExtraGCRootsTracer(cx, trace_all_pages, nullptr);
  JS_RemoveWeakPointerZonesCallback(cx, sweep_all_pages);
}

} // namespace qb::js
