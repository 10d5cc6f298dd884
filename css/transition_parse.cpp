// transition and animation shorthand lists (CSS Transitions 1 § 2.5, CSS
// Animations 1 § 3.10), read into at most four entries.
#include "qb_css_values.h"

#include "values_internal.h"

#include <qb_css.h>

#include <glib.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace qb::css;

namespace {

constexpr int kMaxEntries = QB_CSS_MAX_TRANSITIONS;

// NB: "ease" carries its control points, cubic-bezier(0.25, 0.1, 0.25, 1), so
// that the easing is the standard curve whatever reads the record.
qb_css_timing keyword_timing(qb_css_timing_kind kind)
{
    qb_css_timing t{};
    t.kind = kind;
    if (kind == QB_CSS_TIMING_EASE) {
        t.x1 = 0.25;
        t.y1 = 0.1;
        t.x2 = 0.25;
        t.y2 = 1;
    }
    return t;
}

qb_css_timing steps_timing(int count, int position)
{
    qb_css_timing t{};
    t.kind = QB_CSS_TIMING_STEPS;
    t.steps = count;
    t.steps_position = position;
    return t;
}

void init_entry(qb_css_transition_entry *e, int animation)
{
    *e = qb_css_transition_entry{};
    e->property = animation;
    e->timing = keyword_timing(QB_CSS_TIMING_EASE);
    e->iterations = 1;
}

int step_position(std::string_view arg)
{
    if (equals_ci(arg, "jump-start") || equals_ci(arg, "start"))
        return 1;
    if (equals_ci(arg, "jump-none"))
        return 2;
    if (equals_ci(arg, "jump-both"))
        return 3;
    return 0;
}

// Finds steps(...) or else cubic-bezier(...) in the segment, reads it into the
// timing and blanks its text so that the word reader does not see it.
void take_timing_function(std::string &segment, qb_css_timing *timing)
{
    std::string lower = segment;
    for (char &c : lower)
        c = ascii_lower(c);
    bool steps = true;
    size_t at = lower.find("steps(");
    if (at == std::string::npos) {
        steps = false;
        at = lower.find("cubic-bezier(");
        if (at == std::string::npos)
            return;
    }
    size_t open = segment.find('(', at);
    size_t close = segment.find(')', open);
    size_t stop = close == std::string::npos ? segment.size() : close;
    std::string_view inside = std::string_view(segment).substr(open + 1, stop - open - 1);
    std::string_view args[4];
    int n = 0;
    for (size_t start = 0; n < 4;) {
        size_t comma = inside.find(',', start);
        args[n++] = trim_ws(inside.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    if (steps) {
        double count = 0;
        read_number(args[0].data(), args[0].data() + args[0].size(), &count, nullptr);
        int whole = saturate_int(count);
        *timing = steps_timing(whole < 1 ? 1 : whole, n >= 2 ? step_position(args[1]) : 0);
    } else {
        *timing = qb_css_timing{};
        timing->kind = QB_CSS_TIMING_CUBIC_BEZIER;
        double *points[4] = {&timing->x1, &timing->y1, &timing->x2, &timing->y2};
        for (int i = 0; i < n; i++) {
            if (!read_number(args[i].data(), args[i].data() + args[i].size(), points[i], nullptr))
                *points[i] = 0;
        }
    }
    size_t blank_end = close == std::string::npos ? segment.size() : close + 1;
    segment.replace(at, blank_end - at, blank_end - at, ' ');
}

// A time token: a number followed (after spaces) by "ms", "s" or nothing.
bool read_time(std::string_view token, double *ms)
{
    double v;
    const char *after;
    const char *end = token.data() + token.size();
    if (!read_number(token.data(), end, &v, &after))
        return false;
    std::string_view unit = trim_ws(std::string_view(after, end - after));
    if (equals_ci(unit, "ms"))
        *ms = v;
    else if (unit.empty() || equals_ci(unit, "s"))
        *ms = v * 1000;
    else
        return false;
    return true;
}

bool is_bare_number(std::string_view token, double *v)
{
    const char *after;
    return read_number(token.data(), token.data() + token.size(), v, &after) &&
           after == token.data() + token.size();
}

bool read_timing_keyword(std::string_view token, qb_css_timing *timing)
{
    static constexpr std::string_view kKeywords[] = {"linear", "ease", "ease-in", "ease-out",
                                                     "ease-in-out"};
    for (uint32_t kind = 0; kind < 5; kind++) {
        if (equals_ci(token, kKeywords[kind])) {
            *timing = keyword_timing(static_cast<qb_css_timing_kind>(kind));
            return true;
        }
    }
    if (equals_ci(token, "step-start"))
        *timing = steps_timing(1, 1);
    else if (equals_ci(token, "step-end"))
        *timing = steps_timing(1, 0);
    else
        return false;
    return true;
}

void read_animation_word(std::string_view token, qb_css_transition_entry *e)
{
    static constexpr std::string_view kDirections[] = {"reverse", "alternate", "alternate-reverse"};
    static constexpr std::string_view kFills[] = {"forwards", "backwards", "both"};
    for (int i = 0; i < 3; i++) {
        if (equals_ci(token, kDirections[i])) {
            e->direction = i + 1;
            return;
        }
        if (equals_ci(token, kFills[i])) {
            e->fill_mode = i + 1;
            return;
        }
    }
    if (!equals_ci(token, "none") && !e->name)
        e->name = g_strndup(token.data(), token.size());
}

void read_transition_word(std::string_view token, qb_css_transition_entry *e)
{
    struct Named {
        std::string_view name;
        int property;
    };
    static constexpr Named kProperties[] = {{"all", 1},   {"opacity", 2},          {"transform", 3},
                                            {"color", 4}, {"background-color", 5}, {"background", 5}};
    for (const Named &p : kProperties) {
        if (equals_ci(token, p.name)) {
            e->property = p.property;
            return;
        }
    }
}

void read_token(std::string_view token, int animation, bool *has_time, qb_css_transition_entry *e)
{
    double v;
    if (animation && *has_time && is_bare_number(token, &v)) {
        e->iterations = v <= 0 ? 0 : saturate_int(std::trunc(v));
        return;
    }
    double ms;
    if (read_time(token, &ms)) {
        if (*has_time)
            e->delay = ms;
        else
            e->duration = ms;
        *has_time = true;
        return;
    }
    if (read_number(token.data(), token.data() + token.size(), &v, nullptr))
        return; // a number with another unit
    if (equals_ci(token, "infinite")) {
        e->iterations = -1;
        return;
    }
    if (read_timing_keyword(token, &e->timing))
        return;
    if (animation)
        read_animation_word(token, e);
    else
        read_transition_word(token, e);
}

// One comma-separated segment; false when the entry is not kept.
bool read_segment(std::string segment, int animation, qb_css_transition_entry *e)
{
    init_entry(e, animation);
    take_timing_function(segment, &e->timing);
    bool has_time = false;
    std::string_view rest(segment);
    for (;;) {
        size_t start = rest.find_first_not_of(" \t\n\r");
        if (start == std::string_view::npos)
            break;
        rest.remove_prefix(start);
        size_t stop = rest.find_first_of(" \t\n\r");
        std::string_view token = trim_ws(rest.substr(0, stop));
        if (!token.empty())
            read_token(token, animation, &has_time, e);
        if (stop == std::string_view::npos)
            break;
        rest.remove_prefix(stop);
    }
    if (animation || e->property != 0)
        return true;
    g_free(e->name);
    e->name = nullptr;
    return false;
}

} // namespace

qb_css_value *qb_css_parse_transition_list(const char *text, int animation)
{
    if (!text)
        return nullptr;
    qb_css_value *value = qb_css_value_new(QB_CSS_VALUE_TRANSITION_LIST);
    int &count = value->transitions.count;
    qb_css_transition_entry *entries = value->transitions.items;
    const char *p = text;
    const char *end = p + strlen(text);
    while (count < kMaxEntries) {
        char found;
        const char *stop = qb_css_scan_until(p, end, ",", &found);
        std::string_view segment = trim_ws(std::string_view(p, stop - p));
        if (!segment.empty() && read_segment(std::string(segment), animation, &entries[count]))
            count++;
        if (found != ',')
            break;
        p = stop + 1;
    }
    if (count == 0) {
        qb_css_value_free(value);
        return nullptr;
    }
    return value;
}
