// CSS colour parsing into four bytes: hex, named colours and the functional
// notations rgb(), hsl(), hwb() (CSS Color 4 § 4-8), dispatching lab()/lch(),
// oklab()/oklch() and color-mix() to their own files.
#include "qb_css_values.h"

#include "color_internal.h"
#include "values_internal.h"

#include <cmath>
#include <cstring>

namespace qb::css {

// Turns colour text into four bytes. Text without a parenthesis is read as hex digits or looked up
// as a keyword, while a functional notation is matched by prefix and handed to its parser. The
// rgb, hsl and hwb parsers share one reader that collects three or four numbers, and each then
// applies its own scaling and rounds to bytes through the helpers here. Results build up in a
// local Rgba, so the caller's red, green and blue change only when the whole parse succeeds.
uint8_t byte_from_255(double value)
{
  double x = value + 0.5;
  // The negated test also catches NaN, which must not reach the cast below.
  if (!(x > 0))
    return 0;
  if (x >= 255)
    return 255;
  return static_cast<uint8_t>(x);
}

double hue_fraction(double degrees)
{
  double h = degrees / 360.0;
  if (!std::isfinite(h))
    return 0;
  // floor() rather than truncation brings negative angles into range: -90 degrees gives -0.25,
  // which becomes 0.75.
  return h - std::floor(h);
}

// Piecewise ramp between the low level p and the high level q, with t as a fraction of a turn. It
// wraps t by one turn at most, so callers pass a hue in [0, 1) shifted by a third. With p = 0, q =
// 1 and t = 1/12 the result is 0.5.
double hue_channel(double p, double q, double t)
{
  if (t < 0)
    t += 1;
  if (t > 1)
    t -= 1;
  if (t < 1.0 / 6)
    return p + (q - p) * 6 * t;
  if (t < 0.5)
    return q;
  if (t < 2.0 / 3)
    return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

static bool is_separator(char c)
{
  return is_ws(c) || c == ',' || c == '/';
}

// "none" as a whole word.
static bool at_none(const char *p, const char *end)
{
  // The length test comes first so that p[4] is read only inside the range; a longer word such as
  // "nonesuch" is refused.
  return end - p >= 4 && starts_with_ci(std::string_view(p, 4), "none") && (end - p == 4 || !is_name_char(p[4]));
}

static bool read_one_component(const char *&p, const char *end, const ComponentRules &rules, int index,
                               ColorComponents &out)
{
  if (at_none(p, end)) {
    out.none[index] = true;
    // A missing alpha counts as opaque, the other components as zero.
    out.value[index] = index == 3 ? 1 : 0;
    p += 4;
    return true;
  }
  double v;
  if (!read_number(p, end, &v, &p))
    return false;
  if (index == rules.hue_index) {
    // Converts to degrees, so "0.5turn" is stored as 180. Letters still left after the unit make
    // the component invalid.
    v = qb_css_apply_angle_unit(&p, v);
    if (p < end && is_name_char(*p))
      return false;
  } else {
    if (p < end && *p == '%') {
      out.percent[index] = true;
      p++;
    }
    // Each bit of strict_mask stands for a component index; a set bit refuses a number with
    // letters stuck to it, such as "20px".
    if ((rules.strict_mask & (1u << index)) && p < end && is_name_char(*p))
      return false;
  }
  out.value[index] = v;
  return true;
}

// Spaces, commas and slashes are interchangeable here, so the legacy and modern syntaxes take the
// same path. `out.count` serves as the index of the next component and must be zero on entry.
// Fewer than three components fail.
bool read_color_components(const char *p, const char *end, const ComponentRules &rules, ColorComponents &out)
{
  if (p >= end || *p == ')')
    return false;
  while (out.count < 4) {
    while (p < end && is_separator(*p))
      p++;
    if (p >= end || *p == ')')
      break;
    if (!read_one_component(p, end, rules, out.count, out))
      return false;
    out.count++;
  }
  return out.count >= 3;
}

static bool parse_rgb(const char *args, const char *end, Rgba &out)
{
  ColorComponents c;
  if (!read_color_components(args, end, ComponentRules{}, c))
    return false;
  uint8_t *channels[3] = {&out.r, &out.g, &out.b};
  for (int i = 0; i < 3; i++) {
    // Percentages scale to 255 before rounding: 50% gives 127.5, which becomes 128.
    double v = c.percent[i] ? c.value[i] * 255 / 100 : c.value[i];
    *channels[i] = byte_from_255(v);
  }
  if (c.count == 4)
    out.a = byte_from_unit(c.percent[3] ? c.value[3] / 100 : c.value[3]);
  return true;
}

static void set_hsl(double hue_degrees, double s, double l, Rgba &out)
{
  double h = hue_fraction(hue_degrees);
  if (s == 0) {
    out.r = out.g = out.b = byte_from_unit(l);
    return;
  }
  // q is the highest and p the lowest channel level. For hue 120, s = 1 and l = 0.5, q is 1 and p
  // is 0, so green is full and the other two are zero.
  double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  double p = 2 * l - q;
  out.r = byte_from_unit(hue_channel(p, q, h + 1.0 / 3));
  out.g = byte_from_unit(hue_channel(p, q, h));
  out.b = byte_from_unit(hue_channel(p, q, h - 1.0 / 3));
}

static double clamp_unit(double v)
{
  return v < 0 ? 0 : (v > 1 ? 1 : v);
}

static bool parse_hsl(const char *args, const char *end, Rgba &out)
{
  ColorComponents c;
  if (!read_color_components(args, end, ComponentRules{0, 0}, c))
    return false;
  // Saturation and lightness are divided by 100 with or without a percent sign, then clamped; the
  // hue is left to wrap in set_hsl().
  set_hsl(c.value[0], clamp_unit(c.value[1] / 100), clamp_unit(c.value[2] / 100), out);
  if (c.count == 4) {
    // NB: 50 and 50% both mean half; only values above 1 are read as percentages.
    double alpha = c.value[3] > 1 ? c.value[3] / 100 : c.value[3];
    out.a = byte_from_unit(alpha);
  }
  return true;
}

static bool parse_hwb(const char *args, const char *end, Rgba &out)
{
  ColorComponents c;
  // Mask 0x6 sets bits 1 and 2, making whiteness and blackness strict; index 0 is the hue.
  if (!read_color_components(args, end, ComponentRules{0, 0x6}, c))
    return false;
  double h = hue_fraction(c.value[0]);
  double w = clamp_unit(c.value[1] / 100);
  double b = clamp_unit(c.value[2] / 100);
  // No room is left for the hue, so the result is a grey in the ratio of the two: 60% and 60% give
  // 0.5.
  if (w + b >= 1) {
    out.r = out.g = out.b = byte_from_unit(w / (w + b));
  } else {
    // The pure hue is squeezed into what white and black leave, then lifted by white. With hue 0,
    // w = 0.2 and b = 0.3, red is 1 * 0.5 + 0.2 = 0.7 and green is 0.2.
    out.r = byte_from_unit(hue_channel(0, 1, h + 1.0 / 3) * (1 - w - b) + w);
    out.g = byte_from_unit(hue_channel(0, 1, h) * (1 - w - b) + w);
    out.b = byte_from_unit(hue_channel(0, 1, h - 1.0 / 3) * (1 - w - b) + w);
  }
  if (c.count == 4)
    out.a = byte_from_unit(c.percent[3] ? c.value[3] / 100 : c.value[3]);
  return true;
}

static int hex_value(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  c = ascii_lower(c);
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

static bool parse_hex(std::string_view digits, Rgba &out)
{
  size_t n = digits.size();
  if (n != 3 && n != 4 && n != 6 && n != 8)
    return false;
  // All digits are checked before any channel is written, so bad input leaves `out` as it was.
  int values[8];
  for (size_t i = 0; i < n; i++) {
    values[i] = hex_value(digits[i]);
    if (values[i] < 0)
      return false;
  }
  uint8_t *channels[4] = {&out.r, &out.g, &out.b, &out.a};
  size_t count = n == 3 || n == 6 ? 3 : 4;
  bool short_form = n <= 4;
  for (size_t i = 0; i < count; i++) {
    // Multiplying by 17 doubles a digit: "a" is 10, giving 170, the same as "aa".
    int byte = short_form ? values[i] * 17 : values[2 * i] * 16 + values[2 * i + 1];
    *channels[i] = static_cast<uint8_t>(byte);
  }
  return true;
}

using NotationParser = bool (*)(const char *args, const char *end, Rgba &out);

struct Notation {
  std::string_view prefix;
  NotationParser parse;
};

// Longer prefixes first, so that "rgba(" is not read as "rgb" + "a(".
static constexpr Notation kNotations[] = {
    {"rgba(", parse_rgb}, {"rgb(", parse_rgb}, {"hsla(", parse_hsl}, {"hsl(", parse_hsl}, {"hwb(", parse_hwb},
};

static bool parse_color_text(std::string_view text, Rgba &out)
{
  if (text.empty())
    return false;
  if (text.front() == '#')
    return parse_hex(text.substr(1), out);
  // Keywords have no parenthesis: skip the notation prefixes for them.
  if (text.find('(') == std::string_view::npos) {
    if (equals_ci(text, "transparent")) {
      out = Rgba{0, 0, 0, 0};
      return true;
    }
    return lookup_named_color(text, out);
  }
  const char *end = text.data() + text.size();
  for (const Notation &n : kNotations) {
    if (starts_with_ci(text, n.prefix))
      return n.parse(text.data() + n.prefix.size(), end, out);
  }
  if (starts_with_ci(text, "lch(") || starts_with_ci(text, "lab(") || starts_with_ci(text, "oklch(") ||
      starts_with_ci(text, "oklab("))
    return parse_lab_notation(text, out);
  if (starts_with_ci(text, "color-mix("))
    return parse_color_mix(text, out);
  return false;
}

} // namespace qb::css

using namespace qb::css;

// Returns degrees and moves the cursor only when a whole unit name matches; otherwise the number
// comes back unchanged. The text must be NUL-terminated, since the character after the unit is
// examined.
double qb_css_apply_angle_unit(const char **cursor, double number)
{
  struct AngleUnit {
    std::string_view name;
    double factor;
  };
  static constexpr AngleUnit kUnits[] = {{"deg", 1}, {"turn", 360}, {"grad", 0.9}, {"rad", 180 / G_PI}};
  const char *p = *cursor;
  size_t avail = strnlen(p, 5);
  for (const AngleUnit &u : kUnits) {
    if (avail >= u.name.size() && starts_with_ci(std::string_view(p, u.name.size()), u.name) &&
        !is_name_char(p[u.name.size()])) {
      *cursor = p + u.name.size();
      return number * u.factor;
    }
  }
  return number;
}

int qb_css_parse_color_body(const char *text, uint8_t *r, uint8_t *g, uint8_t *b, uint8_t *a)
{
  *a = 255;
  if (!text)
    return 0;
  Rgba c;
  // The decoded copy has to live until parsing ends, because the parsers work on views into it.
  g_autofree char *decoded = strchr(text, '\\') ? qb_css_decode_word_escapes(text, text + strlen(text)) : nullptr;
  if (!parse_color_text(decoded ? decoded : text, c))
    return 0;
  *r = c.r;
  *g = c.g;
  *b = c.b;
  *a = c.a;
  return 1;
}

int qb_css_parse_color(const char *text, uint8_t *r, uint8_t *g, uint8_t *b, uint8_t *a)
{
  return qb_css_parse_color_body(text, r, g, b, a);
}
