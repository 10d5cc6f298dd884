// The colour parser: functional notations, hex, names, color-mix() and the
// HTML legacy colour rules.
#include <gtest/gtest.h>

#include <string>

#include "qb_css_values.h"

namespace {

struct ColorCase {
    const char *text;
    int r, g, b, a; // r < 0: the text is not a colour
};

// Joins the channels into one text, so a single failed comparison prints all four.
std::string describe(const uint8_t c[4])
{
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + "," +
           std::to_string(c[3]);
}

// Takes the parser as a pointer, so that the CSS and the legacy colour rules can share the table
// format and the checks.
void expect_colors(const ColorCase *cases, size_t n, int (*parse)(const char *, uint8_t *, uint8_t *, uint8_t *, uint8_t *))
{
    for (size_t i = 0; i < n; i++) {
        const ColorCase &c = cases[i];
        // Distinct starting values make a channel that the parser left unwritten recognisable in
        // the failure message.
        uint8_t got[4] = {1, 2, 3, 4};
        int ok = parse(c.text, &got[0], &got[1], &got[2], &got[3]);
        // For refused text only the return value counts; what the parser left in the channels is
        // printed but not checked.
        if (c.r < 0) {
            EXPECT_FALSE(ok) << c.text << " gave " << describe(got);
            continue;
        }
        // Leaves only this helper: the rest of the table is skipped, but the calling test carries
        // on.
        ASSERT_TRUE(ok) << c.text;
        EXPECT_EQ(describe(got), std::to_string(c.r) + "," + std::to_string(c.g) + "," +
                                     std::to_string(c.b) + "," + std::to_string(c.a))
            << c.text;
    }
}

TEST(ColorParse, FunctionalNotations)
{
    // Fractions round to the nearest byte: 50% alpha is 127.5, so 128. Channels clamp, so 300
    // gives 255 and -5 gives 0, and 1e999 ends at 255 too. Forms that C's strtod would read as
    // numbers, such as 0x10 and nan, must be refused. A hue of -120 wraps to 240, which is blue.
    // When hwb whiteness and blackness exceed 100% together, they are scaled: 60/(60+60) is half,
    // a grey of 128.
    const ColorCase cases[] = {
        {"RGB(100%, 0%, 0%, 50%)", 255, 0, 0, 128},
        {"rgb(1 2)", -1, 0, 0, 0},
        {"rgb(0 0 0 / none)", 0, 0, 0, 255},
        {"rgb(none 10 20)", 0, 10, 20, 255},
        {"rgb(300 -5 0)", 255, 0, 0, 255},
        {"rgba(10, 20, 30, 0.5)", 10, 20, 30, 128},
        {"rgb(10 20 30", 10, 20, 30, 255}, // a missing ")" is accepted
        {"rgb()", -1, 0, 0, 0},
        {"rgb(10px, 0, 0)", -1, 0, 0, 0},
        {"rgb(1e999, 0, 0)", 255, 0, 0, 255},
        {"rgb(0x10, 0, 0)", -1, 0, 0, 0},
        {"rgb(nan, 0, 0)", -1, 0, 0, 0},
        {"hsl(120 100% 25%)", 0, 128, 0, 255},
        {"hsl(0.5turn 100% 50%)", 0, 255, 255, 255},
        {"hsl(0 0% 0% / 50)", 0, 0, 0, 128},
        {"hsl(0 0% 0% / 0.5%)", 0, 0, 0, 128},
        {"hsl(120px 50% 50%)", -1, 0, 0, 0},
        {"hsl(-120 100% 50%)", 0, 0, 255, 255},
        {"hsl(1e400 100% 50%)", 255, 0, 0, 255}, // an infinite hue is 0
        {"hwb(0 60% 60%)", 128, 128, 128, 255},
        {"hwb(120 0% 0%)", 0, 255, 0, 255},
        {"hwb(0 10px 0%)", -1, 0, 0, 0},
        {"hwb(0 0% 0% / 50%)", 255, 0, 0, 128},
        {"lab(50 0 0)", 119, 119, 119, 255},
        {"lab(100 0 0)", 255, 255, 255, 255},
        {"lab(50, 0, 0)", -1, 0, 0, 0},
        {"lab(50 0 0 / 2)", 119, 119, 119, 255},
        {"lch(50 -10 90)", 119, 119, 119, 255}, // a negative chroma is 0
        {"oklab(0.5 0 0)", 99, 99, 99, 255},
        {"oklab(50% 0 0)", 99, 99, 99, 255},
        {"oklch(0.628 0.2577 29.23)", 255, 0, 0, 255},
    };
    expect_colors(cases, std::size(cases), qb_css_parse_color);
}

TEST(ColorParse, HexNamesAndTransparent)
{
    // Short hex doubles each digit, so #abcd reads as aa bb cc dd, which is 170, 187, 204, 221.
    // Names must match as a whole: one extra letter or a leading space refuses them.
    const ColorCase cases[] = {
        {"#abcd", 170, 187, 204, 221},
        {"#ABCDEF", 171, 205, 239, 255},
        {"#11223344", 17, 34, 51, 68},
        {"#ff", -1, 0, 0, 0},
        {"#ggg", -1, 0, 0, 0},
        {"#fff ", -1, 0, 0, 0}, // callers trim
        {"dimgray", 105, 105, 105, 255},
        {"dimgrey", 105, 105, 105, 255},
        {"darkslategrey", 47, 79, 79, 255},
        {"LightSlateGrey", 119, 136, 153, 255},
        {"slategrey", 112, 128, 144, 255},
        {"rebeccapurple", 102, 51, 153, 255},
        {"yellowgreen", 154, 205, 50, 255},
        {"aliceblue", 240, 248, 255, 255},
        {" red", -1, 0, 0, 0},
        {"lightgoldenrodyellowx", -1, 0, 0, 0},
        {"TRANSPARENT", 0, 0, 0, 0},
        {"currentcolor", -1, 0, 0, 0},
        {"", -1, 0, 0, 0},
    };
    expect_colors(cases, std::size(cases), qb_css_parse_color);
    // Only alpha gets a starting value, because only alpha is read afterwards. The check shows
    // that a null text is refused and still sets alpha to opaque.
    uint8_t r, g, b, a = 0;
    EXPECT_FALSE(qb_css_parse_color(nullptr, &r, &g, &b, &a));
    EXPECT_EQ(a, 255);
}

TEST(ColorParse, ColorMix)
{
    // A single percentage leaves the remainder to the other colour: red 25% gives 63.75 red and
    // 191.25 blue, rounded to 64 and 191. Mixing with transparent halves the alpha but keeps red
    // at 255, since the channels are weighted by alpha. Unlike rgb(), a missing closing
    // parenthesis is refused here.
    const ColorCase cases[] = {
        {"color-mix(in srgb, red, blue)", 128, 0, 128, 255},
        {"color-mix(in srgb, red 0%, blue 0%)", -1, 0, 0, 0},
        {"color-mix(in hsl, red, blue)", -1, 0, 0, 0},
        {"color-mix(in srgb, red 20%, blue 20%)", 128, 0, 128, 255},
        {"color-mix(in srgb, red 25%, blue)", 64, 0, 191, 255},
        {"color-mix(in srgb, red, transparent)", 255, 0, 0, 128},
        {"color-mix(in srgb, red 150%, blue)", 255, 0, 0, 255}, // clamped to 100
        {"color-mix(in srgb, red 10px, blue)", -1, 0, 0, 0},
        {"color-mix(in srgb, red)", -1, 0, 0, 0},
        {"color-mix(in srgb, red, blue", -1, 0, 0, 0},
        {"color-mix()", -1, 0, 0, 0},
        {"color-mix(in srgb, color-mix(in srgb, red, blue), rgb(128 0 128))", 128, 0, 128, 255},
    };
    expect_colors(cases, std::size(cases), qb_css_parse_color);
}

TEST(ColorParse, MixArgument)
{
    uint8_t c[4];
    double percent = -1;
    // Starts at neither 0 nor 1, so the check proves that the parser wrote the flag.
    int has = -1;
    ASSERT_TRUE(qb_css_parse_mix_color("rgb(1 2 3) 40%", c, &percent, &has));
    EXPECT_EQ(has, 1);
    EXPECT_DOUBLE_EQ(percent, 40);
    EXPECT_EQ(c[2], 3);
    ASSERT_TRUE(qb_css_parse_mix_color("red", c, &percent, &has));
    EXPECT_EQ(has, 0);
    // Nothing may follow the percentage, and a bare number without "%" does not count as one.
    EXPECT_FALSE(qb_css_parse_mix_color("red 40% x", c, &percent, &has));
    EXPECT_FALSE(qb_css_parse_mix_color("red 40", c, &percent, &has));
}

TEST(ColorParse, LegacyAttributeColors)
{
    // Characters that are not hex digits become 0, and the text is padded to three equal parts.
    // "chucknorris" turns into c00c 0000 0000, and the first two digits of each part give c0 00
    // 00. The 26 digits after "#" are padded to 27, each part of nine keeps its last eight, and
    // their first two are 23, ab and 45. "fff" without "#" has one digit per part, so each is 15.
    const ColorCase cases[] = {
        {"chucknorris", 192, 0, 0, 255},
        {"fff", 15, 15, 15, 255},
        {"#fff", 255, 255, 255, 255},
        {"  ", -1, 0, 0, 0},
        {"transparent", 0, 0, 0, 0},
        {" red ", 255, 0, 0, 255},
        {"#1234567890abcdef1234567890", 0x23, 0xab, 0x45, 255},
        {"\xF0\x9F\x98\x80", 0, 0, 0, 255}, // a character beyond the BMP counts as "00"
        {"#", 0, 0, 0, 255},
        {"\xFF\xFE", 0, 0, 0, 255},
    };
    expect_colors(cases, std::size(cases), qb_css_parse_legacy_color);
}

TEST(ColorParse, AngleUnits)
{
    // A turn is 360 degrees and a grad 0.9, so 90 of them are 32400 and 81. The cursor moves past
    // the unit alone, leaving the ")" after "rad". An unknown unit such as "degx" consumes nothing
    // and the number stands as degrees.
    struct Case {
        const char *text;
        double degrees;
        size_t consumed;
    } cases[] = {{"deg", 90, 3}, {"turn", 32400, 4}, {"grad", 81, 4}, {"rad)", 5156.620156177409, 3},
                 {"degx", 90, 0}, {"", 90, 0}, {"DEG", 90, 3}};
    for (const Case &c : cases) {
        const char *cursor = c.text;
        EXPECT_NEAR(qb_css_apply_angle_unit(&cursor, 90), c.degrees, 1e-9) << c.text;
        EXPECT_EQ(static_cast<size_t>(cursor - c.text), c.consumed) << c.text;
    }
}

} // namespace
