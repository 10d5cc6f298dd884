// The per-tab image cache: look-ups, waiters, the retry policy and the frame clock.
#include "image_cache_internal.h"
#include "qb_config.h"

using namespace qb::image;

namespace {

// Serves both the URL table and the retired list, so a record must sit in just one of them at a
// time, or it would be freed twice.
void entry_free_notify(gpointer entry)
{
  qb_image_entry_free(static_cast<qb_image_entry *>(entry));
}

// Cancelled requests do not count. The match covers record, callback and user data together, so
// asking twice for a pending image with the same pair queues one call, not two.
bool has_waiter(qb_image_cache *cache, qb_image_entry *entry, qb_image_ready_cb callback, gpointer user_data)
{
  for (guint i = 0; i < cache->pending->len; ++i) {
    auto *request = static_cast<qb_image_request *>(g_ptr_array_index(cache->pending, i));
    if (!request->cancelled && request->entry == entry && request->callback == callback &&
        request->user_data == user_data)
      return true;
  }
  return false;
}

void add_waiter(qb_image_cache *cache, qb_image_entry *entry, qb_image_ready_cb callback, gpointer user_data)
{
  if (!callback || has_waiter(cache, entry, callback, user_data))
    return;
  // Both flags start at zero: a waiter has no fetch of its own, so qb_image_cache_free may free it
  // directly.
  auto *request = g_new0(qb_image_request, 1);
  *request = {entry, cache, callback, user_data, 0, false};
  g_ptr_array_add(cache->pending, request);
}

void call_now(qb_image_entry *entry, qb_image_ready_cb callback, gpointer user_data)
{
  if (callback)
    callback(entry, user_data);
}

bool is_pending(const qb_image_entry *entry)
{
  return !entry->loaded && !entry->failed;
}

// Leaves attempts alone, so the limit and the longer delay in qb_image_should_retry still take
// earlier tries into account.
void reset_failure(qb_image_entry *entry)
{
  entry->failed = 0;
  entry->status = 0;
  entry->failed_at = 0;
  g_clear_pointer(&entry->error, g_free);
}

// Unlike has_waiter, this counts cancelled requests and those without a callback, because they
// still point at the record.
bool has_request(qb_image_cache *cache, const qb_image_entry *entry)
{
  for (guint i = 0; i < cache->pending->len; ++i)
    if (static_cast<qb_image_request *>(g_ptr_array_index(cache->pending, i))->entry == entry)
      return true;
  return false;
}

// A zero record: the oldest retired one when there is one, so the records that boxes of
// an earlier tree may point at stay valid and their number stays small.
qb_image_entry *zero_record(qb_image_cache *cache)
{
  if (cache->retired->len == 0)
    return g_new0(qb_image_entry, 1);
  // Stealing takes the record out without running the list's free function. Index 0 is the oldest,
  // since qb_image_cache_remove appends.
  auto *entry = static_cast<qb_image_entry *>(g_ptr_array_steal_index(cache->retired, 0));
  g_free(entry->url);
  g_free(entry->error);
  g_free(entry->response_url);
  g_free(entry->cors_allow_origin);
  *entry = qb_image_entry{}; // retired records hold no pixels
  return entry;
}

} // namespace

namespace qb::image {

// The URL must not be in the table yet: inserting over an existing key would free the old record
// while boxes or requests may still point at it.
qb_image_entry *new_entry(qb_image_cache *cache, const char *url)
{
  qb_image_entry *entry = zero_record(cache);
  entry->url = g_strdup(url);
  // The table gets its own copy of the string because it frees its key separately from the
  // record's url.
  g_hash_table_insert(cache->urls, g_strdup(url), entry);
  touch(cache, entry);
  return entry;
}

} // namespace qb::image

qb_image_cache *qb_image_cache_new(void)
{
  auto *cache = g_new0(qb_image_cache, 1);
  cache->urls = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, entry_free_notify);
  // No free function here: who frees a request depends on whether its fetch has started.
  cache->pending = g_ptr_array_new();
  cache->retired = g_ptr_array_new_with_free_func(entry_free_notify);
  cache->memory_cap = QB_IMAGE_CACHE_DEFAULT_CAP;
  return cache;
}

