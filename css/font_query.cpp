// What layout and paint hand to Pango and to multi-column layout: one font
// family, a numeric weight, and the used column count and gap.
#include "qb_style.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// While this is null, a family that is neither skipped nor mapped counts as available.
qb_css_font_available_cb g_font_available = nullptr;

// The next comma-separated entry (quotes and escapes honoured); false at the end.
bool next_entry(const char *&p, std::string &entry)
{
  // Each call moves p past the comma, so repeated calls walk the list. A last entry without a
  // comma still returns true and leaves p on the terminator, which makes the next call return
  // false; "a," therefore yields just "a". Quotes stay in the entry for clean_family to remove.
  entry.clear();
  if (!*p)
    return false;
  char quote = 0;
  for (; *p; p++) {
    if (quote) {
      // Inside quotes the backslash is copied here and the escaped character by the shared append
      // below, so an escaped quote does not end the string.
      if (*p == '\\' && p[1]) {
        entry += *p++;
      } else if (*p == quote) {
        quote = 0;
      }
    } else if (*p == '"' || *p == '\'') {
      quote = *p;
    } else if (*p == ',') {
      p++;
      return true;
    }
    entry += *p;
  }
  return true;
}

// Trims the entry, removes one matching pair of outer quotes, then drops backslashes and folds
// inner whitespace runs, so a quoted "Open   Sans" comes out with one space. Blanks or empty
// quotes give an empty string, which both callers skip.
std::string clean_family(const std::string &raw)
{
  size_t a = 0, b = raw.size();
  while (a < b && qb_css_is_ws(static_cast<unsigned char>(raw[a])))
    a++;
  while (b > a && qb_css_is_ws(static_cast<unsigned char>(raw[b - 1])))
    b--;
  std::string s = raw.substr(a, b - a);
  if (s.size() >= 2 && (s[0] == '"' || s[0] == '\'') && s.back() == s[0])
    s = s.substr(1, s.size() - 2);
  std::string out;
  bool space = false;
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (c == '\\' && i + 1 < s.size())
      c = s[++i];
    else if (qb_css_is_ws(static_cast<unsigned char>(c))) {
      space = true;
      continue;
    }
    if (space && !out.empty())
      out += ' ';
    space = false;
    out += c;
  }
  return out;
}

bool starts_with(const std::string &s, const char *prefix)
{
  return s.rfind(prefix, 0) == 0;
}

// The fixed mapping of a lower-cased family, or NULL.
const char *mapped_family(const std::string &lower)
{
  for (const char *n : {"system-ui", "ui-sans-serif", "sans-serif", "arial", "helvetica", "segoe ui"})
    if (lower == n)
      return "sans-serif";
  for (const char *p : {"roboto", "sf pro", "sfpro", "optimistic text"})
    if (starts_with(lower, p))
      return "sans-serif";
  if (lower == "ui-serif" || lower == "serif")
    return "serif";
  if (lower == "ui-monospace" || lower == "monospace")
    return "monospace";
  for (const char *n : {"cursive", "fantasy", "emoji", "math", "fangsong"})
    if (lower == n)
      return n;
  return nullptr;
}

bool skipped_family(const std::string &family, const std::string &lower)
{
  for (const char *k : {"inherit", "initial", "unset", "revert", "revert-layer"})
    if (lower == k)
      return true;
  return starts_with(family, "var(") || lower.find("linux libertine") != std::string::npos ||
         starts_with(lower, "libertinus");
}

// Pixels for a length; a negative result means that the unit gives no usable size here. An em or
// rem counts as 16 px, so 1.5em gives 24, and percentages are of the available width.
double gap_length(const qb_css_value *v, double available)
{
  double n = v->length.number;
  switch (v->length.unit) {
  case QB_CSS_UNIT_PX:
  case QB_CSS_UNIT_NUMBER:
    return n;
  case QB_CSS_UNIT_EM:
  case QB_CSS_UNIT_REM:
    return n * 16;
  case QB_CSS_UNIT_PERCENT:
    return n / 100 * available;
  case QB_CSS_UNIT_VW:
    return n / 100 * qb_css_viewport_w();
  case QB_CSS_UNIT_VH:
    return n / 100 * qb_css_viewport_h();
  case QB_CSS_UNIT_VMIN:
  case QB_CSS_UNIT_VMAX:
  case QB_CSS_UNIT_CQW:
  case QB_CSS_UNIT_CQH:
  case QB_CSS_UNIT_CQMIN:
  case QB_CSS_UNIT_CQMAX:
    return -1;
  }
  return -1;
}

