// Reading and editing the text of style attributes (CSSOM § the
// CSSStyleDeclaration interface, reduced to one property at a time).
#include "qb_style.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Piece {
  std::string_view name;
  std::string_view value;
};

std::string_view trim(const char *start, const char *end)
{
  while (start < end && qb_css_is_ws(static_cast<unsigned char>(*start)))
    start++;
  while (end > start && qb_css_is_ws(static_cast<unsigned char>(end[-1])))
    end--;
  return std::string_view(start, static_cast<size_t>(end - start));
}

// The declarations of a style attribute; pieces without a value are left out.
std::vector<Piece> scan_declarations(const char *text)
{
  std::vector<Piece> pieces;
  const char *p = text;
  const char *end = text + strlen(text);
  while (p < end) {
    p = qb_css_skip_ws(p, end);
    while (p < end && *p == ';')
      p = qb_css_skip_ws(p + 1, end);
    if (p >= end)
      break;
    char stop;
    const char *colon = qb_css_scan_until(p, end, ":;", &stop);
    if (stop != ':') {
      p = colon < end ? colon + 1 : end;
      continue;
    }
    std::string_view name = trim(p, colon);
    const char *value_start = qb_css_skip_ws(colon + 1, end);
    const char *value_end = qb_css_scan_until(value_start, end, ";}", &stop);
    pieces.push_back({name, trim(value_start, value_end)});
    p = value_end < end ? value_end + 1 : end;
  }
  return pieces;
}

// Property names are ASCII case-insensitive; custom property names are not.
bool same_name(std::string_view a, const char *b)
{
  if (a.size() != strlen(b))
    return false;
  if (a.starts_with("--"))
    return a == b;
  return g_ascii_strncasecmp(a.data(), b, a.size()) == 0;
}

// The serialised value of the last declaration of `prop` in the parsed text.
char *longhand_from_parse(const char *style, int prop)
{
  char *wrapped = g_strdup_printf("*{%s}", style);
  qb_css_stylesheet *sheet = qb_css_stylesheet_parse(wrapped, -1);
  g_free(wrapped);
  const qb_css_value *found = nullptr;
  for (guint r = 0; r < sheet->rules->len; r++) {
    auto *rule = static_cast<const qb_css_rule *>(g_ptr_array_index(sheet->rules, r));
    for (guint i = 0; rule && rule->declarations && i < rule->declarations->len; i++) {
      const auto &d = g_array_index(rule->declarations, qb_css_decl, i);
      if (static_cast<int>(d.prop) == prop && d.value)
        found = d.value;
    }
  }
  char *text = found ? qb_css_value_serialize(found) : nullptr;
  qb_css_stylesheet_free(sheet);
  return text;
}

// Whether "name: value" stands as one declaration of its own: nothing at the top
// level may end it early, and a known property must accept the value.
bool value_acceptable(const char *name, const char *value)
{
  const char *end = value + strlen(value);
  char stop;
  qb_css_scan_until(value, end, ";{}", &stop);
  if (stop)
    return false;
  if (name[0] == '-' && name[1] == '-')
    return true;
  if (qb_css_prop_id(name) < 0 && !qb_css_shorthand_known(name))
    return false;
  char *text = g_strdup_printf("%s: %s;}", name, value);
  GArray *decls = qb_css_decl_array_new();
  qb_css_decl_extras extras = {};
  const char *cursor = text;
  qb_css_parse_declarations(&cursor, text + strlen(text), decls, &extras);
  bool accepted = decls->len > 0 || (extras.deferred && extras.deferred->len > 0);
  qb_css_decl_extras_clear(&extras);
  g_array_unref(decls);
  g_free(text);
  return accepted;
}

void append_declaration(GString *out, std::string_view name, std::string_view value)
{
  if (out->len)
    g_string_append(out, "; ");
  g_string_append_len(out, name.data(), static_cast<gssize>(name.size()));
  g_string_append(out, ": ");
  g_string_append_len(out, value.data(), static_cast<gssize>(value.size()));
}

} // namespace

char *qb_inline_style_get(const char *style, const char *name)
{
  if (!style || !name)
    return nullptr;
  // NB: the last declaration of the property wins, as in the cascade.
  const Piece *last = nullptr;
  std::vector<Piece> pieces = scan_declarations(style);
  for (const Piece &piece : pieces)
    if (same_name(piece.name, name))
      last = &piece;
  if (last)
    return g_strndup(last->value.data(), last->value.size());
  int prop = qb_css_prop_id(name);
  return prop < 0 ? nullptr : longhand_from_parse(style, prop);
}

GPtrArray *qb_inline_style_names(const char *style)
{
  GPtrArray *names = g_ptr_array_new_with_free_func(g_free);
  std::vector<std::string_view> seen;
  for (const Piece &piece : scan_declarations(style ? style : "")) {
    bool repeated = false;
    for (std::string_view name : seen)
      repeated = repeated || (name.size() == piece.name.size() &&
                              g_ascii_strncasecmp(name.data(), piece.name.data(), name.size()) == 0);
    if (repeated || piece.name.empty())
      continue;
    seen.push_back(piece.name);
    g_ptr_array_add(names, g_strndup(piece.name.data(), piece.name.size()));
  }
  return names;
}

int qb_css_declaration_valid(const char *name, const char *value)
{
  if (!name || !value || !*name)
    return 0;
  std::string_view trimmed = trim(value, value + strlen(value));
  if (trimmed.empty())
    return 0;
  std::string copy(trimmed);
  int important = 0;
  qb_css_strip_important(copy.data(), &important);
  return !important && value_acceptable(name, copy.c_str()) ? 1 : 0;
}

char *qb_inline_style_set(const char *style, const char *name, const char *value)
{
  if (!name)
    return g_strdup(style ? style : "");
  bool removing = !value || !*value;
  // NB: a value that does not parse for the property is refused, so a value such
  // as "red; position: fixed" cannot smuggle in further declarations.
  if (!removing && !value_acceptable(name, value))
    return g_strdup(style ? style : "");
  GString *out = g_string_new(nullptr);
  size_t expected = 0;
  bool replaced = false;
  for (const Piece &piece : scan_declarations(style ? style : "")) {
    if (!same_name(piece.name, name)) {
      append_declaration(out, piece.name, piece.value);
      expected++;
      continue;
    }
    replaced = true;
    if (!removing) {
      append_declaration(out, piece.name, value);
      expected++;
    }
  }
  if (!replaced && !removing) {
    append_declaration(out, name, value);
    expected++;
  }
  // A value that swallows what follows it (an open comment or string) is refused too.
  if (scan_declarations(out->str).size() != expected) {
    g_string_free(out, TRUE);
    return g_strdup(style ? style : "");
  }
  return g_string_free(out, FALSE);
}