void qb_image_cache_free(qb_image_cache *cache)
{
  if (!cache)
    return;
  for (guint i = 0; i < cache->pending->len; ++i) {
    auto *request = static_cast<qb_image_request *>(g_ptr_array_index(cache->pending, i));
    // A request with a started fetch outlives the cache and is left to its completion. Its record
    // and cache pointers dangle after this function, so the flag is what tells the completion not
    // to follow them.
    request->cancelled = 1;
    if (!request->started_fetch)
      g_free(request); // no completion will come for it
  }
  g_ptr_array_free(cache->pending, TRUE);
  g_hash_table_destroy(cache->urls);
  g_ptr_array_free(cache->retired, TRUE);
  g_free(cache);
}

// The returned record belongs to the cache. The callback may run before this function returns,
// when the outcome is already known, so callers must be ready for it by then.
qb_image_entry *qb_image_cache_get(qb_image_cache *cache, const char *url, const char *referrer,
                                   qb_image_ready_cb callback, gpointer user_data)
{
  if (!cache || !url)
    return nullptr;
  bool enabled = qb_config_get()->images_enabled != 0;
  auto *entry = static_cast<qb_image_entry *>(g_hash_table_lookup(cache->urls, url));
  if (!entry) {
    entry = new_entry(cache, url);
    if (enabled) {
      start_fetch(cache, entry, referrer, callback, user_data);
    } else {
      // Status, attempts and failed_at are still zero, which qb_image_should_retry accepts at
      // once: the first request after images are enabled again fetches without a delay.
      entry->failed = 1;
      call_now(entry, callback, user_data);
    }
    return entry;
  }
  touch(cache, entry);
  if (!enabled) {
    if (!is_pending(entry))
      call_now(entry, callback, user_data);
  } else if (entry->failed) {
    if (qb_image_should_retry(entry, g_get_monotonic_time())) {
      reset_failure(entry);
      start_fetch(cache, entry, referrer, callback, user_data);
    } else {
      call_now(entry, callback, user_data);
    }
  } else if (entry->loaded) {
    call_now(entry, callback, user_data);
  } else if (entry->evicted) {
    // Its pixels were dropped under the memory cap: fetch it again.
    entry->evicted = 0;
    // With the flag cleared first, further requests during the fetch reach add_waiter below
    // instead of starting another one.
    start_fetch(cache, entry, referrer, callback, user_data);
  } else {
    add_waiter(cache, entry, callback, user_data);
  }
  return entry;
}

// Looks up without starting a fetch, so the record may still be pending, failed or evicted; the
// look-up does count as a use through touch.
qb_image_entry *qb_image_cache_peek(qb_image_cache *cache, const char *url)
{
  if (!cache || !url)
    return nullptr;
  auto *entry = static_cast<qb_image_entry *>(g_hash_table_lookup(cache->urls, url));
  if (entry)
    touch(cache, entry);
  return entry;
}

// A new record takes over the caller's texture reference. When the key is already present, that
// record is returned as it is, perhaps not loaded, and the passed texture is not touched.
qb_image_entry *qb_image_cache_insert_loaded(qb_image_cache *cache, const char *key, qb_texture *texture, int32_t width,
                                             int32_t height)
{
  if (!cache || !key || !texture)
    return nullptr;
  if (auto *present = static_cast<qb_image_entry *>(g_hash_table_lookup(cache->urls, key)))
    return present;
  qb_image_entry *entry = new_entry(cache, key);
  entry->texture = texture;
  entry->width = width;
  entry->height = height;
  entry->loaded = 1;
  entry->pinned = 1; // nothing could fetch it again
  recount(cache, entry);
  enforce_memory_cap(cache, entry);
  return entry;
}

int qb_image_cache_remove(qb_image_cache *cache, const char *url)
{
  if (!cache || !url)
    return 0;
  auto *entry = static_cast<qb_image_entry *>(g_hash_table_lookup(cache->urls, url));
  if (!entry || has_request(cache, entry))
    return 0; // a fetch completion will still write into the record
  gpointer key = nullptr;
  // A plain removal would run the free notifier on the record. Stealing keeps it alive, but leaves
  // the key to be freed by hand.
  g_hash_table_steal_extended(cache->urls, url, &key, nullptr);
  g_free(key);
  // Boxes of a live tree may still point at the record: like an eviction, only the
  // pixels go now (they paint nothing for it), and the record waits for reuse.
  drop_pixels(cache, entry);
  g_ptr_array_add(cache->retired, entry);
  return 1;
}

