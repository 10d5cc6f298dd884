// Offsets into our UTF-8 texts counted as the DOM counts them: in UTF-16 code units.
// A code point above U+FFFF takes two units; an offset that falls between them never
// splits its UTF-8 sequence (it rounds to one side of the character).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qb::js {

// The text's length in UTF-16 code units.
size_t utf16_length(std::string_view text);
// The byte offset of `units` UTF-16 code units into the text, clamped to its end. An
// offset inside a surrogate pair goes to the character's end when `round_up`, else to
// its start.
size_t utf16_to_byte(std::string_view text, int64_t units, bool round_up = false);
// The UTF-16 offset of a byte offset (which should start a character).
size_t byte_to_utf16(std::string_view text, size_t byte);

} // namespace qb::js
