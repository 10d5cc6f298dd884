// transform-origin and content values.
#include "qb_css_values.h"

#include "parse_value_internal.h"
#include "values_internal.h"

#include <glib.h>

#include <string>

using namespace qb::css;

namespace {

// Turns transform-origin and content text into stored values. parse_transform_origin splits the
// text into words, picks an axis for each and lets qb_css_parse_origin_part overwrite that axis of
// a translate that starts at the centre. parse_content reduces a single quoted string to its
// decoded text, which stored_string quotes again when it could be mistaken for something else, and
// keeps other content as keyword text.
bool is_hex_digit(char c)
{
  return g_ascii_isxdigit(c);
}

// The inside of a quoted content string with CSS escapes decoded.
std::string unescape_content(std::string_view inside)
{
  std::string out;
  for (size_t i = 0; i < inside.size(); i++) {
    if (inside[i] != '\\' || i + 1 == inside.size()) {
      out += inside[i];
      continue;
    }
    size_t j = i + 1;
    gunichar cp = 0;
    // At most six digits are read, which fit a gunichar. For "\41 B" j stops at the space, cp is
    // 0x41, the space is dropped and the result is "AB".
    while (j < inside.size() && j - i <= 6 && is_hex_digit(inside[j]))
      cp = cp * 16 + g_ascii_xdigit_value(inside[j++]);
    if (j == i + 1) {
      out += inside[++i]; // any other character stands for itself
      continue;
    }
    if (j < inside.size() && inside[j] == ' ')
      j++;
    // Zero would cut short the C string that parse_content takes from the result; surrogates and
    // values past 0x10FFFF are not characters.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      cp = 0xFFFD;
    char utf8[6];
    out.append(utf8, g_unichar_to_utf8(cp, utf8));
    i = j - 1;
  }
  return out;
}

// Whether the whole text is one quoted string; its inside when it is.
bool single_string(std::string_view text, std::string_view *inside)
{
  if (text.size() < 2 || (text[0] != '"' && text[0] != '\''))
    return false;
  char quote = text[0];
  size_t i = 1;
  // A backslash takes the next character with it, so an escaped quote does not close the string. A
  // trailing backslash carries i past the end, which the test below refuses, as it does "a" "b",
  // where i stops at 2.
  while (i < text.size() && text[i] != quote)
    i += text[i] == '\\' ? 2 : 1;
  if (i != text.size() - 1)
    return false;
  *inside = text.substr(1, i - 1);
  return true;
}

// One string is kept as its text, unless the text would read as something
// else (a keyword, a function, another string): then it stays a quoted string
// with its quotes and backslashes escaped.
std::string stored_string(const std::string &text)
{
  // The string "none" thus keeps its quotes and stays distinct from the keyword none.
  if (text.find_first_of("\"'(") == std::string::npos && text.find("quote") == std::string::npos && text != "none" &&
      text != "normal")
    return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\')
      quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

} // namespace

void qb_css_parse_origin_part(const char *text, int axis, double *number, guint32 *percent)
{
  std::string lower = ascii_lowercase(text);
  bool horizontal = axis == 0;
  double keyword = -1;
  if (lower == "center")
    keyword = 50;
  else if (lower == (horizontal ? "left" : "top"))
    keyword = 0;
  else if (lower == (horizontal ? "right" : "bottom"))
    keyword = 100;
  if (keyword >= 0) {
    *number = keyword;
    *percent = 1;
    return;
  }
  double v;
  const char *after;
  const char *end = text + lower.size();
  // Text that is no number leaves both outputs as the caller set them.
  if (!read_number(text, end, &v, &after))
    return;
  while (after < end && is_ws(*after))
    after++;
  *number = v;
  *percent = after < end && *after == '%';
}

namespace qb::css {

qb_css_value *parse_transform_origin(const std::string &text)
{
  std::string tokens[2];
  int n = 0;
  size_t pos = 0;
  while (n < 2) {
    size_t start = text.find_first_not_of(" \t\n\r", pos);
    if (start == std::string::npos)
      break;
    size_t stop = text.find_first_of(" \t\n\r", start);
    tokens[n++] = text.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
    pos = stop;
  }
  if (n == 0)
    return nullptr;
  qb_css_value *value = qb_css_value_new(QB_CSS_VALUE_TRANSFORM_LIST);
  value->transform.count = 1;
  qb_css_transform_op &op = value->transform.ops[0];
  op.kind = QB_CSS_TRANSFORM_TRANSLATE;
  // A missing or unreadable word leaves its axis at 50%, the centre.
  op.n[0] = op.n[1] = 50;
  op.x_percent = op.y_percent = 1;
  std::string lower_a = ascii_lowercase(tokens[0]);
  // With "top left" the words trade axes: the first goes to y and the second to x.
  bool swapped = lower_a == "top" || lower_a == "bottom";
  for (int i = 0; i < n; i++) {
    int axis = (i == 0) != swapped ? 0 : 1;
    if (axis == 0)
      qb_css_parse_origin_part(tokens[i].c_str(), 0, &op.n[0], &op.x_percent);
    else
      qb_css_parse_origin_part(tokens[i].c_str(), 1, &op.n[1], &op.y_percent);
  }
  return value;
}

qb_css_value *parse_content(const std::string &text)
{
  std::string_view inside;
  if (single_string(text, &inside))
    return qb_css_value_new_keyword(stored_string(unescape_content(inside)).c_str());
  std::string_view t(text);
  if (t.starts_with("counter(") || t.starts_with("counters(") || t.starts_with("attr("))
    return qb_css_value_new_keyword(text.c_str());
  // Mixed content such as "Fig. " counter(n) contains quotes, so it passes this test by and keeps
  // its case.
  if (t.find_first_of("\"'") == std::string_view::npos)
    return lowercase_keyword(text);
  return qb_css_value_new_keyword(text.c_str());
}

} // namespace qb::css
