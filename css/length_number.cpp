// Number reading shared by the value grammars.
#include "values_internal.h"

#include <glib.h>

#include <cmath>
#include <cstring>
#include <climits>
#include <string>

namespace qb::css {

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
    if (p + 1 < end && *p == '.' && is_digit(p[1])) {
        p = skip_digits(p + 1, end);
        has_digits = true;
    }
    if (!has_digits)
        return start;
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char *q = p + 1;
        if (q < end && (*q == '+' || *q == '-'))
            q++;
        if (q < end && is_digit(*q))
            p = skip_digits(q, end);
    }
    return p;
}

bool read_number(const char *p, const char *end, double *out, const char **after)
{
    while (p < end && is_ws(*p))
        p++;
    const char *stop = scan_number(p, end);
    if (stop == p)
        return false;
    // The validated span is copied so that the conversion cannot read past it
    // (the text need not be NUL-terminated there).
    char small[64];
    size_t len = static_cast<size_t>(stop - p);
    std::string large;
    const char *buf = small;
    if (len < sizeof small) {
        memcpy(small, p, len);
        small[len] = '\0';
    } else {
        large.assign(p, len);
        buf = large.c_str();
    }
    *out = g_ascii_strtod(buf, nullptr);
    if (after)
        *after = stop;
    return true;
}

int saturate_int(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(value);
}

} // namespace qb::css
