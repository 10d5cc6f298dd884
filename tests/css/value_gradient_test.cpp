// Gradient images: direction, centre, stops and their positions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qb_css_values.h"

namespace {

struct Stop {
    int r, g, b;
    double position;
    int px;
};

// Parses a gradient and checks its stops.
qb_css_value *expect_stops(const char *text, std::initializer_list<Stop> stops)
{
    qb_css_value *v = qb_css_parse_gradient(text);
    EXPECT_NE(v, nullptr) << text;
    if (!v)
        return nullptr;
    EXPECT_EQ(v->kind, QB_CSS_VALUE_GRADIENT);
    const qb_css_gradient &g = v->gradient;
    EXPECT_EQ(g.stop_count, static_cast<int>(stops.size())) << text;
    int i = 0;
    for (const Stop &want : stops) {
        if (i >= g.stop_count)
            break;
        const qb_css_gradient_stop &s = g.stops[i++];
        EXPECT_EQ(s.r, want.r) << text << " stop " << i;
        EXPECT_EQ(s.g, want.g) << text << " stop " << i;
        EXPECT_EQ(s.b, want.b) << text << " stop " << i;
        EXPECT_DOUBLE_EQ(s.position, want.position) << text << " stop " << i;
        EXPECT_EQ(s.position_px, want.px) << text << " stop " << i;
    }
    return v;
}

TEST(Gradient, LinearDirections)
{
    struct Case {
        const char *text;
        int angle;
    } cases[] = {
        {"linear-gradient(red, blue)", 180},
        {"linear-gradient(to right, red, blue)", 90},
        {"linear-gradient(to top left, red, blue)", 0},
        {"linear-gradient(to left, red, blue)", 270},
        {"linear-gradient(45deg, red 10%, blue)", 45},
        {"linear-gradient(0.25turn, red, blue)", 180},
        {"linear-gradient(1e30deg, red, blue)", 2147483647},
        {"Linear-Gradient (12, red, blue)", 12},
    };
    for (const Case &c : cases) {
        qb_css_value *v = qb_css_parse_gradient(c.text);
        ASSERT_NE(v, nullptr) << c.text;
        EXPECT_EQ(v->gradient.angle, c.angle) << c.text;
        EXPECT_EQ(v->gradient.radial + v->gradient.conic + v->gradient.repeating, 0) << c.text;
        qb_css_value_release(v);
    }
}

TEST(Gradient, LinearStops)
{
    qb_css_value_release(expect_stops("linear-gradient(45deg, red 10%, blue)", {{255, 0, 0, 0.1, 0}, {0, 0, 255, 1, 0}}));
    qb_css_value_release(expect_stops("linear-gradient(0.25turn, red, blue)", {{255, 0, 0, 0, 0}, {0, 0, 255, 1, 0}}));
    qb_css_value_release(expect_stops("linear-gradient(red, green, blue)",
                                      {{255, 0, 0, 0, 0}, {0, 128, 0, 0.5, 0}, {0, 0, 255, 1, 0}}));
    qb_css_value_release(expect_stops("linear-gradient(red 20px, blue)", {{255, 0, 0, 20, 1}, {0, 0, 255, 1, 0}}));
    qb_css_value_release(expect_stops("linear-gradient(red 10% 30%, blue)",
                                      {{255, 0, 0, 0.1, 0}, {255, 0, 0, 0.3, 0}, {0, 0, 255, 1, 0}}));
    qb_css_value_release(expect_stops("linear-gradient(rgb(0 0 0 / 50%) 5%, bogus, blue 2em)",
                                      {{0, 0, 0, 0.05, 0}, {0, 0, 255, 1, 0}}));
    qb_css_value_release(expect_stops("linear-gradient(red, orange, yellow, green, blue, indigo, violet, black)",
                                      {{255, 0, 0, 0, 0},
                                       {255, 165, 0, 0.2, 0},
                                       {255, 255, 0, 0.4, 0},
                                       {0, 128, 0, 0.6, 0},
                                       {0, 0, 255, 0.8, 0},
                                       {75, 0, 130, 1, 0}}));
}

TEST(Gradient, Invalid)
{
    const char *bad[] = {"linear-gradient(red)", "linear-gradient(red, blue", "linear-gradient",
                         "url(a.png)", "linear-gradient(bogus, nonsense)", "repeating-foo(red, blue)",
                         "radial-gradient(circle)"};
    for (const char *text : bad)
        EXPECT_EQ(qb_css_parse_gradient(text), nullptr) << text;
}

TEST(Gradient, EndsAtItsOwnParenthesis)
{
    qb_css_value *v = expect_stops("linear-gradient(red, blue) no-repeat, rgb(1, 2, 3)",
                                   {{255, 0, 0, 0, 0}, {0, 0, 255, 1, 0}});
    qb_css_value_release(v);
}

TEST(Gradient, RadialAndConic)
{
    qb_css_value *v = expect_stops("radial-gradient(circle at 25% 75%, red, blue)", {{255, 0, 0, 0, 0}, {0, 0, 255, 1, 0}});
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->gradient.radial, 1);
    EXPECT_DOUBLE_EQ(v->gradient.center_x, 0.25);
    EXPECT_DOUBLE_EQ(v->gradient.center_y, 0.75);
    EXPECT_EQ(v->gradient.center_given, 1);
    qb_css_value_release(v);

