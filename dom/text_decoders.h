// Byte-to-UTF-8 decoders for the encodings of charset_labels.h.
#pragma once

#include "charset_labels.h"

#include <cstddef>
#include <optional>
#include <string>

namespace qb::dom {

// Decodes the whole input, replacing what the encoding cannot decode with U+FFFD.
// nullopt when no converter for the encoding is available. NUL bytes of the
// result are replaced by U+FFFD too, so that the text survives as a C string.
std::optional<std::string> decode_lossy(const Encoding &encoding, const char *bytes, std::size_t length);

// The same, but failing (nullopt) at the first byte sequence that does not decode:
// for encodings that were only guessed.
std::optional<std::string> decode_strict(const char *iconv_name, const char *bytes, std::size_t length);

// UTF-8 input: invalid sequences and NUL bytes become U+FFFD.
std::string sanitize_utf8(const char *bytes, std::size_t length);

// True when the bytes are valid UTF-8, NUL bytes allowed.
bool is_valid_utf8_with_nuls(const char *bytes, std::size_t length);

} // namespace qb::dom
