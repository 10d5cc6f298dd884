// Request-body encoders: multipart boundaries and header quoting (HTML § multipart/
// form-data encoding algorithm) and the application/x-www-form-urlencoded byte
// serialiser (URL Standard § 5.2).
#include "qb_body_encode.h"
#include "qb_security.h"

#include <cstdint>

namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";

void append_percent_byte(GString *out, unsigned char byte)
{
  g_string_append_c(out, '%');
  g_string_append_c(out, kHexUpper[byte >> 4]);
  g_string_append_c(out, kHexUpper[byte & 0x0F]);
}

bool kept_in_urlencoded(unsigned char byte)
{
  return g_ascii_isalnum(byte) || byte == '*' || byte == '-' || byte == '.' || byte == '_';
}

} // namespace

char *qb_multipart_boundary(void)
{
  uint32_t words[4];
  if (!qb_security_csprng_fill(words, sizeof words))
    for (uint32_t &word : words)
      word = g_random_int();
  return g_strdup_printf("----QuillembrookFormBoundary%08x%08x%08x%08x", words[0], words[1], words[2], words[3]);
}

void qb_multipart_quote_field(GString *out, const char *text)
{
  if (!out || !text)
    return;
  for (const char *p = text; *p; ++p) {
    switch (*p) {
    case '"':
    case '\r':
    case '\n':
      append_percent_byte(out, static_cast<unsigned char>(*p));
      break;
    default:
      g_string_append_c(out, *p);
    }
  }
}

void qb_form_urlencoded_append(GString *out, const char *text)
{
  if (!out || !text)
    return;
  for (const char *p = text; *p; ++p) {
    auto byte = static_cast<unsigned char>(*p);
    if (byte == 0xC0 && static_cast<unsigned char>(p[1]) == 0x80) {
      // U+0000 as the document tree stores it (qb_dom_text.h); valid UTF-8 never has it.
      append_percent_byte(out, 0);
      ++p;
    } else if (kept_in_urlencoded(byte))
      g_string_append_c(out, static_cast<char>(byte));
    else if (byte == ' ')
      g_string_append_c(out, '+');
    else
      append_percent_byte(out, byte);
  }
}

void qb_form_urlencoded_append_pair(GString *out, int *first, const char *name, const char *value)
{
  if (!out || !first || !name)
    return;
  if (!*first)
    g_string_append_c(out, '&');
  *first = 0;
  qb_form_urlencoded_append(out, name);
  g_string_append_c(out, '=');
  qb_form_urlencoded_append(out, value);
}
