// Number reading shared by the value grammars.
#include "values_internal.h"

#include <glib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <climits>
#include <string>

namespace qb::css {

// Reads numbers and handles small text tasks on views that need not end in NUL. read_number skips
// leading whitespace, lets scan_number fix the extent, then converts that span by the exact short
// path or, when that declines, through g_ascii_strtod. The other helpers compare without ASCII
// case, trim, match parentheses, split at commas and clamp to int. Comparisons fold only the text,
// so the word passed in must already be lower case.
bool equals_ci(std::string_view text, std::string_view lower_word)
{
    return text.size() == lower_word.size() && starts_with_ci(text, lower_word);
}

bool starts_with_ci(std::string_view text, std::string_view lower_word)
{
    if (text.size() < lower_word.size())
        return false;
    for (size_t i = 0; i < lower_word.size(); i++) {
        if (ascii_lower(text[i]) != lower_word[i])
            return false;
    }
    return true;
}

std::string_view trim_ws(std::string_view text)
{
    while (!text.empty() && is_ws(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_ws(text.back()))
        text.remove_suffix(1);
    return text;
}

static bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

static const char *skip_digits(const char *p, const char *end)
{
    while (p < end && is_digit(*p))
        p++;
    return p;
}

// The extent of a decimal number at p, or p itself when there is none.
static const char *scan_number(const char *p, const char *end)
{
    const char *start = p;
    if (p < end && (*p == '+' || *p == '-'))
        p++;
    const char *int_end = skip_digits(p, end);
    bool has_digits = int_end > p;
    p = int_end;
    // A dot belongs to the number only with a digit after it: "5." ends after the 5, while ".5" is
    // complete without an integer part.
    if (p + 1 < end && *p == '.' && is_digit(p[1])) {
        p = skip_digits(p + 1, end);
        has_digits = true;
    }
    if (!has_digits)
        return start;
    // An exponent needs a digit: in "2em" the e is followed by m, so the number ends at 2 and the
    // unit is left for the caller.
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char *q = p + 1;
        if (q < end && (*q == '+' || *q == '-'))
            q++;
        if (q < end && is_digit(*q))
            p = skip_digits(q, end);
    }
    return p;
}

// Clinger's fast path: a decimal of at most 15 digits scaled by at most 10^22
// converts exactly with one multiplication or division, so the result is the
// correctly rounded one that the general conversion would give.
static bool convert_short_decimal(const char *p, const char *stop, double *out)
{
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        p++;
    uint64_t mantissa = 0;
    int digits = 0, scale = 0;
    bool fraction = false;
    for (; p < stop; p++) {
        if (*p == '.') {
            fraction = true;
            continue;
        }
        if (*p == 'e' || *p == 'E')
            return false;
        // Leading zeros do not use up the 15 digits, but those after the point still lower the
        // scale: "0.05" ends with mantissa 5 and scale -2, giving 5 / 100.
        if (mantissa == 0 && *p == '0') {
            scale -= fraction;
            continue;
        }
        if (++digits > 15)
            return false;
        mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
        scale -= fraction;
    }
    // kPowers ends at 1e22, so a longer fraction has to be declined before the scale is used as an
    // index.
    if (-scale > 22)
        return false;
    double v = static_cast<double>(mantissa) / kPowers[-scale];
    *out = negative ? -v : v;
    return true;
}

bool read_number(const char *p, const char *end, double *out, const char **after)
{
    while (p < end && is_ws(*p))
        p++;
    const char *stop = scan_number(p, end);
    // Without a number, neither *out nor *after is written.
    if (stop == p)
        return false;
    if (after)
        *after = stop;
    if (convert_short_decimal(p, stop, out))
        return true;
    // The validated span is copied so that the conversion cannot read past it
    // (the text need not be NUL-terminated there).
    std::string copy(p, stop);
    *out = g_ascii_strtod(copy.c_str(), nullptr);
    return true;
}

// For "a(b(c)d)" with open at 1 the depth returns to 0 at index 7; an unclosed parenthesis gives
// npos.
size_t closing_paren(std::string_view text, size_t open)
{
    int depth = 0;
    for (size_t i = open; i < text.size(); i++) {
        if (text[i] == '(')
            depth++;
        else if (text[i] == ')' && --depth == 0)
            return i;
    }
    return std::string_view::npos;
}

// Empty pieces are kept: "a,,b" gives three and an empty text gives one. "min(1,2), 3" gives two,
// as the inner comma sits at depth 1.
std::vector<std::string_view> split_commas_outside_parens(std::string_view text)
{
    std::vector<std::string_view> pieces;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '(')
            depth++;
        else if (text[i] == ')' && depth > 0)
            depth--;
        else if (text[i] == ',' && depth == 0) {
            pieces.push_back(trim_ws(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    pieces.push_back(trim_ws(text.substr(start)));
    return pieces;
}

int saturate_int(double value)
{
    // Casting NaN or a double outside the range of int is undefined, so those cases are settled
    // before the cast, which drops the fraction.
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(value);
}

} // namespace qb::css
