// The memory cap of the image cache: when the decoded pixels exceed it, the least
// recently used loaded entries drop their pixels. The entry records stay (layout and
// painters hold pointers to them) with their intrinsic size, marked evicted, and the
// next look-up fetches them again.
#include "image_cache_internal.h"

#include <algorithm>
#include <vector>

namespace qb::image {
namespace {

uint64_t texture_bytes(qb_texture *texture)
{
  return texture ? uint64_t(qb_texture_get_width(texture)) * uint64_t(qb_texture_get_height(texture)) * 4 : 0;
}

uint64_t entry_bytes(const qb_image_entry *entry)
{
  uint64_t bytes = 0;
  if (entry->frames) {
    for (guint i = 0; i < entry->frames->len; ++i)
      bytes += texture_bytes(g_array_index(entry->frames, qb_image_frame, i).texture);
  } else {
    bytes += texture_bytes(entry->texture);
  }
  if (entry->surface)
    bytes += uint64_t(cairo_image_surface_get_stride(entry->surface)) *
             uint64_t(cairo_image_surface_get_height(entry->surface));
  if (entry->encoded)
    bytes += g_bytes_get_size(entry->encoded);
  return bytes;
}

} // namespace

namespace {

std::vector<qb_image_entry *> all_entries(qb_image_cache *cache)
{
  std::vector<qb_image_entry *> entries;
  GHashTableIter iter;
  gpointer value = nullptr;
  g_hash_table_iter_init(&iter, cache->urls);
  while (g_hash_table_iter_next(&iter, nullptr, &value))
    entries.push_back(static_cast<qb_image_entry *>(value));
  return entries;
}

} // namespace

void touch(qb_image_cache *cache, qb_image_entry *entry)
{
  entry->last_used = ++cache->use_counter;
}

void recount(qb_image_cache *cache, qb_image_entry *entry)
{
  uint64_t now = entry_bytes(entry);
  cache->used = cache->used - entry->accounted + now;
  if (entry->pinned)
    cache->pinned_used = cache->pinned_used - entry->accounted + now;
  entry->accounted = now;
}

void enforce_memory_cap(qb_image_cache *cache, qb_image_entry *keep)
{
  // Only entries the cache fetched itself can go; without any, nothing is looked at.
  if (cache->used <= cache->memory_cap || cache->used == cache->pinned_used)
    return;
  std::vector<qb_image_entry *> entries = all_entries(cache);
  uint64_t used = cache->used;
  std::erase_if(entries, [keep](const qb_image_entry *e) { return e == keep || e->pinned || !e->loaded; });
  std::sort(entries.begin(), entries.end(),
            [](const qb_image_entry *a, const qb_image_entry *b) { return a->last_used < b->last_used; });
  for (qb_image_entry *entry : entries) {
    if (used <= cache->memory_cap)
      break;
    used -= entry->accounted;
    drop_pixels(cache, entry);
  }
}

} // namespace qb::image

using namespace qb::image;

void qb_image_cache_set_memory_cap(qb_image_cache *cache, uint64_t bytes)
{
  if (!cache)
    return;
  cache->memory_cap = bytes;
  enforce_memory_cap(cache, nullptr);
}

uint64_t qb_image_cache_memory_used(qb_image_cache *cache)
{
  return cache ? cache->used : 0;
}

void qb_image_cache_touch(qb_image_cache *cache, qb_image_entry *entry)
{
  if (cache && entry)
    touch(cache, entry);
}
