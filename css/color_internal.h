// Pieces of the colour parser shared between its files.
#pragma once

#include <cstdint>
#include <string_view>

namespace qb::css {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};

// The components of one functional colour notation, as written.
struct ColorComponents {
    double value[4] = {0, 0, 0, 0};
    bool percent[4] = {false, false, false, false};
    bool none[4] = {false, false, false, false};
    int count = 0;
};

// How the components of one notation are read.
struct ComponentRules {
    int hue_index = -1;        // component that is a hue with angle units, or -1
    unsigned strict_mask = 0;  // components that may carry nothing but "%" behind them
};

// Reads up to four components from the text behind the notation's "(".
bool read_color_components(const char *p, const char *end, const ComponentRules &rules,
                           ColorComponents &out);

// The byte rule: value + 0.5 truncated, clamped to 0..255 (NaN gives 0).
uint8_t byte_from_255(double value);
inline uint8_t byte_from_unit(double value)
{
    return byte_from_255(value * 255.0);
}

// The red, green or blue share of a hue (HSL and HWB conversions).
double hue_channel(double p, double q, double t);
// A hue in degrees as a fraction of the turn in 0..1 (0 when not finite).
double hue_fraction(double degrees);

bool lookup_named_color(std::string_view name, Rgba &out);
// lab(), lch(), oklab() and oklch(); the text starts with the notation's name.
bool parse_lab_notation(std::string_view text, Rgba &out);
// color-mix(in srgb, ...).
bool parse_color_mix(std::string_view text, Rgba &out);

} // namespace qb::css
