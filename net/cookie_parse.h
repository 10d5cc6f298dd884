// Set-Cookie text (a response header's value or a `document.cookie` assignment) read into
// its parts, and the SameSite rules that decide where a cookie may go.
#pragma once

#include "cookie_store.h"

#include <glib.h>

#include <optional>
#include <string>
#include <string_view>

namespace qb::net {

struct ParsedCookie {
  std::string name, value;
  std::string domain; // lower case, without a leading dot; "" for a host-only cookie
  std::string path;   // "" when not given (or not beginning with "/")
  bool secure = false;
  bool http_only = false;
  std::optional<SameSite> same_site; // none when the attribute is missing or unknown
  std::optional<gint64> expiry;      // none for a session cookie
};

// The cookie of one Set-Cookie text at time `now` (Unix seconds); none when the text
// has no name-value pair or a name or value that cannot be stored.
std::optional<ParsedCookie> parse_set_cookie(std::string_view text, gint64 now);

// Where a cookie is sent or set from: whether the request (or the document) is
// same-site with the top-level site, and whether it is a top-level navigation with a
// safe method (GET or HEAD).
struct CookieContext {
  bool same_site = true;
  bool top_level_navigation = false;
  bool safe_method = true;
};

// A Strict cookie goes only with same-site requests; a Lax cookie also with top-level
// navigations that use a safe method; any other cookie everywhere.
bool same_site_allows_sending(SameSite same_site, const CookieContext &context);
// SameSite=None needs Secure; a Lax or Strict cookie may be set only from a same-site
// context or by the response of a top-level navigation (which makes its site the
// top-level one).
bool same_site_allows_setting(const ParsedCookie &cookie, const CookieContext &context);

// The context of a document at url whose top-level document is at top_level_url (NULL
// or "" for a top-level document).
CookieContext document_cookie_context(const char *url, const char *top_level_url);

} // namespace qb::net
