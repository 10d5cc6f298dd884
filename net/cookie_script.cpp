// Cookies set by a document's scripts: one assignment of `document.cookie` read as a
// Set-Cookie value for the document's URL and kept in the same cookie store that the
// transfers use, so the next request sends it. Scripts can neither make nor replace an
// HttpOnly cookie, and a page that is not https can neither make nor replace a Secure one.
// A document in a frame that is cross-site with the top-level document makes no Lax or
// Strict cookie.
#include "cookie_parse.h"
#include "cookie_store.h"
#include "net_internal.h"
#include "qb_net.h"
#include "qb_url.h"

#include <libpsl.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb::net {

namespace {

constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";

std::string lower(std::string_view text)
{
  std::string out(text);
  for (char &c : out)
    c = g_ascii_tolower(c);
  return out;
}

// RFC 6265 § 5.1.4 default-path.
std::string default_path(std::string_view url_path)
{
  if (url_path.empty() || url_path.front() != '/')
    return "/";
  size_t last = url_path.rfind('/');
  return last == 0 ? "/" : std::string(url_path.substr(0, last));
}

bool domain_match(std::string_view host, std::string_view domain)
{
  if (host == domain)
    return true;
  return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

// The rules a cookie from script must pass; false drops the assignment.
bool acceptable(ParsedCookie &cookie, std::string_view host, bool secure_page, const CookieContext &context)
{
  if (cookie.http_only)
    return false;
  if (cookie.secure && !secure_page)
    return false;
  if (!same_site_allows_setting(cookie, context))
    return false;
  // A Domain attribute may widen the cookie to the host's own parent domains, never to
  // another host, and an address is never widened.
  bool address = host.find_first_not_of("0123456789.") == std::string_view::npos || host.front() == '[';
  if (!cookie.domain.empty() && (!domain_match(host, cookie.domain) || (address && cookie.domain != host) ||
                                 cookie.domain.find('.') == std::string::npos))
    return false;
  if (cookie.domain == host)
    cookie.domain.clear();
  // RFC 6265 § 5.3 step 5: no cookie for a public suffix ("co.uk"), which every site
  // under it would receive.
  if (!cookie.domain.empty() && psl_is_public_suffix(psl_builtin(), cookie.domain.c_str()))
    return false;
  if (cookie.name.starts_with("__Secure-") && !cookie.secure)
    return false;
  if (cookie.name.starts_with("__Host-") && (!cookie.secure || !cookie.domain.empty() || cookie.path != "/"))
    return false;
  return true;
}

std::string netscape_line(const ParsedCookie &cookie, std::string_view host)
{
  std::string domain = cookie.domain.empty() ? std::string(host) : "." + cookie.domain;
  return domain + '\t' + (cookie.domain.empty() ? "FALSE" : "TRUE") + '\t' + cookie.path + '\t' +
         (cookie.secure ? "TRUE" : "FALSE") + '\t' + std::to_string(cookie.expiry.value_or(0)) + '\t' + cookie.name +
         '\t' + cookie.value;
}

struct LineFields {
  bool http_only = false;
  std::string domain, path, name;
  bool secure = false;
};

std::optional<LineFields> fields_of(std::string_view line)
{
  LineFields fields;
  if (line.starts_with(kHttpOnlyPrefix)) {
    fields.http_only = true;
    line.remove_prefix(kHttpOnlyPrefix.size());
  } else if (line.empty() || line.front() == '#') {
    return std::nullopt;
  }
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    size_t tab = line.find('\t', start);
    parts.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos || parts.size() == 7)
      break;
    start = tab + 1;
  }
  if (parts.size() < 7)
    return std::nullopt;
  fields.domain = lower(parts[0]);
  fields.path = parts[2];
  fields.secure = g_ascii_strcasecmp(std::string(parts[3]).c_str(), "TRUE") == 0;
  fields.name = parts[5];
  return fields;
}

// Stores the cookie of an assignment unless it would replace one out of the script's
// reach; true when stored.
bool store_unless_blocked(const ParsedCookie &cookie, const char *site, const std::string &host, bool secure_page,
                          gint64 now)
{
  std::string own_domain = cookie.domain.empty() ? host : "." + cookie.domain;
  std::vector<StoredCookieLine> before;
  bool blocked = false;
  for (const StoredCookieLine &old : cookie_store_named(site, cookie.name)) {
    std::optional<LineFields> fields = fields_of(old.line);
    if (!fields || fields->name != cookie.name)
      continue;
    bool same_cookie = fields->domain == own_domain && fields->path == cookie.path;
    if (same_cookie)
      before.push_back(old);
    // An HttpOnly cookie is out of the script's reach; a Secure one is out of the
    // reach of a page that is not secure (RFC 6265bis § 5.7, step 16).
    blocked |= same_cookie && fields->http_only;
    blocked |=
        !secure_page && fields->secure &&
        (domain_match(host, g_str_has_prefix(fields->domain.c_str(), ".") ? fields->domain.substr(1) : fields->domain));
  }
  if (blocked)
    return false;
  std::vector<StoredCookieLine> after;
  if (!cookie.expiry || *cookie.expiry > now)
    after.push_back({netscape_line(cookie, host), cookie.same_site.value_or(SameSite::None)});
  cookie_store_merge(site, before, after);
  return true;
}

} // namespace

} // namespace qb::net

int qb_net_set_cookie_from_js(const char *url, const char *text)
{
  return qb_net_set_cookie_from_frame_js(url, nullptr, text);
}

int qb_net_set_cookie_from_frame_js(const char *url, const char *top_level_url, const char *text)
{
  using namespace qb::net;
  if (!url || !text)
    return 0;
  qb_url_parts *parts = qb_url_parts_new(url);
  char *site = parts && *parts->hostname ? qb_url_site_from(url) : nullptr;
  bool secure_page = parts && g_ascii_strcasecmp(parts->protocol, "https:") == 0;
  bool web_page = parts && (secure_page || g_ascii_strcasecmp(parts->protocol, "http:") == 0);
  gint64 now = g_get_real_time() / G_USEC_PER_SEC;
  std::optional<ParsedCookie> cookie = site && web_page ? parse_set_cookie(text, now) : std::nullopt;
  std::string host = parts ? lower(parts->hostname) : "";
  if (cookie && cookie->path.empty())
    cookie->path = default_path(parts->pathname);
  bool stored = cookie && acceptable(*cookie, host, secure_page, document_cookie_context(url, top_level_url)) &&
                store_unless_blocked(*cookie, site, host, secure_page, now);
  g_free(site);
  qb_url_parts_free(parts);
  return stored;
}
