// The page host record: creation (a realm of the engine's one context with the page's
// global environment), destruction (deferred while the page's own script is still on
// the stack), the host-callback setters and the small accessors.
#include "dom/custom/custom_elements_internal.h"
#include "dom/nodes/dom_state.h"
#include "dom/geometry/geometry.h"
#include "dom/ranges/live_ranges.h"
#include "dom/document/session_history.h"
#include "dom/document/storage.h"
#include "engine/engine_parts.h"
#include "environment.h"
#include "events/events.h"
#include "graphics/bindings/canvas_js.h"
#include "host.h"
#include "scripts/module_map.h"
#include "scripts/script_runner.h"
#include "window_globals.h"

namespace qb::js {

namespace {

qb_js *g_current_page = nullptr;

void forget_callbacks(qb_js *page)
{
  page->console = {};
  page->mutated_cb = {};
  page->navigate = {};
  page->scroll_to = {};
  page->form_submit = {};
  page->soft_nav = {};
  page->repaint = {};
  page->layout_flush = {};
  page->clipboard_write = {};
  page->scroll_position = {};
  page->frame_wanted = {};
  page->title_cb = {};
  page->selection_cb = {};
  page->meta_policies.clear();
  page->header_csp = page->csp = nullptr;
  page->style_table = nullptr;
  page->layout_root = nullptr;
  page->images = nullptr;
  page->loader = nullptr;
}

} // namespace

void destroy_page(qb_js *page)
{
  if (page->deferred_source)
    g_source_remove(page->deferred_source);
  g_cancellable_cancel(page->cancellable);
  storage_close(page);
  page->link->page = nullptr;
  for (auto &service : page->services)
    service.reset();
  page->runner.reset();
  page->modules.reset();
  page->timers.reset();
  forget_frame_state(page);
  forget_drag_sessions(page);
  page->listeners.clear();
  free_dom_state(page);
  forget_live_ranges(page);
  unlink_all_bindings(page);
  free_script_owned_nodes(page);
  canvas_js::forget_page(page);
  // NB: pending promise jobs are dropped, not run: the page's nodes are gone already.
  page->jobs.clear();
  page->unhandled_rejections.clear();
  JSObject *global = page->global.get();
  JS::Zone *zone = global ? JS::GetObjectZone(global) : nullptr;
  forget_page_global(global);
  unregister_page(page);
  if (g_current_page == page)
    g_current_page = nullptr;
  delete page;
  // Nothing else frees the page's objects: a page replaced before its successor's
  // scripts start (a refresh loop, quick navigations) would otherwise leave its whole
  // heap behind for good.
  collect_zone_garbage(zone);
}

void collect_page_garbage(qb_js *page)
{
  JSObject *global = page ? page->global.get() : nullptr;
  if (global)
    collect_zone_garbage(JS::GetObjectZone(global));
}

} // namespace qb::js

qb_js::qb_js() : link(std::make_shared<qb::js::PageLink>()), cancellable(g_cancellable_new())
{
  link->page = this;
  history_state = JS::NullValue();
}

qb_js::~qb_js()
{
  g_object_unref(cancellable);
}

using namespace qb::js;

qb_js *qb_js_new(qb_js_console_cb console, void *console_data, qb_js_mutated_cb mutated, void *mutated_data,
                 qb_js_navigate_cb navigate, void *navigate_data)
{
  JSContext *cx = context();
  if (!cx)
    return nullptr;
  auto *page = new qb_js;
  page->time_origin_ms = static_cast<double>(g_get_real_time()) / 1000.0;
  page->time_origin_mono = g_get_monotonic_time();
  page->timers = std::make_unique<TimerQueue>(page);
  page->console = {console, console_data};
  page->mutated_cb = {mutated, mutated_data};
  page->navigate = {navigate, navigate_data};
  JSObject *global = new_page_global(cx, page);
  if (!global) {
    JS_ClearPendingException(cx);
    delete page;
    return nullptr;
  }
  page->global = global;
  register_page(page);
  {
    JSAutoRealm realm(cx, global);
    // A global that misses a piece still runs scripts; what is missing stays missing.
    if (!install_page_environment(cx, page))
      JS_ClearPendingException(cx);
  }
  g_current_page = page;
  return page;
}

void qb_js_free(qb_js *js)
{
  if (!js || js->free_pending)
    return;
  js->free_pending = true;
  js->halted = 1;
  if (js->entry_depth > 0) {
    // Freed from inside its own script (a main-loop pump): the last PageUse on the
    // stack frees it once that script has unwound. Its owner is gone already, so
    // nothing may call back into it meanwhile (not even to report the stopped script).
    g_cancellable_cancel(js->cancellable);
    forget_callbacks(js);
    return;
  }
  destroy_page(js);
}

