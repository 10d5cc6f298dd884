// Fetching an image and storing what came back: a texture, the frames of an animation,
// or a failure with its reason; then every waiter of the entry is called.
#include "image_cache_internal.h"
#include "qb_fetch.h"

#include <vector>

namespace qb::image {
namespace {

void record_failure(qb_image_entry *entry, char *error)
{
  entry->failed = 1;
  entry->loaded = 0;
  entry->failed_at = g_get_monotonic_time();
  g_free(entry->error);
  entry->error = error;
}

void store_response(qb_image_cache *cache, qb_image_entry *entry, const qb_response *response)
{
  entry->status = response->status;
  qb_image_entry_set_origin(entry, response->final_url, response->access_control_allow_origin);
  const GByteArray *body = response->body;
  if (response->error)
    return record_failure(entry, g_strdup(response->error));
  if (response->status >= 400)
    return record_failure(entry, g_strdup_printf("HTTP %ld", long(response->status)));
  if (body->len == 0)
    return record_failure(entry, g_strdup("empty response"));
  GBytes *bytes = g_bytes_new(body->data, body->len);
  bool decoded = decode_into(cache, entry, bytes);
  g_bytes_unref(bytes);
  if (decoded)
    return;
  const char *type = response->content_type && *response->content_type ? response->content_type : "unknown type";
  record_failure(entry, g_strdup_printf("could not decode image (%s, %u bytes)", type, body->len));
}

// Every waiter of the entry leaves the pending list before the first is called, so a
// callback that asks for the same URL sees the final state.
void notify_waiters(qb_image_cache *cache, qb_image_entry *entry)
{
  std::vector<qb_image_request *> ready;
  for (guint i = 0; i < cache->pending->len;) {
    auto *request = static_cast<qb_image_request *>(g_ptr_array_index(cache->pending, i));
    if (request->entry == entry) {
      ready.push_back(request);
      g_ptr_array_remove_index_fast(cache->pending, i);
    } else {
      ++i;
    }
  }
  for (qb_image_request *request : ready) {
    if (request->callback)
      request->callback(entry, request->user_data);
    g_free(request);
  }
}

void qb_image_cache_fetch_done(GObject *, GAsyncResult *result, gpointer data)
{
  auto *request = static_cast<qb_image_request *>(data);
  GError *error = nullptr;
  qb_response *response = qb_net_fetch_finish(result, &error);
  if (request->cancelled) { // the cache may be gone
    qb_response_free(response);
    g_clear_error(&error);
    g_free(request);
    return;
  }
  qb_image_cache *cache = request->cache;
  qb_image_entry *entry = request->entry;
  if (!response) {
    bool message = error && error->message && *error->message;
    record_failure(entry, g_strdup(message ? error->message : "fetch failed"));
  } else {
    store_response(cache, entry, response);
    qb_response_free(response);
  }
  g_clear_error(&error);
  if (entry->loaded)
    enforce_memory_cap(cache, entry);
  notify_waiters(cache, entry); // frees the request
}

} // namespace

void start_fetch(qb_image_cache *cache, qb_image_entry *entry, const char *referrer, qb_image_ready_cb callback,
                 gpointer user_data)
{
  auto *request = g_new0(qb_image_request, 1);
  *request = {entry, cache, callback, user_data, 0, true};
  g_ptr_array_add(cache->pending, request);
  entry->attempts += 1;
  qb_net_fetch_async(entry->url, referrer, nullptr, qb_image_cache_fetch_done, request);
}

} // namespace qb::image
