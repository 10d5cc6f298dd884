// Process-wide network settings: the locale's Accept-Language, the proxy choice with its
// override and masked display form, and the switches main sets from the command line.
#include "qb_net.h"

#include "qb_config.h"
#include "net_internal.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Supplies the Accept-Language value and the proxy choice to the network code. The language value
// is built once and kept, while the proxy is worked out on each call: the override first, then the
// configuration, and for display the environment as well. proxy_lock guards the override and its
// retired predecessors, so a pointer handed out stays valid until proxy_override_free runs at
// shut-down. The two flags are atomics and need no lock.
GMutex proxy_lock;
char *proxy_override = nullptr;
GPtrArray *retired_overrides = nullptr;
gint allow_file_urls = 0;
gint log_fetches = 0;

// Reduces a locale name such as "en_US.UTF-8@euro" to a language tag ("en-US").
std::string language_tag(const char *locale)
{
  std::string tag(locale);
  tag = tag.substr(0, tag.find_first_of(".@"));
  for (char &c : tag)
    if (c == '_')
      c = '-';
  return tag;
}

// For the locale en_US.UTF-8 GLib lists en_US.UTF-8, en_US, en.UTF-8, en and C; duplicates and C
// drop out, which leaves "en-US,en;q=0.9".
char *build_accept_language()
{
  constexpr int kMaxLanguages = 6;
  GString *out = g_string_new(nullptr);
  std::vector<std::string> taken;
  for (const char *const *name = g_get_language_names(); *name && taken.size() < kMaxLanguages; ++name) {
    std::string tag = language_tag(*name);
    if (tag.empty() || g_ascii_strcasecmp(tag.c_str(), "C") == 0 || g_ascii_strcasecmp(tag.c_str(), "POSIX") == 0)
      continue;
    // Language tags ignore case, so duplicates are compared in lower case while the header keeps
    // the original spelling.
    std::string lower(tag);
    for (char &c : lower)
      c = g_ascii_tolower(c);
    if (std::find(taken.begin(), taken.end(), lower) != taken.end())
      continue;
    if (taken.empty()) {
      g_string_append(out, tag.c_str());
    } else {
      // The first tag carries no weight, which means 1.0; the second gets 0.9, the third 0.8.
      double q = std::max(0.1, 1.0 - 0.1 * static_cast<double>(taken.size()));
      char qtext[G_ASCII_DTOSTR_BUF_SIZE];
      // printf would write "0,9" in a locale with a decimal comma, which the header does not
      // allow.
      g_ascii_formatd(qtext, sizeof qtext, "%.1f", q);
      g_string_append_printf(out, ",%s;q=%s", tag.c_str(), qtext);
    }
    taken.push_back(lower);
  }
  if (taken.empty())
    g_string_assign(out, "en-US,en;q=0.9");
  return g_string_free(out, FALSE);
}

} // namespace

const char *qb_net_default_accept_language(void)
{
  static char *value = nullptr;
  // g_once_init_* makes concurrent first callers wait for the finished value.
  if (g_once_init_enter(&value))
    g_once_init_leave(&value, build_accept_language());
  return value;
}

char *qb_net_proxy_mask(const char *proxy)
{
  if (!proxy || !*proxy)
    return g_strdup("");
  const char *scheme_end = strstr(proxy, "://");
  const char *start = scheme_end ? scheme_end + 3 : proxy;
  const char *at = strchr(start, '@');
  if (!at)
    return g_strdup(proxy);
  // Searching only up to the "@" keeps a port's colon from being taken for the one before the
  // password.
  const char *colon = static_cast<const char *>(memchr(start, ':', static_cast<size_t>(at - start)));
  if (!colon)
    return g_strdup(proxy);
  return g_strdup_printf("%.*s:***%s", static_cast<int>(colon - proxy), proxy, at);
}

void qb_net_set_proxy_override(const char *proxy)
{
  g_mutex_lock(&proxy_lock);
  // The previous override may still be read by a fetch worker; it is retired, and
  // freed only at shut-down when no fetch runs.
  if (proxy_override) {
    if (!retired_overrides)
      retired_overrides = g_ptr_array_new_with_free_func(g_free);
    g_ptr_array_add(retired_overrides, proxy_override);
  }
  // Null and the empty string both clear the override, so the configuration decides again.
  proxy_override = (proxy && *proxy) ? g_strdup(proxy) : nullptr;
  g_mutex_unlock(&proxy_lock);
}

namespace qb::net {

// Must run after the fetches have ended, since it frees strings that qb_net_proxy_override handed
// out.
void proxy_override_free()
{
  g_mutex_lock(&proxy_lock);
  g_clear_pointer(&proxy_override, g_free);
  g_clear_pointer(&retired_overrides, g_ptr_array_unref);
  g_mutex_unlock(&proxy_lock);
}

} // namespace qb::net

const char *qb_net_proxy_override(void)
{
  g_mutex_lock(&proxy_lock);
  const char *value = proxy_override;
  g_mutex_unlock(&proxy_lock);
  return value;
}

void qb_net_set_allow_file_urls(int flag)
{
  g_atomic_int_set(&allow_file_urls, flag ? 1 : 0);
}

int qb_net_allow_file_urls(void)
{
  return g_atomic_int_get(&allow_file_urls);
}

void qb_net_set_log_fetches(int flag)
{
  g_atomic_int_set(&log_fetches, flag ? 1 : 0);
}

int qb_net_log_fetches(void)
{
  return g_atomic_int_get(&log_fetches);
}

// Returns a borrowed pointer, or null when neither override nor configuration names a proxy. An
// https URL falls back to http_proxy when https_proxy is unset.
const char *qb_net_proxy_for(const char *url)
{
  const char *override = qb_net_proxy_override();
  if (override && *override)
    return override;
  const qb_config *config = qb_config_get();
  if (!config)
    return nullptr;
  if (url && qb::net::starts_with(url, "https://") && config->https_proxy && *config->https_proxy)
    return config->https_proxy;
  if (config->http_proxy && *config->http_proxy)
    return config->http_proxy;
  return nullptr;
}

// The result is masked and owned by the caller, so it suits display, not connecting.
char *qb_net_effective_proxy_for(const char *url)
{
  const char *chosen = qb_net_proxy_for(url);
  if (chosen && *chosen)
    return qb_net_proxy_mask(chosen);
  static const char *const kEnvironment[] = {"QB_HTTPS_PROXY", "QB_HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                             "http_proxy",     "HTTP_PROXY",    "all_proxy",   "ALL_PROXY"};
  // Only https URLs consult the two https-specific names at the head of the list.
  size_t first = (url && qb::net::starts_with(url, "https://")) ? 0 : 2;
  for (size_t i = first; i < G_N_ELEMENTS(kEnvironment); ++i) {
    const char *value = g_getenv(kEnvironment[i]);
    if (value && *value)
      return qb_net_proxy_mask(value);
  }
  return g_strdup("");
}
