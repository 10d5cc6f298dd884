// Image decoding into textures, and the per-tab image cache.
//
// Decoders turn the bytes of an image into a qb_texture in cairo's ARGB32 layout. The
// "wuffs" names are the engine's built-in decoders for PNG, GIF, BMP, JPEG and WebP; ICO
// and CUR have a container reader of their own, AVIF goes through libavif, then GDK's
// texture loader and gdk-pixbuf are tried, and SVG is rendered through librsvg. Every
// path refuses images above the pixel limits before it allocates their pixels.
#pragma once

#include "qb_texture.h"

#include <cairo.h>
#include <glib.h>
#include <stddef.h>
#include <stdint.h>

G_BEGIN_DECLS

// Each side 1 to 16384 pixels; one image at most 64 Mi pixels; the frames of one
// animation together at most 512 MiB of pixels and 1024 frames.
#define QB_IMAGE_MAX_SIDE 16384
#define QB_IMAGE_MAX_PIXELS 67108864u
#define QB_IMAGE_MAX_FRAMES 1024
#define QB_IMAGE_MAX_ANIM_BYTES 536870912u

typedef struct qb_image_frame {
  qb_texture *texture; // owned reference
  int32_t duration_ms;
} qb_image_frame;

// A texture from the first decoder of the chain that succeeds, or NULL. The out
// parameters may be NULL; nothing is written to them on failure.
qb_texture *qb_image_decode_bytes(const guint8 *bytes, size_t length, uint32_t *width, uint32_t *height);

// What a caller wants of a decoded image: the largest size it is drawn at in device
// pixels (0 for a side that is not known, so that the other side decides; 0 × 0 for
// the natural size), and the most bytes of pixels it may keep (0 for no limit).
typedef struct qb_image_want {
  uint32_t width, height;
  uint64_t max_bytes;
} qb_image_want;

// The decode chain keeping an image at fewer pixels than its natural size when it is
// wanted at half that size or less on both sides (then at the wanted size, with the
// aspect ratio kept), or when its pixels would pass max_bytes. Such a texture carries
// the natural size (qb_texture_get_natural_width); width and height always receive the
// natural size. want may be NULL: the natural size.
qb_texture *qb_image_decode_bytes_for(const guint8 *bytes, size_t length, const qb_image_want *want, uint32_t *width,
                                      uint32_t *height);
// The best image of an ICO or CUR file.
qb_texture *qb_image_decode_ico(const guint8 *bytes, size_t length, uint32_t *width, uint32_t *height);
// True when the magic test of PNG, GIF, BMP, JPEG or WebP passes.
int qb_image_wuffs_supports_bytes(const guint8 *bytes, size_t length);
// The first frame as a premultiplied BGRA buffer (free with g_free), or NULL.
guint8 *qb_image_wuffs_decode_to_bgra(const guint8 *bytes, size_t length, uint32_t *width, uint32_t *height,
                                      uint32_t *stride, size_t *size);
qb_texture *qb_image_decode_wuffs(const guint8 *bytes, size_t length, uint32_t *width, uint32_t *height);
// Every frame of an animated GIF or WebP, each a full canvas with its duration (0 or
// less becomes 100 ms); an array of qb_image_frame whose clear function drops the
// textures, or NULL when no frame decoded.
GArray *qb_image_decode_wuffs_anim(const guint8 *bytes, size_t length, uint32_t *width, uint32_t *height);
// The same, every frame kept as qb_image_decode_bytes_for keeps a still image.
GArray *qb_image_decode_anim_for(const guint8 *bytes, size_t length, const qb_image_want *want, uint32_t *width,
                                 uint32_t *height);
int qb_image_avif_supports_bytes(const guint8 *bytes, size_t length);
qb_texture *qb_image_decode_avif(const guint8 *bytes, size_t length, uint32_t *width, uint32_t *height);
// Whether a media type text (with optional parameters) names a format that can be shown.
int qb_image_pixbuf_supports_mime(const char *mime);
int qb_image_pixbuf_mime_known(const char *mime);

// SVG documents are drawn by a helper process, so that one the SVG library aborts on
// or never finishes costs a broken image, not the browser. The program starts it
// before it confines itself (self_exe: its own executable, for the sandbox rules);
// other programs get it started on first use. 1 when it runs.
int qb_svg_helper_start(const char *self_exe);
// How long one SVG image may take to draw before it counts as broken (default 3 s).
void qb_svg_helper_set_time_limit(int ms);

// ---- Image cache -------------------------------------------------------------------

