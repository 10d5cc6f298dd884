// Computed values back to CSS text (CSSOM § serializing CSS values, reduced to
// the value model's kinds), and the accessors layout and paint read values with.
#include "qb_style.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// Turns computed values into CSS text and gives null-tolerant read access to keywords and lengths.
// qb_css_value_serialize switches on the kind of the value and passes one GString to the append
// helpers, which write their part at its end. Fractional numbers are formatted with GLib's ASCII
// functions, so the decimal point doesn't depend on the locale. Loops over stored lists stop at
// the count or at the array's maximum, whichever comes first.
const char *unit_suffix(int unit)
{
  // Indexed by the unit's numeric value, so the order must follow the unit constants. A unit
  // outside the table gets no suffix, like the empty entry for bare numbers.
  static const char *const kSuffix[] = {"px",   "em",   "rem", "%",   "",      "vw",   "vh",
                                        "vmin", "vmax", "cqw", "cqh", "cqmin", "cqmax"};
  return unit >= 0 && unit < static_cast<int>(G_N_ELEMENTS(kSuffix)) ? kSuffix[unit] : "";
}

// "%g" without the locale's decimal separator.
void append_number(GString *out, double n)
{
  // "%g" keeps six significant digits and drops trailing zeros: 0.50 prints as 0.5 and 33.3333333
  // as 33.3333.
  char buffer[G_ASCII_DTOSTR_BUF_SIZE];
  g_string_append(out, g_ascii_formatd(buffer, sizeof buffer, "%g", n));
}

// Finds the fewest decimals that read back as the same byte. For 128, "0.5" gives 127.5 + 0.5 =
// 128 and is enough; for 127, "0.5" and "0.50" give 128, so "0.498" is used.
void append_alpha(GString *out, guint8 alpha)
{
  char buffer[G_ASCII_DTOSTR_BUF_SIZE];
  static const char *const kFormats[] = {"%.1f", "%.2f", "%.3f", "%.4f", "%.5f"};
  for (const char *format : kFormats) {
    g_ascii_formatd(buffer, sizeof buffer, format, alpha / 255.0);
    if (static_cast<int>(g_ascii_strtod(buffer, nullptr) * 255 + 0.5) == alpha)
      break;
  }
  // Removes trailing zeros, and the point too when nothing is left behind it, so an alpha of 0
  // prints as "0" and not "0.0".
  char *dot = strchr(buffer, '.');
  if (dot) {
    char *end = buffer + strlen(buffer);
    while (end > dot + 1 && end[-1] == '0')
      *--end = '\0';
    if (end == dot + 1)
      *dot = '\0';
  }
  g_string_append(out, buffer);
}

// The form used inside shadows and gradients: no spaces, and alpha with six significant digits, so
// 128 becomes 0.501961 where append_color would write 0.5.
void append_rgba(GString *out, guint8 r, guint8 g, guint8 b, guint8 a)
{
  g_string_append_printf(out, "rgba(%u,%u,%u,", r, g, b);
  append_number(out, a / 255.0);
  g_string_append_c(out, ')');
}

// A set is_auto wins over number and unit, which are then not read.
void append_half(GString *out, double n, int unit, guint32 is_auto)
{
  if (is_auto) {
    g_string_append(out, "auto");
    return;
  }
  append_number(out, n);
  g_string_append(out, unit_suffix(unit));
}

void append_color(GString *out, const qb_css_value *v)
{
  // Full opacity selects the rgb() form without alpha, so append_alpha sees just values below 255
  // from here.
  if (v->color.a == 255) {
    g_string_append_printf(out, "rgb(%u, %u, %u)", v->color.r, v->color.g, v->color.b);
    return;
  }
  g_string_append_printf(out, "rgba(%u, %u, %u, ", v->color.r, v->color.g, v->color.b);
  append_alpha(out, v->color.a);
  g_string_append_c(out, ')');
}

void append_calc(GString *out, const qb_css_value *v)
{
  // A sum with one zero part shrinks to the other part. Since the percentage is tested first, a
  // value with both parts zero prints as "0px".
  if (v->calc.percent == 0) {
    append_number(out, v->calc.px);
    g_string_append(out, "px");
  } else if (v->calc.px == 0) {
    append_number(out, v->calc.percent);
    g_string_append_c(out, '%');
  } else {
    // The sign stays with the number, so 10 and -5 print as "calc(10px + -5%)".
    g_string_append(out, "calc(");
    append_number(out, v->calc.px);
    g_string_append(out, "px + ");
    append_number(out, v->calc.percent);
    g_string_append(out, "%)");
  }
}

