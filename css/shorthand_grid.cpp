// grid-template and grid: [ "area strings" tracks ]* / columns.
#include <cstring>
#include <string>

#include "declaration_internal.h"

namespace css_decl {

namespace {

void append_word(std::string &list, const std::string &word)
{
  if (word.empty())
    return;
  if (!list.empty())
    list += ' ';
  list += word;
}

// Separates the quoted area strings of the rows part from the row sizes
// written between them.
void split_rows(const char *rows, std::string &areas, std::string &tracks)
{
  const char *end = rows + strlen(rows);
  for (const char *p = rows; p < end;) {
    const char *quote = strpbrk(p, "\"'");
    g_autofree char *between = trimmed_copy(p, quote ? quote : end);
    append_word(tracks, between);
    if (!quote)
      break;
    const char *close = strchr(quote + 1, *quote);
    const char *inside_end = close ? close : end;
    append_word(areas, "\"" + std::string(quote + 1, inside_end - quote - 1) + "\"");
    p = close ? close + 1 : end;
  }
}

} // namespace

void expand_grid_template(const decl_sink &out, const char *value, const int *)
{
  const char *end = value + strlen(value);
  char found;
  const char *slash = qb_css_scan_until(value, end, "/", &found);
  g_autofree char *rows = trimmed_copy(value, slash);
  g_autofree char *columns = found ? trimmed_copy(slash + 1, end) : g_strdup("");
  std::string areas, tracks;
  split_rows(rows, areas, tracks);
  if (!areas.empty())
    out.parse(QB_CSS_PROP_GRID_TEMPLATE_AREAS, areas.c_str());
  if (!tracks.empty())
    out.parse(QB_CSS_PROP_GRID_TEMPLATE_ROWS, tracks.c_str());
  if (*columns)
    out.parse(QB_CSS_PROP_GRID_TEMPLATE_COLUMNS, columns);
}

} // namespace css_decl
