// The colour parser against the css-parsing-tests colour files. Each input is
// trimmed as a declaration value would be, parsed as a colour, and otherwise
// checked for the currentcolor keyword the way the value parser does. Known
// differences are listed with their reasons in color_expected_failures.txt.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <string>

#include "conformance_support.h"
#include "qb_css_values.h"

namespace {

using nlohmann::json;

std::string trim_css_ws(const std::string &s)
{
    const char *ws = " \t\n\f\r";
    size_t start = s.find_first_not_of(ws);
    if (start == std::string::npos)
        return "";
    return s.substr(start, s.find_last_not_of(ws) - start + 1);
}

bool is_current_color(const std::string &text)
{
    return g_ascii_strcasecmp(text.c_str(), "currentcolor") == 0;
}

int expected_byte(double value, double scale)
{
    double v = std::round(value * scale);
    return static_cast<int>(std::clamp(v, 0.0, 255.0));
}

// Whether the parser's answer for the input matches the expectation.
bool matches(const std::string &input, const json &expected, double channel_scale)
{
    std::string text = trim_css_ws(input);
    uint8_t rgba[4];
    bool ok = qb_css_parse_color(text.c_str(), &rgba[0], &rgba[1], &rgba[2], &rgba[3]);
    if (expected.is_null())
        return !ok && !is_current_color(text);
    if (expected.is_string())
        return !ok && is_current_color(text);
    if (!ok)
        return false;
    for (int i = 0; i < 4; i++) {
        int want = expected_byte(expected[i].get<double>(), i == 3 ? 255 : channel_scale);
        if (std::abs(want - rgba[i]) > 1)
            return false;
    }
    return true;
}

void run_color_file(const std::string &file, double channel_scale)
{
    std::ifstream in(std::string(QB_TESTDATA_DIR) + "/css-parsing-tests/" + file);
    ASSERT_TRUE(in) << file;
    json cases = json::parse(in);
    ConformanceTally tally(file, read_expected_failures("color_expected_failures.txt", file));
    for (size_t i = 0; i + 1 < cases.size(); i += 2) {
        std::string input = cases[i].get<std::string>();
        tally.check(input, matches(input, cases[i + 1], channel_scale));
    }
    tally.print_summary();
}

TEST(ColorConformance, Color3)
{
    run_color_file("color3.json", 255);
}

TEST(ColorConformance, Color3Hsl)
{
    run_color_file("color3_hsl.json", 255);
}

TEST(ColorConformance, Color3Keywords)
{
    run_color_file("color3_keywords.json", 1);
}

} // namespace