qb_js *qb_js_current_page(void)
{
  return g_current_page;
}

void qb_js_set_scroll_to_cb(qb_js *js, qb_js_scroll_to_cb cb, void *user_data)
{
  if (js)
    js->scroll_to = {cb, user_data};
}

void qb_js_set_form_submit_cb(qb_js *js, qb_js_form_submit_cb cb, void *user_data)
{
  if (js)
    js->form_submit = {cb, user_data};
}

void qb_js_set_soft_nav_cb(qb_js *js, qb_js_soft_nav_cb cb, void *user_data)
{
  if (js)
    js->soft_nav = {cb, user_data};
}

void qb_js_set_repaint_cb(qb_js *js, qb_js_repaint_cb cb, void *user_data)
{
  if (js)
    js->repaint = {cb, user_data};
}

void qb_js_set_title_cb(qb_js *js, qb_js_title_cb cb, void *user_data)
{
  if (js)
    js->title_cb = {cb, user_data};
}

void qb_js_set_layout_flush_cb(qb_js *js, qb_js_layout_flush_cb cb, void *user_data)
{
  if (js)
    js->layout_flush = {cb, user_data};
}

void qb_js_set_clipboard_write_cb(qb_js *js, qb_js_clipboard_write_cb cb, void *user_data)
{
  if (js)
    js->clipboard_write = {cb, user_data};
}

void qb_js_set_csp(qb_js *js, const qb_csp *policy)
{
  if (!js)
    return;
  // The meta policies of the document stand on the old header policy: they go with it.
  js->meta_policies.clear();
  js->header_csp = js->csp = policy;
}

const qb_csp *qb_js_csp(const qb_js *js)
{
  return js ? js->csp : nullptr;
}

void qb_js_set_style_table(qb_js *js, GHashTable *styles)
{
  if (js)
    js->style_table = styles;
}

void qb_js_set_image_cache(qb_js *js, qb_image_cache *images)
{
  if (!js)
    return;
  if (js->images != images) {
    // Their records belong to the old cache.
    js->pending_images.clear();
    js->script_images.clear();
  }
  js->images = images;
}

void qb_js_set_subresource_loader(qb_js *js, qb_subresource_loader *loader)
{
  if (js)
    js->loader = loader;
}

void qb_js_set_layout_root(qb_js *js, qb_box *root)
{
  if (!js)
    return;
  js->layout_root = root;
  geometry_layout_changed(js, root);
  if (root) {
    js->layout_generation++;
    collect_detached_nodes(js);
    queue_geometry_delivery(js);
  }
  note_layout_images(js, root);
  if (root && !js->free_pending && context_if_started()) {
    JSContext *cx = context();
    JSAutoRealm realm(cx, js->global.get());
    if (!update_viewport_globals(cx, js))
      JS_ClearPendingException(cx);
  }
}

void qb_js_halt(qb_js *js)
{
  if (js)
    js->halted = 1;
}

int qb_js_is_halted(qb_js *js)
{
  return js && js->halted ? 1 : 0;
}

int qb_js_is_pumping(const qb_js *js)
{
  return js && js->in_pump ? 1 : 0;
}

const char *qb_js_current_url(qb_js *js)
{
  return js ? js->document_url.c_str() : "";
}

const char *qb_js_storage_partition(qb_js *js)
{
  return js && js->has_partition ? js->partition_key.c_str() : nullptr;
}

int qb_js_consume_mutated(qb_js *js)
{
  if (!js)
    return 0;
  int mutated = js->mutated;
  js->mutated = 0;
  return mutated;
}

void qb_js_request_repaint(qb_js *js)
{
  if (js && js->repaint.fn)
    js->repaint.fn(js->repaint.data);
}

int qb_js_take_restyle(qb_js *js, GPtrArray *elements)
{
  if (!js)
    return 0;
  // NB: the elements are read only when nothing but them changed: a removal since (the
  // only way an element can have gone) asked for the whole document.
  bool local = !js->restyle_all;
  if (local && elements)
    for (qb_node *element : js->restyle_elements)
      g_ptr_array_add(elements, element);
  js->restyle_elements.clear();
  js->restyle_all = false;
  return local ? 1 : 0;
}

qb_js_ready_state qb_js_get_ready_state(qb_js *js)
{
  return js ? js->ready_state : QB_JS_READY_LOADING;
}

int qb_js_document_loading(qb_js *js)
{
  return js && !js->halted && !js->free_pending && js->runner && js->runner->loading() ? 1 : 0;
}