void append_shadows(GString *out, const qb_css_value *v)
{
  for (int i = 0; i < v->shadows.count && i < QB_CSS_MAX_SHADOWS; i++) {
    const qb_css_shadow &s = v->shadows.items[i];
    if (i)
      g_string_append(out, ", ");
    if (s.inset)
      g_string_append(out, "inset ");
    // The space after each "px" also separates the spread from the colour that follows.
    for (double n : {s.x, s.y, s.blur, s.spread}) {
      append_number(out, n);
      g_string_append(out, "px ");
    }
    append_rgba(out, s.r, s.g, s.b, s.a);
  }
}

void append_gradient(GString *out, const qb_css_gradient &g)
{
  // conic is tested before radial, so it decides when both are set.
  if (g.conic)
    g_string_append_printf(out, "conic-gradient(from %ddeg", g.from_angle);
  else if (g.radial)
    g_string_append(out, "radial-gradient(circle");
  else
    g_string_append_printf(out, "linear-gradient(%ddeg", g.angle);
  for (int i = 0; i < g.stop_count && i < QB_CSS_MAX_GRADIENT_STOPS; i++) {
    const qb_css_gradient_stop &s = g.stops[i];
    g_string_append(out, ", ");
    append_rgba(out, s.r, s.g, s.b, s.a);
    g_string_append_c(out, ' ');
    // Positions are stored as fractions: 0.25 prints as 25%.
    append_number(out, s.position * 100);
    g_string_append_c(out, '%');
  }
  g_string_append_c(out, ')');
}

void append_tracks(GString *out, const qb_css_value *v)
{
  // A subgrid has no track sizes to write, so the items are not looked at.
  if (v->tracks.subgrid) {
    g_string_append(out, "subgrid");
    return;
  }
  static const char *const kSuffix[] = {"px", "%", "fr"};
  for (int i = 0; i < v->tracks.count && i < QB_CSS_MAX_TRACKS; i++) {
    const qb_css_track &t = v->tracks.items[i];
    if (i)
      g_string_append_c(out, ' ');
    // auto has no number and is handled first. For the rest the kind is the index into kSuffix, so
    // the kinds from PX to FR must keep the values 0 to 2 in that order.
    if (t.kind == QB_CSS_TRACK_AUTO) {
      g_string_append(out, "auto");
    } else if (t.kind >= QB_CSS_TRACK_PX && t.kind <= QB_CSS_TRACK_FR) {
      append_number(out, t.value);
      g_string_append(out, kSuffix[t.kind]);
    }
  }
}

void append_transform(GString *out, const qb_css_transform_list &list)
{
  for (int i = 0; i < list.count && i < QB_CSS_MAX_TRANSFORM_OPS; i++) {
    const qb_css_transform_op &op = list.ops[i];
    if (i)
      g_string_append_c(out, ' ');
    // The arguments collect in a buffer of their own, so its length tells arg whether a comma is
    // due, whatever out already holds.
    GString *args = g_string_new(nullptr);
    auto arg = [&](double n, const char *suffix) {
      if (args->len)
        g_string_append(args, ", ");
      append_number(args, n);
      g_string_append(args, suffix);
    };
    switch (op.kind) {
    case QB_CSS_TRANSFORM_TRANSLATE:
      // Each axis has its own percent flag, so one translate can mix units, as in "translate(50%,
      // 10px)".
      arg(op.n[0], op.x_percent ? "%" : "px");
      arg(op.n[1], op.y_percent ? "%" : "px");
      g_string_append_printf(out, "translate(%s)", args->str);
      break;
    case QB_CSS_TRANSFORM_ROTATE:
      arg(op.n[0], "deg");
      g_string_append_printf(out, "rotate(%s)", args->str);
      break;
    case QB_CSS_TRANSFORM_SCALE:
      arg(op.n[0], "");
      arg(op.n[1], "");
      g_string_append_printf(out, "scale(%s)", args->str);
      break;
    case QB_CSS_TRANSFORM_SKEW:
      arg(op.n[0], "deg");
      arg(op.n[1], "deg");
      g_string_append_printf(out, "skew(%s)", args->str);
      break;
    case QB_CSS_TRANSFORM_MATRIX:
      for (double n : op.n)
        arg(n, "");
      g_string_append_printf(out, "matrix(%s)", args->str);
      break;
    }
    // TRUE frees the characters too; their text has already been copied into out.
    g_string_free(args, TRUE);
  }
}

// Start and end are both inclusive, and the first area covering the cell wins. A cell without an
// area, or with an unnamed one, yields ".", the grid syntax for an empty cell.
const char *area_at(const qb_css_value *v, int row, int col)
{
  for (int i = 0; i < v->areas.count && i < QB_CSS_MAX_GRID_AREAS; i++) {
    const qb_css_grid_area &a = v->areas.items[i];
    if (row >= a.row_start && row <= a.row_end && col >= a.col_start && col <= a.col_end)
      return a.name ? a.name : ".";
  }
  return ".";
}

