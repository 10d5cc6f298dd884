// Set-Cookie text read into its parts (RFC 6265 § 5.2), and the SameSite rules
// (RFC 6265bis § 5.7 and § 5.8.3) without the Lax default: a cookie that names no
// SameSite goes everywhere, as before the attribute existed.
#include "cookie_parse.h"

#include "qb_url.h"

#include <curl/curl.h>

namespace qb::net {

namespace {

// Turns the text of one cookie into a name, a value and attributes, and decides by its SameSite
// value whether it may be sent or set in a given context. Parsing cuts the text at semicolons: the
// first piece must be the pair, and each later one goes to apply_attribute, which ignores names it
// does not know. The limit covers the whole text, attributes included, and longer text is refused
// rather than cut.
constexpr size_t kMaxCookieText = 4096;

// Returns a view into the given text, which must outlive the result.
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

std::optional<SameSite> same_site_from(std::string_view value)
{
  std::string key = lower(value);
  if (key == "strict")
    return SameSite::Strict;
  if (key == "lax")
    return SameSite::Lax;
  if (key == "none")
    return SameSite::None;
  return std::nullopt;
}

void apply_attribute(ParsedCookie &cookie, std::string_view name, std::string_view value, gint64 now)
{
  std::string key = lower(name);
  if (key == "expires") {
    std::string date(value);
    time_t when = curl_getdate(date.c_str(), nullptr);
    // The first readable date wins, and it never replaces an expiry that Max-Age has set.
    if (when != -1 && !cookie.expiry)
      cookie.expiry = when;
  } else if (key == "max-age") {
    std::string number(value);
    char *end = nullptr;
    gint64 seconds = g_ascii_strtoll(number.c_str(), &end, 10);
    // The number must fill the whole value, so "60x" is ignored. At time 1000, "60" gives 1060.
    // Zero or less gives 1, a moment long past, because 0 would mean a session cookie in the
    // stored line.
    if (!number.empty() && end && !*end)
      cookie.expiry = seconds <= 0 ? 1 : now + seconds; // Max-Age wins over Expires
  } else if (key == "domain") {
    std::string_view domain = value;
    if (!domain.empty() && domain.front() == '.')
      domain.remove_prefix(1);
    cookie.domain = lower(domain);
  } else if (key == "path") {
    // An unusable path becomes "", which also undoes an earlier Path attribute; the setter for
    // scripts then puts in the default path.
    cookie.path = !value.empty() && value.front() == '/' ? std::string(value) : "";
  } else if (key == "secure") {
    cookie.secure = true;
  } else if (key == "httponly") {
    cookie.http_only = true;
  } else if (key == "samesite") {
    cookie.same_site = same_site_from(value);
  }
}

} // namespace

std::optional<ParsedCookie> parse_set_cookie(std::string_view text, gint64 now)
{
  if (text.size() > kMaxCookieText)
    return std::nullopt;
  size_t semicolon = text.find(';');
  std::string_view pair = text.substr(0, semicolon);
  // Only the first equals sign splits, so "a=b=c" is the name "a" with the value "b=c".
  size_t equals = pair.find('=');
  if (equals == std::string_view::npos)
    return std::nullopt;
  ParsedCookie cookie;
  cookie.name = std::string(trimmed(pair.substr(0, equals)));
  cookie.value = std::string(trimmed(pair.substr(equals + 1)));
  // An empty value is accepted, an empty name is not.
  if (cookie.name.empty() || !storable(cookie.name) || !storable(cookie.value))
    return std::nullopt;
  std::string_view rest = semicolon == std::string_view::npos ? "" : text.substr(semicolon + 1);
  while (!rest.empty()) {
    size_t end = rest.find(';');
    std::string_view attribute = rest.substr(0, end);
    rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
    // An attribute without an equals sign, such as Secure, is all name and gets an empty value.
    size_t eq = attribute.find('=');
    std::string_view name = trimmed(attribute.substr(0, eq));
    std::string_view value = eq == std::string_view::npos ? "" : trimmed(attribute.substr(eq + 1));
    apply_attribute(cookie, name, value, now);
  }
  return cookie;
}

bool same_site_allows_sending(SameSite same_site, const CookieContext &context)
{
  switch (same_site) {
  case SameSite::Strict:
    return context.same_site;
  case SameSite::Lax:
    // A cross-site request carries a Lax cookie only if it is both a top-level navigation and uses
    // a safe method; a POST or a frame's request does not.
    return context.same_site || (context.top_level_navigation && context.safe_method);
  default:
    return true;
  }
}

bool same_site_allows_setting(const ParsedCookie &cookie, const CookieContext &context)
{
  if (!cookie.same_site)
    return true; // no (known) attribute: the cookie goes everywhere
  if (*cookie.same_site == SameSite::None)
    return cookie.secure;
  return context.same_site || context.top_level_navigation;
}

CookieContext document_cookie_context(const char *url, const char *top_level_url)
{
  CookieContext context;
  // The navigation flag keeps its default of false, so a document in a cross-site frame neither
  // sees nor sets Lax or Strict cookies.
  context.same_site = !top_level_url || !*top_level_url || qb_url_same_site(url, top_level_url);
  return context;
}

} // namespace qb::net
