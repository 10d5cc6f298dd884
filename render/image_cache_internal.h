// The image cache's records, shared by its look-up, completion and memory files.
#pragma once

#include "qb_image.h"

struct qb_image_request {
  qb_image_entry *entry;
  qb_image_cache *cache;
  qb_image_ready_cb callback;
  gpointer user_data;
  int32_t cancelled;
  // Freeing the cache frees exactly the waiters that no fetch completion will free.
  bool started_fetch;
};

struct qb_image_cache {
  GHashTable *urls;   // owned URL → owned qb_image_entry
  GPtrArray *pending; // qb_image_request *, unordered
  // Records taken out by qb_image_cache_remove, without pixels, oldest first. Boxes of a
  // live tree may still point at them, so they are reused by later new entries and freed
  // only with the cache; table and list together never hold more records than the
  // table held at its largest.
  GPtrArray *retired;
  uint64_t memory_cap;
  uint64_t use_counter;
  uint64_t used;        // bytes of all entries (their accounted sums)
  uint64_t pinned_used; // the part of it held by entries that are never evicted
};

namespace qb::image {

// Starts the fetch of an entry with a new request that carries the waiter.
void start_fetch(qb_image_cache *cache, qb_image_entry *entry, const char *referrer, qb_image_ready_cb callback,
                 gpointer user_data);
// A new pending entry stored under url.
qb_image_entry *new_entry(qb_image_cache *cache, const char *url);
// Marks an entry used now.
void touch(qb_image_cache *cache, qb_image_entry *entry);
// Brings the cache's totals up to date after the entry's pixels changed.
void recount(qb_image_cache *cache, qb_image_entry *entry);
// Frees the entry's pixels (and kept bytes) and marks it evicted; the record keeps its
// size.
void drop_pixels(qb_image_cache *cache, qb_image_entry *entry);
// Decodes an image into the entry at the size its uses want, within the room the cap
// leaves: texture or animation frames, natural size, loaded. The bytes are kept (a new
// reference) while the pixels are smaller than natural. false, entry unchanged, when
// they do not decode.
bool decode_into(qb_image_cache *cache, qb_image_entry *entry, GBytes *bytes);
// Drops the pixels of least recently used entries until the cache fits its cap; keep
// (may be NULL) is spared.
void enforce_memory_cap(qb_image_cache *cache, qb_image_entry *keep);

} // namespace qb::image
