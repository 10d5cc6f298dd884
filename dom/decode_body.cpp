// Response bodies to UTF-8 text before parsing. Order of decisions: a byte-order
// mark; else a declared charset (the response's Content-Type, else a <meta> in
// the first 1,024 bytes) naming a known encoding; else valid UTF-8 as it is; else
// the charset that uchardet detects; else ISO-8859-1.
#include "qb_dom.h"

#include "charset_labels.h"
#include "charset_prescan.h"
#include "text_decoders.h"

#include <uchardet.h>

#include <cstring>
#include <optional>
#include <string>

using namespace qb::dom;

namespace {

constexpr std::size_t kDetectionWindow = 65536;

char *to_glib_string(const std::string &text)
{
  return g_strndup(text.data(), text.size());
}

std::optional<std::string> decode_by_bom(const char *bytes, std::size_t length)
{
  auto starts = [&](const char *bom, std::size_t n) { return length >= n && memcmp(bytes, bom, n) == 0; };
  if (starts("\xEF\xBB\xBF", 3))
    return sanitize_utf8(bytes + 3, length - 3);
  if (starts("\xFF\xFE", 2))
    return decode_lossy(*encoding_for_label("utf-16le"), bytes + 2, length - 2);
  if (starts("\xFE\xFF", 2))
    return decode_lossy(*encoding_for_label("utf-16be"), bytes + 2, length - 2);
  return std::nullopt;
}

std::optional<std::string> decode_declared(const char *bytes, std::size_t length, const char *content_type_charset)
{
  const Encoding *declared = content_type_charset ? encoding_for_label(content_type_charset) : nullptr;
  if (!declared)
    declared = prescan_meta_charset(bytes, length);
  if (!declared)
    return std::nullopt;
  return decode_lossy(*declared, bytes, length);
}

// The charset uchardet names over the start of the body; empty when it names none,
// or only ASCII or UTF-8 (the body is not valid UTF-8 by now).
std::string detect_charset(const char *bytes, std::size_t length)
{
  uchardet_t detector = uchardet_new();
  if (!detector)
    return {};
  std::string charset;
  if (uchardet_handle_data(detector, bytes, MIN(length, kDetectionWindow)) == 0) {
    uchardet_data_end(detector);
    const char *name = uchardet_get_charset(detector);
    if (name && *name && g_ascii_strcasecmp(name, "ASCII") != 0 && g_ascii_strcasecmp(name, "UTF-8") != 0)
      charset = name;
  }
  uchardet_delete(detector);
  return charset;
}

// A guessed charset is trusted only when the whole body converts; names that are
// web encoding labels use the converter the web means by them.
std::optional<std::string> decode_detected(const char *bytes, std::size_t length)
{
  std::string charset = detect_charset(bytes, length);
  if (charset.empty())
    return std::nullopt;
  const Encoding *encoding = encoding_for_label(charset);
  if (encoding && encoding->kind == EncodingKind::single_byte)
    return decode_lossy(*encoding, bytes, length);
  return decode_strict(encoding && encoding->iconv ? encoding->iconv : charset.c_str(), bytes, length);
}

} // namespace

extern "C" {

char *qb_html_decode_body_charset(const char *bytes, gsize length, const char *content_type_charset)
{
  if (!bytes || length == 0)
    return g_strdup("");
  if (std::optional<std::string> text = decode_by_bom(bytes, length))
    return to_glib_string(*text);
  if (std::optional<std::string> text = decode_declared(bytes, length, content_type_charset))
    return to_glib_string(*text);
  // NB: a NUL byte does not make a body invalid UTF-8 (it is replaced by U+FFFD).
  if (is_valid_utf8_with_nuls(bytes, length))
    return to_glib_string(sanitize_utf8(bytes, length));
  if (std::optional<std::string> text = decode_detected(bytes, length))
    return to_glib_string(*text);
  if (std::optional<std::string> latin1 = decode_strict("ISO-8859-1", bytes, length))
    return to_glib_string(*latin1);
  return g_utf8_make_valid(bytes, length);
}

char *qb_html_decode_body(const char *bytes, gsize length)
{
  return qb_html_decode_body_charset(bytes, length, nullptr);
}

} // extern "C"
