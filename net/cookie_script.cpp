// Cookies set by a document's scripts: one assignment of `document.cookie` read as a
// Set-Cookie value for the document's URL and kept in the same cookie store that the
// transfers use, so the next request sends it. Scripts can neither make nor replace an
// HttpOnly cookie, and a page that is not https can neither make nor replace a Secure one.
#include "cookie_store.h"
#include "net_internal.h"
#include "qb_net.h"
#include "qb_url.h"

#include <curl/curl.h>
#include <libpsl.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb::net {

namespace {

constexpr size_t kMaxAssignment = 4096;
constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";

struct ScriptCookie {
  std::string name, value;
  std::string domain; // "" for a host-only cookie
  std::string path;
  bool secure = false;
  bool http_only = false;
  bool same_site_none = false;
  std::optional<gint64> expiry; // none for a session cookie
};

std::string_view trimmed(std::string_view text)
{
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

// Names and values end up as fields of a tab-separated line: no control characters.
bool storable(std::string_view text)
{
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f)
      return false;
  return true;
}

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

void apply_attribute(ScriptCookie &cookie, std::string_view name, std::string_view value, gint64 now)
{
  std::string key = lower(name);
  if (key == "expires") {
    std::string date(value);
    time_t when = curl_getdate(date.c_str(), nullptr);
    if (when != -1 && !cookie.expiry)
      cookie.expiry = when;
  } else if (key == "max-age") {
    std::string number(value);
    char *end = nullptr;
    gint64 seconds = g_ascii_strtoll(number.c_str(), &end, 10);
    if (!number.empty() && end && !*end)
      cookie.expiry = seconds <= 0 ? 1 : now + seconds; // Max-Age wins over Expires
  } else if (key == "domain") {
    std::string_view domain = value;
    if (!domain.empty() && domain.front() == '.')
      domain.remove_prefix(1);
    cookie.domain = lower(domain);
  } else if (key == "path") {
    cookie.path = !value.empty() && value.front() == '/' ? std::string(value) : "";
  } else if (key == "secure") {
    cookie.secure = true;
  } else if (key == "httponly") {
    cookie.http_only = true;
  } else if (key == "samesite") {
    cookie.same_site_none = g_ascii_strcasecmp(std::string(value).c_str(), "none") == 0;
  }
}

std::optional<ScriptCookie> parse_assignment(std::string_view text, gint64 now)
{
  if (text.size() > kMaxAssignment)
    return std::nullopt;
  size_t semicolon = text.find(';');
  std::string_view pair = text.substr(0, semicolon);
  size_t equals = pair.find('=');
  if (equals == std::string_view::npos)
    return std::nullopt;
  ScriptCookie cookie;
  cookie.name = std::string(trimmed(pair.substr(0, equals)));
  cookie.value = std::string(trimmed(pair.substr(equals + 1)));
  if (cookie.name.empty() || !storable(cookie.name) || !storable(cookie.value))
    return std::nullopt;
  std::string_view rest = semicolon == std::string_view::npos ? "" : text.substr(semicolon + 1);
  while (!rest.empty()) {
    size_t end = rest.find(';');
    std::string_view attribute = rest.substr(0, end);
    rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
    size_t eq = attribute.find('=');
    std::string_view name = trimmed(attribute.substr(0, eq));
    std::string_view value = eq == std::string_view::npos ? "" : trimmed(attribute.substr(eq + 1));
    apply_attribute(cookie, name, value, now);
  }
  return cookie;
}

bool domain_match(std::string_view host, std::string_view domain)
{
  if (host == domain)
    return true;
  return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

// The rules a cookie from script must pass; false drops the assignment.
bool acceptable(ScriptCookie &cookie, std::string_view host, bool secure_page)
{
  if (cookie.http_only)
    return false;
  if (cookie.secure && !secure_page)
    return false;
  if (cookie.same_site_none && !cookie.secure)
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

std::string netscape_line(const ScriptCookie &cookie, std::string_view host)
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

} // namespace

} // namespace qb::net

int qb_net_set_cookie_from_js(const char *url, const char *text)
{
  using namespace qb::net;
  if (!url || !text)
    return 0;
  qb_url_parts *parts = qb_url_parts_new(url);
  char *site = parts && *parts->hostname ? qb_url_site_from(url) : nullptr;
  bool secure_page = parts && g_ascii_strcasecmp(parts->protocol, "https:") == 0;
  bool web_page = parts && (secure_page || g_ascii_strcasecmp(parts->protocol, "http:") == 0);
  gint64 now = g_get_real_time() / G_USEC_PER_SEC;
  std::optional<ScriptCookie> cookie = site && web_page ? parse_assignment(text, now) : std::nullopt;
  std::string host = parts ? lower(parts->hostname) : "";
  bool stored = false;
  if (cookie && cookie->path.empty())
    cookie->path = default_path(parts->pathname);
  if (cookie && acceptable(*cookie, host, secure_page)) {
    std::string line = netscape_line(*cookie, host);
    std::string own_domain = cookie->domain.empty() ? host : "." + cookie->domain;
    std::vector<std::string> before;
    bool blocked = false;
    for (const std::string &old : cookie_store_named(site, cookie->name)) {
      std::optional<LineFields> fields = fields_of(old);
      if (!fields || fields->name != cookie->name)
        continue;
      if (fields->domain == own_domain && fields->path == cookie->path)
        before.push_back(old);
      // An HttpOnly cookie is out of the script's reach; a Secure one is out of the
      // reach of a page that is not secure (RFC 6265bis § 5.7, step 16).
      bool same_cookie = fields->domain == own_domain && fields->path == cookie->path;
      blocked |= same_cookie && fields->http_only;
      blocked |= !secure_page && fields->secure &&
                 (domain_match(host, g_str_has_prefix(fields->domain.c_str(), ".") ? fields->domain.substr(1)
                                                                                   : fields->domain));
    }
    if (!blocked) {
      bool expired = cookie->expiry && *cookie->expiry <= now;
      std::vector<std::string> after;
      if (!expired)
        after.push_back(line);
      cookie_store_merge(site, before, after);
      stored = true;
    }
  }
  g_free(site);
  qb_url_parts_free(parts);
  return stored;
}
