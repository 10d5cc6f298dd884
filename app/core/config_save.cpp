// Writing the configuration back to its file, and the effective-configuration dump.
#include "config_words.h"
#include "qb_config.h"
#include "qb_net.h"

#include <cerrno>
#include <cstring>

namespace {

// The dump lists the keys in this order, which differs from the table's.
const char *const kDumpOrder[QB_CONFIG_KEY_COUNT] = {"home_url",
                                                     "user_agent",
                                                     "accept_language",
                                                     "search_engine",
                                                     "gsk_renderer",
                                                     "http_proxy",
                                                     "https_proxy",
                                                     "no_proxy",
                                                     "referer_policy",
                                                     "cookie_policy",
                                                     "color_scheme",
                                                     "reduced_motion",
                                                     "do_not_track",
                                                     "images_enabled",
                                                     "webgl_enabled",
                                                     "local_storage_enabled",
                                                     "cache_enabled",
                                                     "tls_allow_insecure_override",
                                                     "watchdog_enabled",
                                                     "cache_cap_mb",
                                                     "default_font_size_px",
                                                     "js_eval_budget_ms",
                                                     "js_memory_cap_mb",
                                                     "max_redirects",
                                                     "window_width_px",
                                                     "window_height_px",
                                                     "layout_viewport_px"};

// The names come from kDumpOrder, so each must match a table row exactly; a misspelt one ends in
// the assertion instead of an error return.
const qb_config_key &key_named(const char *name)
{
  const qb_config_key *keys = qb_config_keys();
  for (int i = 0; i < QB_CONFIG_KEY_COUNT; i++)
    if (strcmp(keys[i].name, name) == 0)
      return keys[i];
  g_assert_not_reached();
}

// The value as the save writes it (text as stored, integers in decimal, words canonical).
char *value_text(const qb_config_key &key)
{
  // The mutable record is fetched only because the field accessors take a non-const pointer;
  // nothing is changed here. Each path returns a new string that the caller frees.
  qb_config *config = qb_config_mut();
  switch (key.type) {
  case QB_CONFIG_TEXT: {
    const char *text = *config_text_field(config, key);
    return g_strdup(text ? text : "");
  }
  case QB_CONFIG_INTEGER:
    return g_strdup_printf("%d", *config_int_field(config, key));
  case QB_CONFIG_BOOLEAN:
  case QB_CONFIG_REFERRER_POLICY:
  case QB_CONFIG_COOKIE_POLICY:
  case QB_CONFIG_COLOR_SCHEME:
  case QB_CONFIG_REDUCED_MOTION:
    // The word is a static string, so it is copied to give the caller something it can free like
    // the other results.
    return g_strdup(config_canonical_word(key.type, *config_int_field(config, key)));
  }
  return g_strdup("");
}

// The value as the dump shows it: the save's text with the dump's special cases.
char *dump_value_text(const qb_config_key &key)
{
  const qb_config *config = qb_config_get();
  const char *name = key.name;
  // An empty setting is shown with the language list that qb_net_default_accept_language supplies,
  // so the dump tells more than a blank.
  if (strcmp(name, "accept_language") == 0 && !*config->accept_language)
    return g_strdup_printf("(auto: %s)", qb_net_default_accept_language());
  // The default is already "auto", but a file line "gsk_renderer =" stores an empty string, which
  // is shown the same way.
  if (strcmp(name, "gsk_renderer") == 0 && !*config->gsk_renderer)
    return g_strdup("auto");
  // The two proxy settings are kept apart from no_proxy because only they go through
  // qb_net_proxy_mask; no_proxy is shown as stored. The save uses value_text directly, so the file
  // receives the full proxy text.
  bool proxy = strcmp(name, "http_proxy") == 0 || strcmp(name, "https_proxy") == 0;
  if (proxy || strcmp(name, "no_proxy") == 0) {
    const char *text = *config_text_field(qb_config_mut(), key);
    if (!text || !*text)
      return g_strdup("(none)");
    if (proxy)
      return qb_net_proxy_mask(text);
  }
  return value_text(key);
}

} // namespace

// Returns 1 on success, or 0 with error set. It writes the values now in the record, including
// environment overrides: with QB_NO_CACHE set at init, the file gets "cache_enabled = false".
// Comments and unknown keys in the old file are not carried over.
int qb_config_save(GError **error)
{
  const char *path = qb_config_path();
  if (!path) {
    g_set_error_literal(error, G_FILE_ERROR, G_FILE_ERROR_NOENT, "config path not initialized");
    return 0;
  }
  char *dir = g_path_get_dirname(path);
  // An existing directory counts as success; the owner-only mode applies just to directories
  // created here.
  if (g_mkdir_with_parents(dir, 0700) != 0) {
    // Saved first, because the calls that build the message may change errno.
    int saved = errno;
    g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(saved), "could not create config directory %s: %s", dir,
                g_strerror(saved));
    g_free(dir);
    return 0;
  }
  g_free(dir);

  // The leading # makes apply_file_text skip this line when the file is read back.
  GString *text = g_string_new("# quillembrook configuration\n");
  const qb_config_key *keys = qb_config_keys();
  for (int i = 0; i < QB_CONFIG_KEY_COUNT; i++) {
    char *value = value_text(keys[i]);
    // This is the form apply_file_text parses: it splits at the first equals sign and strips the
    // blanks around both parts.
    g_string_append_printf(text, "%s = %s\n", keys[i].name, value);
    g_free(value);
  }
  // Replaced whole and atomically, readable by the owner only.
  gboolean ok = g_file_set_contents_full(path, text->str, static_cast<gssize>(text->len),
                                         G_FILE_SET_CONTENTS_CONSISTENT, 0600, error);
  g_string_free(text, TRUE);
  return ok ? 1 : 0;
}

// The caller owns the returned string and frees it with g_free.
char *qb_config_dump(void)
{
  const char *path = qb_config_path();
  GString *out = g_string_new("# quillembrook effective config\n");
  g_string_append_printf(out, "# file: %s\n", path ? path : "(none)");
  for (const char *name : kDumpOrder) {
    char *value = dump_value_text(key_named(name));
    // Names are padded to 21 characters, the length of local_storage_enabled. The 27 characters of
    // tls_allow_insecure_override are not cut; they push its equals sign six columns right.
    g_string_append_printf(out, "%-21s = %s\n", name, value);
    g_free(value);
  }
  // FALSE frees only the GString wrapper and hands its buffer to the caller.
  return g_string_free(out, FALSE);
}
