// The per-property value parser: one longhand declaration's text to a value,
// by the grammar (family) of the property in the property table. Most keyword
// properties keep any text and leave its meaning to their readers; lengths,
// colours, images, shadows, track lists, positions and sizes are validated.
#include "qb_css_values.h"

#include "calc_internal.h"
#include "parse_value_internal.h"
#include "values_internal.h"

#include <string>

using namespace qb::css;

namespace qb::css {

// Turns one declaration's text into a new qb_css_value, or NULL when the property's grammar
// refuses it. qb_css_parse_value is the way in: it trims the text, decodes escapes, tries the
// CSS-wide keywords and hands the rest to parse_by_family, which picks the grammar. Several
// grammars test their own keywords first and fall through to parse_length_value, the one place
// here that calls qb_css_parse_calc. A grammar that fails must leave no value allocated, because
// its caller gets only NULL.
std::string ascii_lowercase(std::string_view text)
{
  std::string lower(text);
  for (char &c : lower)
    c = ascii_lower(c);
  return lower;
}

qb_css_value *lowercase_keyword(std::string_view text)
{
  return qb_css_value_new_keyword(ascii_lowercase(text).c_str());
}

} // namespace qb::css

namespace {

// Keywords that a family accepts besides its grammar, kept lower-cased.
bool is_one_of(std::string_view text, std::initializer_list<std::string_view> words)
{
  for (std::string_view w : words) {
    if (equals_ci(text, w))
      return true;
  }
  return false;
}

// The colour parser goes first, so a listed name is kept as a keyword only when that parser
// declines it.
qb_css_value *parse_color_value(const std::string &text)
{
  uint8_t r, g, b, a;
  if (qb_css_parse_color_body(text.c_str(), &r, &g, &b, &a))
    return qb_css_value_new_color(r, g, b, a);
  if (is_one_of(text, {"currentcolor", "inherit", "transparent"}))
    return lowercase_keyword(text);
  return nullptr;
}

qb_css_value *parse_length_value(const std::string &text)
{
  if (equals_ci(text, "auto"))
    return qb_css_value_new_keyword("auto");
  // The guard is held while qb_css_parse_calc runs and released before the plain length test. When
  // no further nesting is allowed the math parser is skipped, and the text can still pass as a
  // plain length.
  if (MathNesting::allowed()) {
    MathNesting guard;
    if (qb_css_value *math = qb_css_parse_calc(text.c_str()))
      return math;
  }
  double number;
  qb_css_unit unit;
  if (qb_css_parse_length(text.c_str(), &number, &unit))
    return qb_css_value_new_length(number, unit);
  return nullptr;
}

qb_css_value *parse_font_size(const std::string &text)
{
  // A negative result means the text is not one of the size keywords that stand for a pixel value.
  double px = qb_css_font_size_keyword(text.c_str());
  if (px >= 0)
    return qb_css_value_new_length(px, QB_CSS_UNIT_PX);
  // NB: the relative keywords are kept for the cascade to resolve against
  // the parent's size, so that they are not dropped as invalid.
  if (is_one_of(text, {"smaller", "larger"}))
    return lowercase_keyword(text);
  return parse_length_value(text);
}

qb_css_value *parse_border_width(const std::string &text)
{
  struct Named {
    std::string_view name;
    double px;
  };
  static constexpr Named kWidths[] = {{"thin", 1}, {"medium", 3}, {"thick", 5}};
  for (const Named &w : kWidths) {
    if (equals_ci(text, w.name))
      return qb_css_value_new_length(w.px, QB_CSS_UNIT_PX);
  }
  return parse_length_value(text);
}

// Keywords become percentages along the axis: 0 for the start edge, 50 for the centre, 100 for the
// far edge, so "bottom" gives 100% when vertical. A keyword of the other axis matches none of the
// three and is left to the length parser.
qb_css_value *parse_position(const std::string &text, bool vertical)
{
  std::string lower = ascii_lowercase(text);
  std::string_view start = vertical ? "top" : "left";
  std::string_view end = vertical ? "bottom" : "right";
  if (lower == start)
    return qb_css_value_new_length(0, QB_CSS_UNIT_PERCENT);
  if (lower == "center")
    return qb_css_value_new_length(50, QB_CSS_UNIT_PERCENT);
  if (lower == end)
    return qb_css_value_new_length(100, QB_CSS_UNIT_PERCENT);
  double number;
  qb_css_unit unit;
  if (qb_css_parse_length(text.c_str(), &number, &unit))
    return qb_css_value_new_length(number, unit);
  return nullptr;
}

// One half of a background-size: "auto" or a length.
bool read_size_half(const char *piece, double *number, qb_css_unit *unit, guint32 *is_auto)
{
  if (equals_ci(piece, "auto")) {
    *number = 0;
    *unit = QB_CSS_UNIT_PX;
    *is_auto = 1;
    return true;
  }
  return qb_css_parse_length(piece, number, unit);
}

qb_css_value *parse_background_size(const std::string &text)
{
  if (is_one_of(text, {"cover", "contain", "auto"}))
    return lowercase_keyword(text);
  WordPieces<4> pieces(text.c_str());
  // Zeroed because read_size_half leaves the auto flag alone when it reads a length. The halves go
  // into this local copy first, so a failure can return with nothing to free.
  qb_css_value v{};
  v.kind = QB_CSS_VALUE_LENGTH_PAIR;
  if (pieces.count == 0 || !read_size_half(pieces.items[0], &v.pair.first, &v.pair.first_unit, &v.pair.first_auto))
    return nullptr;
  // A lone size leaves the second half automatic: "50px" gives 50px and auto, while "auto 20px"
  // sets first_auto and reads 20px as the second.
  if (pieces.count == 1)
    v.pair.second_auto = 1;
  else if (!read_size_half(pieces.items[1], &v.pair.second, &v.pair.second_unit, &v.pair.second_auto))
    return nullptr;
  qb_css_value *value = qb_css_value_new(QB_CSS_VALUE_LENGTH_PAIR);
  value->pair = v.pair;
  return value;
}

qb_css_value *parse_border_spacing(const std::string &text)
{
  WordPieces<4> pieces(text.c_str());
  double first, second;
  qb_css_unit first_unit, second_unit;
  if (pieces.count == 0 || !qb_css_parse_length(pieces.items[0], &first, &first_unit))
    return nullptr;
  // One length serves both directions, so "2px" becomes 2px and 2px; a second piece overwrites the
  // copy.
  second = first;
  second_unit = first_unit;
  if (pieces.count > 1 && !qb_css_parse_length(pieces.items[1], &second, &second_unit))
    return nullptr;
  if (first < 0 || second < 0)
    return nullptr;
  qb_css_value *value = qb_css_value_new(QB_CSS_VALUE_LENGTH_PAIR);
  value->pair.first = first;
  value->pair.second = second;
  value->pair.first_unit = first_unit;
  value->pair.second_unit = second_unit;
  return value;
}

qb_css_value *parse_tab_size(const std::string &text)
{
  double number;
  qb_css_unit unit;
  if (qb_css_parse_length(text.c_str(), &number, &unit) && number >= 0)
    return qb_css_value_new_length(number, unit);
  return nullptr;
}

qb_css_value *parse_aspect_ratio(const std::string &text)
{
  if (equals_ci(text, "auto"))
    return qb_css_value_new_keyword("auto");
  const char *end = text.data() + text.size();
  // The height defaults to 1, so "2" gives 2 and "16/9" gives about 1.78.
  double w, h = 1;
  // The negated test refuses NaN as well as zero and negatives; the same test on h below prevents
  // a division by zero.
  if (!read_number(text.data(), end, &w, nullptr) || !(w > 0))
    return nullptr;
  size_t slash = text.find('/');
  if (slash != std::string::npos && (!read_number(text.data() + slash + 1, end, &h, nullptr) || !(h > 0)))
    return nullptr;
  return qb_css_value_new_length(w / h, QB_CSS_UNIT_NUMBER);
}

// Passes a parsed value through unchanged and makes the fallback only for NULL, so the caller gets
// one value to own either way.
qb_css_value *or_keyword(qb_css_value *value, const char *fallback)
{
  return value ? value : qb_css_value_new_keyword(fallback);
}

qb_css_value *parse_by_family(qb_css_family family, const std::string &text)
{
  switch (family) {
  case QB_CSS_FAMILY_KEYWORD:
    return lowercase_keyword(text);
  case QB_CSS_FAMILY_VERBATIM:
    return qb_css_value_new_keyword(text.c_str());
  case QB_CSS_FAMILY_COLOR:
    return parse_color_value(text);
  case QB_CSS_FAMILY_LENGTH:
    return parse_length_value(text);
  case QB_CSS_FAMILY_LINE_HEIGHT:
    return equals_ci(text, "normal") ? lowercase_keyword(text) : parse_length_value(text);
  case QB_CSS_FAMILY_SIZE:
  case QB_CSS_FAMILY_MAX_SIZE:
    // "none" is accepted only for maximum sizes; for a plain size it goes on to the length parser.
    if (is_one_of(text, {"auto", "min-content", "max-content", "fit-content"}) ||
        (family == QB_CSS_FAMILY_MAX_SIZE && equals_ci(text, "none")))
      return lowercase_keyword(text);
    return parse_length_value(text);
  case QB_CSS_FAMILY_FONT_SIZE:
    return parse_font_size(text);
  case QB_CSS_FAMILY_BORDER_WIDTH:
    return parse_border_width(text);
  case QB_CSS_FAMILY_POSITION_X:
    return parse_position(text, false);
  case QB_CSS_FAMILY_POSITION_Y:
    return parse_position(text, true);
  case QB_CSS_FAMILY_BACKGROUND_SIZE:
    return parse_background_size(text);
  case QB_CSS_FAMILY_BORDER_SPACING:
    return parse_border_spacing(text);
  case QB_CSS_FAMILY_TAB_SIZE:
    return parse_tab_size(text);
  case QB_CSS_FAMILY_ASPECT_RATIO:
    return parse_aspect_ratio(text);
  case QB_CSS_FAMILY_SHADOW_LIST:
    return parse_shadow_list(text);
  case QB_CSS_FAMILY_IMAGE:
    return parse_image(text);
  case QB_CSS_FAMILY_TRACK_LIST:
    return parse_track_list(text);
  case QB_CSS_FAMILY_GRID_AREAS:
    // Text the area parser refuses is kept as a keyword, so it is not reported as invalid.
    if (qb_css_value *areas = qb_css_parse_grid_areas(text.c_str()))
      return areas;
    return lowercase_keyword(text);
  case QB_CSS_FAMILY_TRANSFORM:
    // A transform that cannot be parsed becomes "none" and so still counts as a valid declaration.
    return or_keyword(qb_css_parse_transform(text.c_str()), "none");
  case QB_CSS_FAMILY_TRANSFORM_ORIGIN:
    return parse_transform_origin(text);
  case QB_CSS_FAMILY_TRANSITION:
    return qb_css_parse_transition_list(text.c_str(), 0);
  case QB_CSS_FAMILY_ANIMATION:
    return qb_css_parse_transition_list(text.c_str(), 1);
  case QB_CSS_FAMILY_CONTENT:
    return parse_content(text);
  }
  return nullptr;
}

} // namespace

qb_css_value *qb_css_parse_value(int prop, const char *text)
{
  if (prop < 0 || prop >= QB_CSS_PROP_COUNT || !text)
    return nullptr;
  std::string copy(trim_ws(text));
  // Decoding runs only when there is a backslash, and before the keyword and family tests so that
  // these see the decoded text. The decoder's buffer is copied and then released with g_free; on
  // NULL the trimmed text stays as it is.
  if (char *decoded = copy.find('\\') != std::string::npos
                          ? qb_css_decode_word_escapes(copy.data(), copy.data() + copy.size())
                          : nullptr) {
    copy = decoded;
    g_free(decoded);
  }
  // CSS-wide keywords are valid for every property, so they are tried before the family grammar,
  // which might keep them as ordinary text.
  if (qb_css_value *wide = qb_css_wide_keyword(copy.c_str()))
    return wide;
  return parse_by_family(qb_css_prop_family(prop), copy);
}
