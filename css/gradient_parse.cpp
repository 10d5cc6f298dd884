// linear-gradient(), radial-gradient() and conic-gradient() images and their
// repeating- forms (CSS Images 3 § 3, CSS Images 4 § 3.3), reduced to an angle
// or centre and up to six colour stops.
#include "qb_css_values.h"

#include "values_internal.h"

#include <cstring>
#include <string>
#include <vector>

using namespace qb::css;

namespace {

constexpr int kMaxStops = QB_CSS_MAX_GRADIENT_STOPS;

enum class GradientShape { Linear, Radial, Conic };

bool parse_stop_color(const char *text, qb_css_gradient_stop *stop)
{
    return qb_css_parse_color_body(text, &stop->r, &stop->g, &stop->b, &stop->a);
}

// A stop position of a linear or radial gradient: number, then "%" or "px"
// after optional spaces or tabs.
bool read_stop_position(const char *text, qb_css_gradient_stop *stop)
{
    // "25%" becomes the fraction 0.25, while "40px" stays 40 with position_px set, since the
    // length of the gradient line is not known here. On false the stop is untouched and is spaced
    // evenly later.
    double v;
    const char *after;
    const char *end = text + strlen(text);
    if (!read_number(text, end, &v, &after))
        return false;
    while (after < end && (*after == ' ' || *after == '\t'))
        after++;
    std::string_view unit(after, end - after);
    if (!unit.empty() && unit.front() == '%') {
        stop->position = v / 100;
    } else if (starts_with_ci(unit, "px")) {
        stop->position = v;
        stop->position_px = 1;
    } else {
        return false;
    }
    stop->has_position = 1;
    return true;
}

void append_stop(qb_css_gradient *g, const qb_css_gradient_stop &stop)
{
    // Stops past the limit are dropped without a signal, which keeps stop_count within the array.
    if (g->stop_count < kMaxStops)
        g->stops[g->stop_count++] = stop;
}

// Conic stops: a colour with an optional percentage or angle.
void parse_conic_stop(qb_css_gradient *g, const char *text)
{
    WordPieces<4> parts(text);
    qb_css_gradient_stop stop{};
    if (parts.count < 1 || !parse_stop_color(parts.items[0], &stop))
        return;
    if (parts.count >= 2) {
        std::string_view second(parts.items[1]);
        const char *end = second.data() + second.size();
        double v = 0;
        const char *after = second.data();
        bool number = read_number(second.data(), end, &v, &after);
        // Both units become a fraction of a full turn: "25%" and "90deg" each give 0.25. A stop
        // whose second word has neither unit is still kept and is spaced evenly later.
        if (second.find('%') != std::string_view::npos) {
            stop.position = v / 100;
            stop.has_position = 1;
        } else if (number && equals_ci(std::string_view(after, end - after), "deg")) {
            stop.position = v / 360;
            stop.has_position = 1;
        }
    }
    append_stop(g, stop);
}

// Whether a piece is a colour stop: its first word is a colour.
bool starts_with_color(const std::string &piece)
{
    WordPieces<1> first(piece.c_str());
    uint8_t r, g, b, a;
    return first.count == 1 && qb_css_parse_color_body(first.items[0], &r, &g, &b, &a);
}

// The direction of a linear gradient, when the first piece gives one.
bool read_linear_direction(std::string_view piece, int *angle)
{
    // Angles run clockwise from 0 for top, so right is 90 and left is 270; any other word after
    // "to", bottom included, gives 180.
    if (starts_with_ci(piece, "to ")) {
        std::string_view side = trim_ws(piece.substr(3));
        side = side.substr(0, side.find_first_of(" \t\n\f\r"));
        *angle = equals_ci(side, "top") ? 0 : equals_ci(side, "left") ? 270 : equals_ci(side, "right") ? 90 : 180;
        return true;
    }
    double v;
    const char *after;
    const char *end = piece.data() + piece.size();
    // A colour such as "red" does not read as a number, so the piece is left to be the first stop.
    // The angle may be written as "45deg" or as a bare number.
    if (!read_number(piece.data(), end, &v, &after))
        return false;
    std::string_view unit(after, end - after);
    if (!unit.empty() && !equals_ci(unit, "deg"))
        return false;
    *angle = saturate_int(v);
    return true;
}

void read_conic_start(qb_css_gradient *g, const std::string &piece)
{
    double v;
    const char *end = piece.data() + piece.size();
    if (read_number(piece.data() + 5, end, &v, nullptr))
        g->from_angle = saturate_int(v + 0.5);
    // The whole piece goes in, because the position reader ignores the words before "at": "from
    // 45deg at 25% 75%" sets the centre to 0.25, 0.75.
    qb_css_parse_gradient_position(piece.c_str(), &g->center_x, &g->center_y, &g->center_given);
}

// How many leading pieces describe the gradient rather than its stops.
size_t read_preamble(qb_css_gradient *g, GradientShape shape, const std::vector<std::string> &pieces)
{
    // The list must not be empty. The result is the index of the first stop: 1 when the first
    // piece was used up as direction, start angle, shape or position, otherwise 0.
    const std::string &first = pieces[0];
    switch (shape) {
    case GradientShape::Linear: return read_linear_direction(first, &g->angle) ? 1 : 0;
    case GradientShape::Conic:
        if (starts_with_ci(first, "from ")) {
            read_conic_start(g, first);
            return 1;
        }
        // Without "from " a conic gradient may open with a position or directly with a colour,
        // which is just what the radial case tells apart.
        [[fallthrough]];
    case GradientShape::Radial:
        // NB: a first stop with a position ("red 10%") is a stop too, not a
        // shape or position that would be skipped.
        if (starts_with_color(first))
            return 0;
        // A piece that is not a colour counts as preamble even when it names no centre, so
        // "circle" is consumed and the centre keeps its default.
        qb_css_parse_gradient_position(first.c_str(), &g->center_x, &g->center_y, &g->center_given);
        return 1;
    }
    return 0;
}

void place_unpositioned_stops(qb_css_gradient *g)
{
    // Needs at least two stops, or n - 1 would be zero. Spacing goes by index alone: of three
    // stops without positions, the middle one gets 1 / 2. Stops with a position keep it.
    int n = g->stop_count;
    for (int i = 0; i < n; i++) {
        qb_css_gradient_stop &stop = g->stops[i];
        if (!stop.has_position)
            stop.position = static_cast<double>(i) / (n - 1);
    }
}

struct GradientName {
    std::string_view name;
    GradientShape shape;
};

constexpr GradientName kGradientNames[] = {{"linear-gradient", GradientShape::Linear},
                                           {"radial-gradient", GradientShape::Radial},
                                           {"conic-gradient", GradientShape::Conic}};

// The shape and the text inside the parentheses; false when the text is no
// gradient. NB: the arguments end at the ")" that closes the function, so a
// gradient followed by other layers or words is read alone.
bool read_function(std::string_view text, GradientShape *shape, bool *repeating,
                   std::string_view *inside)
{
    text = trim_ws(text);
    *repeating = starts_with_ci(text, "repeating-");
    // 10 is the length of "repeating-"; with it removed, one name table serves both forms.
    if (*repeating)
        text.remove_prefix(10);
    for (const GradientName &n : kGradientNames) {
        if (!starts_with_ci(text, n.name))
            continue;
        size_t open = text.find_first_not_of(" \t\n\f\r", n.name.size());
        if (open == std::string_view::npos || text[open] != '(')
            return false;
        size_t close = closing_paren(text, open);
        if (close == std::string_view::npos)
            return false;
        *shape = n.shape;
        *inside = text.substr(open + 1, close - open - 1);
        return true;
    }
    return false;
}

} // namespace