typedef struct qb_image_entry {
  char *url;
  qb_texture *texture;      // still image: owned; animation: the current frame's, owned by frames
  cairo_surface_t *surface; // pixel copy made on demand by the canvas path; destroyed with the entry
  int32_t width, height;
  int64_t status;    // HTTP status of the last response, 0 when none
  char *error;       // last failure text, or NULL
  int64_t failed_at; // monotonic microseconds of the last failure, 0 when none
  int32_t attempts;  // fetches started since the entry last held pixels
  int32_t loaded;
  int32_t failed;
  GArray *frames; // qb_image_frame array of an animation, else NULL
  int64_t anim_start;
  int32_t current_frame;
  int32_t total_ms;
  // Memory cap bookkeeping: the entry's pixels were dropped to stay under the cap (it is
  // neither loaded nor failed, and the next qb_image_cache_get fetches it again).
  int32_t evicted;
  int32_t pinned;     // stored by its user (insert_loaded, insert_encoded): never evicted
  uint64_t last_used; // recency stamp of the cache's use counter
  // Size bookkeeping: the largest size its uses asked for (qb_image_cache_want_size;
  // want_natural once one may draw it at its natural size), and, while its pixels are
  // kept smaller than natural, the encoded image, so that a larger use decodes it again.
  qb_image_want want;
  int32_t want_natural;
  GBytes *encoded;
  uint64_t accounted; // bytes of this entry in the cache's total
  // Where the pixels came from, for the canvas's origin check: the response's URL after
  // redirects and its Access-Control-Allow-Origin header (each NULL when not known).
  char *response_url;
  char *cors_allow_origin;
} qb_image_entry;

typedef struct qb_image_cache qb_image_cache;
typedef void (*qb_image_ready_cb)(qb_image_entry *entry, gpointer user_data);

// Default cap on the decoded pixels one cache keeps.
#define QB_IMAGE_CACHE_DEFAULT_CAP (256u * 1024u * 1024u)

qb_image_cache *qb_image_cache_new(void);
void qb_image_cache_free(qb_image_cache *cache);
qb_image_entry *qb_image_cache_get(qb_image_cache *cache, const char *url, const char *referrer,
                                   qb_image_ready_cb callback, gpointer user_data);
qb_image_entry *qb_image_cache_peek(qb_image_cache *cache, const char *url);
qb_image_entry *qb_image_cache_insert_loaded(qb_image_cache *cache, const char *key, qb_texture *texture, int32_t width,
                                             int32_t height);
// Decodes an image its caller fetched and stores it, loaded, under key, kept at the
// size its uses want (want_width × want_height device pixels, as for
// qb_image_cache_want_size). NULL when the bytes do not decode; a present key keeps its
// entry, which then only takes the size wish. Such entries are never evicted, but the
// memory cap still binds them: an image that would not fit is kept at fewer pixels.
qb_image_entry *qb_image_cache_insert_encoded(qb_image_cache *cache, const char *key, GBytes *bytes,
                                              uint32_t want_width, uint32_t want_height);
// Records that the image its caller fetched for key could not be had (no response, or
// bytes that do not decode), so that layout can show its alt text; a present key
// keeps its entry. NULL without a cache or key.
qb_image_entry *qb_image_cache_insert_failed(qb_image_cache *cache, const char *key);
// Records that an entry is drawn at width × height device pixels (0 for a side that
// is not known), or, with 0 × 0, that it may be drawn at its natural size. The entry's
// pixels follow the largest wish: an entry decoded smaller than a use now needs is
// decoded again from its kept bytes, and a pending one is decoded at that size.
void qb_image_cache_want_size(qb_image_cache *cache, qb_image_entry *entry, uint32_t width, uint32_t height);
// Takes the entry of a URL or key out of the cache, so look-ups no longer find it, and
// frees its pixels. The record itself stays valid for boxes that still point at it
// (they paint nothing for it) and is reused by a later new entry. Nothing happens, and
// the result is 0, when the key is absent or a fetch of the entry is still running.
int qb_image_cache_remove(qb_image_cache *cache, const char *url);
// The number of entries look-ups can find.
guint qb_image_cache_entry_count(qb_image_cache *cache);
void qb_image_cache_cancel_cb(qb_image_cache *cache, gpointer user_data);
int qb_image_cache_tick(qb_image_cache *cache, int64_t now_us);
int qb_image_should_retry(const qb_image_entry *entry, int64_t now_us);
void qb_image_entry_free(qb_image_entry *entry);
// Records where an entry's pixels came from (copies; NULL clears): the response URL
// after redirects and its Access-Control-Allow-Origin header.
void qb_image_entry_set_origin(qb_image_entry *entry, const char *response_url, const char *cors_allow_origin);

// Memory cap: the decoded pixel bytes (and kept encoded bytes) the cache holds before
// it drops the pixels of the least recently used entries it fetched itself. Painters
// mark the entries they draw with touch.
void qb_image_cache_set_memory_cap(qb_image_cache *cache, uint64_t bytes);
uint64_t qb_image_cache_memory_used(qb_image_cache *cache);
void qb_image_cache_touch(qb_image_cache *cache, qb_image_entry *entry);
// Pixels decoded and kept outside the cache (a tab's video posters) that count against
// its memory cap like its own stored images; a negative count gives them back.
void qb_image_cache_count_held(qb_image_cache *cache, int64_t bytes);
// The pixel bytes one more image may keep: what the cap leaves beside the images the
// cache cannot evict and the held ones, never less than a small floor (512 × 512
// pixels at the default cap), so that every image still shows.
uint64_t qb_image_cache_room(qb_image_cache *cache);

G_END_DECLS
