// color-mix() in the sRGB space (CSS Color 5 § 2), with premultiplied alpha.
#include "qb_css_values.h"

#include "color_internal.h"
#include "values_internal.h"

#include <algorithm>
#include <cmath>
#include <string>

using namespace qb::css;

namespace {

// "in srgb" followed by the end or whitespace.
bool is_srgb_space(std::string_view piece)
{
    // The size test comes before piece[2] is read, so a bare "in" is refused without reading past
    // the view.
    if (!starts_with_ci(piece, "in") || piece.size() < 3 || !is_ws(piece[2]))
        return false;
    std::string_view rest = trim_ws(piece.substr(2));
    // The character after the name is checked so that "srgb-linear" does not pass as "srgb".
    return starts_with_ci(rest, "srgb") && (rest.size() == 4 || is_ws(rest[4]));
}

// A percentage: a number, "%", then nothing but whitespace.
bool read_mix_percentage(std::string_view text, double *out)
{
    const char *end = text.data() + text.size();
    const char *after;
    // The test against end must precede the read of *after, since a number may finish the text.
    if (!read_number(text.data(), end, out, &after) || after >= end || *after != '%')
        return false;
    if (!trim_ws(std::string_view(after + 1, end - after - 1)).empty())
        return false;
    *out = std::clamp(*out, 0.0, 100.0);
    return true;
}

} // namespace

// Reads one colour of the mix, optionally followed by its percentage. Without one, percent is left
// unwritten, so callers must look at has_percent first. On failure rgba may already have been
// overwritten.
int qb_css_parse_mix_color(const char *text, uint8_t rgba[4], double *percent, int *has_percent)
{
    *has_percent = 0;
    WordPieces<3> parts(text);
    if (parts.count < 1 || parts.count > 2)
        return 0;
    if (!qb_css_parse_color_body(parts.items[0], &rgba[0], &rgba[1], &rgba[2], &rgba[3]))
        return 0;
    if (parts.count == 2) {
        if (!read_mix_percentage(parts.items[1], percent))
            return 0;
        *has_percent = 1;
    }
    return 1;
}

namespace qb::css {

namespace {

struct MixArgument {
    uint8_t rgba[4];
    double percent = 0;
    int has_percent = 0;
};

bool read_mix_argument(std::string_view piece, MixArgument &out)
{
    // The piece is a view into a longer text with no terminator of its own, and the parser takes a
    // C string, hence the copy.
    std::string text(piece);
    return qb_css_parse_mix_color(text.c_str(), out.rgba, &out.percent, &out.has_percent);
}

// The three top-level arguments, trimmed; false with fewer than three.
bool split_mix_arguments(std::string_view inside, std::string_view args[3])
{
    const char *p = inside.data();
    const char *end = p + inside.size();
    for (int i = 0; i < 3; i++) {
        char found;
        const char *stop = qb_css_scan_until(p, end, ",", &found);
        args[i] = trim_ws(std::string_view(p, stop - p));
        if (found != ',')
            return i == 2;
        p = stop + 1;
    }
    return true;
}

} // namespace

bool parse_color_mix(std::string_view text, Rgba &out)
{
    size_t open = text.find('(');
    size_t close = closing_paren(text, open);
    if (close == std::string_view::npos || close == open + 1)
        return false;
    std::string_view args[3];
    if (!split_mix_arguments(text.substr(open + 1, close - open - 1), args) ||
        !is_srgb_space(args[0]))
        return false;
    MixArgument first, second;
    if (!read_mix_argument(args[1], first) || !read_mix_argument(args[2], second))
        return false;
    // A missing percentage is what the other leaves of 100: 30% beside none gives 30 and 70. With
    // neither given, both are 50.
    double p1 = first.has_percent ? first.percent : (second.has_percent ? 100 - second.percent : 50);
    double p2 = second.has_percent ? second.percent : (first.has_percent ? 100 - first.percent : 50);
    double sum = p1 + p2;
    // Two shares of 0% have no ratio, and dividing by their sum would fail. Otherwise the shares
    // are scaled to total 1: 60% and 90% become 0.4 and 0.6.
    if (sum <= 0)
        return false;
    p1 /= sum;
    p2 /= sum;
    double a1 = first.rgba[3] / 255.0, a2 = second.rgba[3] / 255.0;
    double alpha = p1 * a1 + p2 * a2;
    uint8_t *channels[3] = {&out.r, &out.g, &out.b};
    for (int i = 0; i < 3; i++) {
        // Each channel is weighted by its alpha, then divided by the mixed alpha to undo that.
        // Opaque red and fully transparent blue in equal parts give 255, 0, 0 with alpha 128, so
        // the invisible blue adds no tint. A mixed alpha of 0 gives black channels instead of a
        // division by zero.
        double mixed = alpha > 0 ? (first.rgba[i] * a1 * p1 + second.rgba[i] * a2 * p2) / alpha : 0;
        *channels[i] = byte_from_255(mixed);
    }
    out.a = byte_from_unit(alpha);
    return true;
}

} // namespace qb::css
