// Media features (Media Queries 4): the colon form and the range form, answered for
// a fixed device (1 dppx colour screen, hover, fine pointer) and the viewport.
#include "media_internal.h"

#include "qb_css.h"
#include "qb_css_media.h"
#include "qb_css_values.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

bool eq(const char *a, const char *b)
{
  return g_ascii_strcasecmp(a, b) == 0;
}

// A length bound: px plus percent of the given base; false when it does not evaluate.
bool read_length(const char *text, double base, double *out)
{
  // With 10 px plus 50 percent and a base of 800, the result is 10 + 50 * 0.01 * 800 = 410.
  double px = 0, percent = 0;
  if (!qb_css_eval_length_text(text, strlen(text), &px, &percent))
    return false;
  *out = px + percent * 0.01 * base;
  return true;
}

double aspect_ratio()
{
  // A height of zero would divide by zero. The ratio is then 0, which makes a bare aspect-ratio
  // test false.
  double h = qb_css_viewport_h();
  return h <= 0 ? 0 : qb_css_viewport_w() / h;
}

// min-/max- width and height features; returns false when the name is none of them.
bool size_feature(const char *name, const char *value, int *result)
{
  // The return value says whether the name was recognised and *result carries the answer, so an
  // unreadable value still returns true, with a result of 0.
  double w = qb_css_viewport_w(), h = qb_css_viewport_h();
  struct Row {
    const char *name;
    bool is_min;
    bool is_width;
  };
  static const Row rows[] = {
      {"min-width", true, true},         {"min-device-width", true, true},    {"max-width", false, true},
      {"max-device-width", false, true}, {"min-height", true, false},         {"min-device-height", true, false},
      {"max-height", false, false},      {"max-device-height", false, false},
  };
  for (const Row &row : rows) {
    if (!eq(name, row.name))
      continue;
    double device = row.is_width ? w : h;
    // Without a value a min- feature holds and a max- feature holds only for a device size of
    // zero, the same answers as a bound of 0.
    if (!value) {
      *result = row.is_min ? 1 : device <= 0;
      return true;
    }
    // Filled only when read_length() succeeds, so that call must stay first in the && chain.
    // Percentages use the same dimension as the feature: on a width of 800, max-width with 50%
    // reads 400, and 400 >= 800 fails.
    double length;
    *result = read_length(value, device, &length) && length >= 0 && (row.is_min ? length <= device : length >= device);
    return true;
  }
  return false;
}

bool ratio_or_resolution_feature(const char *name, const char *value, int *result)
{
  double ratio = aspect_ratio();
  if (eq(name, "aspect-ratio") || eq(name, "min-aspect-ratio") || eq(name, "max-aspect-ratio")) {
    if (!value) {
      *result = ratio > 0;
      return true;
    }
    // A failed parse gives -1. Without the r >= 0 test, min-aspect-ratio would accept it, since -1
    // is below every real ratio. The equality test allows 0.0001 because a quotient such as 16/9
    // has no exact double.
    double r = qb_css_parse_ratio(value);
    *result = r >= 0 && (eq(name, "aspect-ratio")       ? std::fabs(ratio - r) < 0.0001
                         : eq(name, "min-aspect-ratio") ? r <= ratio
                                                        : r >= ratio);
    return true;
  }
  if (eq(name, "resolution") || eq(name, "min-resolution") || eq(name, "max-resolution")) {
    // The device side is fixed at 1, so min-resolution with 192dpi reads 2 and fails, while 96dpi
    // reads 1 and holds.
    double r = value ? qb_css_parse_resolution(value) : 1;
    *result = !value || (r >= 0 && (eq(name, "resolution")       ? std::fabs(1 - r) < 0.0001
                                    : eq(name, "min-resolution") ? r <= 1
                                                                 : r >= 1));
    return true;
  }
  return false;
}

// Features answered by one keyword value (and a fixed answer without a value).
struct KeywordFeature {
  const char *name;
  // Compared without regard to ASCII case; a different value gives 0.
  const char *matching_value;
  // The answer for the bare name, such as (hover).
  int without_value;
};

const KeywordFeature kKeywordFeatures[] = {
    {"hover", "hover", 1},
    {"any-hover", "hover", 1},
    {"pointer", "fine", 1},
    {"any-pointer", "fine", 1},
    {"prefers-contrast", "no-preference", 0},
    {"forced-colors", "none", 0},
    {"prefers-reduced-data", "no-preference", 0},
    {"inverted-colors", "none", 0},
    {"color-gamut", "srgb", 1},
    {"scripting", "enabled", 1},
    {"display-mode", "browser", 1},
    {"update", "fast", 1},
    {"dynamic-range", "standard", 1},
    {"video-dynamic-range", "standard", 1},
    {"overflow-block", "scroll", 1},
    {"overflow-inline", "scroll", 1},
};

