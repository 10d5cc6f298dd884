// A tab's video poster cache: one entry per video, keyed by its source URL, holding the
// poster image (fetched once) and the video's intrinsic size. Playback is the external
// player's. Main thread only.
#pragma once

#include "qb_box.h"
#include "qb_image.h"
#include "qb_texture.h"

#include <glib.h>

G_BEGIN_DECLS

typedef struct qb_video_cache qb_video_cache;

typedef struct qb_video_entry {
  char *url;
  gint32 width, height; // 0 until known
  qb_texture *poster;   // owned; NULL until decoded (and for good after a failure)
  gint32 made;
  // What a video box shows: layout keeps a pointer to it for the life of the cache,
  // and its texture is the poster once decoded.
  qb_box_poster box_poster;
} qb_video_entry;

// Runs once per poster fetch, whether or not a poster came of it.
typedef void (*qb_video_cb)(qb_video_entry *entry, gpointer user_data);

qb_video_cache *qb_video_cache_new(void);
// Frees every entry; fetches still running complete without calling back. An image
// cache the posters count in must still be alive.
void qb_video_cache_free(qb_video_cache *cache);
// Counts the posters against the memory cap of a tab's image cache (NULL: a budget of
// their own), which must outlive this cache: posters then take only the room the
// image cache leaves, and its memory figure includes them.
void qb_video_cache_count_in(qb_video_cache *cache, qb_image_cache *images);
// The entry of a video source URL, made on first use; a poster URL given then (non
// empty) is fetched with `referrer` as the initiator and `done` runs when it has
// arrived. Later calls for the same source fetch nothing. NULL without a cache or URL.
qb_video_entry *qb_video_cache_get(qb_video_cache *cache, const char *url, const char *poster_url,
                                   const char *referrer, qb_video_cb done, gpointer user_data);

G_END_DECLS
