// Byte-range scanners that every CSS parser of the engine is built on. There is
// no token stream: parsers find their way through the text with these, so the
// rules for comments, strings, escapes and brackets live here and only here.
#include "qb_css.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr gunichar kReplacement = 0xFFFD;

bool starts_comment(const char *p, const char *end)
{
  return end - p >= 2 && p[0] == '/' && p[1] == '*';
}

// `p` is on "/*". Returns the position after the closing "*/", or nullptr when
// the comment is never closed. The opening star cannot close it ("/*/").
const char *skip_comment(const char *p, const char *end)
{
  for (const char *q = p + 2; end - q >= 2; q++)
    if (q[0] == '*' && q[1] == '/')
      return q + 2;
  return nullptr;
}

// `p` is on a quote. Returns the position after the closing quote, or after an
// unescaped newline (which also ends a string), or nullptr when unterminated.
const char *skip_string(const char *p, const char *end)
{
  const char quote = *p++;
  while (p < end) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\\') {
      if (end - p < 2)
        return nullptr;
      p += 2;
      continue;
    }
    if (c == static_cast<unsigned char>(quote) || qb_css_is_newline(c))
      return p + 1;
    p++;
  }
  return nullptr;
}

// A set of delimiter bytes for constant-time tests while scanning.
struct byte_set {
  uint64_t bits[4] = {};
  explicit byte_set(const char *chars)
  {
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(chars); *c; c++)
      bits[*c >> 6] |= uint64_t{1} << (*c & 63);
  }
  bool has(unsigned char c) const { return (bits[c >> 6] >> (c & 63)) & 1; }
};

struct depth_counters {
  int paren = 0;
  int bracket = 0;
  int brace = 0;

  bool at_top() const { return paren == 0 && bracket == 0 && brace == 0; }

  static void close(int &count)
  {
    if (count > 0)
      count--;
  }

  void open_or_close(unsigned char c)
  {
    switch (c) {
    case '(':
      paren++;
      break;
    case ')':
      close(paren);
      break;
    case '[':
      bracket++;
      break;
    case ']':
      close(bracket);
      break;
    case '{':
      brace++;
      break;
    case '}':
      close(brace);
      break;
    default:
      break;
    }
  }
};

int hex_value(unsigned char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  return g_ascii_tolower(c) - 'a' + 10;
}

// Appends the ordinary bytes from `p` while `keep` holds; returns where it stopped.
template <typename Predicate> const char *append_run(GString *out, const char *p, const char *end, Predicate keep)
{
  const char *start = p;
  while (p < end && keep(static_cast<unsigned char>(*p)))
    p++;
  g_string_append_len(out, start, p - start);
  return p;
}

} // namespace

extern "C" const char *qb_css_skip_ws(const char *p, const char *end)
{
  for (;;) {
    while (p < end && qb_css_is_ws(static_cast<unsigned char>(*p)))
      p++;
    if (!starts_comment(p, end))
      return p;
    p = skip_comment(p, end);
    if (!p)
      return end;
  }
}

// Stops at a delimiter only at depth 0. The delimiter test comes before the
// byte's own effect on the counters, so "(" or "{" can be delimiters, and a
// closing byte without an opening one passes at depth 0.
extern "C" const char *qb_css_scan_until(const char *p, const char *end, const char *delimiters, char *out_ch)
{
  const byte_set stops(delimiters);
  byte_set special("/\"'\\()[]{}");
  for (int i = 0; i < 4; i++)
    special.bits[i] |= stops.bits[i];
  depth_counters depth;
  while (p < end) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (!special.has(c)) { // the common case: a byte that changes nothing
      p++;
      continue;
    }
    if (c == '/' && starts_comment(p, end)) {
      p = skip_comment(p, end);
      if (!p)
        break;
      continue;
    }
    if (c == '"' || c == '\'') {
      p = skip_string(p, end);
      if (!p)
        break;
      continue;
    }
    if (c == '\\' && end - p >= 2) {
      p += 2;
      continue;
    }
    if (depth.at_top() && c != 0 && stops.has(c)) {
      *out_ch = static_cast<char>(c);
      return p;
    }
    depth.open_or_close(c);
    p++;
  }
  *out_ch = '\0';
  return end;
}

