// WHATWG Encoding § 4.2 "names and labels": encoding labels to encodings, and
// encodings to the converter names of glibc's iconv.
#pragma once

#include <string_view>

namespace qb::dom {

enum class EncodingKind {
  utf8,
  utf16le,
  utf16be,
  single_byte,    // decoded through a 256-entry table
  multi_byte,     // decoded through iconv
  replacement,    // the whole input decodes to one U+FFFD
  x_user_defined, // 0x80..0xFF map to U+F780..U+F7FF
};

struct Encoding {
  const char *name;  // the WHATWG name ("windows-1252")
  const char *iconv; // the converter to use (NULL for the kinds decoded here)
  EncodingKind kind;
};

// The encoding of a label (ASCII case and surrounding whitespace ignored), or NULL.
const Encoding *encoding_for_label(std::string_view label);

} // namespace qb::dom
