// Grid track lists (grid-template-columns, grid-template-rows, grid-auto-rows;
// CSS Grid 1 § 7.2): sizes, minmax(), repeat() with a count or auto-fit /
// auto-fill, and subgrid. Line names and fit-content() are skipped.
#include "qb_css_values.h"

#include "parse_value_internal.h"
#include "values_internal.h"

#include <string>
#include <vector>

using namespace qb::css;

namespace {

// Turns the text of a track list into one value holding a flat array of at most kMaxTracks tracks.
// parse_track_list walks the text piece by piece: a repeat() goes to read_repeat, which expands
// its pattern in place, and other pieces go to qb_css_parse_track, which takes minmax() apart and
// leaves single sizes to qb_css_parse_track_size. A piece that parses as no track is dropped
// without failing the list. If no track is left at the end, the text goes to lowercase_keyword
// instead.
constexpr int kMaxTracks = QB_CSS_MAX_TRACKS;
constexpr int kMaxRepeatPieces = 16;

// The tracks that the pieces of a repeat() pattern give, in order.
std::vector<qb_css_track> repeat_pattern(std::string_view text)
{
    const char *starts[kMaxRepeatPieces];
    size_t lengths[kMaxRepeatPieces];
    // The split is at depth 0, so the comma inside minmax(10px, 1fr) does not break that piece.
    // Pieces past the sixteenth are ignored.
    int n = qb_css_split_items(text.data(), text.size(), starts, lengths, kMaxRepeatPieces);
    std::vector<qb_css_track> tracks;
    for (int i = 0; i < n; i++) {
        qb_css_track t;
        if (qb_css_parse_track(starts[i], lengths[i], &t))
            tracks.push_back(t);
    }
    return tracks;
}

void append_track(qb_css_value *v, const qb_css_track &t)
{
    if (v->tracks.count < kMaxTracks)
        v->tracks.items[v->tracks.count++] = t;
}

// repeat( ... ) at p (on the "r"); returns the position after its ")".
const char *read_repeat(qb_css_value *v, const char *p, const char *end)
{
    p += 7; // "repeat("
    const char *arg_end = p;
    while (arg_end < end && *arg_end != ',' && *arg_end != ')')
        arg_end++;
    std::string_view count_arg = trim_ws(std::string_view(p, arg_end - p));
    const char *close = arg_end;
    // Depth starts at 1 for the bracket of "repeat(" itself. In "repeat(2, minmax(10px, 1fr))" the
    // inner "(" raises it to 2, the inner ")" lowers it to 1 and the last ")" reaches 0, so close
    // ends on the bracket of repeat(). If that bracket is missing, close reaches end and the rest
    // of the text counts as the pattern.
    for (int depth = 1; close < end; close++) {
        if (*close == '(')
            depth++;
        else if (*close == ')' && --depth == 0)
            break;
    }
    const char *next = close < end ? close + 1 : end;
    if (arg_end >= end || *arg_end != ',')
        return next;
    std::string_view pattern_text(arg_end + 1, close - arg_end - 1);
    if (equals_ci(count_arg, "auto-fit") || equals_ci(count_arg, "auto-fill")) {
        if (v->tracks.repeat_mode != 0)
            return next; // only the first auto-repeat of a list is used
        v->tracks.repeat_mode = equals_ci(count_arg, "auto-fit") ? 1 : 2;
        v->tracks.repeat_start = v->tracks.count;
        for (const qb_css_track &t : repeat_pattern(pattern_text))
            append_track(v, t);
        // Taken as a difference, not as the size of the pattern, because append_track drops tracks
        // once the list is full.
        v->tracks.repeat_length = v->tracks.count - v->tracks.repeat_start;
        return next;
    }
    double count = 0;
    read_number(count_arg.data(), count_arg.data() + count_arg.size(), &count, nullptr);
    int times = saturate_int(count);
    // Parsed once and reused in each round. The empty test in the loop is needed because a pattern
    // without tracks never fills the list, which would leave only the count to end it.
    std::vector<qb_css_track> pattern = repeat_pattern(pattern_text);
    // The list is full after at most 24 tracks, so a huge count costs nothing.
    for (int i = 0; i < times && !pattern.empty() && v->tracks.count < kMaxTracks; i++) {
        for (const qb_css_track &t : pattern)
            append_track(v, t);
    }
    return next;
}

bool starts_subgrid(std::string_view text)
{
    return starts_with_ci(text, "subgrid") &&
           (text.size() == 7 || is_ws(text[7]) || text[7] == '[');
}

} // namespace

