// Console text that a page or a remote server produced, made safe to show among the
// browser's own lines: control characters and the marks that reverse or embed text
// direction become visible escapes, invalid UTF-8 its replacement character. Line
// feeds stay; whoever shows the text keeps its later lines indented under the first.
#pragma once

#include <string>
#include <string_view>

std::string qb_console_escape(std::string_view text);
