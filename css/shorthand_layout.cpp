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

// CSS Flexbox 1 § 7.2, read leniently: "none", "auto", "initial", up to three
// numbers (grow, shrink, basis) and a basis with a unit, in any order.
void expand_flex(const decl_sink &out, const char *value, const int *)
{
  double grow = 0, shrink = 1;
  int numbers = 0;
  g_autofree char *basis = nullptr;
  word_list pieces(value, 4);
  for (int i = 0; i < pieces.size(); i++) {
    const char *piece = pieces[i];
    double number = 0;
    qb_css_unit unit;
    if (ascii_equal(piece, "none")) {
      g_free(basis);
      basis = g_strdup("auto");
      grow = shrink = 0;
      break;
    }
    if (ascii_equal(piece, "auto")) {
      g_free(basis);
      basis = g_strdup("auto");
      if (numbers == 0)
        grow = shrink = 1;
    } else if (ascii_equal(piece, "initial")) {
      g_free(basis);
      basis = g_strdup("auto");
      grow = 0;
      shrink = 1;
    } else if (is_bare_number(piece, &number)) {
      if (numbers == 0) {
        grow = number;
      } else if (numbers == 1) {
        shrink = number;
      } else if (numbers == 2) {
        char text[G_ASCII_DTOSTR_BUF_SIZE];
        g_free(basis);
        basis = g_strdup(g_ascii_formatd(text, sizeof text, "%g", number));
      }
      numbers++;
    } else if (qb_css_parse_length(piece, &number, &unit) || is_math_length(piece)) {
      g_free(basis);
      basis = g_strdup(piece);
    }
  }
  if (numbers > 0 && !basis)
    basis = g_strdup("0");
  append_number(out, QB_CSS_PROP_FLEX_GROW, grow);
  append_number(out, QB_CSS_PROP_FLEX_SHRINK, shrink);
  if (basis)
    out.parse(QB_CSS_PROP_FLEX_BASIS, basis);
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
