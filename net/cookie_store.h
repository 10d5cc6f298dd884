// In-memory cookies per top-level site, shared by parallel transfers (see cookie_store.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qb::net {

// A cookie's SameSite attribute. A cookie that names none is treated as None.
enum class SameSite { None, Lax, Strict };

// One cookie: its Netscape-format line and the SameSite attribute the line cannot hold.
struct StoredCookieLine {
  std::string line;
  SameSite same_site = SameSite::None;
};

// The key that names a cookie (domain, path and name) of a Netscape-format line; ""
// for a comment or a line without the seven fields.
std::string cookie_store_key(std::string_view line);
// The site's cookies (loaded from its jar on first use).
std::vector<StoredCookieLine> cookie_store_snapshot(const std::string &site);
// The site's cookies of one name.
std::vector<StoredCookieLine> cookie_store_named(const std::string &site, const std::string &name);
// Applies what one transfer changed (its cookies before and after), keeps the store
// within its caps (the oldest cookies go first) and rewrites the jar when anything
// changed, at most once a second (cookie_store_destroy writes what is left).
void cookie_store_merge(const std::string &site, const std::vector<StoredCookieLine> &before,
                        const std::vector<StoredCookieLine> &after);

} // namespace qb::net
