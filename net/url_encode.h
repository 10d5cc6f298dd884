// Percent-encode sets and byte classes of the WHATWG URL Standard, as one lookup table.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qb::url {

// Each bit is one percent-encode set; a set holds every byte of the sets before it.
enum EncodeSet : uint8_t {
  kNone = 0, // copy every byte as it is
  kC0Control = 1 << 0,
  kFragment = 1 << 1,
  kQuery = 1 << 2,
  kSpecialQuery = 1 << 3,
  kPath = 1 << 4,
  kUserinfo = 1 << 5,
};

namespace detail {
constexpr std::array<uint8_t, 256> make_encode_table()
{
  std::array<uint8_t, 256> t{};
  auto add = [&t](std::string_view chars, uint8_t sets) {
    for (char c : chars)
      t[static_cast<uint8_t>(c)] |= sets;
  };
  for (int b = 0; b < 256; ++b)
    if (b < 0x20 || b > 0x7E)
      t[b] = kC0Control | kFragment | kQuery | kSpecialQuery | kPath | kUserinfo;
  add(" \"<>", kFragment | kQuery | kSpecialQuery | kPath | kUserinfo);
  add("`", kFragment | kPath | kUserinfo);
  add("#", kQuery | kSpecialQuery | kPath | kUserinfo);
  add("'", kSpecialQuery);
  add("?^{}", kPath | kUserinfo);
  add("/:;=@[\\]|", kUserinfo);
  return t;
}
} // namespace detail

inline constexpr std::array<uint8_t, 256> kEncodeTable = detail::make_encode_table();

inline bool in_set(unsigned char byte, EncodeSet set)
{
  return (kEncodeTable[byte] & set) != 0;
}

// Appends one byte, percent-encoded when it is in the set (UTF-8 input is encoded byte by
// byte, which is its UTF-8 percent-encoding).
inline void append_encoded(std::string &out, unsigned char byte, EncodeSet set)
{
  if (!in_set(byte, set)) {
    out.push_back(static_cast<char>(byte));
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  char triple[3] = {'%', kHex[byte >> 4], kHex[byte & 15]};
  out.append(triple, 3);
}

inline void append_encoded(std::string &out, std::string_view text, EncodeSet set)
{
  for (char c : text)
    append_encoded(out, static_cast<unsigned char>(c), set);
}

inline bool is_ascii_alpha(char c)
{
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
inline bool is_ascii_digit(char c)
{
  return c >= '0' && c <= '9';
}
inline bool is_ascii_hex(char c)
{
  return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
inline char ascii_lower(char c)
{
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
}
inline int hex_value(char c)
{
  return is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}

// Percent-decodes text into out (bytes; "%" not followed by two hex digits stays).
inline void percent_decode(std::string_view text, std::string &out)
{
  for (size_t i = 0; i < text.size();) {
    size_t percent = text.find('%', i);
    out.append(text.substr(i, percent - i));
    if (percent == std::string_view::npos)
      return;
    if (percent + 2 < text.size() && is_ascii_hex(text[percent + 1]) && is_ascii_hex(text[percent + 2])) {
      out.push_back(static_cast<char>(hex_value(text[percent + 1]) * 16 + hex_value(text[percent + 2])));
      i = percent + 3;
    } else {
      out.push_back('%');
      i = percent + 1;
    }
  }
}

} // namespace qb::url