void qb_css_parse_gradient_stop(qb_css_gradient *gradient, const char *text)
{
    if (gradient->stop_count >= kMaxStops)
        return;
    WordPieces<4> parts(text);
    qb_css_gradient_stop stop{};
    if (parts.count < 1 || !parse_stop_color(parts.items[0], &stop))
        return;
    // Copied before a position is read into the first stop, so the second starts with the colour
    // alone. "red 10% 40%" gives two red stops at 0.1 and 0.4, which makes a flat band between
    // them.
    qb_css_gradient_stop second = stop;
    if (parts.count >= 2)
        read_stop_position(parts.items[1], &stop);
    append_stop(gradient, stop);
    if (parts.count >= 3 && read_stop_position(parts.items[2], &second))
        append_stop(gradient, second);
}

void qb_css_parse_gradient_position(const char *text, double *cx, double *cy, gint32 *given)
{
    std::vector<std::string_view> words;
    std::string_view rest(text);
    for (size_t pos = 0; pos <= rest.size();) {
        size_t stop = rest.find_first_of(" \t", pos);
        if (stop == std::string_view::npos)
            stop = rest.size();
        if (stop > pos)
            words.push_back(rest.substr(pos, stop - pos));
        pos = stop + 1;
    }
    // Without "at" this ends at words.size(), so the loop below starts past the end, and cx, cy
    // and given keep the caller's values.
    size_t at = 0;
    while (at < words.size() && !equals_ci(words[at], "at"))
        at++;
    bool x_set = false, y_set = false;
    for (size_t i = at + 1; i < words.size(); i++) {
        std::string_view w = words[i];
        double v;
        const char *after;
        if (equals_ci(w, "left") || equals_ci(w, "right")) {
            *cx = equals_ci(w, "left") ? 0 : 1;
            x_set = true;
        } else if (equals_ci(w, "top") || equals_ci(w, "bottom")) {
            *cy = equals_ci(w, "top") ? 0 : 1;
            y_set = true;
        } else if (read_number(w.data(), w.data() + w.size(), &v, &after) && after < w.data() + w.size() && *after == '%') {
            // The first percentage is x unless x is already set: "at 30% 60%" gives 0.3, 0.6, and
            // "at left 20%" gives x 0 and y 0.2.
            if (!x_set) {
                *cx = v / 100;
                x_set = true;
            } else {
                *cy = v / 100;
                y_set = true;
            }
        }
    }
    if (x_set || y_set)
        *given = 1;
}

