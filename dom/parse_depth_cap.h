// A bound on how deeply markup nests before the parser sees it.
//
// Gumbo searches its stack of open elements from the top for most tags (is a p
// in scope, where is the matching element), so a page of n nested elements costs
// n² steps and never finishes for a hundred thousand of them. The tree keeps no
// use for such depth: every walk over it stops at kMaxWalkDepth. The markup is
// therefore read once with a light model of the parser's stack; an element that
// would open deeper than the cap is closed right after its start tag, so that its
// content follows it as siblings, and its own end tag is dropped later.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qb::dom {

// Rewrites `text` into `out` when its elements nest deeper than `max_depth` and
// returns true; returns false, leaving `out` alone, for markup within the cap,
// which is then parsed exactly as it stands.
bool cap_nesting_depth(std::string_view text, std::size_t max_depth, std::string &out);

} // namespace qb::dom
