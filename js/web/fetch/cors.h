// Fetch § CORS protocol: when a request needs a preflight, whether a preflight answer
// allows the request, whether a response may be read, and what a script sees of a
// cross-origin response's headers.
#pragma once

#include "http.h"

namespace qb::js::web {

// The serialised origin of an http(s) URL ("" for an opaque origin).
std::string origin_of(const std::string &url);
// data:, about: and blob: answers come from the browser itself and are never
// cross-origin.
bool is_local_scheme(std::string_view url);
// A method that is not GET, HEAD or POST, or a header that is not CORS-safelisted.
bool needs_preflight(const HttpPlan &plan);
// The lower-case names of the request's headers that are not CORS-safelisted, sorted.
std::vector<std::string> unsafe_header_names(const HttpPlan &plan);
// Fetch § CORS check: Access-Control-Allow-Origin names the origin (or is "*" for a
// request without credentials), and Access-Control-Allow-Credentials is "true" for one
// with credentials.
bool cors_check(const HeaderList &headers, const std::string &origin, Credentials credentials, std::string *why);
// Fetch § CORS-preflight fetch, steps after the answer: an ok status, the CORS check,
// and the method and every unsafe header allowed.
bool preflight_allows(int status, const HeaderList &headers, const HttpPlan &plan, const std::string &origin,
                      std::string *why);
// Fetch § CORS filtered response: the safelisted headers and those the server exposes.
HeaderList cors_filtered(const HeaderList &headers, Credentials credentials);

} // namespace qb::js::web