qb_css_value *qb_css_parse_gradient(const char *text)
{
    GradientShape shape;
    bool repeating;
    std::string_view inside;
    if (!text || !read_function(text, &shape, &repeating, &inside))
        return nullptr;
    qb_css_value *value = qb_css_value_new(QB_CSS_VALUE_GRADIENT);
    qb_css_gradient *g = &value->gradient;
    // Defaults for text that names no direction or centre: straight down, and the middle of the
    // box. They must be set before read_preamble, which overwrites only what it finds.
    g->angle = 180;
    g->center_x = 0.5;
    g->center_y = 0.5;
    g->radial = shape == GradientShape::Radial;
    g->conic = shape == GradientShape::Conic;
    // The stop parsers take NUL-terminated text, which a view into the argument list is not, hence
    // the copies.
    std::vector<std::string> pieces;
    for (std::string_view piece : split_commas_outside_parens(inside))
        pieces.emplace_back(piece);
    for (size_t i = read_preamble(g, shape, pieces); i < pieces.size() && g->stop_count < kMaxStops; i++) {
        if (shape == GradientShape::Conic)
            parse_conic_stop(g, pieces[i].c_str());
        else
            qb_css_parse_gradient_stop(g, pieces[i].c_str());
    }
    // Pieces without a valid colour add no stop, so the count can fall short even with many
    // pieces. This check must come before the spacing, which divides by the count minus one.
    if (g->stop_count < 2) {
        qb_css_value_free(value);
        return nullptr;
    }
    place_unpositioned_stops(g);
    g->repeating = repeating;
    return value;
}