guint qb_image_cache_entry_count(qb_image_cache *cache)
{
  return cache ? g_hash_table_size(cache->urls) : 0;
}

// Only the callback is dropped. The request stays queued, so a running fetch can still fill the
// record for the others waiting on it.
void qb_image_cache_cancel_cb(qb_image_cache *cache, gpointer user_data)
{
  if (!cache)
    return;
  for (guint i = 0; i < cache->pending->len; ++i) {
    auto *request = static_cast<qb_image_request *>(g_ptr_array_index(cache->pending, i));
    if (request->user_data == user_data) {
      request->callback = nullptr;
      request->user_data = nullptr;
    }
  }
}

// With status 503, attempts 1 and failed_at 5,000,000, the answer is 0 at 6,999,999 and 1 from
// 7,000,000 on. At attempts 2 the wait is ten seconds, and above 2 it is refused for good. A 404
// is not retried at all.
int qb_image_should_retry(const qb_image_entry *entry, int64_t now_us)
{
  if (!entry || !entry->failed || entry->attempts > 2)
    return 0;
  static constexpr int64_t retryable[] = {408, 425, 429, 500, 502, 503, 504};
  bool transient = entry->status <= 0;
  for (int64_t status : retryable)
    transient = transient || entry->status == status;
  if (!transient)
    return 0;
  int64_t delay = entry->attempts == 2 ? 10'000'000 : 2'000'000;
  return entry->failed_at == 0 || now_us - entry->failed_at >= delay;
}

void qb_image_entry_free(qb_image_entry *entry)
{
  if (!entry)
    return;
  g_free(entry->url);
  g_free(entry->error);
  g_free(entry->response_url);
  g_free(entry->cors_allow_origin);
  if (entry->surface)
    cairo_surface_destroy(entry->surface);
  if (entry->frames)
    g_array_unref(entry->frames); // the frames own the shown texture
  else
    qb_texture_unref(entry->texture);
  if (entry->encoded)
    g_bytes_unref(entry->encoded);
  g_free(entry);
}

// NULL clears a field. The arguments must not be the record's own strings, which are freed before
// the copies are made.
void qb_image_entry_set_origin(qb_image_entry *entry, const char *response_url, const char *cors_allow_origin)
{
  if (!entry)
    return;
  g_free(entry->response_url);
  entry->response_url = g_strdup(response_url);
  g_free(entry->cors_allow_origin);
  entry->cors_allow_origin = g_strdup(cors_allow_origin);
}

int qb_image_cache_tick(qb_image_cache *cache, int64_t now_us)
{
  if (!cache)
    return 0;
  bool changed = false;
  GHashTableIter iter;
  gpointer value = nullptr;
  g_hash_table_iter_init(&iter, cache->urls);
  while (g_hash_table_iter_next(&iter, nullptr, &value)) {
    auto *entry = static_cast<qb_image_entry *>(value);
    // The total_ms test also keeps the remainder below from dividing by zero.
    if (!entry->frames || entry->frames->len < 2 || entry->total_ms < 1)
      continue;
    // Durations of 100, 50 and 200 ms total 350: at 480 ms after the start the position is 130,
    // the sums run 100, 150, and frame 1 is shown.
    int64_t position = ((now_us - entry->anim_start) / 1000) % entry->total_ms;
    // The remainder is negative when anim_start lies after now_us; -30 of 350 becomes 320.
    if (position < 0)
      position += entry->total_ms;
    // The last frame stands when the durations add up to less than total_ms.
    guint shown = entry->frames->len - 1;
    int64_t sum = 0;
    for (guint i = 0; i < entry->frames->len; ++i) {
      sum += g_array_index(entry->frames, qb_image_frame, i).duration_ms;
      // Strictly greater, so position 100 in that example already belongs to frame 1.
      if (sum > position) {
        shown = i;
        break;
      }
    }
    if (int32_t(shown) != entry->current_frame) {
      entry->current_frame = int32_t(shown);
      // Borrowed from the frame without a new reference, which is why qb_image_entry_free does not
      // release it when there are frames.
      entry->texture = g_array_index(entry->frames, qb_image_frame, shown).texture;
      changed = true;
    }
  }
  return changed;
}
