// Layout shorthands: flex, flex-flow, columns and container.
#include <cstring>

#include "declaration_internal.h"
#include "qb_css_values.h"

namespace css_decl {

namespace {

bool is_bare_number(const char *piece, double *number)
{
  qb_css_unit unit;
  return qb_css_parse_length(piece, number, &unit) && unit == QB_CSS_UNIT_NUMBER;
}

// A math function (calc(), min(), max(), clamp()) that resolves to a length.
bool is_math_length(const char *piece)
{
  qb_css_value *v = qb_css_parse_calc(piece);
  qb_css_value_release(v);
  return v != nullptr;
}

void append_number(const decl_sink &out, int prop, double number)
{
  char text[G_ASCII_DTOSTR_BUF_SIZE];
  out.parse(prop, g_ascii_formatd(text, sizeof text, "%g", number));
}

} // namespace

// flex: none | [ <grow> <shrink>? || <basis> ]. The keywords stand alone and a
// word the grammar does not know drops the whole declaration, so a vendor value
// such as "0 0 main-size" after "0 0 auto" leaves the earlier one in force.
void expand_flex(const decl_sink &out, const char *value, const int *)
{
  word_list pieces(value, 4);
  if (pieces.size() == 1 && is_one_of(pieces[0], {"none", "auto", "initial"})) {
    bool none = ascii_equal(pieces[0], "none"), automatic = ascii_equal(pieces[0], "auto");
    append_number(out, QB_CSS_PROP_FLEX_GROW, automatic ? 1 : 0);
    append_number(out, QB_CSS_PROP_FLEX_SHRINK, none ? 0 : 1);
    out.parse(QB_CSS_PROP_FLEX_BASIS, "auto");
    return;
  }
  double grow = 0, shrink = 1;
  int numbers = 0;
  g_autofree char *basis = nullptr;
  for (int i = 0; i < pieces.size(); i++) {
    const char *piece = pieces[i];
    double number = 0;
    qb_css_unit unit;
    if (is_bare_number(piece, &number) && numbers < 2) {
      (numbers == 0 ? grow : shrink) = number;
      numbers++;
    } else if (!basis && (is_bare_number(piece, &number) || is_one_of(piece, {"auto", "content"}) ||
                          qb_css_parse_length(piece, &number, &unit) || is_math_length(piece))) {
      basis = g_strdup(piece);
    } else {
      out.reject();
      return;
    }
  }
  append_number(out, QB_CSS_PROP_FLEX_GROW, grow);
  append_number(out, QB_CSS_PROP_FLEX_SHRINK, shrink);
  out.parse(QB_CSS_PROP_FLEX_BASIS, basis ? basis : "0");
}

void expand_flex_flow(const decl_sink &out, const char *value, const int *)
{
  word_list pieces(value, 4);
  for (int i = 0; i < pieces.size(); i++) {
    const char *piece = pieces[i];
    if (is_one_of(piece, {"row", "row-reverse", "column", "column-reverse"}))
      out.parse(QB_CSS_PROP_FLEX_DIRECTION, piece);
    else if (is_one_of(piece, {"wrap", "nowrap", "wrap-reverse"}))
      out.parse(QB_CSS_PROP_FLEX_WRAP, piece);
    else
      out.reject();
  }
}

void expand_columns(const decl_sink &out, const char *value, const int *)
{
  word_list pieces(value, 4);
  for (int i = 0; i < pieces.size(); i++) {
    double number;
    qb_css_unit unit;
    if (!qb_css_parse_length(pieces[i], &number, &unit))
      continue;
    out.parse(unit == QB_CSS_UNIT_NUMBER ? QB_CSS_PROP_COLUMN_COUNT : QB_CSS_PROP_COLUMN_WIDTH, pieces[i]);
  }
}

// container: <name> [ / <type> ]
void expand_container(const decl_sink &out, const char *value, const int *)
{
  const char *end = value + strlen(value);
  const char *slash = strchr(value, '/');
  g_autofree char *name = trimmed_copy(value, slash ? slash : end);
  out.parse(QB_CSS_PROP_CONTAINER_NAME, name);
  if (!slash)
    return;
  g_autofree char *type = trimmed_copy(slash + 1, end);
  if (*type)
    out.parse(QB_CSS_PROP_CONTAINER_TYPE, type);
}

} // namespace css_decl
