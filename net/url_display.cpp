// The address bar's text of a URL: host names in Unicode unless a label mixes scripts
// beyond the "Highly Restrictive" level of Unicode Technical Standard #39, in which
// case the ASCII (Punycode) serialisation is shown.
#include "qb_url.h"
#include "url_thread.h"

#include <cstring>
#include <string_view>

namespace {

enum ScriptBit : unsigned {
  kLatin = 1 << 0,
  kHan = 1 << 1,
  kKana = 1 << 2, // Hiragana or Katakana
  kHangul = 1 << 3,
  kBopomofo = 1 << 4,
};

unsigned script_bit(GUnicodeScript script)
{
  switch (script) {
  case G_UNICODE_SCRIPT_LATIN:
    return kLatin;
  case G_UNICODE_SCRIPT_HAN:
    return kHan;
  case G_UNICODE_SCRIPT_HIRAGANA:
  case G_UNICODE_SCRIPT_KATAKANA:
    return kKana;
  case G_UNICODE_SCRIPT_HANGUL:
    return kHangul;
  case G_UNICODE_SCRIPT_BOPOMOFO:
    return kBopomofo;
  default:
    return 0;
  }
}

// UTS #39 § 5.2 Highly Restrictive: one script, or Latin + Han with one of Japanese
// kana, Hangul or Bopomofo.
bool label_passes(std::string_view label)
{
  unsigned seen = 0;
  GUnicodeScript further = G_UNICODE_SCRIPT_INVALID_CODE;
  for (const char *p = label.data(); p < label.data() + label.size(); p = g_utf8_next_char(p)) {
    // NB: ASCII digits and "-" are Common, as in UTS #39, so that "москва-1" stays
    // readable; ASCII letters are Latin.
    GUnicodeScript script = g_unichar_get_script(g_utf8_get_char(p));
    if (script == G_UNICODE_SCRIPT_COMMON || script == G_UNICODE_SCRIPT_INHERITED)
      continue;
    unsigned bit = script_bit(script);
    if (bit) {
      seen |= bit;
    } else if (further == G_UNICODE_SCRIPT_INVALID_CODE) {
      further = script;
    } else if (further != script) {
      return false;
    }
  }
  if (further != G_UNICODE_SCRIPT_INVALID_CODE)
    return seen == 0;
  int groups = ((seen & kKana) != 0) + ((seen & kHangul) != 0) + ((seen & kBopomofo) != 0);
  return groups <= 1;
}

bool host_passes(std::string_view host)
{
  while (!host.empty()) {
    size_t dot = host.find('.');
    if (!label_passes(host.substr(0, dot)))
      return false;
    if (dot == std::string_view::npos)
      break;
    host.remove_prefix(dot + 1);
  }
  return true;
}

char *display_fallback(const char *url)
{
  char *normalized = qb_url_normalize(url);
  return normalized ? normalized : g_strdup(url);
}

} // namespace

extern "C" char *qb_url_to_display(const char *url)
{
  if (!url || !*url)
    return nullptr;
  if (!qb_url_is_http_or_https(url))
    return g_strdup(url);
  qb::url::ThreadParser &tp = qb::url::thread_parser();
  if (!qb::url::parse(tp.ctx, url, nullptr, tp.url) || tp.url.host_kind == qb::url::HostKind::none ||
      tp.url.host_kind == qb::url::HostKind::empty)
    return g_strdup(url);
  if (tp.url.host_kind == qb::url::HostKind::domain) {
    std::string unicode_host;
    if (!qb::url::domain_to_unicode(tp.ctx, tp.url.host, unicode_host) || !host_passes(unicode_host))
      return display_fallback(url);
    tp.url.host.swap(unicode_host);
  }
  tp.out.clear();
  qb::url::serialize(tp.url, tp.out);
  return g_strndup(tp.out.data(), tp.out.size());
}
