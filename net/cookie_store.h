// In-memory cookies per top-level site, shared by parallel transfers (see cookie_store.cpp).
#pragma once

#include <string>
#include <vector>

namespace qb::net {

// The site's cookies as Netscape-format lines (loaded from its jar on first use).
std::vector<std::string> cookie_store_snapshot(const std::string &site);
// The site's cookies of one name, as Netscape-format lines.
std::vector<std::string> cookie_store_named(const std::string &site, const std::string &name);
// Applies what one transfer changed (its lines before and after), keeps the store within
// its caps (the oldest cookies go first) and rewrites the jar when anything changed, at
// most once a second (cookie_store_destroy writes what is left).
void cookie_store_merge(const std::string &site, const std::vector<std::string> &before,
                        const std::vector<std::string> &after);

} // namespace qb::net