int qb_css_parse_track_size(const char *text, qb_css_track_kind *out_kind, double *out_value)
{
    if (!text || !*text)
        return 0;
    std::string_view t(text);
    if (equals_ci(t, "auto") || equals_ci(t, "min-content") || equals_ci(t, "max-content")) {
        *out_kind = QB_CSS_TRACK_AUTO;
        *out_value = 0;
        return 1;
    }
    double v;
    const char *after;
    if (!read_number(t.data(), t.data() + t.size(), &v, &after))
        return 0;
    // Reads up to the terminating NUL, which is why qb_css_parse_track copies its slices into a
    // std::string before calling.
    std::string_view unit(after);
    if (unit.empty() || equals_ci(unit, "px")) {
        *out_kind = QB_CSS_TRACK_PX;
    } else if (unit.front() == '%') {
        *out_kind = QB_CSS_TRACK_PERCENT;
    } else if (equals_ci(unit, "fr")) {
        *out_kind = QB_CSS_TRACK_FR;
    } else if (equals_ci(unit, "em") || equals_ci(unit, "rem")) {
        *out_kind = QB_CSS_TRACK_PX;
        // Font-relative sizes are stored as pixels at a fixed 16 per em, so "2em" becomes 32
        // whatever the font size of the element.
        v *= 16;
    } else {
        return 0;
    }
    *out_value = v;
    return 1;
}

int qb_css_parse_track(const char *text, size_t length, qb_css_track *out)
{
    std::string_view t = trim_ws(std::string_view(text, length));
    if (t.empty())
        return 0;
    *out = qb_css_track{};
    if (t.size() > 7 && starts_with_ci(t, "minmax(") && t.back() == ')') {
        // Drops the 7 characters of "minmax(" and the closing bracket: "minmax(100px, 1fr)" has 18
        // characters, which leaves the 10 of "100px, 1fr".
        std::string_view inside = t.substr(7, t.size() - 8);
        char found;
        const char *comma = qb_css_scan_until(inside.data(), inside.data() + inside.size(), ",", &found);
        if (found != ',')
            return 0;
        std::string min(trim_ws(std::string_view(inside.data(), comma - inside.data())));
        std::string max(trim_ws(std::string_view(comma + 1, inside.data() + inside.size() - comma - 1)));
        // The maximum goes into the fields that a plain size uses, the minimum into its own. If
        // the maximum fails, out already holds the minimum, so its content counts only when the
        // result is 1.
        if (!qb_css_parse_track_size(min.c_str(), &out->min_kind, &out->min_value) ||
            !qb_css_parse_track_size(max.c_str(), &out->kind, &out->value))
            return 0;
        out->minmax = 1;
        return 1;
    }
    std::string whole(t);
    return qb_css_parse_track_size(whole.c_str(), &out->kind, &out->value);
}

namespace qb::css {

qb_css_value *parse_track_list(const std::string &text)
{
    if (text.empty())
        return lowercase_keyword(text);
    qb_css_value *v = qb_css_value_new(QB_CSS_VALUE_TRACK_LIST);
    const char *p = text.data();
    const char *end = p + text.size();
    while (p < end && is_ws(*p))
        p++;
    if (starts_subgrid(std::string_view(p, end - p))) {
        v->tracks.subgrid = 1;
        return v;
    }
    while (v->tracks.count < kMaxTracks) {
        while (p < end && is_ws(*p))
            p++;
        if (p >= end)
            break;
        if (starts_with_ci(std::string_view(p, end - p), "repeat(")) {
            p = read_repeat(v, p, end);
            continue;
        }
        const char *start;
        size_t length;
        if (qb_css_split_items(p, end - p, &start, &length, 1) == 0)
            break;
        qb_css_track t;
        if (qb_css_parse_track(start, length, &t))
            append_track(v, t);
        // The split reports only where the piece starts and how long it is, so the comma that may
        // follow has to be skipped here.
        p = start + length;
        while (p < end && is_ws(*p))
            p++;
        if (p < end && *p == ',')
            p++;
    }
    if (v->tracks.count == 0) {
        qb_css_value_free(v);
        return lowercase_keyword(text);
    }
    return v;
}

} // namespace qb::css
