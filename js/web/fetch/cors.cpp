// Fetch § CORS protocol, for the responses the network layer hands back.
#include "cors.h"

#include "qb_url.h"

#include <algorithm>

namespace qb::js::web {

namespace {

// The comma-separated items of a header value, trimmed, empty ones dropped.
std::vector<std::string> list_items(std::string_view value)
{
  // For " GET, ,PUT" this gives "GET" and "PUT". A comma at the end leaves an empty rest, which
  // ends the loop.
  std::vector<std::string> items;
  while (!value.empty()) {
    size_t comma = value.find(',');
    std::string_view item = trim_http_whitespace(value.substr(0, comma));
    if (!item.empty())
      items.emplace_back(item);
    value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
  }
  return items;
}

// Meant for header names, whose case does not count; preflight_allows compares methods exactly.
bool contains_ignoring_case(const std::vector<std::string> &items, std::string_view wanted)
{
  return std::any_of(items.begin(), items.end(),
                     [&](const std::string &item) { return equals_ignoring_case(item, wanted); });
}

} // namespace

// The C string is copied and then freed here, so callers own nothing; a null result becomes "".
std::string origin_of(const std::string &url)
{
  char *origin = qb_url_origin_from(url.c_str());
  std::string text = origin ? origin : "";
  g_free(origin);
  return text;
}

bool is_local_scheme(std::string_view url)
{
  return url.starts_with("data:") || url.starts_with("about:") || url.starts_with("blob:");
}

std::vector<std::string> unsafe_header_names(const HttpPlan &plan)
{
  std::vector<std::string> names;
  for (const auto &[name, value] : plan.headers.entries()) {
    // The value is tested along with the name, since a Content-Type can be safelisted with one
    // value and not with another. Names are compared in lower case, so `X-A` and `x-a` give one
    // entry.
    std::string key = ascii_lower(name);
    if (!is_cors_safelisted_request_header(name, value) && std::find(names.begin(), names.end(), key) == names.end())
      names.push_back(std::move(key));
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool needs_preflight(const HttpPlan &plan)
{
  return !is_cors_safelisted_method(plan.method) || !unsafe_header_names(plan).empty();
}

// `why` is written only on failure, so callers should read it only after a false result.
bool cors_check(const HeaderList &headers, const std::string &origin, Credentials credentials, std::string *why)
{
  std::optional<std::string> allowed = headers.get("access-control-allow-origin");
  if (!allowed) {
    *why = "no Access-Control-Allow-Origin header";
    return false;
  }
  std::string value(trim_http_whitespace(*allowed));
  bool include = credentials == Credentials::Include;
  // With credentials "*" is no wildcard: it goes on to the comparison below and fails there,
  // because no origin is spelled "*".
  if (value == "*" && !include)
    return true;
  // An empty origin can pass only through the "*" above. Testing for it here also stops an empty
  // header value from matching it.
  if (origin.empty() || !equals_ignoring_case(value, origin)) {
    *why = "Access-Control-Allow-Origin \"" + value + "\" does not allow " + (origin.empty() ? "null" : origin);
    return false;
  }
  // The word is compared exactly, so "True" does not count.
  if (include && trim_http_whitespace(headers.get("access-control-allow-credentials").value_or("")) != "true") {
    *why = "credentials are not allowed (Access-Control-Allow-Credentials)";
    return false;
  }
  return true;
}

bool preflight_allows(int status, const HeaderList &headers, const HttpPlan &plan, const std::string &origin,
                      std::string *why)
{
  // A redirect such as 301 is refused here like an error status, before its headers are looked at.
  if (status < 200 || status > 299) {
    *why = "the preflight answer has status " + std::to_string(status);
    return false;
  }
  if (!cors_check(headers, origin, plan.credentials, why))
    return false;
  bool include = plan.credentials == Credentials::Include;
  std::vector<std::string> methods = list_items(headers.get("access-control-allow-methods").value_or(""));
  // For a request with credentials "*" is just a method name like another, so the method itself
  // must be listed.
  bool any_method = !include && std::find(methods.begin(), methods.end(), "*") != methods.end();
  // The comparison is case-sensitive: a list with `put` does not allow `PUT`. A safelisted method
  // passes without being listed.
  if (!is_cors_safelisted_method(plan.method) && !any_method &&
      std::find(methods.begin(), methods.end(), plan.method) == methods.end()) {
    *why = "method " + plan.method + " is not allowed (Access-Control-Allow-Methods)";
    return false;
  }
  std::vector<std::string> allowed = list_items(headers.get("access-control-allow-headers").value_or(""));
  bool any_header = !include && std::find(allowed.begin(), allowed.end(), "*") != allowed.end();
  // The names come in lower case and sorted, so the comparison with "authorization" holds, and the
  // message names the first refused header in that order.
  for (const std::string &name : unsafe_header_names(plan)) {
    // NB: Authorization is never covered by "*".
    if ((any_header && name != "authorization") || contains_ignoring_case(allowed, name))
      continue;
    *why = "header " + name + " is not allowed (Access-Control-Allow-Headers)";
    return false;
  }
  return true;
}

// Builds a new list and leaves the given one whole. If the server exposes `X-Id`, that header and
// the safelisted ones are kept and `X-Other` is dropped. With credentials "*" is read as a plain
// name and so exposes nothing more.
HeaderList cors_filtered(const HeaderList &headers, Credentials credentials)
{
  std::vector<std::string> exposed = list_items(headers.get("access-control-expose-headers").value_or(""));
  bool all = credentials != Credentials::Include && std::find(exposed.begin(), exposed.end(), "*") != exposed.end();
  HeaderList kept;
  for (const auto &[name, value] : headers.entries())
    if (all || is_cors_safelisted_response_header(name) || contains_ignoring_case(exposed, name))
      kept.append(name, value);
  return kept;
}

} // namespace qb::js::web
