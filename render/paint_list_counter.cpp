// List-item ordinals, counter styles and the text of a ::marker's content.
#include <string.h>

#include "paint_internal.h"

namespace {

constexpr const char *kCounterStyles[] = {"decimal",     "decimal-leading-zero", "upper-alpha",
                                          "lower-alpha", "upper-latin",          "lower-latin",
                                          "upper-roman", "lower-roman",          "lower-greek"};

bool is_li(const qb_node *n)
{
  return qb_node_is_element_named(n, "li");
}
bool has_name(const qb_node *n)
{
  return n && n->kind == QB_NODE_ELEMENT && n->name;
}

void format_alpha(int value, char first, char out[32])
{
  if (value < 1) {
    g_strlcpy(out, "?", 32);
    return;
  }
  char tmp[32];
  int len = 0;
  for (unsigned v = unsigned(value); v > 0 && len < 31; v = (v - 1) / 26)
    tmp[len++] = char(first + (v - 1) % 26);
  for (int i = 0; i < len; i++)
    out[i] = tmp[len - 1 - i];
  out[len] = 0;
}

void format_greek(int value, char out[32])
{
  if (value < 1) {
    g_snprintf(out, 32, "%d", value);
    return;
  }
  gunichar letters[16];
  int len = 0;
  for (unsigned v = unsigned(value); v > 0 && len < 15; v = (v - 1) / 24) {
    unsigned k = (v - 1) % 24; // U+03B1..U+03C1, then U+03C3..U+03C9 (no final sigma)
    letters[len++] = k < 17 ? 0x03B1 + k : 0x03C3 + (k - 17);
  }
  int pos = 0;
  for (int i = len - 1; i >= 0; i--)
    pos += g_unichar_to_utf8(letters[i], out + pos);
  out[pos] = 0;
}

// Appends a quoted string token starting after its opening quote; returns the
// position after the closing quote.
const char *append_string(GString *out, const char *p, char quote)
{
  while (*p && *p != quote) {
    if (*p != '\\') {
      g_string_append_c(out, *p++);
      continue;
    }
    p++;
    if (g_ascii_isxdigit(*p)) {
      gunichar cp = 0;
      for (int i = 0; i < 6 && g_ascii_isxdigit(*p); i++, p++)
        cp = cp * 16 + unsigned(g_ascii_xdigit_value(*p));
      if (cp)
        g_string_append_unichar(out, cp);
      if (*p == ' ')
        p++;
    } else if (*p) {
      g_string_append_c(out, *p++);
    }
  }
  return *p ? p + 1 : p;
}

const char *append_attr(GString *out, const qb_node *li, const char *p)
{
  const char *start = p;
  while (*p && !g_ascii_isspace(*p) && *p != ',' && *p != ')')
    p++;
  char *name = g_strndup(start, gsize(p - start));
  const char *value = li ? qb_element_get_attr(li, name) : nullptr;
  if (value)
    g_string_append(out, value);
  g_free(name);
  const char *close = strchr(p, ')');
  return close ? close + 1 : p + strlen(p);
}

const char *append_counter(GString *out, const qb_node *li, const char *type, const char *p)
{
  const char *start = p;
  int depth = 1;
  while (*p && depth > 0) {
    if (*p == '(')
      depth++;
    else if (*p == ')')
      depth--;
    if (depth > 0)
      p++;
  }
  char *args = g_strndup(start, gsize(p - start));
  if (*p)
    p++;
  char **parts = g_strsplit(args, ",", 2);
  char *name = g_strstrip(g_strdup(parts[0] ? parts[0] : ""));
  if (!g_ascii_strcasecmp(name, "list-item")) {
    char *style = parts[0] && parts[1] ? g_ascii_strdown(g_strstrip(parts[1]), -1) : nullptr;
    char buf[32];
    qb_paint_format_counter(style ? style : qb_paint_list_style_type_for(li, type), qb_paint_li_ordinal(li), buf);
    g_string_append(out, buf);
    g_free(style);
  }
  g_free(name);
  g_strfreev(parts);
  g_free(args);
  return p;
}

} // namespace

