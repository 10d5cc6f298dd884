// Cookie jar files (one per top-level site, libcurl's Netscape format) and the cookies
// that a document's scripts may read from them.
#include "qb_net.h"

#include "cookie_parse.h"
#include "cookie_store.h"
#include "net_internal.h"
#include "qb_url.h"

#include <algorithm>
#include <string>
#include <vector>
#include <string_view>

namespace {

// Builds the string that a document's scripts see as their cookies, and names the jar file of a
// site. The document's URL gives the site, whose stored lines are fetched as a snapshot, sorted by
// path length and then filtered one by one against the URL's host, path and scheme, the time and
// the SameSite context. What passes is joined as "name=value" pairs.
bool domain_matches(const char *domain, const char *host)
{
  if (domain[0] == '.') {
    size_t domain_length = strlen(domain);
    size_t host_length = strlen(host);
    if (g_ascii_strcasecmp(domain + 1, host) == 0)
      return true;
    // The dot takes part in the comparison: ".example.com" matches "a.example.com" but not
    // "badexample.com".
    return host_length >= domain_length && g_ascii_strcasecmp(host + host_length - domain_length, domain) == 0;
  }
  return g_ascii_strcasecmp(domain, host) == 0;
}

// RFC 6265 § 5.1.4 path-match.
bool path_matches(std::string_view cookie_path, std::string_view request_path)
{
  if (cookie_path.empty())
    return true;
  if (!qb::net::starts_with(request_path, cookie_path))
    return false;
  // "/docs" covers "/docs" and "/docs/a" but not "/docsearch"; a cookie path that ends in a slash
  // needs no further check.
  return request_path.size() == cookie_path.size() || request_path[cookie_path.size()] == '/' ||
         cookie_path.back() == '/';
}

// The host and path point into the parsed URL, which must live as long as the target.
struct CookieTarget {
  const char *host;
  std::string_view path;
  bool secure;
  gint64 now;
  qb::net::CookieContext context;
};

void append_if_visible(qb::net::StoredCookieLine &cookie, const CookieTarget &target, GString *out)
{
  char *line = cookie.line.data();
  if (!*line || *line == '#' || !qb::net::same_site_allows_sending(cookie.same_site, target.context))
    return; // comments, and HttpOnly cookies, which libcurl's format marks as comments
  // At most seven pieces, so a tab inside the value stays in the last field.
  char **fields = g_strsplit(line, "\t", 7);
  if (g_strv_length(fields) >= 7 && domain_matches(fields[0], target.host) && path_matches(fields[2], target.path) &&
      (target.secure || g_ascii_strcasecmp(fields[3], "TRUE") != 0)) {
    gint64 expiry = g_ascii_strtoll(fields[4], nullptr, 10);
    // An expiry of 0 marks a session cookie. One that expires in the current second is still
    // shown.
    if ((expiry == 0 || expiry >= target.now) && *fields[5]) {
      if (out->len)
        g_string_append(out, "; ");
      g_string_append_printf(out, "%s=%s", fields[5], fields[6]);
    }
  }
  g_strfreev(fields);
}

// Cookies with longer paths first (RFC 6265 § 5.4), otherwise in the store's order.
std::vector<qb::net::StoredCookieLine> by_path_length(std::vector<qb::net::StoredCookieLine> lines)
{
  // The path lies between the second and third tabs: "/a/b" counts 4. A line with fewer tabs
  // counts 0 and sorts last.
  auto path_length = [](const qb::net::StoredCookieLine &cookie) {
    const std::string &line = cookie.line;
    size_t first = line.find('\t');
    size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
    size_t third = second == std::string::npos ? second : line.find('\t', second + 1);
    return third == std::string::npos ? 0 : third - second - 1;
  };
  std::stable_sort(lines.begin(), lines.end(),
                   [&](const auto &a, const auto &b) { return path_length(a) > path_length(b); });
  return lines;
}

} // namespace

char *qb_net_cookie_jar_path(const char *site)
{
  if (!site || !*site)
    return nullptr;
  // A part of the hash gives a name of fixed length, with no character of the site in it.
  std::string name = qb::net::sha256_hex(site).substr(0, 32) + ".txt";
  return g_build_filename(qb_net_cookies_dir(), name.c_str(), nullptr);
}

char *qb_net_cookies_for_js(const char *url)
{
  // Without a top-level URL the document counts as the top-level one.
  return qb_net_cookies_for_frame_js(url, nullptr);
}

char *qb_net_cookies_for_frame_js(const char *url, const char *top_level_url)
{
  if (!url || !*url)
    return nullptr;
  qb_url_parts *parts = qb_url_parts_new(url);
  if (!parts || !*parts->hostname) {
    qb_url_parts_free(parts);
    return nullptr;
  }
  char *site = qb_url_site_from(url);
  GString *out = nullptr;
  if (site && *site) {
    // The store the transfers use, so a cookie that a response or a script just set is
    // seen at once.
    CookieTarget target{parts->hostname, *parts->pathname ? parts->pathname : "/",
                        g_ascii_strcasecmp(parts->protocol, "https:") == 0, g_get_real_time() / G_USEC_PER_SEC,
                        qb::net::document_cookie_context(url, top_level_url)};
    out = g_string_new(nullptr);
    for (qb::net::StoredCookieLine &cookie : by_path_length(qb::net::cookie_store_snapshot(site)))
      append_if_visible(cookie, target, out);
  }
  g_free(site);
  qb_url_parts_free(parts);
  if (!out)
    return nullptr;
  // No visible cookie gives null, not an empty string. Otherwise the caller owns the buffer and
  // frees it with g_free.
  if (!out->len) {
    g_string_free(out, TRUE);
    return nullptr;
  }
  return g_string_free(out, FALSE);
}