    v = expect_stops("radial-gradient(red, blue)", {{255, 0, 0, 0, 0}, {0, 0, 255, 1, 0}});
    ASSERT_NE(v, nullptr);
    EXPECT_DOUBLE_EQ(v->gradient.center_x, 0.5);
    EXPECT_EQ(v->gradient.center_given, 0);
    qb_css_value_release(v);

    v = expect_stops("radial-gradient(red 10%, blue 50%)", {{255, 0, 0, 0.1, 0}, {0, 0, 255, 0.5, 0}});
    qb_css_value_release(v);
    v = expect_stops("conic-gradient(red 90deg, blue)", {{255, 0, 0, 0.25, 0}, {0, 0, 255, 1, 0}});
    qb_css_value_release(v);

    v = expect_stops("conic-gradient(from 90deg, red, blue 180deg)", {{255, 0, 0, 0, 0}, {0, 0, 255, 0.5, 0}});
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->gradient.conic, 1);
    EXPECT_EQ(v->gradient.from_angle, 90);
    qb_css_value_release(v);

    v = expect_stops("conic-gradient(from 45.5deg at right top, red 25%, blue)", {{255, 0, 0, 0.25, 0}, {0, 0, 255, 1, 0}});
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->gradient.from_angle, 46);
    EXPECT_DOUBLE_EQ(v->gradient.center_x, 1);
    EXPECT_DOUBLE_EQ(v->gradient.center_y, 0);
    qb_css_value_release(v);

    v = expect_stops("repeating-linear-gradient(red, blue 10%)", {{255, 0, 0, 0, 0}, {0, 0, 255, 0.1, 0}});
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->gradient.repeating, 1);
    qb_css_value_release(v);
}

TEST(Gradient, PositionWords)
{
    double cx = 0.5, cy = 0.5;
    gint32 given = 0;
    qb_css_parse_gradient_position("ellipse 10px", &cx, &cy, &given);
    EXPECT_EQ(given, 0);
    qb_css_parse_gradient_position("circle at left 30%", &cx, &cy, &given);
    EXPECT_EQ(given, 1);
    EXPECT_DOUBLE_EQ(cx, 0);
    EXPECT_DOUBLE_EQ(cy, 0.3);
}

} // namespace

namespace {

// Through the background shorthand: the gradient stops at its own ")" and the
// colour after the last comma is still found.
TEST(Gradient, InsideBackgroundShorthand)
{
    const char *block = "background: linear-gradient(red, blue) no-repeat, rgb(1, 2, 3)}";
    const char *cursor = block;
    GArray *decls = qb_css_decl_array_new();
    qb_css_parse_declarations(&cursor, block + strlen(block), decls, nullptr);
    const qb_css_value *image = nullptr;
    const qb_css_value *color = nullptr;
    for (guint i = 0; i < decls->len; i++) {
        const qb_css_decl &d = g_array_index(decls, qb_css_decl, i);
        if (d.prop == QB_CSS_PROP_BACKGROUND_IMAGE)
            image = d.value;
        if (d.prop == QB_CSS_PROP_BACKGROUND_COLOR)
            color = d.value;
    }
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->kind, QB_CSS_VALUE_GRADIENT);
    ASSERT_EQ(image->gradient.stop_count, 2);
    EXPECT_EQ(image->gradient.stops[1].b, 255);
    EXPECT_EQ(image->gradient.stops[1].r, 0);
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->kind, QB_CSS_VALUE_COLOR);
    EXPECT_EQ(color->color.b, 3);
    g_array_unref(decls);
}

} // namespace
