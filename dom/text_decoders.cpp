#include "text_decoders.h"

#include <glib.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

namespace qb::dom {

namespace {

constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

void append_code_point(std::string &out, gunichar c)
{
  char buffer[6];
  out.append(buffer, g_unichar_to_utf8(c, buffer));
}

void replace_nuls(std::string &text)
{
  for (std::size_t pos = text.find('\0'); pos != std::string::npos; pos = text.find('\0', pos))
    text.replace(pos, 1, kReplacementChar);
}

struct IconvCloser {
  void operator()(void *cd) const { g_iconv_close(static_cast<GIConv>(cd)); }
};
using IconvHandle = std::unique_ptr<std::remove_pointer_t<GIConv>, IconvCloser>;

IconvHandle open_to_utf8(const char *from)
{
  GIConv cd = g_iconv_open("UTF-8", from);
  if (cd == reinterpret_cast<GIConv>(-1))
    return nullptr;
  return IconvHandle(cd);
}

// Output space for iconv that grows on demand.
class OutputBuffer {
public:
  explicit OutputBuffer(std::size_t initial) : text_(initial, '\0') {}
  gchar **ptr() { return &ptr_cache_; }
  gsize *left() { return &left_cache_; }
  void open()
  {
    ptr_cache_ = text_.data() + used_;
    left_cache_ = text_.size() - used_;
  }
  void close() { used_ = text_.size() - left_cache_; }
  void grow() { text_.resize(text_.size() * 2 + 16); }
  void append(std::string_view bytes)
  {
    text_.resize(MAX(text_.size(), used_ + bytes.size() + 16));
    text_.replace(used_, bytes.size(), bytes);
    used_ += bytes.size();
  }
  std::string take()
  {
    text_.resize(used_);
    return std::move(text_);
  }

private:
  std::string text_;
  std::size_t used_ = 0;
  gchar *ptr_cache_ = nullptr;
  gsize left_cache_ = 0;
};

// Runs iconv over the input; a sequence that does not decode becomes U+FFFD (one
// byte skipped), or ends the conversion with nullopt when `strict`.
std::optional<std::string> run_iconv(GIConv cd, const char *bytes, std::size_t length, bool strict)
{
  OutputBuffer out(length + length / 2 + 16);
  auto *in = const_cast<gchar *>(bytes);
  gsize in_left = length;
  while (in_left) {
    out.open();
    gsize r = g_iconv(cd, &in, &in_left, out.ptr(), out.left());
    out.close();
    if (r != static_cast<gsize>(-1))
      continue;
    if (errno == E2BIG) {
      out.grow();
      continue;
    }
    if (strict)
      return std::nullopt;
    // EILSEQ, or EINVAL for a sequence cut off at the end of the input.
    out.append(kReplacementChar);
    if (errno == EINVAL)
      in_left = 0;
    else
      ++in, --in_left;
    g_iconv(cd, nullptr, nullptr, nullptr, nullptr); // back to the initial shift state
  }
  for (;;) { // flush what a stateful converter still holds
    out.open();
    gsize r = g_iconv(cd, nullptr, nullptr, out.ptr(), out.left());
    out.close();
    if (r != static_cast<gsize>(-1) || errno != E2BIG)
      break;
    out.grow();
  }
  return out.take();
}

// One code point per byte, as UTF-8.
struct ByteTable {
  std::array<std::array<char, 4>, 256> utf8;
  std::array<std::uint8_t, 256> length;
};

gunichar decode_one_byte(GIConv cd, unsigned char byte)
{
  gchar in_byte = static_cast<gchar>(byte);
  gchar *in = &in_byte;
  gsize in_left = 1;
  gchar out[8];
  gchar *out_ptr = out;
  gsize out_left = sizeof out;
  g_iconv(cd, nullptr, nullptr, nullptr, nullptr);
  gsize r = g_iconv(cd, &in, &in_left, &out_ptr, &out_left);
  if (r != static_cast<gsize>(-1))
    g_iconv(cd, nullptr, nullptr, &out_ptr, &out_left); // flush a buffered character
  if (r == static_cast<gsize>(-1) || out_ptr == out)
    return 0;
  return g_utf8_get_char_validated(out, out_ptr - out);
}

// The windows code pages leave some bytes unassigned; the Encoding standard's
// indexes map those in 0x80..0x9F to the C1 control of the same value, and the
// others to an error (U+FFFD).
std::unique_ptr<ByteTable> build_byte_table(const char *iconv_name)
{
  IconvHandle cd = open_to_utf8(iconv_name);
  if (!cd)
    return nullptr;
  auto table = std::make_unique<ByteTable>();
  for (int b = 0; b < 256; ++b) {
    gunichar c = b == 0 ? 0xFFFD : b < 0x80 ? static_cast<gunichar>(b) : decode_one_byte(cd.get(), b);
    if (c == 0 || c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2))
      c = b >= 0x80 && b <= 0x9F ? static_cast<gunichar>(b) : 0xFFFD;
    char buffer[6];
    int n = g_unichar_to_utf8(c, buffer);
    memcpy(table->utf8[b].data(), buffer, n);
    table->length[b] = static_cast<std::uint8_t>(n);
  }
  return table;
}

// Built once per encoding; bodies may be decoded off the main thread.
const ByteTable *byte_table(const char *iconv_name)
{
  static std::mutex lock;
  static std::map<std::string, std::unique_ptr<ByteTable>, std::less<>> tables;
  std::lock_guard guard(lock);
  auto it = tables.find(iconv_name);
  if (it == tables.end())
    it = tables.emplace(iconv_name, build_byte_table(iconv_name)).first;
  return it->second.get();
}

std::string decode_with_table(const ByteTable &table, const char *bytes, std::size_t length)
{
  std::string out;
  out.reserve(length + length / 4);
  for (std::size_t i = 0; i < length; ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    out.append(table.utf8[b].data(), table.length[b]);
  }
  return out;
}

std::string decode_x_user_defined(const char *bytes, std::size_t length)
{
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (b == 0)
      out += kReplacementChar;
    else if (b < 0x80)
      out += static_cast<char>(b);
    else
      append_code_point(out, 0xF780 + (b - 0x80));
  }
  return out;
}

} // namespace

