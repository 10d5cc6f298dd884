// Installing a freshly parsed document into its page: everything of the previous
// document goes, the document's indexes are built, the `document` and `location` objects
// and the per-document interfaces are made, the polyfill library runs, and the
// document's scripts start (the runner takes them from there to the load event).
#include "dom/document/document_object.h"
#include "dom/nodes/dom_state.h"
#include "dom/nodes/interfaces.h"
#include "dom/document/session_history.h"
#include "dom/document/storage.h"
#include "scripts/eval.h"
#include "frames/frame_documents.h"
#include "idb/idb.h"
#include "engine/jobs.h"
#include "scripts/module_map.h"
#include "polyfills.h"
#include "dom/ranges/range_library.h"
#include "dom/ranges/traversal_library.h"
#include "qb_debug_log.h"
#include "qb_pages.h"
#include "qb_url.h"
#include "scripts/script_runner.h"
#include "window_globals.h"

#include <cstdio>

namespace qb::js {

namespace {

double ms_since(int64_t start)
{
  return (g_get_monotonic_time() - start) / 1000.0;
}

// What belonged to the previous document does not survive.
void reset_for_new_document(qb_js *page)
{
  // Styles computed for an earlier document are of no use; the first document's
  // tree is the one the host may have styled already.
  if (page->has_document) {
    page->restyle_all = true;
    page->restyle_elements.clear();
  }
  page->runner.reset();
  page->modules.reset();
  page->deferred_work.clear();
  page->inserted_queue.clear();
  // Timers, frames and listeners of the previous document never run for this one.
  page->timers->clear_all();
  forget_frame_state(page);
  page->listeners.clear();
  page->focused = nullptr;
  page->focus_restore = nullptr;
  page->last_activation = 0;
  page->scroll_x = page->scroll_y = 0;
  reset_dom_state(page);
  for (auto &service : page->services)
    if (service)
      service->document_ending();
  // Blob URLs are revoked with the document that made them.
  page->blobs.clear();
  unlink_all_bindings(page);
  free_script_owned_nodes(page);
}

void switch_partition(qb_js *page)
{
  char *origin = qb_url_origin_from(page->document_url.c_str());
  page->partition_key =
      origin ? origin : std::string(kOpaquePartitionPrefix) + std::to_string(++page->opaque_origin_counter);
  page->has_partition = true;
  storage_document_changed(page, origin, page->partition_key);
  g_free(origin);
}

void log_installation(const std::string &url)
{
  // The debug log never records the user-info part of a URL.
  qb_debug_log_emit(QB_DLOG_JS, "install", "document %s", url.empty() ? "(none)" : shown_url(url).c_str());
}

void install_document(qb_js *page, qb_node *document, const char *url)
{
  reset_for_new_document(page);
  forget_meta_policies(page);
  drain_jobs(page);
  // What the previous document left goes before the new one starts to allocate.
  collect_page_garbage(page);
  page->current_script = nullptr;
  page->document = document;
  page->has_document = true;
  page->document_url = url ? url : "";
  note_document_images(page);
  reset_session_history(page);
  qb_doc_indexes_build(document);
  log_installation(page->document_url);
  switch_partition(page);
  JSContext *cx = context();
  JSAutoRealm realm(cx, page->global.get());
  if (!install_document_object(cx, page) || !install_document_interfaces(cx, page) ||
      !update_document_globals(cx, page) || !update_navigator_identity(cx, page) ||
      !set_scroll_globals(cx, page, 0, 0))
    JS_ClearPendingException(cx);
}

} // namespace

} // namespace qb::js

void qb_js_run_scripts_in_doc(qb_js *js, qb_node *document, const char *url)
{
  using namespace qb::js;
  if (profiling())
    fprintf(stderr, "[profile] js run_scripts_in_doc start halted=%d in_pump=%d url=%s\n", js ? js->halted : 0,
            js ? js->in_pump : 0, url ? url : "(null)");
  if (!document || !may_run_script(js))
    return;
  PageUse use(js);
  int64_t start = g_get_monotonic_time();
  js->ready_state = QB_JS_READY_LOADING;
  install_document(js, document, url);
  install_indexeddb(js);
  eval_classic(js, traversal_library(), "<traversal>", new_script_origin(js, js->document_url, "", true));
  eval_classic(js, range_library(), "<ranges>", new_script_origin(js, js->document_url, "", true));
  // The script library comes last: it completes what the tree walkers and ranges made too.
  eval_classic(js, polyfill_library(), "<polyfills>", new_script_origin(js, js->document_url, "", true));
  drain_jobs(js);
  double install_ms = ms_since(start);
  if (!may_run_script(js))
    return;
  js->runner = std::make_unique<ScriptRunner>(js, js->document_url.empty() ? "inline" : js->document_url);
  // The head's meta policies come first: its frames lie after them in the document.
  std::vector<ScriptEntry> scripts = document_scripts(js);
  load_document_frames(js);
  start_document_scripts(js, scripts);
  if (profiling())
    fprintf(stderr, "[profile] js phases  install=%.1f total=%.1fms\n", install_ms, ms_since(start));
}