bool is_length(const qb_css_value *v)
{
  return v && v->kind == QB_CSS_VALUE_LENGTH;
}

} // namespace

void qb_css_set_font_available_cb(qb_css_font_available_cb callback)
{
  g_font_available = callback;
}

char *qb_css_font_family_for_pango(const char *font_family)
{
  if (!font_family || !*font_family)
    return g_strdup("sans-serif");
  const char *p = font_family;
  while (*p == ',')
    p++;
  std::string raw;
  while (next_entry(p, raw)) {
    std::string family = clean_family(raw);
    if (family.empty())
      continue;
    char *lowered = g_ascii_strdown(family.c_str(), -1);
    std::string lower(lowered);
    g_free(lowered);
    if (skipped_family(family, lower) || lower == "-apple-system" || lower == "blinkmacsystemfont")
      continue;
    // Mapping comes before the availability check, so the callback is not asked about generic
    // names.
    if (const char *mapped = mapped_family(lower))
      return g_strdup(mapped);
    if (!g_font_available || g_font_available(family.c_str()))
      return g_strdup(family.c_str());
  }
  return g_strdup("sans-serif");
}

GPtrArray *qb_css_font_family_names(const char *font_family)
{
  // Unlike the Pango lookup, this keeps keywords and generic names and asks no callback. The array
  // owns its strings; null text gives an empty array.
  GPtrArray *names = g_ptr_array_new_with_free_func(g_free);
  const char *p = font_family ? font_family : "";
  std::string raw;
  while (next_entry(p, raw))
    if (std::string family = clean_family(raw); !family.empty())
      g_ptr_array_add(names, g_strdup(family.c_str()));
  return names;
}

int qb_css_font_weight_number(const qb_css_value *value, int parent)
{
  if (!value || value->kind != QB_CSS_VALUE_KEYWORD || !value->text)
    return parent;
  const char *t = value->text;
  if (strcmp(t, "normal") == 0)
    return 400;
  if (strcmp(t, "bold") == 0)
    return 700;
  // Relative weights step from the parent, and a parent of 0 or less acts like 400: bolder turns
  // 350 into 400 and 400 into 700, lighter turns 800 into 700 and 700 into 400.
  if (strcmp(t, "bolder") == 0)
    return parent <= 0 ? 700 : parent < 400 ? 400 : parent < 700 ? 700 : 900;
  if (strcmp(t, "lighter") == 0)
    return parent <= 0 ? 300 : parent > 700 ? 700 : parent <= 400 ? 300 : 400;
  if (!g_ascii_isdigit(*t))
    return parent;
  int n = qb_parse_int(t, parent <= 0 ? 400 : parent, 1, 1000);
  if (n < 100)
    return 100;
  // Rounds to the nearest hundred: 449 gives 400 and 450 gives 500.
  return std::min(1000, (n + 50) / 100 * 100);
}

int qb_css_used_column_count(const qb_style *style, double *out_gap, double available)
{
  if (!style) {
    if (out_gap)
      *out_gap = 16;
    return 1;
  }
  // Stays negative until a usable gap is found; column-gap is tried before gap, and a negative
  // result becomes 16 px below.
  double gap = -1;
  const qb_css_value *column_gap = style->values[QB_CSS_PROP_COLUMN_GAP];
  const qb_css_value *any_gap = style->values[QB_CSS_PROP_GAP];
  if (is_length(column_gap))
    gap = gap_length(column_gap, available);
  else if (is_length(any_gap))
    gap = gap_length(any_gap, available);
  else if (any_gap && any_gap->kind == QB_CSS_VALUE_CALC)
    gap = any_gap->calc.percent / 100 * available + any_gap->calc.px;
  if (gap < 0)
    gap = 16;
  if (out_gap)
    *out_gap = gap;
  const qb_css_value *count = style->values[QB_CSS_PROP_COLUMN_COUNT];
  if (is_length(count) && count->length.number >= 2)
    return static_cast<int>(count->length.number + 0.5);
  const qb_css_value *width = style->values[QB_CSS_PROP_COLUMN_WIDTH];
  if (is_length(width)) {
    double w = gap_length(width, available);
    // A set of n columns needs n widths and n - 1 gaps, so one gap is added to the space before
    // dividing: 600 available, width 180 and gap 20 give 620 / 200, cut to 3. The test w > 1 also
    // turns away the -1 of an unusable unit.
    if (w > 1 && available > w + gap)
      return std::max(1, static_cast<int>((available + gap) / (w + gap)));
  }
  return 1;
}
