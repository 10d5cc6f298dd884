// The `pattern` attribute of an input, matched against its whole value.
#pragma once

namespace qb::dom {

// Whether `value` matches `pattern` as a whole. A pattern that does not compile sets
// no constraint (true); a match that runs out of its step budget counts as none
// (false), so a page's pattern cannot hold the main thread.
bool pattern_matches(const char *pattern, const char *value);

} // namespace qb::dom
