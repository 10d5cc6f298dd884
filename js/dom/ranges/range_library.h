// The range library every installed document evaluates after the traversal library:
// the Range interface and document.createRange.
#pragma once

#include <string_view>

namespace qb::js {

std::string_view range_library();

} // namespace qb::js
