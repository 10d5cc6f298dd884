// The HTTP disk cache: one metadata file and one body file per entry, keyed by the
// request URL and a variant text, bounded by age (30 days) and total size.
#pragma once

#include <glib.h>
#include <stdint.h>

G_BEGIN_DECLS

typedef struct qb_cache_entry {
  char *final_url;
  int64_t status;
  char *content_type;
  char *cors_allow_origin;
  char *etag;
  char *last_modified;
  int64_t expires_at; // Unix seconds; stale from then on (0: stale at once)
  int64_t fetched_at; // Unix seconds of the last metadata write
  GByteArray *body;
  // Security-relevant response headers kept with the entry, so that an answer from the
  // cache enforces the same policy as the network answer did.
  char *content_security_policy;
  char *x_frame_options;
  char *content_disposition;
  char *refresh;
} qb_cache_entry;

// The security headers stored with an entry (each may be NULL).
typedef struct qb_cache_security_headers {
  const char *content_security_policy;
  const char *x_frame_options;
  const char *content_disposition;
  const char *refresh;
} qb_cache_security_headers;

void qb_cache_init(void);
void qb_cache_shutdown(void);
qb_cache_entry *qb_cache_get(const char *url, const char *variant);
int qb_cache_is_fresh(const qb_cache_entry *entry);
void qb_cache_put(const char *url, const char *variant, const char *final_url, int64_t status, const char *content_type,
                  const char *cors_allow_origin, const char *etag, const char *last_modified, const char *cache_control,
                  const char *expires, const qb_cache_security_headers *security, const guint8 *body,
                  uint64_t body_length);
void qb_cache_promote_304(const char *url, const char *variant, const char *cache_control, const char *expires);
void qb_cache_clear(void);
void qb_cache_entry_free(qb_cache_entry *entry);

// Unix seconds after which a response with these headers is stale; -1: not storable.
int64_t qb_cache_expiry_from_headers(const char *cache_control, const char *expires);
// The cache directory, or NULL when the cache is closed or disabled. New string.
char *qb_cache_directory(void);

G_END_DECLS
