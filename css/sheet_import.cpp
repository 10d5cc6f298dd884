// The prelude of an @import rule: url() or string, layer clause, media text.
#include "sheet_internal.h"

#include "qb_css.h"

#include <cstring>
#include <string>

namespace {

bool starts_ci(const char *p, const char *end, const char *word)
{
  size_t n = strlen(word);
  return static_cast<size_t>(end - p) >= n && g_ascii_strncasecmp(p, word, n) == 0;
}

// A quoted text: runs to the matching quote, a backslash skipping the next byte.
const char *skip_quoted(const char *p, const char *end)
{
  char quote = *p++;
  while (p < end && *p != quote)
    p += (*p == '\\' && p + 1 < end) ? 2 : 1;
  return p;
}

// Reads the URL of the prelude; false when the prelude does not start with one.
bool read_import_url(const char **cursor, const char *end, std::string *url)
{
  const char *p = qb_css_skip_ws(*cursor, end);
  if (starts_ci(p, end, "url(")) {
    p = qb_css_skip_ws(p + 4, end);
    const char *start = p;
    if (p < end && (*p == '"' || *p == '\'')) {
      p = skip_quoted(p, end);
      *url = sheet_trim(start + 1, p);
      p = p < end ? p + 1 : end;
    } else {
      while (p < end && *p != ')' && !qb_css_is_ws(*p))
        p++;
      *url = sheet_trim(start, p);
    }
    p = qb_css_skip_ws(p, end);
    if (p < end && *p == ')')
      p++;
  } else if (p < end && (*p == '"' || *p == '\'')) {
    const char *start = p;
    p = skip_quoted(p, end);
    *url = sheet_trim(start + 1, p);
    p = p < end ? p + 1 : end;
  } else {
    return false;
  }
  *cursor = p;
  return true;
}

// "layer" followed by whitespace, "(", ",", ";" or the end.
bool at_layer_clause(const char *p, const char *end)
{
  if (!starts_ci(p, end, "layer"))
    return false;
  const char *after = p + 5;
  return after == end || qb_css_is_ws(*after) || *after == '(' || *after == ',' || *after == ';';
}

// Reads a layer clause after "layer": "(name)" or nothing (a fresh unnamed layer).
// NB: only the import's full layer name is registered (by the caller); registering the
// clause's own name as well would add a stray top-level layer for imports inside a layer.
std::string read_layer_clause(qb_css_stylesheet *sheet, const char **cursor, const char *end)
{
  const char *p = qb_css_skip_ws(*cursor + 5, end);
  if (p >= end || *p != '(') {
    *cursor = p;
    return sheet_anon_layer_name(sheet);
  }
  const char *start = ++p;
  for (int depth = 1; p < end; p++) {
    if (*p == '(')
      depth++;
    else if (*p == ')' && --depth == 0)
      break;
  }
  std::string name = sheet_trim(start, p);
  *cursor = p < end ? p + 1 : end;
  return name.empty() ? sheet_anon_layer_name(sheet) : name;
}

} // namespace

void qb_css_parse_import_prelude(qb_css_stylesheet *sheet, const char *layer, const char *start, const char *end)
{
  std::string url;
  const char *p = start;
  if (!read_import_url(&p, end, &url) || url.empty())
    return;
  bool has_clause = false;
  std::string clause;
  for (;;) {
    p = qb_css_skip_ws(p, end);
    if (!at_layer_clause(p, end))
      break;
    clause = read_layer_clause(sheet, &p, end);
    has_clause = true;
  }
  std::string import_layer;
  bool has_layer = has_clause || layer;
  if (has_clause)
    import_layer = sheet_join_layer(layer, clause);
  else if (layer)
    import_layer = layer;
  std::string media = sheet_trim(p, end);
  if (has_layer)
    sheet_register_layer(sheet, import_layer.c_str());
  qb_css_import import = {g_strdup(url.c_str()), has_layer ? g_strdup(import_layer.c_str()) : nullptr,
                          media.empty() ? nullptr : g_strdup(media.c_str())};
  g_array_append_val(sheet_imports(sheet), import);
}
