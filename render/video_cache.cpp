// The video poster cache: entries by video URL, each poster fetched once and decoded
// into a texture. Posters share a memory budget, so that a page of huge posters keeps
// them at fewer pixels instead of taking the machine's memory: the memory cap of the
// tab's image cache when one is given (they count against it like its own images),
// else a budget of their own.
#include "qb_fetch.h"
#include "qb_image.h"
#include "qb_net.h"
#include "qb_video.h"

#include <algorithm>

namespace {

constexpr uint64_t kPosterBytes = 16u << 20;  // one poster's pixels at most
constexpr uint64_t kCacheBytes = 128u << 20;   // all posters of one tab
constexpr uint64_t kSmallestPosterBytes = 1u << 20;

struct Request {
  qb_video_entry *entry;
  qb_video_cache *cache;
  qb_video_cb done;
  gpointer user_data;
  gint32 cancelled;
};

void entry_free(gpointer data)
{
  auto *entry = static_cast<qb_video_entry *>(data);
  g_free(entry->url);
  qb_texture_clear(&entry->poster);
  g_free(entry->box_poster.url);
  g_free(entry);
}

} // namespace

struct qb_video_cache {
  GHashTable *entries; // URL -> qb_video_entry
  GPtrArray *pending;  // of Request
  uint64_t poster_bytes = 0;
  qb_image_cache *images = nullptr; // counts the posters against its cap
};

namespace {

void decode_poster(qb_video_cache *cache, qb_video_entry *entry, const GByteArray *body)
{
  uint64_t room = kCacheBytes > cache->poster_bytes ? kCacheBytes - cache->poster_bytes : 0;
  if (cache->images)
    room = qb_image_cache_room(cache->images);
  qb_image_want want{0, 0, std::max(std::min(kPosterBytes, room), kSmallestPosterBytes)};
  uint32_t width = 0, height = 0;
  qb_texture *texture = qb_image_decode_bytes_for(body->data, body->len, &want, &width, &height);
  if (!texture)
    return;
  entry->poster = texture;
  uint64_t bytes = uint64_t(qb_texture_get_width(texture)) * uint64_t(qb_texture_get_height(texture)) * 4;
  cache->poster_bytes += bytes;
  qb_image_cache_count_held(cache->images, int64_t(bytes));
  if (entry->width < 1)
    entry->width = gint32(width);
  if (entry->height < 1)
    entry->height = gint32(height);
  entry->box_poster.width = gint32(width);
  entry->box_poster.height = gint32(height);
  entry->box_poster.texture = texture;
}

void fetch_done(GObject *, GAsyncResult *result, gpointer data)
{
  auto *request = static_cast<Request *>(data);
  GError *error = nullptr;
  qb_response *response = qb_net_fetch_finish(result, &error);
  if (!request->cancelled) {
    // The status is not looked at: a body that is no image gives no poster.
    if (response && !response->error && response->body && response->body->len > 0)
      decode_poster(request->cache, request->entry, response->body);
    if (request->done)
      request->done(request->entry, request->user_data);
    g_ptr_array_remove_fast(request->cache->pending, request);
  }
  g_clear_error(&error);
  qb_response_free(response);
  g_free(request);
}

} // namespace

qb_video_cache *qb_video_cache_new(void)
{
  auto *cache = new qb_video_cache;
  cache->entries = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, entry_free);
  cache->pending = g_ptr_array_new();
  return cache;
}

void qb_video_cache_free(qb_video_cache *cache)
{
  if (!cache)
    return;
  for (guint i = 0; i < cache->pending->len; i++)
    static_cast<Request *>(cache->pending->pdata[i])->cancelled = 1;
  g_hash_table_destroy(cache->entries);
  g_ptr_array_free(cache->pending, TRUE);
  qb_image_cache_count_held(cache->images, -int64_t(cache->poster_bytes));
  delete cache;
}

void qb_video_cache_count_in(qb_video_cache *cache, qb_image_cache *images)
{
  if (!cache || cache->images == images)
    return;
  qb_image_cache_count_held(cache->images, -int64_t(cache->poster_bytes));
  cache->images = images;
  qb_image_cache_count_held(cache->images, int64_t(cache->poster_bytes));
}

qb_video_entry *qb_video_cache_get(qb_video_cache *cache, const char *url, const char *poster_url,
                                   const char *referrer, qb_video_cb done, gpointer user_data)
{
  if (!cache || !url)
    return nullptr;
  if (auto *entry = static_cast<qb_video_entry *>(g_hash_table_lookup(cache->entries, url)))
    return entry;
  auto *entry = g_new0(qb_video_entry, 1);
  entry->url = g_strdup(url);
  entry->made = 1;
  g_hash_table_insert(cache->entries, g_strdup(url), entry);
  if (!poster_url || !*poster_url)
    return entry;
  entry->box_poster.url = g_strdup(poster_url);
  auto *request = g_new0(Request, 1);
  *request = {entry, cache, done, user_data, 0};
  g_ptr_array_add(cache->pending, request);
  qb_net_fetch_async(poster_url, referrer, nullptr, fetch_done, request);
  return entry;
}
