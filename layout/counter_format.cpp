// Counter styles: the predefined CSS Counter Styles 3 styles the engine knows
// (decimal, decimal-leading-zero, the Latin alphabets, Roman numerals and
// lower-greek), with their range fallback to decimal.
#include <string.h>

#include "qb_list_marker.h"

namespace {

constexpr int kOut = 32;

// Bijective base-n numbering (CSS Counter Styles 3 § alphabetic), most
// significant digit first; `digit` writes digit d (0-based) and returns its bytes.
template <typename Digit> void format_alphabetic(unsigned value, unsigned base, char out[kOut], Digit digit)
{
  char tmp[kOut][4];
  int lens[kOut];
  int count = 0;
  for (unsigned v = value; v > 0 && count < kOut; v = (v - 1) / base) {
    lens[count] = digit((v - 1) % base, tmp[count]);
    count++;
  }
  int pos = 0;
  for (int i = count - 1; i >= 0 && pos + lens[i] < kOut; i--) {
    memcpy(out + pos, tmp[i], size_t(lens[i]));
    pos += lens[i];
  }
  out[pos] = 0;
}

void format_latin(int value, char first, char out[kOut])
{
  format_alphabetic(unsigned(value), 26, out, [first](unsigned d, char *o) {
    o[0] = char(first + d);
    return 1;
  });
}

// Greek small letters alpha to omega without the final sigma.
void format_greek(int value, char out[kOut])
{
  format_alphabetic(unsigned(value), 24, out,
                    [](unsigned d, char *o) { return g_unichar_to_utf8(d < 17 ? 0x03B1 + d : 0x03C3 + (d - 17), o); });
}

bool is_latin(const char *name, const char *upper_or_lower)
{
  return g_str_has_prefix(name, upper_or_lower) &&
         (!strcmp(name + strlen(upper_or_lower), "-alpha") || !strcmp(name + strlen(upper_or_lower), "-latin"));
}

} // namespace

void qb_paint_format_roman(int value, int upper, char out[32])
{
  if (value < 1 || value > 3999) {
    g_snprintf(out, kOut, "%d", value);
    return;
  }
  static const struct {
    int value;
    const char *upper, *lower;
  } rows[] = {{1000, "M", "m"}, {900, "CM", "cm"}, {500, "D", "d"},  {400, "CD", "cd"}, {100, "C", "c"},
              {90, "XC", "xc"}, {50, "L", "l"},    {40, "XL", "xl"}, {10, "X", "x"},    {9, "IX", "ix"},
              {5, "V", "v"},    {4, "IV", "iv"},   {1, "I", "i"}};
  out[0] = 0;
  for (const auto &row : rows)
    for (; value >= row.value; value -= row.value)
      g_strlcat(out, upper ? row.upper : row.lower, kOut);
}

void qb_layout_format_counter(const char *name, int value, char out[32])
{
  if (!name)
    name = "decimal";
  if (!strcmp(name, "decimal-leading-zero"))
    g_snprintf(out, kOut, "%02d", value);
  else if (value >= 1 && is_latin(name, "upper"))
    format_latin(value, 'A', out);
  else if (value >= 1 && is_latin(name, "lower"))
    format_latin(value, 'a', out);
  else if (!strcmp(name, "upper-roman") || !strcmp(name, "lower-roman"))
    qb_paint_format_roman(value, name[0] == 'u', out);
  else if (value >= 1 && !strcmp(name, "lower-greek"))
    format_greek(value, out);
  else
    g_snprintf(out, kOut, "%d", value);
}

// NB: paint's outside markers keep "?" for alphabetic values below 1, where
// generated content falls back to decimal.
void qb_paint_format_counter(const char *name, int value, char out[32])
{
  if (name && value < 1 && (is_latin(name, "upper") || is_latin(name, "lower")))
    g_strlcpy(out, "?", kOut);
  else
    qb_layout_format_counter(name, value, out);
}