extern "C" const char *qb_css_skip_block(const char *p, const char *end)
{
  int depth = 0;
  while (p < end) {
    const char c = *p;
    if (c == '/' && starts_comment(p, end)) {
      p = skip_comment(p, end);
      if (!p)
        return end;
      continue;
    }
    if (c == '"' || c == '\'') {
      p = skip_string(p, end);
      if (!p)
        return end;
      continue;
    }
    if (c == '\\') {
      if (end - p < 2)
        return end;
      p += 2;
      continue;
    }
    if (c == '{') {
      depth++;
    } else if (c == '}') {
      if (--depth <= 0)
        return p + 1;
    }
    p++;
  }
  return end;
}

extern "C" const char *qb_css_find_var(const char *text, const char *end)
{
  for (const char *p = text; p < end;) {
    const char c = *p;
    if (c == '/' && starts_comment(p, end)) {
      p = skip_comment(p, end);
      if (!p)
        return nullptr;
      continue;
    }
    if (c == '"' || c == '\'') {
      p = skip_string(p, end);
      if (!p)
        return nullptr;
      continue;
    }
    if (c == '\\' && end - p >= 2) {
      p += 2;
      continue;
    }
    if (end - p > 3 && p[3] == '(' && g_ascii_strncasecmp(p, "var", 3) == 0 &&
        (p == text || !qb_css_is_name_char(static_cast<unsigned char>(p[-1]))))
      return p;
    p++;
  }
  return nullptr;
}

// CSS Syntax 3 § 4.3.7 (consume an escaped code point), for the hex form.
extern "C" void qb_css_read_hex_escape(GString *out, const char **cursor, const char *end)
{
  const char *p = *cursor;
  if (p >= end) {
    g_string_append_unichar(out, kReplacement);
    return;
  }
  uint32_t code = 0;
  for (int digits = 0; digits < 6 && p < end && g_ascii_isxdigit(*p); digits++, p++)
    code = code * 16 + hex_value(static_cast<unsigned char>(*p));
  if (p < end && qb_css_is_ws(static_cast<unsigned char>(*p)))
    p++;
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    code = kReplacement;
  g_string_append_unichar(out, code);
  *cursor = p;
}

extern "C" char *qb_css_read_string(const char **cursor, const char *end)
{
  const char *p = *cursor;
  if (p >= end || (*p != '"' && *p != '\''))
    return g_strdup("");
  const char quote = *p++;
  GString *out = g_string_new(nullptr);
  while (p < end) {
    p = append_run(out, p, end, [quote](unsigned char c) {
      return c != static_cast<unsigned char>(quote) && c != '\\' && !qb_css_is_newline(c);
    });
    if (p >= end)
      break;
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == static_cast<unsigned char>(quote)) {
      p++;
      break;
    }
    if (qb_css_is_newline(c))
      break; // the cursor stays on the newline
    // A backslash.
    if (end - p < 2) {
      g_string_append_c(out, '\\');
      p++;
      break;
    }
    const unsigned char next = static_cast<unsigned char>(p[1]);
    if (qb_css_is_newline(next)) {
      p += 2; // line continuation
    } else if (g_ascii_isxdigit(next)) {
      p++;
      qb_css_read_hex_escape(out, &p, end);
    } else {
      g_string_append_c(out, static_cast<char>(next));
      p += 2;
    }
  }
  *cursor = p;
  return g_string_free(out, FALSE);
}

extern "C" char *qb_css_read_ident(const char **cursor, const char *end)
{
  const char *p = *cursor;
  GString *out = g_string_new(nullptr);
  while (p < end) {
    p = append_run(out, p, end, [](unsigned char c) { return qb_css_is_name_char(c) != 0; });
    if (p >= end || *p != '\\')
      break;
    if (end - p < 2 || qb_css_is_newline(static_cast<unsigned char>(p[1]))) {
      g_string_append_unichar(out, kReplacement);
      p++;
      break;
    }
    if (g_ascii_isxdigit(p[1])) {
      p++;
      qb_css_read_hex_escape(out, &p, end);
    } else {
      g_string_append_c(out, p[1]);
      p += 2;
    }
  }
  *cursor = p;
  return g_string_free(out, FALSE);
}

