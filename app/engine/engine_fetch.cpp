// Blocking fetches of the page engine: one private main loop per fetch, and the
// stylesheet fetch cache that makes each sheet of a page touch the network once.
#include "engine_internal.h"
#include "qb_engine.h"

namespace {

// The state of one blocking fetch, filled by its completion.
struct FetchWaiter {
  GMainLoop *loop = nullptr;
  qb_response *response = nullptr;
  GError *error = nullptr;
  bool done = false;
};

void qb_engine_on_fetched(GObject *, GAsyncResult *result, gpointer user_data)
{
  auto *waiter = static_cast<FetchWaiter *>(user_data);
  waiter->response = qb_net_fetch_finish(result, &waiter->error);
  waiter->done = true;
  g_main_loop_quit(waiter->loop);
}

} // namespace

qb_response *qb_engine_fetch_blocking(const char *url, const char *referrer, GError **error)
{
  // NB: the queue refuses a NULL URL without ever completing; waiting would hang.
  if (!url) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, "no URL");
    return nullptr;
  }
  FetchWaiter waiter;
  // NB: the completion is dispatched on the caller's thread-default context, so the
  // private loop runs that context (the default one unless the caller pushed another).
  GMainContext *context = g_main_context_ref_thread_default();
  waiter.loop = g_main_loop_new(context, FALSE);
  qb_net_fetch_async(url, referrer, nullptr, qb_engine_on_fetched, &waiter);
  if (!waiter.done)
    g_main_loop_run(waiter.loop);
  g_main_loop_unref(waiter.loop);
  g_main_context_unref(context);
  if (error)
    *error = waiter.error;
  else
    g_clear_error(&waiter.error);
  return waiter.response;
}

GHashTable *qb_engine_sheet_cache_new(void)
{
  return g_hash_table_new_full(g_str_hash, g_str_equal, g_free, reinterpret_cast<GDestroyNotify>(g_bytes_unref));
}

GBytes *qb_engine_store_sheet_outcome(GHashTable *fetch_cache, const char *url, const qb_response *response)
{
  GBytes *bytes = nullptr;
  if (response && !response->error && response->status <= 399 && response->body->len > 0)
    bytes = g_bytes_new(response->body->data, response->body->len);
  if (fetch_cache)
    g_hash_table_replace(fetch_cache, g_strdup(url), bytes ? g_bytes_ref(bytes) : g_bytes_new(nullptr, 0));
  return bytes;
}

GBytes *qb_engine_fetch_sheet_bytes(const char *url, const char *referrer, GHashTable *fetch_cache)
{
  if (!url || !*url)
    return nullptr;
  if (fetch_cache)
    if (auto *cached = static_cast<GBytes *>(g_hash_table_lookup(fetch_cache, url)))
      return g_bytes_get_size(cached) > 0 ? g_bytes_ref(cached) : nullptr; // empty: failed before
  qb_response *response = qb_engine_fetch_blocking(url, referrer, nullptr);
  GBytes *bytes = qb_engine_store_sheet_outcome(fetch_cache, url, response);
  qb_response_free(response);
  return bytes;
}
