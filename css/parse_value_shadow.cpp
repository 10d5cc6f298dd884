// box-shadow and text-shadow lists (CSS Backgrounds 3 § 7.1): up to eight
// shadows of offsets, blur, spread, colour and the inset flag, in any order.
#include "qb_css_values.h"

#include "parse_value_internal.h"
#include "values_internal.h"

#include <string>
#include <vector>

using namespace qb::css;

namespace {

// Tokens split at whitespace; a "(" inside a token extends it to its ")".
std::vector<std::string> shadow_tokens(std::string_view text)
{
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_ws(text[i]))
            i++;
        size_t start = i;
        int depth = 0;
        while (i < text.size() && (depth > 0 || !is_ws(text[i]))) {
            if (text[i] == '(')
                depth++;
            else if (text[i] == ')' && depth > 0)
                depth--;
            i++;
        }
        if (i > start)
            tokens.emplace_back(text.substr(start, i - start));
    }
    return tokens;
}

// One shadow; false when it has fewer than two lengths.
bool read_shadow(std::string_view text, qb_css_shadow *out)
{
    qb_css_shadow s{};
    s.a = 128; // no colour given: translucent black
    double numbers[4] = {0, 0, 0, 0};
    int count = 0;
    for (const std::string &token : shadow_tokens(text)) {
        double n;
        qb_css_unit unit;
        uint8_t r, g, b, a;
        if (qb_css_parse_color_body(token.c_str(), &r, &g, &b, &a)) {
            s.r = r;
            s.g = g;
            s.b = b;
            s.a = a;
            continue;
        }
        if (count < 4 && qb_css_parse_length(token.c_str(), &n, &unit)) {
            bool font_relative = unit == QB_CSS_UNIT_EM || unit == QB_CSS_UNIT_REM;
            numbers[count++] = font_relative ? n * 16 : n;
        } else if (equals_ci(token, "inset")) {
            s.inset = 1;
        }
    }
    if (count < 2)
        return false;
    s.x = numbers[0];
    s.y = numbers[1];
    s.blur = numbers[2];
    s.spread = numbers[3];
    *out = s;
    return true;
}

} // namespace

namespace qb::css {

qb_css_value *parse_shadow_list(const std::string &text)
{
    if (text.empty())
        return nullptr;
    // NB: "none" resets the property rather than being dropped as invalid.
    if (equals_ci(text, "none"))
        return qb_css_value_new_keyword("none");
    if (starts_with_ci(text, "none"))
        return nullptr;
    qb_css_value *value = qb_css_value_new(QB_CSS_VALUE_SHADOW_LIST);
    for (std::string_view shadow : split_commas_outside_parens(text)) {
        if (value->shadows.count < QB_CSS_MAX_SHADOWS &&
            read_shadow(shadow, &value->shadows.items[value->shadows.count]))
            value->shadows.count++;
    }
    if (value->shadows.count == 0) {
        qb_css_value_free(value);
        return nullptr;
    }
    return value;
}

} // namespace qb::css
