// The configuration key table and the words accepted for the enumerated settings.
#include "config_words.h"

#include <cstddef>

namespace {

// The field's name doubles as the key in the file, so renaming a field of qb_config also changes
// which saved lines are recognised.
#define QB_TEXT(name, text)                                                                                            \
  {                                                                                                                    \
#name, QB_CONFIG_TEXT, offsetof(qb_config, name), text, 0                                                          \
  }
// The field must be an int32_t, whatever its type tag, because config_int_field reads and writes
// it as one at this offset.
#define QB_INT(name, type, value)                                                                                      \
  {                                                                                                                    \
#name, type, offsetof(qb_config, name), nullptr, value                                                             \
  }

// The save writes keys in this row order. The array size is fixed, so a missing row would be
// zero-filled and its null name would reach strcmp in the lookups. A new key needs a row here, a
// matching count and an entry in kDumpOrder.
const qb_config_key kKeys[QB_CONFIG_KEY_COUNT] = {
    QB_TEXT(home_url, "about:start"),
    QB_TEXT(user_agent, QB_DEFAULT_USER_AGENT),
    QB_TEXT(accept_language, ""),
    QB_TEXT(search_engine, "https://duckduckgo.com/html/?q=%s"),
    QB_TEXT(http_proxy, ""),
    QB_TEXT(https_proxy, ""),
    QB_TEXT(no_proxy, ""),
    QB_TEXT(gsk_renderer, "auto"),
    QB_INT(referer_policy, QB_CONFIG_REFERRER_POLICY, 2),
    QB_INT(cookie_policy, QB_CONFIG_COOKIE_POLICY, 1),
    QB_INT(color_scheme, QB_CONFIG_COLOR_SCHEME, 0),
    QB_INT(reduced_motion, QB_CONFIG_REDUCED_MOTION, 0),
    QB_INT(do_not_track, QB_CONFIG_BOOLEAN, 1),
    QB_INT(images_enabled, QB_CONFIG_BOOLEAN, 1),
    QB_INT(webgl_enabled, QB_CONFIG_BOOLEAN, 0),
    QB_INT(local_storage_enabled, QB_CONFIG_BOOLEAN, 1),
    QB_INT(cache_enabled, QB_CONFIG_BOOLEAN, 1),
    QB_INT(tls_allow_insecure_override, QB_CONFIG_BOOLEAN, 0),
    QB_INT(watchdog_enabled, QB_CONFIG_BOOLEAN, 1),
    QB_INT(cache_cap_mb, QB_CONFIG_INTEGER, 256),
    QB_INT(default_font_size_px, QB_CONFIG_INTEGER, 16),
    QB_INT(js_eval_budget_ms, QB_CONFIG_INTEGER, 60000),
    QB_INT(js_memory_cap_mb, QB_CONFIG_INTEGER, 2048),
    QB_INT(max_redirects, QB_CONFIG_INTEGER, 10),
    QB_INT(window_width_px, QB_CONFIG_INTEGER, 1280),
    QB_INT(window_height_px, QB_CONFIG_INTEGER, 800),
    QB_INT(layout_viewport_px, QB_CONFIG_INTEGER, 1000),
};

#undef QB_TEXT
#undef QB_INT

// Several words may share one number; the numbers are what the record stores and what the
// enumerated defaults in kKeys refer to, such as cookie_policy 1 for "first-party".
struct Word {
  const char *text;
  int32_t value;
};

constexpr Word kBooleanWords[] = {{"true", 1},  {"yes", 1}, {"on", 1},  {"1", 1},
                                  {"false", 0}, {"no", 0},  {"off", 0}, {"0", 0}};
constexpr Word kReferrerWords[] = {
    {"none", 0},    {"no-referrer", 0}, {"same-origin", 1}, {"strict-origin-when-cross-origin", 2},
    {"default", 2}, {"unsafe-url", 3},  {"full", 3}};
// The same word can mean different numbers by type: "off" is 2 here, 0 for a boolean and 1 for
// reduced motion, so each type needs its own table.
constexpr Word kCookieWords[] = {{"always", 0}, {"first-party", 1}, {"first-party-only", 1}, {"never", 2}, {"off", 2}};
constexpr Word kSchemeWords[] = {{"auto", 0}, {"system", 0}, {"light", 1}, {"dark", 2}};
constexpr Word kMotionWords[] = {{"auto", 0}, {"system", 0}, {"no-preference", 1},
                                 {"off", 1},  {"reduce", 2}, {"on", 2}};

// The array length is deduced, so a word can be added without updating a count. When nothing
// matches, out is left unwritten and must not be read.
template <size_t N> bool lookup(const Word (&words)[N], const char *text, int32_t *out)
{
  for (const Word &w : words) {
    if (g_ascii_strcasecmp(w.text, text) == 0) {
      *out = w.value;
      return true;
    }
  }
  return false;
}

} // namespace

const qb_config_key *qb_config_keys(void)
{
  return kKeys;
}

// The text must not be null; qb_config_set_from_text checks that before calling.
bool config_parse_word(qb_config_type type, const char *text, int32_t *out)
{
  switch (type) {
  case QB_CONFIG_BOOLEAN:
    return lookup(kBooleanWords, text, out);
  case QB_CONFIG_REFERRER_POLICY:
    return lookup(kReferrerWords, text, out);
  case QB_CONFIG_COOKIE_POLICY:
    return lookup(kCookieWords, text, out);
  case QB_CONFIG_COLOR_SCHEME:
    return lookup(kSchemeWords, text, out);
  case QB_CONFIG_REDUCED_MOTION:
    return lookup(kMotionWords, text, out);
  case QB_CONFIG_TEXT:
  case QB_CONFIG_INTEGER:
    // These types have no word list; their values are stored or parsed by the setter directly.
    return false;
  }
  return false;
}

// The reverse of config_parse_word. Each array is indexed by the stored number, so its order must
// follow the word tables, and each name must appear there for a saved file to read back the same:
// 2 gives "strict-origin-when-cross-origin", which parses to 2 again. The result is a static
// string and must not be freed.
const char *config_canonical_word(qb_config_type type, int32_t value)
{
  static const char *const referrer[] = {"none", "same-origin", "strict-origin-when-cross-origin", "unsafe-url"};
  static const char *const cookie[] = {"always", "first-party", "never"};
  static const char *const scheme[] = {"auto", "light", "dark"};
  static const char *const motion[] = {"auto", "no-preference", "reduce"};
  // A stored value outside the known range is written as the type's default name.
  auto pick = [value](const char *const *names, int32_t count, int32_t fallback) {
    // With the cookie names, 1 gives "first-party", and so does an out-of-range 7 through the
    // fallback index 1.
    return names[value >= 0 && value < count ? value : fallback];
  };
  switch (type) {
  case QB_CONFIG_BOOLEAN:
    return value ? "true" : "false";
  case QB_CONFIG_REFERRER_POLICY:
    // The count must equal the array's length, as it is the only bound on the index, and the
    // fallback repeats the default held in kKeys.
    return pick(referrer, 4, 2);
  case QB_CONFIG_COOKIE_POLICY:
    return pick(cookie, 3, 1);
  case QB_CONFIG_COLOR_SCHEME:
    return pick(scheme, 3, 0);
  case QB_CONFIG_REDUCED_MOTION:
    return pick(motion, 3, 0);
  case QB_CONFIG_TEXT:
  case QB_CONFIG_INTEGER:
    return nullptr;
  }
  return nullptr;
}
