// Times the per-property value parser and the colour parser over a fixed mix
// of typical declaration values (colours of every notation, lengths, math
// functions, gradients, shadows, track lists, transforms, transitions).
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "qb_css_values.h"

namespace {

// The property tells the value parser which grammar applies; the colour loop uses only the text.
struct Sample {
    int prop;
    const char *text;
};

// Each entry goes through both loops. Most of them aren't plain colours, so the colour figure also
// includes the time taken to turn down other text.
const Sample kSamples[] = {
    {QB_CSS_PROP_COLOR, "#333"},
    {QB_CSS_PROP_COLOR, "rgba(0, 0, 0, 0.54)"},
    {QB_CSS_PROP_BACKGROUND_COLOR, "white"},
    {QB_CSS_PROP_BACKGROUND_COLOR, "lightgoldenrodyellow"},
    {QB_CSS_PROP_BORDER_TOP_COLOR, "hsl(210 40% 96.1%)"},
    {QB_CSS_PROP_OUTLINE_COLOR, "color-mix(in srgb, #0b57d0 30%, transparent)"},
    {QB_CSS_PROP_COLOR, "oklch(0.628 0.2577 29.23)"},
    {QB_CSS_PROP_MARGIN_TOP, "0"},
    {QB_CSS_PROP_PADDING_LEFT, "1.25rem"},
    {QB_CSS_PROP_WIDTH, "calc(100% - 2 * 16px)"},
    {QB_CSS_PROP_MAX_WIDTH, "min(1200px, 90vw)"},
    {QB_CSS_PROP_FONT_SIZE, "clamp(1rem, 2.5vw, 2rem)"},
    {QB_CSS_PROP_DISPLAY, "flex"},
    {QB_CSS_PROP_FONT_FAMILY, "-apple-system, BlinkMacSystemFont, \"Segoe UI\", Roboto, sans-serif"},
    {QB_CSS_PROP_BACKGROUND_IMAGE, "linear-gradient(to bottom, rgba(255,255,255,0) 0%, #fff 100%)"},
    {QB_CSS_PROP_BACKGROUND_IMAGE, "url(\"/static/images/sprite.png\")"},
    {QB_CSS_PROP_BOX_SHADOW, "0 1px 3px rgba(0,0,0,.12), 0 1px 2px rgba(0,0,0,.24)"},
    {QB_CSS_PROP_GRID_TEMPLATE_COLUMNS, "repeat(auto-fill, minmax(200px, 1fr))"},
    {QB_CSS_PROP_TRANSFORM, "translate(-50%, -50%) rotate(45deg)"},
    {QB_CSS_PROP_TRANSITION, "opacity .2s ease-in-out, transform .3s cubic-bezier(.4,0,.2,1)"},
    {QB_CSS_PROP_GRID_TEMPLATE_AREAS, "\"header header\" \"nav main\" \"footer footer\""},
};

} // namespace

int main(int argc, char **argv)
{
    // The default of 20,000 rounds over 21 samples makes 420,000 calls per parser.
    int rounds = argc > 1 ? atoi(argv[1]) : 20000;
    size_t parsed = 0;
    auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; r++) {
        for (const Sample &s : kSamples) {
            qb_css_value *v = qb_css_parse_value(s.prop, s.text);
            // Counts the values that weren't null. Printing the sum later also keeps the results
            // in use.
            parsed += v != nullptr;
            // Release is part of the timed loop, so the figure covers a value's whole life.
            qb_css_value_release(v);
        }
    }
    // One reading ends the first measure and starts the second, so nothing else may be placed
    // between the loops without being timed.
    auto mid = std::chrono::steady_clock::now();
    size_t colors = 0;
    for (int r = 0; r < rounds; r++) {
        for (const Sample &s : kSamples) {
            uint8_t c[4];
            // The four channels are written to a scratch array and dropped; only success is
            // counted.
            colors += qb_css_parse_color(s.text, &c[0], &c[1], &c[2], &c[3]) != 0;
        }
    }
    auto end = std::chrono::steady_clock::now();
    double value_ns = std::chrono::duration<double, std::nano>(mid - start).count();
    double color_ns = std::chrono::duration<double, std::nano>(end - mid).count();
    // Both averages divide by the number of calls, whether or not they succeeded: 8.4 ms over
    // 420,000 calls is 20 ns each.
    size_t n = static_cast<size_t>(rounds) * (sizeof kSamples / sizeof kSamples[0]);
    printf("values: %zu parsed, %.1f ns per value\n", parsed, value_ns / n);
    printf("colours: %zu colours, %.1f ns per text\n", colors, color_ns / n);
    return 0;
}