int qb_paint_li_ordinal(const qb_node *li)
{
  if (!li || !has_name(li->parent))
    return 1;
  const qb_node *list = li->parent;
  const char *start = qb_element_get_attr(list, "start");
  bool reversed = qb_element_get_attr(list, "reversed") != nullptr;
  int counter = 1;
  if (start) {
    counter = qb_parse_int(start, 1, -1000000, 1000000);
  } else if (reversed) {
    if (!list->first_child)
      return 0;
    counter = 0;
    for (const qb_node *c = list->first_child; c; c = c->next_sibling)
      counter += is_li(c);
  }
  for (const qb_node *c = list->first_child; c; c = c->next_sibling) {
    if (!is_li(c))
      continue;
    if (const char *value = qb_element_get_attr(c, "value"))
      counter = qb_parse_int(value, counter, -1000000, 1000000);
    if (c == li)
      return counter;
    counter += reversed ? -1 : 1;
  }
  return counter;
}

void qb_paint_format_roman(int value, int upper, char out[32])
{
  if (value < 1 || value > 3999) {
    g_snprintf(out, 32, "%d", value);
    return;
  }
  static const struct {
    int value;
    const char *upper, *lower;
  } rows[] = {{1000, "M", "m"}, {900, "CM", "cm"}, {500, "D", "d"},  {400, "CD", "cd"}, {100, "C", "c"},
              {90, "XC", "xc"}, {50, "L", "l"},    {40, "XL", "xl"}, {10, "X", "x"},    {9, "IX", "ix"},
              {5, "V", "v"},    {4, "IV", "iv"},   {1, "I", "i"}};
  out[0] = 0;
  for (const auto &row : rows)
    for (; value >= row.value; value -= row.value)
      g_strlcat(out, upper ? row.upper : row.lower, 32);
}

const char *qb_paint_list_style_type_for(const qb_node *li, const char *keyword)
{
  for (const char *name : kCounterStyles)
    if (keyword && !strcmp(keyword, name))
      return name;
  if (li && qb_node_is_element_named(li->parent, "ol")) {
    const char *type = qb_element_get_attr(li->parent, "type");
    if (!type || !*type)
      return nullptr;
    switch (type[0]) {
    case 'A':
      return "upper-alpha";
    case 'a':
      return "lower-alpha";
    case 'I':
      return "upper-roman";
    case 'i':
      return "lower-roman";
    default:
      return "decimal";
    }
  }
  return keyword;
}

void qb_paint_format_counter(const char *name, int value, char out[32])
{
  if (!name)
    name = "decimal";
  if (!strcmp(name, "decimal-leading-zero"))
    g_snprintf(out, 32, "%02d", value);
  else if (!strcmp(name, "upper-alpha") || !strcmp(name, "upper-latin"))
    format_alpha(value, 'A', out);
  else if (!strcmp(name, "lower-alpha") || !strcmp(name, "lower-latin"))
    format_alpha(value, 'a', out);
  else if (!strcmp(name, "upper-roman") || !strcmp(name, "lower-roman"))
    qb_paint_format_roman(value, name[0] == 'u', out);
  else if (!strcmp(name, "lower-greek"))
    format_greek(value, out);
  else
    g_snprintf(out, 32, "%d", value);
}

char *qb_paint_content_text(const qb_node *li, const qb_style *style, const char *type, int *suppress)
{
  const qb_style *marker = style ? style->pseudo[QB_STYLE_SLOT_MARKER] : nullptr;
  if (!marker)
    return nullptr;
  if (qb::paint::keyword_is(marker, QB_CSS_PROP_DISPLAY, "none")) {
    if (suppress)
      *suppress = 1;
    return nullptr;
  }
  const char *text = qb_style_keyword(marker, QB_CSS_PROP_CONTENT);
  if (!text || !strcmp(text, "normal"))
    return nullptr;
  if (!strcmp(text, "none") || !strcmp(text, "no-open-quote") || !strcmp(text, "no-close-quote")) {
    if (suppress)
      *suppress = 1;
    return nullptr;
  }
  if (!strcmp(text, "open-quote"))
    return g_strdup("\xE2\x80\x9C");
  if (!strcmp(text, "close-quote"))
    return g_strdup("\xE2\x80\x9D");
  if (!strpbrk(text, "\"'("))
    return g_strdup(text);
  GString *out = g_string_new(nullptr);
  const char *p = text;
  while (*p) {
    if (g_ascii_isspace(*p))
      p++;
    else if (*p == '"' || *p == '\'')
      p = append_string(out, p + 1, *p);
    else if (g_str_has_prefix(p, "attr("))
      p = append_attr(out, li, p + 5);
    else if (g_str_has_prefix(p, "counter("))
      p = append_counter(out, li, type, p + 8);
    else
      while (*p && !g_ascii_isspace(*p) && *p != '"' && *p != '\'')
        g_string_append_c(out, *p++);
  }
  return g_string_free(out, FALSE);
}
