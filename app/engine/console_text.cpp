/*
 * Repairs the UTF-8 first, then walks the characters once, copying each as it is or passing it to
 * append_escape.
 */
#include "console_text.h"

#include <glib.h>

#include <cstdio>

namespace {

// The direction marks and overrides that can make a line read otherwise than it is stored.
bool is_direction_control(gunichar c)
{
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F ||
         c == 0x061C;
}

void append_escape(std::string &out, gunichar c)
{
  char text[16];
  switch (c) {
  case '\r':
    out += "\\r";
    return;
  case '\t':
    out += "\\t";
    return;
  default:
    break;
  }
  if (c < 0x100)
    snprintf(text, sizeof text, "\\x%02x", c);
  else
    snprintf(text, sizeof text, "\\u{%04x}", c);
  out += text;
}

} // namespace

std::string qb_console_escape(std::string_view text)
{
  // The walk below needs valid, NUL-terminated UTF-8; embedded NUL bytes are replaced too, so they
  // cannot end it early.
  char *valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out;
  out.reserve(text.size());
  for (const char *p = valid; *p; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    bool control = (c < 0x20 && c != '\n') || (c >= 0x7F && c < 0xA0) || is_direction_control(c);
    if (control)
      append_escape(out, c);
    else
      out.append(p, g_utf8_next_char(p) - p);
  }
  g_free(valid);
  return out;
}
