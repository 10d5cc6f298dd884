// Image values (background-image, mask-image): gradients, image-set() with
// the candidate nearest to 1x, url(), or a keyword such as "none".
#include "qb_css_values.h"

#include "parse_value_internal.h"
#include "values_internal.h"

#include <cmath>
#include <string>

using namespace qb::css;

namespace {

// The URL of a url( ... ) whose text starts at p (after "url("); on success
// `p` stands after the URL text (on the closing quote's successor or the
// terminator).
bool read_url_text(const char *&p, const char *end, std::string *url)
{
    while (p < end && is_ws(*p))
        p++;
    if (p < end && (*p == '"' || *p == '\'')) {
        char quote = *p++;
        const char *start = p;
        while (p < end && *p != quote)
            p++;
        if (p >= end || p == start)
            return false;
        url->assign(start, p);
        p++;
        return true;
    }
    const char *start = p;
    while (p < end && !is_ws(*p) && *p != ')')
        p++;
    if (p == start)
        return false;
    url->assign(start, p);
    return true;
}

const char *skip_to_comma_or_paren(const char *p, const char *end)
{
    while (p < end && *p != ',' && *p != ')')
        p++;
    return p;
}

// One image-set() candidate starting at p; advances p past it.
bool read_candidate(const char *&p, const char *end, std::string *url, double *resolution)
{
    if (!starts_with_ci(std::string_view(p, end - p), "url(")) {
        p = skip_to_comma_or_paren(p, end);
        return false;
    }
    p += 4;
    bool ok = read_url_text(p, end, url);
    while (p < end && *p != ')')
        p++;
    if (p < end)
        p++;
    double v;
    const char *after;
    *resolution = 1;
    if (read_number(p, end, &v, &after)) {
        *resolution = v; // its unit ("x", "dppx") is not read
        p = after;
    }
    p = skip_to_comma_or_paren(p, end);
    return ok;
}

bool read_image_set(std::string_view text, std::string *chosen)
{
    const char *p = text.data() + text.find('(') + 1;
    const char *end = text.data() + text.size();
    bool have = false;
    double best = 0;
    for (;;) {
        while (p < end && (is_ws(*p) || *p == ','))
            p++;
        if (p >= end || *p == ')')
            break;
        std::string url;
        double resolution = 1;
        if (!read_candidate(p, end, &url, &resolution))
            continue;
        double distance = std::fabs(resolution - 1);
        if (!have || distance < best) {
            *chosen = url;
            best = distance;
            have = true;
        }
    }
    return have;
}

} // namespace

namespace qb::css {

qb_css_value *parse_image(const std::string &text)
{
    if (qb_css_value *gradient = qb_css_parse_gradient(text.c_str()))
        return gradient;
    std::string_view rest = trim_ws(text);
    std::string url;
    if (starts_with_ci(rest, "-webkit-image-set(") || starts_with_ci(rest, "image-set(")) {
        if (read_image_set(rest, &url))
            return qb_css_value_new_url(url.c_str());
    } else if (starts_with_ci(rest, "url(")) {
        const char *p = rest.data() + 4;
        if (read_url_text(p, rest.data() + rest.size(), &url))
            return qb_css_value_new_url(url.c_str());
    }
    return lowercase_keyword(text);
}

} // namespace qb::css
