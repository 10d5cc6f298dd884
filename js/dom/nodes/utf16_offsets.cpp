// UTF-16 offsets over UTF-8 text (see utf16_offsets.h).
#include "utf16_offsets.h"

namespace qb::js {

namespace {

// The length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
size_t sequence_length(unsigned char lead)
{
  return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

} // namespace

size_t utf16_length(std::string_view text)
{
  size_t units = 0;
  for (size_t at = 0; at < text.size();) {
    size_t length = sequence_length(static_cast<unsigned char>(text[at]));
    units += length == 4 ? 2 : 1;
    at += length;
  }
  return units;
}

size_t utf16_to_byte(std::string_view text, int64_t units, bool round_up)
{
  size_t at = 0;
  for (int64_t seen = 0; at < text.size() && seen < units;) {
    size_t length = sequence_length(static_cast<unsigned char>(text[at]));
    int64_t width = length == 4 ? 2 : 1;
    if (seen + width > units && !round_up)
      break;
    seen += width;
    at += length;
  }
  return at < text.size() ? at : text.size();
}

size_t byte_to_utf16(std::string_view text, size_t byte)
{
  return utf16_length(text.substr(0, byte < text.size() ? byte : text.size()));
}

} // namespace qb::js
