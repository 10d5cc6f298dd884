// Reading a content value (CSS Generated Content 3 § content): quoted strings
// with their escapes, attr(), counter(), counters(), the quote keywords and any
// other word as written. The style engine keeps a content value as its declared
// text; this reader turns it into the text of a box.
#include <string.h>

#include "generated_content.h"
#include "layout_internal.h"

namespace qb::layout {

namespace {

bool is_space(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

const char *skip_space(const char *p, const char *end)
{
  while (p < end && is_space(*p))
    p++;
  return p;
}

// A quoted string from its opening quote; returns the position after the
// closing quote (or the end).
const char *append_string(GString *out, const char *p, const char *end)
{
  char quote = *p++;
  while (p < end && *p != quote) {
    if (*p != '\\') {
      g_string_append_c(out, *p++);
      continue;
    }
    if (++p == end) {
      g_string_append_c(out, '\\');
      break;
    }
    if (!g_ascii_isxdigit(*p)) {
      g_string_append_c(out, *p++);
      continue;
    }
    gunichar cp = 0;
    for (int i = 0; i < 6 && p < end && g_ascii_isxdigit(*p); i++, p++)
      cp = cp * 16 + gunichar(g_ascii_xdigit_value(*p));
    if (p < end && *p == ' ')
      p++;
    if (cp)
      g_string_append_unichar(out, cp);
  }
  return p < end ? p + 1 : p;
}

const char *word_end(const char *p, const char *end, const char *stops)
{
  while (p < end && !is_space(*p) && !strchr(stops, *p))
    p++;
  return p;
}

const char *append_attr(GString *out, const char *p, const char *end, const qb_node *element)
{
  p = skip_space(p, end);
  const char *name_end = word_end(p, end, "),");
  if (element && name_end > p) {
    std::string name(p, name_end);
    if (const char *value = qb_element_get_attr(element, name.c_str()))
      g_string_append(out, value);
  }
  const char *close = static_cast<const char *>(memchr(name_end, ')', size_t(end - name_end)));
  return close ? close + 1 : end;
}

// The arguments of counter()/counters(): name, then a quoted separator and a
// bare list style in any order; later extras are ignored.
CounterCall read_counter_args(const char *p, const char *end, bool all)
{
  CounterCall call;
  call.all = all;
  p = skip_space(p, end);
  const char *name_end = word_end(p, end, "),");
  call.name.assign(p, name_end);
  bool have_separator = false;
  for (p = name_end; p < end;) {
    if (is_space(*p) || *p == ',') {
      p++;
      continue;
    }
    if (*p == '"' || *p == '\'') {
      GString *s = g_string_new(nullptr);
      p = append_string(s, p, end);
      if (!have_separator)
        call.separator.assign(s->str, s->len);
      have_separator = true;
      g_string_free(s, TRUE);
      continue;
    }
    const char *e = word_end(p, end, ",\"'");
    if (call.style.empty())
      call.style.assign(p, e);
    p = e;
  }
  for (char &c : call.style)
    c = g_ascii_tolower(c);
  return call;
}

// The end of a parenthesised argument list starting after "(": the closing
// parenthesis, nested ones counted, or the end.
const char *closing_paren(const char *p, const char *end)
{
  for (int depth = 1; p < end; p++) {
    if (*p == '(')
      depth++;
    else if (*p == ')' && --depth == 0)
      return p;
  }
  return end;
}

const char *append_counter(GString *out, const char *p, const char *end, bool all, ContentResolver &resolver)
{
  const char *close = closing_paren(p, end);
  CounterCall call = read_counter_args(p, close, all);
  if (!call.name.empty())
    resolver.counter(call, out);
  return close < end ? close + 1 : end;
}

// A keyword or stray word is shown as written; a function this reader does
// not know (an image such as url() or a gradient) shows nothing.
const char *append_word(GString *out, const char *p, const char *end, ContentResolver &resolver)
{
  const char *e = word_end(p, end, "\"'");
  if (const char *paren = static_cast<const char *>(memchr(p, '(', size_t(e - p)))) {
    const char *close = closing_paren(paren + 1, end);
    return close < end ? close + 1 : end;
  }
  QuoteKeyword keyword;
  if (parse_quote_keyword(std::string_view(p, size_t(e - p)), &keyword))
    resolver.quote(keyword, out);
  else
    g_string_append_len(out, p, e - p);
  return e;
}

} // namespace

std::vector<std::string> read_css_strings(const char *text)
{
  std::vector<std::string> strings;
  const char *end = text + strlen(text);
  GString *s = g_string_new(nullptr);
  for (const char *p = skip_space(text, end); p < end; p = skip_space(p, end)) {
    if (*p != '"' && *p != '\'') {
      p = word_end(p, end, "\"'");
      continue;
    }
    g_string_truncate(s, 0);
    p = append_string(s, p, end);
    strings.emplace_back(s->str, s->len);
  }
  g_string_free(s, TRUE);
  return strings;
}

bool parse_quote_keyword(std::string_view text, QuoteKeyword *out)
{
  static constexpr std::pair<std::string_view, QuoteKeyword> kKeywords[] = {
      {"open-quote", QuoteKeyword::Open},
      {"close-quote", QuoteKeyword::Close},
      {"no-open-quote", QuoteKeyword::NoOpen},
      {"no-close-quote", QuoteKeyword::NoClose},
  };
  for (const auto &[name, keyword] : kKeywords)
    if (text == name) {
      *out = keyword;
      return true;
    }
  return false;
}

void append_content_text(GString *out, const char *text, const qb_node *element, ContentResolver &resolver)
{
  const char *p = text, *end = text + strlen(text);
  // A value without strings, functions or quote keywords reads as itself.
  if (!strpbrk(text, "\"'(") && !strstr(text, "quote")) {
    g_string_append(out, text);
    return;
  }
  while (p < end) {
    if (is_space(*p))
      p++;
    else if (*p == '/') // the alternative text for speech follows
      break;
    else if (*p == '"' || *p == '\'')
      p = append_string(out, p, end);
    else if (g_str_has_prefix(p, "attr("))
      p = append_attr(out, p + 5, end, element);
    else if (g_str_has_prefix(p, "counter("))
      p = append_counter(out, p + 8, end, false, resolver);
    else if (g_str_has_prefix(p, "counters("))
      p = append_counter(out, p + 9, end, true, resolver);
    else
      p = append_word(out, p, end, resolver);
  }
}

void append_outer_quote(QuoteKeyword keyword, GString *out)
{
  if (keyword == QuoteKeyword::Open)
    g_string_append(out, "\xE2\x80\x9C");
  else if (keyword == QuoteKeyword::Close)
    g_string_append(out, "\xE2\x80\x9D");
}

const char *generating_content(const qb_style *pseudo)
{
  const qb_css_value *v = value_of(pseudo, QB_CSS_PROP_CONTENT);
  if (!v || v->kind != QB_CSS_VALUE_KEYWORD || !v->text)
    return nullptr;
  if (!strcmp(v->text, "none") || !strcmp(v->text, "normal"))
    return nullptr;
  return v->text;
}

} // namespace qb::layout

namespace {

// Outside the pre-pass's document order there is no quote depth: the outermost
// quotation marks stand for the keywords.
class StandaloneResolver final : public qb::layout::ContentResolver {
public:
  explicit StandaloneResolver(const qb_node *element) : element_(element) {}
  void counter(const qb::layout::CounterCall &call, GString *out) override
  {
    qb::layout::prepass_counter_text(element_, call, out);
  }
  void quote(qb::layout::QuoteKeyword keyword, GString *out) override { qb::layout::append_outer_quote(keyword, out); }

private:
  const qb_node *element_;
};

} // namespace

char *qb_layout_content_text(const char *text, const qb_node *element)
{
  GString *out = g_string_new(nullptr);
  if (text) {
    StandaloneResolver resolver(element);
    qb::layout::append_content_text(out, text, element, resolver);
  }
  return g_string_free(out, FALSE);
}

char *qb_layout_marker_text(const char *text, const qb_node *element)
{
  if (!text || !*text || !strcmp(text, "none") || !strcmp(text, "normal"))
    return nullptr;
  qb::layout::QuoteKeyword keyword;
  if (qb::layout::parse_quote_keyword(text, &keyword) &&
      (keyword == qb::layout::QuoteKeyword::NoOpen || keyword == qb::layout::QuoteKeyword::NoClose))
    return nullptr;
  return qb_layout_content_text(text, element);
}
