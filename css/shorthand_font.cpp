// The font shorthand, CSS Fonts 4 § 2.7:
//   [ style || variant || weight || stretch ]? size [ / line-height ]? family
// read leniently: unknown words before the size are ignored.
#include <cstring>
#include <string>
#include <vector>

#include "declaration_internal.h"
#include "qb_css_values.h"

namespace css_decl {

namespace {

struct word {
  const char *start;
  const char *end;
  std::string text() const { return std::string(start, end - start); }
};

// The words of the value at nesting depth 0, so "a, b" quoted or inside a
// function stays whole.
std::vector<word> split_all_words(const char *value)
{
  std::vector<word> words;
  const char *end = value + strlen(value);
  for (const char *p = qb_css_skip_ws(value, end); p < end; p = qb_css_skip_ws(p, end)) {
    char found;
    const char *stop = qb_css_scan_until(p, end, " \t\n\r\f", &found);
    words.push_back({p, stop});
    p = stop;
  }
  return words;
}

constexpr int kMaxWeight = 1000;

// The words that may stand before the size, each kind at most once ("normal" may
// stand for any of them).
struct pre_size_words {
  bool style = false, weight = false, variant = false, stretch = false;
  int normals = 0;

  // Appends what the word sets; false when it is no such word or repeats a kind.
  bool read(const decl_sink &out, const std::string &piece)
  {
    const char *text = piece.c_str();
    if (ascii_equal(text, "normal")) {
      normals++;
      return count() <= 4;
    }
    if (is_one_of(text, {"italic", "oblique"})) {
      if (!take(style))
        return false;
      out.keyword(QB_CSS_PROP_FONT_STYLE, "italic");
    } else if (is_one_of(text, {"bold", "bolder", "lighter"}) || is_weight_number(text)) {
      if (!take(weight))
        return false;
      out.append(QB_CSS_PROP_FONT_WEIGHT, qb_css_value_new_keyword_owned(g_ascii_strdown(text, -1)));
    } else if (ascii_equal(text, "small-caps")) {
      if (!take(variant))
        return false;
      out.keyword(QB_CSS_PROP_FONT_VARIANT, "small-caps");
    } else if (is_one_of(text, {"ultra-condensed", "extra-condensed", "condensed", "semi-condensed", "semi-expanded",
                                "expanded", "extra-expanded", "ultra-expanded"})) {
      return take(stretch); // valid, with no property here
    } else {
      return false;
    }
    return true;
  }

private:
  int count() const { return normals + style + weight + variant + stretch; }
  bool take(bool &kind)
  {
    if (kind)
      return false;
    kind = true;
    return count() <= 4;
  }
  static bool is_weight_number(const char *text)
  {
    double number;
    qb_css_unit unit;
    return g_ascii_isdigit(text[0]) && qb_css_parse_length(text, &number, &unit) && unit == QB_CSS_UNIT_NUMBER &&
           number >= 1 && number <= kMaxWeight;
  }
};

// A font shorthand made of a system font name alone: valid, and every longhand takes
// its initial value (no system font is read).
bool is_system_font(const char *text)
{
  return is_one_of(text, {"caption", "icon", "menu", "message-box", "small-caption", "status-bar"});
}

// The size part of a word (before any "/") when it is a font size: an
// absolute keyword, a length with a unit, "smaller"/"larger" or a math function.
qb_css_value *size_value(const std::string &piece)
{
  double size, line_height;
  qb_css_unit size_unit, line_height_unit;
  int has_line_height;
  if (qb_css_parse_font_size_part(piece.c_str(), &size, &size_unit, &line_height, &line_height_unit, &has_line_height))
    return qb_css_value_new_length(size, size_unit);
  const std::string size_text = piece.substr(0, piece.find('/'));
  if (size_text.empty() || g_ascii_isdigit(size_text[0]) || size_text[0] == '.')
    return nullptr;
  const bool relative = is_one_of(size_text.c_str(), {"smaller", "larger"});
  if (!relative && size_text.find('(') == std::string::npos)
    return nullptr;
  return qb_css_parse_value(QB_CSS_PROP_FONT_SIZE, size_text.c_str());
}

} // namespace

extern "C" int qb_css_parse_font_size_part(const char *piece, double *out_size, qb_css_unit *out_size_unit,
                                           double *out_line_height, qb_css_unit *out_line_height_unit,
                                           int *out_has_line_height)
{
  *out_has_line_height = 0;
  const char *end = piece + strlen(piece);
  const char *slash = strchr(piece, '/');
  g_autofree char *size_text = trimmed_copy(piece, slash ? slash : end);
  const double keyword_px = qb_css_font_size_keyword(size_text);
  if (keyword_px >= 0) {
    *out_size = keyword_px;
    *out_size_unit = QB_CSS_UNIT_PX;
  } else if (!qb_css_parse_length(size_text, out_size, out_size_unit) || *out_size_unit == QB_CSS_UNIT_NUMBER) {
    return 0;
  }
  if (slash) {
    g_autofree char *line_height = trimmed_copy(slash + 1, end);
    if (qb_css_parse_length(line_height, out_line_height, out_line_height_unit))
      *out_has_line_height = 1;
  }
  return 1;
}

// Invalid without a size and a family, or with a word before the size that is
// not a style, variant, weight or stretch.
void expand_font(const decl_sink &out, const char *value, const int *)
{
  g_autofree char *trimmed = trimmed_copy(value, value + strlen(value));
  if (is_system_font(trimmed))
    return;
  const std::vector<word> words = split_all_words(value);
  size_t size_index = words.size();
  qb_css_value *size = nullptr;
  for (size_t i = 0; i < words.size() && !size; i++) {
    size = size_value(words[i].text());
    if (size)
      size_index = i;
  }
  pre_size_words before;
  for (size_t i = 0; i < size_index && size; i++)
    if (!before.read(out, words[i].text()))
      out.reject();
  if (!size) {
    out.reject();
    return;
  }
  out.append(QB_CSS_PROP_FONT_SIZE, size);

  // The line height follows the size: "12px/1.5", "12px/ 1.5", "12px /1.5" or "12px / 1.5".
  std::string line_height;
  bool has_slash = false;
  size_t next = size_index + 1;
  const std::string size_word = words[size_index].text();
  const size_t slash = size_word.find('/');
  auto take_next_word = [&] {
    if (next < words.size())
      line_height = words[next++].text();
  };
  if (slash != std::string::npos) {
    has_slash = true;
    line_height = size_word.substr(slash + 1);
    if (line_height.empty())
      take_next_word();
  } else if (next < words.size() && *words[next].start == '/') {
    has_slash = true;
    line_height = words[next++].text().substr(1);
    if (line_height.empty())
      take_next_word();
  }
  if (has_slash && line_height.empty())
    out.reject();
  else if (!line_height.empty())
    out.parse(QB_CSS_PROP_LINE_HEIGHT, line_height.c_str());

  // NB: the whole family list is kept, joined by single spaces, as written.
  std::string family;
  for (size_t i = next; i < words.size(); i++) {
    if (!family.empty())
      family += ' ';
    family.append(words[i].start, words[i].end - words[i].start);
  }
  if (family.empty() || family.back() == ',')
    out.reject();
  else
    out.keyword(QB_CSS_PROP_FONT_FAMILY, family.c_str());
}

} // namespace css_decl
