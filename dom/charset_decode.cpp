// Decoding for script (TextDecoder): the document decoders, with NUL bytes kept as NUL
// characters. Every encoding here is ASCII compatible, so a 0x00 byte is always NUL and
// the text between two of them decodes on its own.
#include "charset_labels.h"
#include "qb_charset.h"
#include "text_decoders.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

// The lower-case names, made once per encoding and kept for the process.
const char *lower_name(const qb::dom::Encoding &encoding)
{
  static std::mutex lock;
  static std::map<const qb::dom::Encoding *, std::string> names;
  std::lock_guard guard(lock);
  auto [it, added] = names.try_emplace(&encoding, encoding.name);
  if (added)
    for (char &c : it->second)
      c = g_ascii_tolower(c);
  return it->second.c_str();
}

} // namespace

const char *qb_charset_name(const char *label, gsize length)
{
  const qb::dom::Encoding *encoding = qb::dom::encoding_for_label(std::string_view(label, length));
  return encoding ? lower_name(*encoding) : nullptr;
}

char *qb_charset_decode(const char *name, const char *bytes, gsize length, gsize *out_length)
{
  const qb::dom::Encoding *encoding = qb::dom::encoding_for_label(name);
  if (!encoding)
    return nullptr;
  std::string text;
  for (gsize start = 0; start <= length;) {
    const void *nul = start < length ? memchr(bytes + start, 0, length - start) : nullptr;
    gsize end = nul ? static_cast<gsize>(static_cast<const char *>(nul) - bytes) : length;
    std::optional<std::string> part = qb::dom::decode_lossy(*encoding, bytes + start, end - start);
    if (!part)
      return nullptr;
    text += *part;
    if (!nul)
      break;
    text += '\0';
    start = end + 1;
  }
  *out_length = text.size();
  return static_cast<char *>(g_memdup2(text.data(), text.size() + 1));
}
