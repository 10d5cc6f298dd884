// The polyfill library every installed document evaluates first.
#pragma once

#include <string_view>

namespace qb::js {

std::string_view polyfill_library();

} // namespace qb::js
