// Splitting a value into pieces at whitespace (and commas) at nesting depth 0,
// with brackets, strings, escapes and comments respected by the delimiter scan.
#include "qb_css_values.h"

#include "values_internal.h"

#include <cstring>

using namespace qb::css;

// Cuts a value into pieces, either as newly allocated strings that the caller must free, or as
// pointers and lengths into the caller's own text, which must then stay alive. Both forms skip
// leading whitespace, let the scan find the end of the piece, and ignore the rest of the text once
// max pieces are found.
int qb_css_split_words(const char *text, char **out, int max)
{
    const char *p = text;
    const char *end = text + strlen(text);
    int count = 0;
    while (count < max) {
        while (p < end && is_ws(*p))
            p++;
        if (p >= end)
            break;
        char found;
        const char *stop = qb_css_scan_until(p, end, " \t\n\f\r", &found);
        out[count++] = g_strndup(p, stop - p);
        p = stop;
    }
    return count;
}

int qb_css_split_items(const char *text, size_t length, const char **out_starts,
                       size_t *out_lengths, int max)
{
    const char *p = text;
    const char *end = text + length;
    int count = 0;
    while (count < max) {
        while (p < end && is_ws(*p))
            p++;
        if (p >= end)
            break;
        char found;
        const char *stop = qb_css_scan_until(p, end, " \t\n\f\r,", &found);
        out_starts[count] = p;
        out_lengths[count] = static_cast<size_t>(stop - p);
        count++;
        // A comma is consumed with the piece it ends, so "a,b" gives a and b, while "a,,b" gives a
        // zero-length piece between them.
        p = found == ',' ? stop + 1 : stop;
    }
    return count;
}