bool is_valid_utf8_with_nuls(const char *bytes, std::size_t length)
{
  const char *p = bytes;
  const char *end = bytes + length;
  while (p < end) {
    const char *stop = nullptr;
    if (g_utf8_validate_len(p, end - p, &stop))
      return true;
    if (*stop != '\0')
      return false;
    p = stop + 1;
  }
  return true;
}

std::string sanitize_utf8(const char *bytes, std::size_t length)
{
  std::string out;
  out.reserve(length);
  const char *p = bytes;
  const char *end = bytes + length;
  while (p < end) {
    const char *stop = nullptr;
    bool valid = g_utf8_validate_len(p, end - p, &stop);
    out.append(p, stop - p);
    if (valid)
      break;
    out += kReplacementChar; // a NUL byte or a byte that starts no valid sequence
    p = stop + 1;
  }
  return out;
}

std::optional<std::string> decode_lossy(const Encoding &encoding, const char *bytes, std::size_t length)
{
  switch (encoding.kind) {
  case EncodingKind::utf8:
    return sanitize_utf8(bytes, length);
  case EncodingKind::replacement:
    return length ? std::string(kReplacementChar) : std::string();
  case EncodingKind::x_user_defined:
    return decode_x_user_defined(bytes, length);
  case EncodingKind::single_byte: {
    const ByteTable *table = byte_table(encoding.iconv);
    if (!table)
      return std::nullopt;
    return decode_with_table(*table, bytes, length);
  }
  case EncodingKind::multi_byte:
  case EncodingKind::utf16le:
  case EncodingKind::utf16be: {
    IconvHandle cd = open_to_utf8(encoding.iconv);
    if (!cd)
      return std::nullopt;
    std::optional<std::string> out = run_iconv(cd.get(), bytes, length, false);
    if (out)
      replace_nuls(*out);
    return out;
  }
  }
  return std::nullopt;
}

std::optional<std::string> decode_strict(const char *iconv_name, const char *bytes, std::size_t length)
{
  IconvHandle cd = open_to_utf8(iconv_name);
  if (!cd)
    return std::nullopt;
  std::optional<std::string> out = run_iconv(cd.get(), bytes, length, true);
  if (out)
    replace_nuls(*out);
  return out;
}

} // namespace qb::dom
