// Small parsers every value grammar shares: lengths with units, angles, the
// absolute font-size keywords and the CSS-wide keywords.
#include "qb_css.h"

#include <cstring>
#include <cmath>
#include <string_view>

namespace {

struct unit_row {
  std::string_view name;
  qb_css_unit unit;
  double factor;
};

// CSS Values 4 § 6: absolute units fold into px (96 px per inch); font-relative
// units that differ from em or rem by a fixed factor fold into them.
constexpr unit_row kUnits[] = {
    {"px", QB_CSS_UNIT_PX, 1},
    {"pt", QB_CSS_UNIT_PX, 4.0 / 3.0},
    {"pc", QB_CSS_UNIT_PX, 16},
    {"in", QB_CSS_UNIT_PX, 96},
    {"cm", QB_CSS_UNIT_PX, 37.79527559055118},
    {"mm", QB_CSS_UNIT_PX, 3.7795275590551185},
    {"q", QB_CSS_UNIT_PX, 0.9448818897637796},
    {"em", QB_CSS_UNIT_EM, 1},
    {"ex", QB_CSS_UNIT_EM, 0.5},
    {"ch", QB_CSS_UNIT_EM, 0.5},
    {"lh", QB_CSS_UNIT_EM, 1},
    {"ic", QB_CSS_UNIT_EM, 1},
    {"cap", QB_CSS_UNIT_EM, 0.7},
    {"rem", QB_CSS_UNIT_REM, 1},
    {"rlh", QB_CSS_UNIT_REM, 1},
    {"%", QB_CSS_UNIT_PERCENT, 1},
    {"vw", QB_CSS_UNIT_VW, 1},
    {"dvw", QB_CSS_UNIT_VW, 1},
    {"svw", QB_CSS_UNIT_VW, 1},
    {"lvw", QB_CSS_UNIT_VW, 1},
    {"vi", QB_CSS_UNIT_VW, 1},
    {"dvi", QB_CSS_UNIT_VW, 1},
    {"svi", QB_CSS_UNIT_VW, 1},
    {"lvi", QB_CSS_UNIT_VW, 1},
    {"vh", QB_CSS_UNIT_VH, 1},
    {"dvh", QB_CSS_UNIT_VH, 1},
    {"svh", QB_CSS_UNIT_VH, 1},
    {"lvh", QB_CSS_UNIT_VH, 1},
    {"vb", QB_CSS_UNIT_VH, 1},
    {"dvb", QB_CSS_UNIT_VH, 1},
    {"svb", QB_CSS_UNIT_VH, 1},
    {"lvb", QB_CSS_UNIT_VH, 1},
    {"vmin", QB_CSS_UNIT_VMIN, 1},
    {"dvmin", QB_CSS_UNIT_VMIN, 1},
    {"svmin", QB_CSS_UNIT_VMIN, 1},
    {"lvmin", QB_CSS_UNIT_VMIN, 1},
    {"vmax", QB_CSS_UNIT_VMAX, 1},
    {"dvmax", QB_CSS_UNIT_VMAX, 1},
    {"svmax", QB_CSS_UNIT_VMAX, 1},
    {"lvmax", QB_CSS_UNIT_VMAX, 1},
    {"cqw", QB_CSS_UNIT_CQW, 1},
    {"cqi", QB_CSS_UNIT_CQW, 1},
    {"cqh", QB_CSS_UNIT_CQH, 1},
    {"cqb", QB_CSS_UNIT_CQH, 1},
    {"cqmin", QB_CSS_UNIT_CQMIN, 1},
    {"cqmax", QB_CSS_UNIT_CQMAX, 1},
};

bool ascii_equal(std::string_view a, std::string_view b)
{
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Reads a decimal number (sign, digits, fraction, exponent) from the start of
// `text`; returns the position after it, or `text` when none is there. Hex,
// "inf" and "nan", which the C conversion would accept, are not CSS numbers.
const char *read_decimal(const char *text, double *out)
{
  const char *p = text;
  if (*p == '+' || *p == '-')
    p++;
  const char *digits = p;
  while (g_ascii_isdigit(*p))
    p++;
  bool any = p > digits;
  if (*p == '.') {
    const char *fraction = ++p;
    while (g_ascii_isdigit(*p))
      p++;
    any = any || p > fraction;
  }
  if (!any)
    return text;
  if (*p == 'e' || *p == 'E') {
    const char *e = p + 1;
    if (*e == '+' || *e == '-')
      e++;
    if (g_ascii_isdigit(*e)) {
      while (g_ascii_isdigit(*e))
        e++;
      p = e;
    }
  }
  char *converted_end = nullptr;
  *out = g_ascii_strtod(text, &converted_end);
  if (converted_end != p) { // "0x1p3" and the like: convert only the decimal part
    g_autofree char *copy = g_strndup(text, p - text);
    *out = g_ascii_strtod(copy, nullptr);
  }
  return p;
}

} // namespace

extern "C" int qb_css_parse_length(const char *text, double *out_number, qb_css_unit *out_unit)
{
  if (!text || !*text)
    return 0;
  double number = 0;
  const char *rest = read_decimal(text, &number);
  if (rest == text)
    return 0;
  *out_number = number;
  if (!*rest) {
    *out_unit = QB_CSS_UNIT_NUMBER;
    return 1;
  }
  for (const unit_row &unit : kUnits) {
    if (ascii_equal(rest, unit.name)) {
      *out_number = number * unit.factor;
      *out_unit = unit.unit;
      return 1;
    }
  }
  return 0;
}

extern "C" double qb_css_parse_angle(const char *text)
{
  if (!text)
    return 0;
  double number = 0;
  const char *rest = read_decimal(text, &number);
  if (rest == text)
    return 0;
  while (qb_css_is_ws(static_cast<unsigned char>(*rest)))
    rest++;
  if (g_ascii_strncasecmp(rest, "rad", 3) == 0)
    return number * 180.0 / G_PI;
  if (g_ascii_strncasecmp(rest, "turn", 4) == 0)
    return number * 360.0;
  if (g_ascii_strncasecmp(rest, "grad", 4) == 0)
    return number * 0.9;
  return number;
}

extern "C" double qb_css_font_size_keyword(const char *text)
{
  struct keyword_size {
    const char *name;
    double px;
  };
  static constexpr keyword_size kSizes[] = {
      {"xx-small", 9}, {"x-small", 10}, {"small", 13},    {"medium", 16},
      {"large", 18},   {"x-large", 24}, {"xx-large", 32}, {"xxx-large", 48},
  };
  if (!text)
    return -1;
  for (const keyword_size &size : kSizes)
    if (g_ascii_strcasecmp(text, size.name) == 0)
      return size.px;
  return -1;
}

extern "C" qb_css_value *qb_css_wide_keyword(const char *text)
{
  static constexpr std::string_view kWide[] = {"inherit", "initial", "unset", "revert", "revert-layer"};
  // Most values are no CSS-wide keyword: all five start with i, u or r.
  if (!text || !strchr("iuIUrR", text[0]) || !text[0])
    return nullptr;
  for (std::string_view keyword : kWide)
    if (ascii_equal(text, keyword))
      return qb_css_value_new_keyword_owned(g_ascii_strdown(text, -1));
  return nullptr;
}
