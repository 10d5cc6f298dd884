// data: URLs (RFC 2397): the header before the first comma names the media type and
// optionally ";base64"; the data part is percent-decoded or Base64-decoded.
#include "qb_pages.h"

#include <array>
#include <cstring>
#include <string_view>

namespace {

constexpr uint64_t kMaxResult = 0xFFFFFFFFull - 1; // a GByteArray holds less than 4 GiB
constexpr size_t kStageSize = 8192;
constexpr std::string_view kDefaultMediaType = "text/plain;charset=UTF-8";
constexpr std::string_view kBase64Suffix = ";base64";

bool is_ascii_blank(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Collects decoded bytes in a fixed buffer and appends them to the caller's array in
// blocks, refusing any block that would take the result past the cap.
class StagedOutput {
public:
  StagedOutput(GByteArray *bytes, uint64_t cap) : bytes_(bytes), limit_(cap < kMaxResult ? cap : kMaxResult) {}

  bool put(uint8_t byte)
  {
    if (used_ == stage_.size() && !flush())
      return false;
    stage_[used_++] = byte;
    return true;
  }

  // The three bytes of one full Base64 group.
  bool put_triple(uint32_t bits)
  {
    if (used_ + 3 > stage_.size() && !flush())
      return false;
    stage_[used_] = static_cast<uint8_t>(bits >> 16);
    stage_[used_ + 1] = static_cast<uint8_t>(bits >> 8);
    stage_[used_ + 2] = static_cast<uint8_t>(bits);
    used_ += 3;
    return true;
  }

  bool flush()
  {
    if (used_ == 0)
      return true;
    if (written_ + used_ > limit_) {
      over_cap_ = true;
      return false;
    }
    g_byte_array_append(bytes_, stage_.data(), static_cast<guint>(used_));
    written_ += used_;
    used_ = 0;
    return true;
  }

  bool over_cap() const { return over_cap_; }

private:
  GByteArray *bytes_;
  uint64_t limit_;
  uint64_t written_ = 0;
  std::array<uint8_t, kStageSize> stage_{};
  size_t used_ = 0;
  bool over_cap_ = false;
};

int hex_value(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// "%" and two hexadecimal digits become that byte; a lone "%" is an error; "+" stays.
bool percent_decode(std::string_view data, StagedOutput &out)
{
  for (size_t i = 0; i < data.size(); ++i) {
    uint8_t byte = static_cast<uint8_t>(data[i]);
    if (data[i] == '%') {
      int high = i + 1 < data.size() ? hex_value(data[i + 1]) : -1;
      int low = i + 2 < data.size() ? hex_value(data[i + 2]) : -1;
      if (high < 0 || low < 0)
        return false;
      byte = static_cast<uint8_t>(high << 4 | low);
      i += 2;
    }
    if (!out.put(byte))
      return false;
  }
  return out.flush();
}

constexpr int8_t kPad = -2;
constexpr int8_t kInvalid = -1;

constexpr std::array<int8_t, 256> make_base64_table()
{
  std::array<int8_t, 256> table{};
  for (auto &entry : table)
    entry = kInvalid;
  constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i)
    table[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
  table['='] = kPad;
  return table;
}
constexpr auto kBase64 = make_base64_table();

// Emits the bytes of one group of `count` data symbols (2 to 4): count - 1 bytes.
bool emit_group(const int (&sextets)[4], int count, StagedOutput &out)
{
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i)
    bits = bits << 6 | static_cast<uint32_t>(i < count ? sextets[i] : 0);
  int produced = count - 1;
  for (int i = 0; i < produced; ++i)
    if (!out.put(static_cast<uint8_t>(bits >> (16 - 8 * i))))
      return false;
  return true;
}

// Standard alphabet, ASCII white space skipped anywhere. "=" may only pad the last one
// or two places of a group and nothing but white space may follow a padded group; a
// final group of two or three symbols needs no padding.
bool base64_decode(std::string_view data, StagedOutput &out)
{
  int sextets[4];
  int count = 0;
  int padding = 0;
  bool finished = false;
  const size_t n = data.size();
  for (size_t i = 0; i < n; ++i) {
    // Fast path: four symbols of the alphabet at a group boundary.
    while (count == 0 && !finished && i + 4 <= n) {
      int a = kBase64[static_cast<uint8_t>(data[i])], b = kBase64[static_cast<uint8_t>(data[i + 1])];
      int c = kBase64[static_cast<uint8_t>(data[i + 2])], d = kBase64[static_cast<uint8_t>(data[i + 3])];
      if ((a | b | c | d) < 0)
        break;
      if (!out.put_triple(static_cast<uint32_t>(a << 18 | b << 12 | c << 6 | d)))
        return false;
      i += 4;
    }
    if (i >= n)
      break;
    char c = data[i];
    if (is_ascii_blank(c))
      continue;
    int8_t value = kBase64[static_cast<uint8_t>(c)];
    if (finished || value == kInvalid)
      return false;
    if (value == kPad) {
      if (count + padding < 2)
        return false;
      ++padding;
    } else {
      if (padding > 0) // a symbol after "=" inside the group
        return false;
      sextets[count++] = value;
    }
    if (count + padding < 4)
      continue;
    if (!emit_group(sextets, count, out))
      return false;
    finished = padding > 0;
    count = 0;
    padding = 0;
  }
  if (padding > 0 || count == 1) // "=" in the third place without the fourth; one symbol
    return false;
  if (count > 0 && !emit_group(sextets, count, out))
    return false;
  return out.flush();
}

struct DataHeader {
  std::string_view media_type;
  bool base64 = false;
};

DataHeader parse_header(std::string_view header)
{
  while (!header.empty() && is_ascii_blank(header.back()))
    header.remove_suffix(1);
  DataHeader result;
  if (header.size() >= kBase64Suffix.size() &&
      g_ascii_strncasecmp(header.data() + header.size() - kBase64Suffix.size(), kBase64Suffix.data(),
                          kBase64Suffix.size()) == 0) {
    header.remove_suffix(kBase64Suffix.size());
    result.base64 = true;
  }
  result.media_type = header.empty() ? kDefaultMediaType : header;
  return result;
}

} // namespace

int qb_data_url_decode(const char *url, GByteArray *bytes, uint64_t cap, char **media_type, int *over_cap)
{
  if (over_cap)
    *over_cap = 0;
  if (!url || !bytes || std::strlen(url) <= 4 || std::strncmp(url, "data:", 5) != 0)
    return 0;
  std::string_view rest(url + 5);
  size_t comma = rest.find(',');
  if (comma == std::string_view::npos)
    return 0;
  DataHeader header = parse_header(rest.substr(0, comma));
  if (media_type)
    *media_type = g_strndup(header.media_type.data(), header.media_type.size());
  StagedOutput out(bytes, cap);
  std::string_view data = rest.substr(comma + 1);
  bool ok = header.base64 ? base64_decode(data, out) : percent_decode(data, out);
  if (over_cap)
    *over_cap = out.over_cap() ? 1 : 0;
  return ok ? 1 : 0;
}