// Writes one quoted string per row with a name for each column, for example "a a" ". b" for a grid
// of two by two.
void append_areas(GString *out, const qb_css_value *v)
{
  for (int r = 0; r < v->areas.rows; r++) {
    g_string_append(out, r ? " \"" : "\"");
    for (int c = 0; c < v->areas.columns; c++) {
      if (c)
        g_string_append_c(out, ' ');
      g_string_append(out, area_at(v, r, c));
    }
    g_string_append_c(out, '"');
  }
}

void append_transitions(GString *out, const qb_css_value *v)
{
  for (int i = 0; i < v->transitions.count && i < QB_CSS_MAX_TRANSITIONS; i++) {
    const qb_css_transition_entry &t = v->transitions.items[i];
    if (i)
      g_string_append(out, ", ");
    if (t.name)
      g_string_append_printf(out, "%s ", t.name);
    append_number(out, t.duration);
    g_string_append(out, "ms");
    // The delay is left out when zero: "opacity 200ms", but "opacity 200ms 50ms" with a delay.
    if (t.delay != 0) {
      g_string_append_c(out, ' ');
      append_number(out, t.delay);
      g_string_append(out, "ms");
    }
  }
}

} // namespace

// The caller owns the result and frees it with g_free. A null value, or a kind without a case
// below, gives an empty string, not null.
char *qb_css_value_serialize(const qb_css_value *value)
{
  GString *out = g_string_new(nullptr);
  if (!value)
    return g_string_free(out, FALSE);
  switch (value->kind) {
  case QB_CSS_VALUE_KEYWORD:
    g_string_append(out, value->text ? value->text : "");
    break;
  case QB_CSS_VALUE_LENGTH:
    // A plain length uses the helper for pair halves with auto switched off.
    append_half(out, value->length.number, value->length.unit, 0);
    break;
  case QB_CSS_VALUE_LENGTH_PAIR:
    append_half(out, value->pair.first, value->pair.first_unit, value->pair.first_auto);
    g_string_append_c(out, ' ');
    append_half(out, value->pair.second, value->pair.second_unit, value->pair.second_auto);
    break;
  case QB_CSS_VALUE_COLOR:
    append_color(out, value);
    break;
  case QB_CSS_VALUE_CALC:
    append_calc(out, value);
    break;
  case QB_CSS_VALUE_SHADOW_LIST:
    append_shadows(out, value);
    break;
  case QB_CSS_VALUE_GRADIENT:
    append_gradient(out, value->gradient);
    break;
  case QB_CSS_VALUE_TRACK_LIST:
    append_tracks(out, value);
    break;
  case QB_CSS_VALUE_URL:
    g_string_append_printf(out, "url(\"%s\")", value->text ? value->text : "");
    break;
  case QB_CSS_VALUE_TRANSFORM_LIST:
    append_transform(out, value->transform);
    break;
  case QB_CSS_VALUE_GRID_AREAS:
    append_areas(out, value);
    break;
  case QB_CSS_VALUE_TRANSITION_LIST:
    append_transitions(out, value);
    break;
  }
  return g_string_free(out, FALSE);
}

// The returned text still belongs to the style, so it must not be freed. Null covers an index out
// of range, an unset property and a value that isn't a keyword.
const char *qb_style_keyword(const qb_style *style, int prop)
{
  if (!style || prop < 0 || prop >= QB_CSS_PROP_COUNT)
    return nullptr;
  const qb_css_value *v = style->values[prop];
  return v && v->kind == QB_CSS_VALUE_KEYWORD ? v->text : nullptr;
}

// The comparison is case-sensitive, and null on either side counts as no match.
int qb_css_keyword_is(const qb_css_value *value, const char *text)
{
  return value && value->kind == QB_CSS_VALUE_KEYWORD && value->text && text && strcmp(value->text, text) == 0;
}

// Gives a number in pixels where one can be had without context. Units such as em or % need a
// reference size, so they return the fallback.
double qb_css_length_or(const qb_css_value *value, double fallback)
{
  if (!value)
    return fallback;
  if (value->kind == QB_CSS_VALUE_LENGTH &&
      (value->length.unit == QB_CSS_UNIT_PX || value->length.unit == QB_CSS_UNIT_NUMBER))
    return value->length.number;
  // Just the pixel part is returned: calc(10px + 50%) gives 10.
  if (value->kind == QB_CSS_VALUE_CALC)
    return value->calc.px;
  return fallback;
}