// Grid, monochrome and color compare text, not numbers: the first two hold only for the exact
// value "0", while color holds for a different value or none.
bool preference_feature(const char *name, const char *value, int *result)
{
  // A square viewport counts as landscape: at 500 by 500, w >= h holds and w < h does not.
  double w = qb_css_viewport_w(), h = qb_css_viewport_h();
  if (eq(name, "orientation")) {
    *result = !value || (eq(value, "landscape") ? w >= h : eq(value, "portrait") ? w < h : 0);
  } else if (eq(name, "prefers-color-scheme")) {
    // Dark needs 1 and light needs 0; another number matches neither. The bare name holds whatever
    // the scheme.
    int scheme = qb_css_get_color_scheme();
    *result = !value || (eq(value, "dark") ? scheme == 1 : eq(value, "light") ? scheme == 0 : 0);
  } else if (eq(name, "prefers-reduced-motion")) {
    // Unlike the colour scheme, the bare name depends on the setting: it holds only when motion is
    // 1.
    int motion = qb_css_get_reduced_motion();
    *result = value ? (eq(value, "reduce") ? motion == 1 : eq(value, "no-preference") ? motion == 0 : 0) : motion == 1;
  } else if (eq(name, "grid") || eq(name, "monochrome")) {
    *result = value && strcmp(value, "0") == 0;
  } else if (eq(name, "color")) {
    *result = !value || strcmp(value, "0") != 0;
  } else {
    return false;
  }
  return true;
}

} // namespace

int qb_css_media_feature_matches(const char *name, const char *value)
{
  if (!name)
    return 0;
  int result = 0;
  // Each helper writes result only when it recognises the name, and || stops at the first that
  // does. The keyword table is searched after them, and a name found nowhere gives 0.
  if (size_feature(name, value, &result) || ratio_or_resolution_feature(name, value, &result) ||
      preference_feature(name, value, &result))
    return result;
  for (const KeywordFeature &f : kKeywordFeatures)
    if (eq(name, f.name))
      return value ? eq(value, f.matching_value) : f.without_value;
  return 0;
}

int qb_css_media_range_feature(const char *name, double *device_value, qb_css_range_kind *kind, double *percent_base)
{
  // On a return of 0 only *percent_base has been written, so callers must check before using the
  // device value or kind. For lengths the base equals the device value: on a width of 800, a bound
  // of 50% is 400.
  double w = qb_css_viewport_w(), h = qb_css_viewport_h();
  *percent_base = 0;
  if (eq(name, "width") || eq(name, "device-width") || eq(name, "inline-size")) {
    *device_value = *percent_base = w;
    *kind = QB_CSS_RANGE_LENGTH;
  } else if (eq(name, "height") || eq(name, "device-height") || eq(name, "block-size")) {
    *device_value = *percent_base = h;
    *kind = QB_CSS_RANGE_LENGTH;
  } else if (eq(name, "aspect-ratio")) {
    *device_value = aspect_ratio();
    *kind = QB_CSS_RANGE_RATIO;
  } else if (eq(name, "resolution")) {
    *device_value = 1;
    *kind = QB_CSS_RANGE_RESOLUTION;
  } else {
    return 0;
  }
  return 1;
}

int qb_css_media_range_compare(const char *op, double a, double b)
{
  if (strcmp(op, "<") == 0)
    return a < b;
  if (strcmp(op, "<=") == 0)
    return a <= b;
  if (strcmp(op, ">") == 0)
    return a > b;
  if (strcmp(op, ">=") == 0)
    return a >= b;
  // Equality compares whole units after adding 0.5 and truncating, so 799.6 and 800.3 both become
  // 800 and are equal. The ordering operators above use the unrounded values.
  if (strcmp(op, "=") == 0)
    return static_cast<long long>(a + 0.5) == static_cast<long long>(b + 0.5);
  return 0;
}

bool media_read_range_bound(const char *text, qb_css_range_kind kind, double percent_base, double *out)
{
  switch (kind) {
  case QB_CSS_RANGE_LENGTH:
    // A negative length is refused even though it was read, so *out may hold a number when the
    // result is false.
    return read_length(text, percent_base, out) && *out >= 0;
  case QB_CSS_RANGE_RATIO:
    *out = qb_css_parse_ratio(text);
    // Negative is the parser's failure mark, not a real ratio.
    return *out >= 0;
  case QB_CSS_RANGE_RESOLUTION:
    *out = qb_css_parse_resolution(text);
    return *out >= 0;
  }
  return false;
}

double qb_css_parse_ratio(const char *text)
{
  std::string t = media_trim(text);
  char *end = nullptr;
  double numerator = g_ascii_strtod(t.c_str(), &end);
  // Written as a negated comparison so that NaN is refused along with zero and negative numbers.
  if (end == t.c_str() || !(numerator > 0))
    return -1;
  size_t slash = t.find('/');
  // A single number stands for itself over 1, so "2" gives 2, while "16/9" goes on to give about
  // 1.78.
  if (slash == std::string::npos)
    return numerator;
  const char *d = t.c_str() + slash + 1;
  while (qb_css_is_ws(*d))
    d++;
  double denominator = g_ascii_strtod(d, &end);
  if (end == d || !(denominator > 0))
    return -1;
  return numerator / denominator;
}

double qb_css_parse_resolution(const char *text)
{
  std::string t = media_trim(text);
  char *end = nullptr;
  double value = g_ascii_strtod(t.c_str(), &end);
  // Zero is accepted here, unlike in a ratio; callers treat only negative results as failure.
  if (end == t.c_str() || !(value >= 0))
    return -1;
  while (qb_css_is_ws(*end))
    end++;
  if (eq(end, "dppx") || eq(end, "x"))
    return value;
  // There are 96 dots per inch to one dppx, so 192dpi gives 2.
  if (eq(end, "dpi"))
    return value / 96;
  // An inch is 2.54 cm, so 96dpcm gives 96 * 2.54 / 96 = 2.54.
  if (eq(end, "dpcm"))
    return value * 2.54 / 96;
  // A number without a unit, or with one not listed above, is a failure.
  return -1;
}
