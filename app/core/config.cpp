// The configuration record: defaults, the file, environment overrides and typed setters.
#include "config_words.h"
#include "qb_config.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace {

// Static storage makes this record all zero before qb_config_init, so its text pointers are null
// until set_defaults has run.
qb_config the_config;
char *config_file_path = nullptr;

// Text settings replaced while running are retired, not freed: a fetch worker may still
// be reading the old string. They are released at shutdown, when no worker runs.
GMutex retired_lock;
std::vector<char *> retired_strings;

// The match is exact and case-sensitive. Null means an unknown name, which qb_config_set_from_text
// ignores.
const qb_config_key *find_key(const char *name)
{
  const qb_config_key *keys = qb_config_keys();
  for (int i = 0; i < QB_CONFIG_KEY_COUNT; i++)
    if (strcmp(keys[i].name, name) == 0)
      return &keys[i];
  return nullptr;
}

void set_integer_from_text(int32_t *field, const char *text)
{
  if (!text)
    return;
  char *end = nullptr;
  gint64 value = g_ascii_strtoll(text, &end, 10);
  // No digits were consumed, as with "" or "abc", so the earlier value stays instead of turning
  // into 0. Trailing text is tolerated: "12px" stores 12, and "3000000000" is clamped to
  // 2147483647.
  if (end == text)
    return;
  *field = static_cast<int32_t>(CLAMP(value, (gint64)INT32_MIN, (gint64)INT32_MAX));
}

void set_defaults()
{
  const qb_config_key *keys = qb_config_keys();
  for (int i = 0; i < QB_CONFIG_KEY_COUNT; i++) {
    // Going through the setter matters when init runs again: the strings of the earlier run are
    // retired rather than leaked or freed under a reader.
    if (keys[i].type == QB_CONFIG_TEXT)
      qb_config_set_string(config_text_field(&the_config, keys[i]), keys[i].default_text);
    else
      *config_int_field(&the_config, keys[i]) = keys[i].default_int;
  }
}

void apply_file_text(const char *contents)
{
  char **lines = g_strsplit(contents, "\n", -1);
  // Lines apply in file order, so the last of several lines with the same key wins. Stripping also
  // removes the carriage return of a CRLF line end.
  for (char **line = lines; *line; line++) {
    char *text = g_strstrip(*line);
    if (*text == '\0' || *text == '#')
      continue;
    char *equals = strchr(text, '=');
    if (!equals)
      continue;
    *equals = '\0';
    // Both pointers lie inside the split line, which is freed below; the setters copy or parse the
    // value before that.
    char *key = g_strstrip(text);
    char *value = g_strstrip(equals + 1);
    if (*key)
      qb_config_set_from_text(key, value);
  }
  g_strfreev(lines);
}

void read_file()
{
  char *contents = nullptr;
  GError *error = nullptr;
  if (!g_file_get_contents(config_file_path, &contents, nullptr, &error)) {
    // A missing file is normal and stays silent. Other failures are logged, and in both cases the
    // defaults remain in force.
    if (!g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT))
      g_warning("config: failed to read %s: %s", config_file_path, error->message);
    g_error_free(error);
    return;
  }
  apply_file_text(contents);
  g_free(contents);
}

void apply_environment()
{
  // A switch-off variable counts when it is set at all, even to "".
  static const char *const switches[][2] = {{"QB_NO_CACHE", "cache_enabled"},
                                            {"QB_NO_LOCAL_STORAGE", "local_storage_enabled"},
                                            {"QB_NO_IMAGES", "images_enabled"},
                                            {"QB_NO_WATCHDOG", "watchdog_enabled"}};
  for (const auto &s : switches)
    if (g_getenv(s[0]))
      qb_config_set_from_text(s[1], "false");

  static const char *const values[][2] = {{"QB_HOME_URL", "home_url"},     {"QB_USER_AGENT", "user_agent"},
                                          {"QB_HTTP_PROXY", "http_proxy"}, {"QB_HTTPS_PROXY", "https_proxy"},
                                          {"QB_NO_PROXY", "no_proxy"},     {"QB_GSK_RENDERER", "gsk_renderer"}};
  for (const auto &v : values) {
    const char *value = g_getenv(v[0]);
    // Unlike the switches above, an empty variable is ignored here, so QB_HTTP_PROXY="" leaves the
    // file's proxy in place.
    if (value && *value)
      qb_config_set_from_text(v[1], value);
  }
}

} // namespace

void qb_config_set_string(char **field, const char *text)
{
  // The copy is complete before the exchange publishes it, and null becomes "". Because the old
  // string is not freed here, text may even be the field's current string.
  char *fresh = g_strdup(text ? text : "");
  char *old = __atomic_exchange_n(field, fresh, __ATOMIC_ACQ_REL);
  if (!old)
    return;
  g_mutex_lock(&retired_lock);
  retired_strings.push_back(old);
  g_mutex_unlock(&retired_lock);
}

void qb_config_set_from_text(const char *key, const char *value)
{
  const qb_config_key *row = key ? find_key(key) : nullptr;
  if (!row)
    return;
  switch (row->type) {
  case QB_CONFIG_TEXT:
    qb_config_set_string(config_text_field(&the_config, *row), value);
    return;
  case QB_CONFIG_INTEGER:
    set_integer_from_text(config_int_field(&the_config, *row), value);
    return;
  case QB_CONFIG_BOOLEAN:
  case QB_CONFIG_REFERRER_POLICY:
  case QB_CONFIG_COOKIE_POLICY:
  case QB_CONFIG_COLOR_SCHEME:
  case QB_CONFIG_REDUCED_MOTION: {
    int32_t *field = config_int_field(&the_config, *row);
    int32_t parsed;
    // An unrecognised word leaves an enumerated setting alone. A boolean also keeps its state but
    // is normalised, so a stored 5 becomes 1.
    if (value && *value && config_parse_word(row->type, value, &parsed))
      *field = parsed;
    else if (row->type == QB_CONFIG_BOOLEAN)
      *field = *field ? 1 : 0;
    return;
  }
  }
}

int qb_config_init(void)
{
  // Each stage overwrites the one before, so this order sets the precedence: with "cache_enabled =
  // yes" in the file and QB_NO_CACHE set, the result is 0.
  set_defaults();
  g_free(config_file_path);
  config_file_path = g_build_filename(g_get_user_config_dir(), "quillembrook", "quillembrook.conf", nullptr);
  read_file();
  apply_environment();
  return 0;
}

void qb_config_shutdown(void)
{
  const qb_config_key *keys = qb_config_keys();
  for (int i = 0; i < QB_CONFIG_KEY_COUNT; i++)
    if (keys[i].type == QB_CONFIG_TEXT)
      g_free(*config_text_field(&the_config, keys[i]));
  // The text fields must be freed before this, since it erases their pointers. The nulls it leaves
  // let a later qb_config_init start afresh without retiring freed strings.
  memset(&the_config, 0, sizeof the_config);
  g_mutex_lock(&retired_lock);
  for (char *s : retired_strings)
    g_free(s);
  retired_strings.clear();
  g_mutex_unlock(&retired_lock);
  g_clear_pointer(&config_file_path, g_free);
}

const qb_config *qb_config_get(void)
{
  return &the_config;
}

// Replace text fields through qb_config_set_string, which retires the old string; shutdown
// releases them with g_free, so they must hold GLib-allocated strings.
qb_config *qb_config_mut(void)
{
  return &the_config;
}

// Null before qb_config_init and after shutdown. The string is borrowed and lasts until the next
// call of either.
const char *qb_config_path(void)
{
  return config_file_path;
}
