// Decoding into cache entries at the size their uses want: an image drawn much
// smaller than its natural size keeps only the pixels it is drawn with, and its
// encoded bytes, so that a later, larger use decodes it again at that size instead of
// stretching the small copy for ever. The memory cap binds here too: entries the cache
// cannot evict leave less room, and an image that would not fit in what is left is
// kept at fewer pixels.
#include "image_cache_internal.h"
#include "image_pixels.h"

#include <algorithm>

namespace qb::image {
namespace {

// The room one image may take beside `others` bytes that cannot be evicted. Even when
// the cap is used up, an image keeps up to cap / 256 (512 × 512 pixels at the default
// cap), so that it still shows.
uint64_t room_beside(const qb_image_cache *cache, uint64_t others)
{
  uint64_t room = cache->memory_cap > others ? cache->memory_cap - others : 0;
  return std::max<uint64_t>({room, cache->memory_cap / 256, 256 * 1024});
}

qb_image_want want_for(const qb_image_cache *cache, const qb_image_entry *entry)
{
  qb_image_want want = entry->want_natural ? qb_image_want{} : entry->want;
  want.max_bytes = room_beside(cache, cache->pinned_used - (entry->pinned ? entry->accounted : 0));
  return want;
}

void clear_pixels(qb_image_entry *entry)
{
  if (entry->frames) {
    entry->texture = nullptr; // owned by the frames
    g_clear_pointer(&entry->frames, g_array_unref);
  } else {
    qb_texture_clear(&entry->texture);
  }
  g_clear_pointer(&entry->surface, cairo_surface_destroy);
  g_clear_pointer(&entry->encoded, g_bytes_unref);
  entry->current_frame = 0;
  entry->total_ms = 0;
}

// Animated GIF and WebP keep every frame; a single frame is a still image. Each frame
// gets an even share of the room.
GArray *decode_frames(const guint8 *data, size_t length, qb_image_want want, uint32_t *width, uint32_t *height)
{
  if (length <= 5)
    return nullptr;
  want.max_bytes /= 8;
  GArray *frames = qb_image_decode_anim_for(data, length, &want, width, height);
  if (frames && frames->len < 2)
    g_clear_pointer(&frames, g_array_unref);
  return frames;
}

void store_frames(qb_image_entry *entry, GArray *frames)
{
  int64_t total = 0;
  for (guint i = 0; i < frames->len; ++i)
    total += g_array_index(frames, qb_image_frame, i).duration_ms;
  entry->frames = frames;
  entry->texture = g_array_index(frames, qb_image_frame, 0).texture;
  entry->total_ms = int32_t(std::clamp<int64_t>(total, 1, G_MAXINT32));
  entry->anim_start = g_get_monotonic_time();
  entry->current_frame = 0;
}

} // namespace

bool decode_into(qb_image_cache *cache, qb_image_entry *entry, GBytes *bytes)
{
  gsize length = 0;
  auto *data = static_cast<const guint8 *>(g_bytes_get_data(bytes, &length));
  qb_image_want want = want_for(cache, entry);
  uint32_t width = 0, height = 0;
  GArray *frames = decode_frames(data, length, want, &width, &height);
  qb_texture *texture = frames ? nullptr : qb_image_decode_bytes_for(data, length, &want, &width, &height);
  if (!frames && !texture)
    return false;
  g_bytes_ref(bytes); // the entry's old bytes may be these
  clear_pixels(entry);
  if (frames)
    store_frames(entry, frames);
  else
    entry->texture = texture;
  entry->width = int32_t(width);
  entry->height = int32_t(height);
  if (uint32_t(qb_texture_get_width(entry->texture)) < width ||
      uint32_t(qb_texture_get_height(entry->texture)) < height)
    entry->encoded = g_bytes_ref(bytes);
  g_bytes_unref(bytes);
  entry->loaded = 1;
  entry->failed = 0;
  entry->evicted = 0;
  recount(cache, entry);
  return true;
}

void drop_pixels(qb_image_cache *cache, qb_image_entry *entry)
{
  clear_pixels(entry);
  entry->loaded = 0;
  entry->evicted = 1;
  entry->attempts = 0; // the failure count starts again with the next fetch
  recount(cache, entry);
}

} // namespace qb::image

using namespace qb::image;

qb_image_entry *qb_image_cache_insert_encoded(qb_image_cache *cache, const char *key, GBytes *bytes,
                                              uint32_t want_width, uint32_t want_height)
{
  if (!cache || !key || !bytes)
    return nullptr;
  if (auto *present = qb_image_cache_peek(cache, key)) {
    qb_image_cache_want_size(cache, present, want_width, want_height);
    return present;
  }
  qb_image_entry *entry = new_entry(cache, key);
  entry->pinned = 1; // nothing could fetch it again
  qb_image_cache_want_size(cache, entry, want_width, want_height);
  if (!decode_into(cache, entry, bytes)) {
    qb_image_cache_remove(cache, key);
    return nullptr;
  }
  enforce_memory_cap(cache, entry);
  return entry;
}

qb_image_entry *qb_image_cache_insert_failed(qb_image_cache *cache, const char *key)
{
  if (!cache || !key)
    return nullptr;
  if (auto *present = qb_image_cache_peek(cache, key))
    return present;
  qb_image_entry *entry = new_entry(cache, key);
  entry->pinned = 1; // nothing could fetch it again
  entry->failed = 1;
  entry->failed_at = g_get_monotonic_time();
  return entry;
}

void qb_image_cache_want_size(qb_image_cache *cache, qb_image_entry *entry, uint32_t width, uint32_t height)
{
  if (!cache || !entry)
    return;
  if (width == 0 && height == 0) {
    if (entry->want_natural)
      return;
    entry->want_natural = 1;
  } else {
    if (entry->want_natural || (width <= entry->want.width && height <= entry->want.height))
      return;
    entry->want.width = std::max(entry->want.width, width);
    entry->want.height = std::max(entry->want.height, height);
  }
  if (!entry->loaded || !entry->encoded)
    return;
  // Decode again only when the wish now keeps more pixels than the entry holds.
  qb_image_want want = want_for(cache, entry);
  Size keep = kept_size({uint32_t(entry->width), uint32_t(entry->height)}, {want.width, want.height, want.max_bytes});
  if (keep.width > uint32_t(qb_texture_get_width(entry->texture)) ||
      keep.height > uint32_t(qb_texture_get_height(entry->texture))) {
    decode_into(cache, entry, entry->encoded);
    enforce_memory_cap(cache, entry);
  }
}

uint64_t qb_image_cache_room(qb_image_cache *cache)
{
  return cache ? room_beside(cache, cache->pinned_used) : 0;
}

void qb_image_cache_count_held(qb_image_cache *cache, int64_t bytes)
{
  if (!cache)
    return;
  cache->used += uint64_t(bytes);
  cache->pinned_used += uint64_t(bytes);
  if (bytes > 0)
    enforce_memory_cap(cache, nullptr);
}
