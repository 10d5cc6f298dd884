// Request headers of the fetch core: Accept, Origin, conditional headers, the fetch
// metadata and client-hint headers, and the caller's lines; and the Referer by policy.
#include "fetch_internal.h"
#include "net_internal.h"
#include "qb_config.h"
#include "qb_url.h"

namespace qb::net {
namespace {

// Builds the header list that Transfer sends on one hop of a redirect chain, and works out the
// Referer, which reaches libcurl apart from that list. Both depend on the hop's own URL, so they
// are computed again after a redirect. The helpers reduce URLs to origins and compare them; the
// outcome picks the fetch metadata, the Origin line and how much of the initiator's URL the
// Referer shows.
bool is_http_url(std::string_view url)
{
  return starts_with(url, "http://") || starts_with(url, "https://");
}

// A null origin becomes "", which same_origin_text never matches, so a URL without an origin
// counts as foreign.
std::string origin_of(const char *url)
{
  char *origin = qb_url_origin_from(url);
  std::string text = origin ? origin : "";
  g_free(origin);
  return text;
}

bool same_origin_text(const std::string &a, const std::string &b)
{
  return !a.empty() && !b.empty() && g_ascii_strcasecmp(a.c_str(), b.c_str()) == 0;
}

bool is_navigation(const char *initiator)
{
  return !initiator || !*initiator;
}

// "GET" and "HEAD" (and no method) are the safe methods of Fetch § CORS-safelisted methods.
bool unsafe_method(const std::string &method)
{
  return !method.empty() && g_ascii_strcasecmp(method.c_str(), "GET") != 0 &&
         g_ascii_strcasecmp(method.c_str(), "HEAD") != 0;
}

// Names are passed with their colon, so that "Accept:" does not match a caller's
// "Accept-Language:" line.
bool caller_sets(GPtrArray *headers, std::string_view name)
{
  for (guint i = 0; headers && i < headers->len; ++i)
    if (starts_with_nocase(static_cast<const char *>(g_ptr_array_index(headers, i)), name))
      return true;
  return false;
}

curl_slist *add(curl_slist *list, const std::string &line)
{
  return curl_slist_append(list, line.c_str());
}

curl_slist *add_fetch_metadata(curl_slist *list, const FetchPlan &plan, const std::string &hop_url,
                               const std::string &hop_method)
{
  // Starts from the loosest relation and tests the closest first, because URLs of one origin are
  // also of one site and must be reported as "same-origin".
  const char *site = "cross-site";
  if (is_navigation(plan.initiator))
    site = "none";
  else if (same_origin_text(origin_of(plan.initiator), origin_of(hop_url.c_str())))
    site = "same-origin";
  else if (qb_url_same_site(hop_url.c_str(), plan.initiator))
    site = "same-site";
  list = add(list, std::string("Sec-Fetch-Site: ") + site);
  const char *mode = is_navigation(plan.initiator) ? "navigate" : unsafe_method(hop_method) ? "cors" : "no-cors";
  list = add(list, std::string("Sec-Fetch-Mode: ") + mode);
  list = add(list, is_navigation(plan.initiator) ? "Sec-Fetch-Dest: document" : "Sec-Fetch-Dest: empty");
  if (is_navigation(plan.initiator))
    list = add(list, "Sec-Fetch-User: ?1");
  if (!plan.forced_mobile) {
    // A host that gets the mobile User-Agent must not learn the desktop platform.
    list = add(list, "Sec-CH-UA: \"Quillembrook\";v=\"0.9.9\", \"Not.A/Brand\";v=\"99\"");
    list = add(list, "Sec-CH-UA-Mobile: ?0");
    list = add(list, "Sec-CH-UA-Platform: \"Linux\"");
  }
  const qb_config *config = qb_config_get();
  if (config && config->do_not_track)
    list = add(list, "Sec-GPC: 1");
  return list;
}

bool origin_header_wanted(const FetchPlan &plan, const std::string &hop_url, const std::string &hop_method)
{
  const std::string &origin = plan.requester_origin;
  // A line break in the value would end the header line and start another, so such an origin is
  // not sent at all.
  if (origin.empty() || origin.size() > 4095 || origin.find_first_of("\r\n") != std::string::npos)
    return false;
  // A page's request to a foreign origin carries Origin even for GET; navigations and same-origin
  // requests carry it only with an unsafe method.
  if (!is_navigation(plan.initiator) && !same_origin_text(origin_of(hop_url.c_str()), origin))
    return true;
  return unsafe_method(hop_method);
}

} // namespace

// Transfer::set_hop_options attaches the body by this same test, so Content-Type and body agree.
// After a 303 turns POST into an empty method, the body is left out.
bool hop_sends_body(const FetchPlan &plan, const std::string &hop_method)
{
  return plan.body && plan.body_length && !hop_method.empty() && g_ascii_strcasecmp(hop_method.c_str(), "GET") != 0 &&
         g_ascii_strcasecmp(hop_method.c_str(), "HEAD") != 0;
}

// The caller owns the list and must keep it until the transfer ends, because libcurl does not copy
// it; Transfer holds it in hop_headers.
curl_slist *build_request_headers(const FetchPlan &plan, const std::string &hop_url, const std::string &hop_method)
{
  curl_slist *list = add(nullptr, "Accept-Language: " + plan.accept_language);
  if (!caller_sets(plan.headers, "Accept:"))
    list = add(list, std::string("Accept: text/html,application/xhtml+xml,application/xml;q=0.9,") +
                         qb_image_accept_header_fragment() + ",*/*;q=0.5");
  const qb_config *config = qb_config_get();
  if (!config || config->do_not_track)
    list = add(list, "DNT: 1");
  if (origin_header_wanted(plan, hop_url, hop_method))
    list = add(list, "Origin: " + plan.requester_origin);
  // Conditional headers belong to the request URL, not to a redirect target.
  if (plan.stale && hop_url == plan.url) {
    if (plan.stale->etag)
      list = add(list, std::string("If-None-Match: ") + plan.stale->etag);
    if (plan.stale->last_modified)
      list = add(list, std::string("If-Modified-Since: ") + plan.stale->last_modified);
  }
  if (is_http_url(hop_url))
    list = add_fetch_metadata(list, plan, hop_url, hop_method);
  // A caller's own Content-Type line is the one sent; the default would be a second.
  bool body_hop = g_ascii_strcasecmp(hop_method.c_str(), "POST") == 0 || hop_sends_body(plan, hop_method);
  // A POST without a body still gets a type, as it goes out with length 0.
  if (body_hop && !caller_sets(plan.headers, "Content-Type:"))
    list = add(list, "Content-Type: " + (plan.content_type.empty() ? std::string("application/x-www-form-urlencoded")
                                                                   : plan.content_type));
  for (guint i = 0; plan.headers && i < plan.headers->len; ++i) {
    const char *line = static_cast<const char *>(g_ptr_array_index(plan.headers, i));
    // Lines starting with "X-QB-" are kept off the wire, and a line with CR or LF is dropped
    // because it could add further headers.
    if (line && *line && !starts_with(line, "X-QB-") && !strpbrk(line, "\r\n"))
      list = curl_slist_append(list, line);
  }
  return list;
}

// Referrer Policy § determine request's Referrer, for the four policies the browser offers.
std::string compute_referer(const char *initiator, const std::string &url, int policy)
{
  if (!initiator || !*initiator || !is_http_url(url) || !is_http_url(initiator) || policy == 0)
    return {};
  // Comes before the policy choice, so even policy 3 sends nothing from https to http.
  if (starts_with(initiator, "https://") && starts_with(url, "http://"))
    return {};
  std::string full(initiator);
  full = full.substr(0, full.find('#'));
  std::string initiator_origin = origin_of(initiator);
  if (same_origin_text(initiator_origin, origin_of(url.c_str())))
    return full;
  if (policy == 1)
    return {};
  if (policy == 3)
    return full;
  // Policy 2 ends here for a foreign target: from a page at /x?q=1#top it sends only the origin
  // and "/", where policy 3 sends the URL up to q=1.
  return initiator_origin.empty() ? std::string() : initiator_origin + "/";
}

} // namespace qb::net
