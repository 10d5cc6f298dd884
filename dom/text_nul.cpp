// The stored form of U+0000 in tree strings (see qb_dom.h).
#include "qb_dom_text.h"

#include <cstring>

namespace {

constexpr char kLead = '\xC0';
constexpr char kTrail = '\x80';

bool stored_nul_at(const char *text, gsize at, gsize length)
{
  return text[at] == kLead && at + 1 < length && text[at + 1] == kTrail;
}

} // namespace

extern "C" {

char *qb_dom_text_store(const char *bytes, gsize length)
{
  if (!bytes)
    return g_strdup("");
  gsize nuls = 0;
  for (const char *p = bytes, *end = bytes + length; (p = static_cast<const char *>(memchr(p, 0, end - p))); ++p)
    nuls++;
  char *out = static_cast<char *>(g_malloc(length + nuls + 1));
  char *w = out;
  for (gsize i = 0; i < length; i++) {
    if (bytes[i]) {
      *w++ = bytes[i];
      continue;
    }
    *w++ = kLead;
    *w++ = kTrail;
  }
  *w = '\0';
  return out;
}

gsize qb_dom_text_unstore(char *text, gsize length)
{
  char *first = text ? static_cast<char *>(memchr(text, kLead, length)) : nullptr;
  if (!first)
    return length;
  gsize w = static_cast<gsize>(first - text);
  for (gsize r = w; r < length; r++) {
    if (stored_nul_at(text, r, length)) {
      text[w++] = '\0';
      r++;
      continue;
    }
    text[w++] = text[r];
  }
  return w;
}

gboolean qb_dom_text_has_stored_nul(const char *text)
{
  return text && strstr(text, QB_DOM_STORED_NUL) != nullptr;
}

char *qb_dom_text_drawn_dup(const char *text)
{
  if (!qb_dom_text_has_stored_nul(text))
    return nullptr;
  char *copy = g_strdup(text);
  for (char *p = copy; (p = strstr(p, QB_DOM_STORED_NUL)); p += 2) {
    p[0] = '\xCD'; // U+034F combining grapheme joiner
    p[1] = '\x8F';
  }
  return copy;
}

} // extern "C"
