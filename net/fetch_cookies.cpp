// The cookies of one transfer. libcurl knows nothing of SameSite, so each hop of the
// chain gets only the cookies its context allows (a cross-site hop goes without the
// Strict cookies, and without the Lax ones unless it is a top-level navigation with a
// safe method), and what a response set is checked against its Set-Cookie header
// before it is kept. Cookies withheld from a hop stay in the transfer's own view, so
// that the merge into the site's store never takes them for deleted.
#include "fetch_cookies.h"

#include "qb_url.h"

namespace qb::net {
namespace {

std::map<std::string, std::string> handle_cookies(CURL *curl)
{
  std::map<std::string, std::string> lines;
  curl_slist *list = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_COOKIELIST, &list) == CURLE_OK)
    for (curl_slist *item = list; item; item = item->next)
      if (std::string key = cookie_store_key(item->data); !key.empty())
        lines[key] = item->data;
  curl_slist_free_all(list);
  return lines;
}

bool safe_method(const std::string &method)
{
  return method.empty() || g_ascii_strcasecmp(method.c_str(), "GET") == 0 ||
         g_ascii_strcasecmp(method.c_str(), "HEAD") == 0;
}

// Whether a Set-Cookie value names the cookie of `key` (domain, path and name). A value
// without Domain or Path matches whatever libcurl derived from the URL.
bool names_cookie(const ParsedCookie &cookie, const std::string &key)
{
  size_t first = key.find('\t');
  size_t second = key.find('\t', first + 1);
  std::string_view domain = std::string_view(key).substr(0, first);
  if (!domain.empty() && domain.front() == '.')
    domain.remove_prefix(1);
  std::string_view path = std::string_view(key).substr(first + 1, second - first - 1);
  return key.compare(second + 1, std::string::npos, cookie.name) == 0 && (cookie.path.empty() || cookie.path == path) &&
         (cookie.domain.empty() || cookie.domain == domain);
}

// The last Set-Cookie value of the hop that names the cookie (libcurl applies them in
// order), or nullptr.
const ParsedCookie *source_of(const std::vector<ParsedCookie> &parsed, const std::string &key)
{
  for (auto it = parsed.rbegin(); it != parsed.rend(); ++it)
    if (names_cookie(*it, key))
      return &*it;
  return nullptr;
}

} // namespace

TransferCookies::TransferCookies(const FetchPlan &fetch_plan)
    : plan(fetch_plan), start(cookie_store_snapshot(plan.top_site))
{
  for (const StoredCookieLine &cookie : start)
    if (std::string key = cookie_store_key(cookie.line); !key.empty())
      current[key] = cookie;
}

void TransferCookies::before_hop(CURL *curl, const std::string &hop_url, const std::string &hop_method)
{
  // A chain that once went cross-site stays so (RFC 6265bis § 5.2.1: a redirect through
  // another site does not launder the request).
  chain_same_site =
      chain_same_site && (!plan.initiator || !*plan.initiator || qb_url_same_site(hop_url.c_str(), plan.initiator));
  context = {chain_same_site, plan.top_level_navigation, safe_method(hop_method)};
  curl_easy_setopt(curl, CURLOPT_COOKIELIST, "ALL");
  for (const auto &[key, cookie] : current)
    if (same_site_allows_sending(cookie.same_site, context))
      curl_easy_setopt(curl, CURLOPT_COOKIELIST, cookie.line.c_str());
  handed = handle_cookies(curl);
}

void TransferCookies::after_hop(CURL *curl, const std::vector<std::string> &set_cookies)
{
  gint64 now = g_get_real_time() / G_USEC_PER_SEC;
  std::vector<ParsedCookie> parsed;
  for (const std::string &text : set_cookies)
    if (std::optional<ParsedCookie> cookie = parse_set_cookie(text, now))
      parsed.push_back(std::move(*cookie));
  auto refused = [&](const ParsedCookie *source) { return source && !same_site_allows_setting(*source, context); };
  std::map<std::string, std::string> after = handle_cookies(curl);
  for (const auto &[key, line] : handed)
    if (!after.count(key) && !refused(source_of(parsed, key)))
      current.erase(key);
  for (const auto &[key, line] : after) {
    auto old = handed.find(key);
    if (old != handed.end() && old->second == line)
      continue;
    const ParsedCookie *source = source_of(parsed, key);
    if (refused(source))
      continue;
    auto kept = current.find(key);
    SameSite same_site = kept == current.end() ? SameSite::None : kept->second.same_site;
    current[key] = {line, source ? source->same_site.value_or(SameSite::None) : same_site};
  }
}

void TransferCookies::merge() const
{
  std::vector<StoredCookieLine> after;
  after.reserve(current.size());
  for (const auto &[key, cookie] : current)
    after.push_back(cookie);
  cookie_store_merge(plan.top_site, start, after);
}

} // namespace qb::net
