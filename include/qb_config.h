// The process-wide configuration record: defaults, quillembrook.conf and environment
// overrides, read by every module through qb_config_get().
#pragma once

#include <glib.h>
#include <stdint.h>

G_BEGIN_DECLS

typedef enum {
  QB_CONFIG_TEXT = 0,
  QB_CONFIG_BOOLEAN = 1,
  QB_CONFIG_INTEGER = 2,
  QB_CONFIG_REFERRER_POLICY = 3,
  QB_CONFIG_COOKIE_POLICY = 4,
  QB_CONFIG_COLOR_SCHEME = 5,
  QB_CONFIG_REDUCED_MOTION = 6,
} qb_config_type;

// Text settings first, then the integer ones, in the order of the key table.
// Text fields are never NULL between qb_config_init() and qb_config_shutdown().
// A text field replaced at run time keeps its old string alive until shutdown, so a
// worker thread that read the pointer may go on using it.
typedef struct qb_config {
  char *home_url;
  char *user_agent;
  char *accept_language;
  char *search_engine;
  char *http_proxy;
  char *https_proxy;
  char *no_proxy;
  char *gsk_renderer;
  int32_t referer_policy; // 0 none, 1 same-origin, 2 strict-origin-when-cross-origin, 3 unsafe-url
  int32_t cookie_policy;  // 0 always, 1 first-party, 2 never
  int32_t color_scheme;   // 0 auto, 1 light, 2 dark
  int32_t reduced_motion; // 0 auto, 1 no-preference, 2 reduce
  int32_t do_not_track;
  int32_t images_enabled;
  int32_t webgl_enabled;
  int32_t local_storage_enabled;
  int32_t cache_enabled;
  int32_t tls_allow_insecure_override;
  int32_t watchdog_enabled;
  int32_t cache_cap_mb;
  int32_t default_font_size_px;
  int32_t js_eval_budget_ms;
  int32_t js_memory_cap_mb;
  int32_t max_redirects;
  int32_t window_width_px;
  int32_t window_height_px;
  int32_t layout_viewport_px;
} qb_config;

typedef struct qb_config_key {
  const char *name;
  qb_config_type type;
  size_t offset;            // byte offset of the field in qb_config
  const char *default_text; // text keys
  int32_t default_int;      // all other keys
} qb_config_key;

#define QB_CONFIG_KEY_COUNT 27

// The key table in record order.
const qb_config_key *qb_config_keys(void);

int qb_config_init(void);
void qb_config_shutdown(void);
const qb_config *qb_config_get(void);
qb_config *qb_config_mut(void);
const char *qb_config_path(void);
int qb_config_save(GError **error);
char *qb_config_dump(void);

// Parses one value text for the named key by the key's type; unknown keys are ignored.
void qb_config_set_from_text(const char *key, const char *value);
// Replaces one text field (a char * inside the record) with a copy of text (NULL → "").
void qb_config_set_string(char **field, const char *text);

G_END_DECLS
