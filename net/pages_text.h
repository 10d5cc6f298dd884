// Text helpers shared by the built-in pages, the error page and the WebSocket client.
#pragma once

#include <string>
#include <string_view>

namespace qb::pages {

// Appends text with "&", "<", ">" and the double quote written as character
// references, safe both in element content and in a quoted attribute value.
void append_escaped(std::string &out, std::string_view text);

// The directory of the running executable ("." when it cannot be found).
std::string executable_dir();

} // namespace qb::pages
