// HTML § rules for parsing a legacy colour value, behind the CSS colour parser
// (bgcolor, text, link ... attributes of presentational elements).
#include "qb_css_values.h"

#include "values_internal.h"

#include <glib.h>

#include <string>

namespace {

// The text cut to 128 characters (UTF-16 code units, as the DOM counts them),
// with every character that is not an ASCII hex digit written as "0".
std::string legacy_hex_digits(std::string_view text)
{
    std::string digits;
    const char *p = text.data();
    const char *end = p + text.size();
    size_t code_points = 0;
    while (p < end && code_points < 128) {
        gunichar c = g_utf8_get_char_validated(p, end - p);
        const char *next;
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            c = 0xFFFD; // a stray byte is one character that is not a hex digit
            next = p + 1;
        } else {
            next = g_utf8_next_char(p);
        }
        // A character beyond the BMP counts as two code units, like in the DOM.
        if (c > 0xFFFF) {
            digits.append(2, '0');
            code_points += 2;
        } else {
            bool hex = c < 0x80 && g_ascii_isxdigit(static_cast<char>(c));
            digits += hex ? static_cast<char>(c) : '0';
            code_points++;
        }
        p = next;
    }
    if (digits.size() > 128)
        digits.resize(128);
    return digits;
}

uint8_t component_byte(std::string_view component, size_t n)
{
    int value = g_ascii_xdigit_value(component[0]);
    if (n > 1)
        value = value * 16 + g_ascii_xdigit_value(component[1]);
    return static_cast<uint8_t>(value);
}

} // namespace

int qb_css_parse_legacy_color(const char *text, uint8_t *r, uint8_t *g, uint8_t *b, uint8_t *a)
{
    using namespace qb::css;
    *a = 255;
    if (!text)
        return 0;
    std::string trimmed(trim_ws(text));
    if (trimmed.empty())
        return 0;
    if (qb_css_parse_color_body(trimmed.c_str(), r, g, b, a))
        return 1;
    *a = 255;
    // The "#" is dropped after the 128-character cut, so it counts toward it.
    std::string_view rest(trimmed);
    bool hash = rest.front() == '#';
    std::string digits = legacy_hex_digits(rest);
    if (hash)
        digits.erase(0, 1);
    if (digits.empty())
        digits.push_back('0');
    while (digits.size() % 3 != 0)
        digits += '0';
    size_t n = digits.size() / 3;
    std::string_view parts[3];
    for (size_t i = 0; i < 3; i++)
        parts[i] = std::string_view(digits).substr(i * n, n);
    if (n > 8) {
        for (auto &part : parts)
            part = part.substr(n - 8);
        n = 8;
    }
    while (n > 2 && parts[0][0] == '0' && parts[1][0] == '0' && parts[2][0] == '0') {
        for (auto &part : parts)
            part.remove_prefix(1);
        n--;
    }
    *r = component_byte(parts[0], n);
    *g = component_byte(parts[1], n);
    *b = component_byte(parts[2], n);
    return 1;
}