// Comments are not part of any value (CSS Syntax 3 § 4.3.2 consumes them
// before tokens), so values are read without them; each one becomes a space,
// which keeps the words on either side apart.
extern "C" char *qb_css_copy_without_comments(const char *p, const char *end)
{
  GString *out = g_string_sized_new(end - p);
  while (p < end) {
    const char *run = p;
    while (p < end) {
      const char c = *p;
      if (c == '\\' && end - p >= 2) {
        p += 2;
      } else if (c == '"' || c == '\'') {
        const char *after = skip_string(p, end);
        p = after ? after : end;
      } else if (c == '/' && starts_comment(p, end)) {
        break;
      } else {
        p++;
      }
    }
    g_string_append_len(out, run, p - run);
    if (p < end) {
      const char *after = skip_comment(p, end);
      p = after ? after : end;
      g_string_append_c(out, ' ');
    }
  }
  return g_string_free(out, FALSE);
}

namespace {

bool is_letter_like(unsigned char c)
{
  return g_ascii_isalpha(c) || c == '_' || c >= 0x80;
}

// `p` is on "url(" that begins a word: the length through its ")" (or to the end).
size_t url_argument_length(const char *p, const char *end)
{
  char stop;
  const char *close = qb_css_scan_until(p + 4, end, ")", &stop);
  return static_cast<size_t>((close < end ? close + 1 : end) - p);
}

bool at_url(const char *start, const char *p, const char *end)
{
  return end - p >= 4 && g_ascii_strncasecmp(p, "url(", 4) == 0 &&
         (p == start || !qb_css_is_name_char(static_cast<unsigned char>(p[-1])));
}

} // namespace

extern "C" char *qb_css_decode_word_escapes(const char *p, const char *end)
{
  if (!memchr(p, '\\', static_cast<size_t>(end - p)))
    return nullptr;
  const char *start = p;
  GString *out = g_string_sized_new(static_cast<gsize>(end - p));
  bool word_has_letter = false; // the word being written already holds a letter
  while (p < end) {
    const unsigned char c = static_cast<unsigned char>(*p);
    size_t opaque = 0;
    if (c == '"' || c == '\'') {
      const char *after = skip_string(p, end);
      opaque = static_cast<size_t>((after ? after : end) - p);
    } else if (starts_comment(p, end)) {
      const char *after = skip_comment(p, end);
      opaque = static_cast<size_t>((after ? after : end) - p);
    } else if (c == 'u' || c == 'U') {
      opaque = at_url(start, p, end) ? url_argument_length(p, end) : 0;
    }
    if (opaque) {
      g_string_append_len(out, p, static_cast<gssize>(opaque));
      p += opaque;
      word_has_letter = false;
      continue;
    }
    if (c != '\\' || end - p < 2 || qb_css_is_newline(static_cast<unsigned char>(p[1]))) {
      g_string_append_c(out, static_cast<char>(c));
      p++;
      if (c == '#')
        word_has_letter = true; // a hash name may begin with a digit
      else if (!qb_css_is_name_char(c))
        word_has_letter = false;
      else
        word_has_letter = word_has_letter || is_letter_like(c);
      continue;
    }
    const char *escape = p;
    gsize before = out->len;
    p++;
    if (g_ascii_isxdigit(*p)) {
      qb_css_read_hex_escape(out, &p, end);
    } else {
      g_string_append_c(out, *p);
      p++;
    }
    const unsigned char first = static_cast<unsigned char>(out->str[before]);
    bool keep = is_letter_like(first) || (word_has_letter && qb_css_is_name_char(first));
    if (!keep) {
      g_string_truncate(out, before);
      g_string_append_len(out, escape, p - escape);
    }
    word_has_letter = word_has_letter || is_letter_like(first);
  }
  return g_string_free(out, FALSE);
}
