// The tree walker and node iterator library every installed document evaluates after
// the polyfills: document.createTreeWalker, document.createNodeIterator and the
// NodeFilter constants.
#pragma once

#include <string_view>

namespace qb::js {

std::string_view traversal_library();

} // namespace qb::js
