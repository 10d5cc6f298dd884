// Requests of page scripts on the network (fetch, XMLHttpRequest, sendBeacon): the
// request's mode, credentials and redirect mode, the checks made for the page's
// document (Content-Security-Policy connect-src, same-origin, CORS with its preflight),
// and the response as the script may see it (basic, cors, opaque, opaqueredirect).
#pragma once

#include "header_list.h"
#include "web/web.h"

#include <functional>

namespace qb::js::web {

enum class Mode { Cors, NoCors, SameOrigin, Navigate };
enum class Credentials { Omit, SameOrigin, Include };
enum class RedirectMode { Follow, Error, Manual };
enum class ResponseType { Basic, Cors, Opaque, OpaqueRedirect, Error, Default };

const char *mode_name(Mode mode);
const char *credentials_name(Credentials credentials);
const char *redirect_name(RedirectMode redirect);
const char *response_type_name(ResponseType type);

struct HttpPlan {
  std::string url; // absolute
  std::string method = "GET";
  HeaderList headers; // what the script may send; Content-Type included
  std::optional<Bytes> body;
  Mode mode = Mode::Cors;
  Credentials credentials = Credentials::SameOrigin;
  RedirectMode redirect = RedirectMode::Follow;
};

struct HttpOutcome {
  bool network_error = false;
  std::string error; // why, for a network error
  ResponseType type = ResponseType::Basic;
  int status = 0;
  std::string url; // final URL; empty for opaque responses
  bool redirected = false;
  int redirect_count = 0;
  HeaderList headers; // filtered for the type
  Bytes body;
};

// Runs in the page's realm once scripts of the page may run (never inside one of its
// scripts); not at all when the page or its document ended first.
using HttpDone = std::function<void(qb_js *page, HttpOutcome outcome)>;

// Starts the request for the page: its document's URL (held by the host, never a value
// script can reach) decides the origin, the referrer and CORS. `cancellable` (may be
// NULL) stops it; `done` then still runs with a network error unless the page ended.
void start_http(qb_js *page, HttpPlan plan, GCancellable *cancellable, HttpDone done);

// The reason phrase of an HTTP status ("" for unknown ones).
const char *http_status_text(int status);

} // namespace qb::js::web
