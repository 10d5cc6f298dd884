// The canvas font: a CSS font shorthand read by the style engine's own parser (so
// weights, styles and quoted family lists mean what they mean in a style sheet), with
// relative sizes taken against the canvas default of 10px.
#include "canvas_internal.h"

#include "qb_css.h"
#include "qb_css_values.h"
#include "qb_inline_text.h"
#include "qb_style.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace qb::canvas {
namespace {

constexpr double kBaseSizePx = 10;

struct FontParts {
  const qb_css_value *size = nullptr;
  const qb_css_value *family = nullptr;
  const qb_css_value *weight = nullptr;
  const qb_css_value *style = nullptr;
  const qb_css_value *variant = nullptr;
};

// The px size of a font-size value; NaN for kinds a canvas font cannot have.
double size_px(const qb_css_value *value)
{
  if (value->kind == QB_CSS_VALUE_KEYWORD) {
    double px = qb_css_font_size_keyword(value->text);
    if (px >= 0)
      return px;
    if (qb_css_keyword_is(value, "smaller"))
      return kBaseSizePx / 1.2;
    if (qb_css_keyword_is(value, "larger"))
      return kBaseSizePx * 1.2;
    return NAN;
  }
  if (value->kind == QB_CSS_VALUE_CALC)
    return value->calc.px + (value->calc.em + value->calc.rem + value->calc.percent / 100) * kBaseSizePx;
  if (value->kind != QB_CSS_VALUE_LENGTH)
    return NAN;
  const double n = value->length.number;
  switch (value->length.unit) {
  case QB_CSS_UNIT_PX:
    return n;
  case QB_CSS_UNIT_EM:
  case QB_CSS_UNIT_REM:
    return n * kBaseSizePx;
  case QB_CSS_UNIT_PERCENT:
    return n * kBaseSizePx / 100;
  case QB_CSS_UNIT_VW:
    return n * qb_css_viewport_w() / 100;
  case QB_CSS_UNIT_VH:
    return n * qb_css_viewport_h() / 100;
  case QB_CSS_UNIT_VMIN:
    return n * std::min(qb_css_viewport_w(), qb_css_viewport_h()) / 100;
  case QB_CSS_UNIT_VMAX:
    return n * std::max(qb_css_viewport_w(), qb_css_viewport_h()) / 100;
  case QB_CSS_UNIT_NUMBER:
  case QB_CSS_UNIT_CQW:
  case QB_CSS_UNIT_CQH:
  case QB_CSS_UNIT_CQMIN:
  case QB_CSS_UNIT_CQMAX:
    return NAN;
  }
  return NAN;
}

PangoFontDescription *describe(const FontParts &parts)
{
  double px = size_px(parts.size);
  if (!std::isfinite(px) || px < 0)
    return nullptr;
  PangoFontDescription *description = pango_font_description_new();
  const char *family_text = parts.family->kind == QB_CSS_VALUE_KEYWORD ? parts.family->text : nullptr;
  char *family = qb_css_font_family_for_pango(family_text);
  pango_font_description_set_family(description, family);
  g_free(family);
  pango_font_description_set_absolute_size(description, px > 0 ? qb_inline_font_size_units(px) : 0);
  int weight = qb_css_font_weight_number(parts.weight, 400);
  pango_font_description_set_weight(description, PangoWeight(qb_inline_weight_rounded(weight)));
  if (qb_css_keyword_is(parts.style, "italic"))
    pango_font_description_set_style(description, PANGO_STYLE_ITALIC);
  else if (qb_css_keyword_is(parts.style, "oblique"))
    pango_font_description_set_style(description, PANGO_STYLE_OBLIQUE);
  if (qb_css_keyword_is(parts.variant, "small-caps"))
    pango_font_description_set_variant(description, PANGO_VARIANT_SMALL_CAPS);
  return description;
}

} // namespace

PangoFontDescription *parse_font(const char *text)
{
  // Only a font value: no way out of the declaration into others.
  if (!text || std::strpbrk(text, ";{}!"))
    return nullptr;
  const std::string declaration = std::string("font:") + text;
  const char *cursor = declaration.c_str();
  GArray *decls = qb_css_decl_array_new();
  qb_css_parse_declarations(&cursor, declaration.c_str() + declaration.size(), decls, nullptr);
  // The longhands a shorthand leaves out come back as "initial"; a CSS-wide keyword
  // given as the whole font reaches the size too, which then is no size.
  FontParts parts;
  for (guint i = 0; i < decls->len; i++) {
    const qb_css_decl &decl = g_array_index(decls, qb_css_decl, i);
    switch (decl.prop) {
    case QB_CSS_PROP_FONT_SIZE:
      parts.size = decl.value;
      break;
    case QB_CSS_PROP_FONT_FAMILY:
      parts.family = decl.value;
      break;
    case QB_CSS_PROP_FONT_WEIGHT:
      parts.weight = decl.value;
      break;
    case QB_CSS_PROP_FONT_STYLE:
      parts.style = decl.value;
      break;
    case QB_CSS_PROP_FONT_VARIANT:
      parts.variant = decl.value;
      break;
    default:
      break;
    }
  }
  PangoFontDescription *description = parts.size && parts.family ? describe(parts) : nullptr;
  g_array_unref(decls);
  return description;
}

} // namespace qb::canvas
