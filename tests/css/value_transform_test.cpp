// Transform lists, transition and animation lists, and grid-template-areas.
#include <gtest/gtest.h>

#include <string>

#include "qb_css_values.h"

namespace {

// Feeds CSS text to three parsers and compares the parsed lists entry by entry: transforms,
// transitions and animations, and grid areas. A parser returns a qb_css_value, read through its
// transform, transitions or areas member, or null when the text gives nothing usable. The expect_
// helpers take the wanted entries in list order, so a case is a text beside a few small structs. A
// value is released after its last read, because entries and names are read in place.
struct Op {
    qb_css_transform_kind kind;
    double a, b;
    guint32 x_percent, y_percent;
};

// The count is compared first, so the loop cannot index past the parsed ops. The ASSERT macros
// leave just this helper, and later cases in the calling test still run.
void expect_ops(const char *text, std::initializer_list<Op> ops)
{
    qb_css_value *v = qb_css_parse_transform(text);
    ASSERT_NE(v, nullptr) << text;
    ASSERT_EQ(v->transform.count, static_cast<int>(ops.size())) << text;
    int i = 0;
    for (const Op &want : ops) {
        const qb_css_transform_op &op = v->transform.ops[i++];
        EXPECT_EQ(op.kind, want.kind) << text << " op " << i;
        EXPECT_NEAR(op.n[0], want.a, 1e-9) << text << " op " << i;
        EXPECT_NEAR(op.n[1], want.b, 1e-9) << text << " op " << i;
        EXPECT_EQ(op.x_percent, want.x_percent) << text << " op " << i;
        EXPECT_EQ(op.y_percent, want.y_percent) << text << " op " << i;
    }
    qb_css_value_release(v);
}

TEST(Transform, Functions)
{
    expect_ops("translate(10px, 50%) rotate(45deg) scale(2)",
               {{QB_CSS_TRANSFORM_TRANSLATE, 10, 50, 0, 1},
                {QB_CSS_TRANSFORM_ROTATE, 45, 0, 0, 0},
                {QB_CSS_TRANSFORM_SCALE, 2, 2, 0, 0}});
    expect_ops("translateX(1em)", {{QB_CSS_TRANSFORM_TRANSLATE, 1, 0, 0, 0}});
    expect_ops("translateY(20 %)", {{QB_CSS_TRANSFORM_TRANSLATE, 0, 20, 0, 1}});
    expect_ops("translate3d(1px, 2px, 3px)", {{QB_CSS_TRANSFORM_TRANSLATE, 1, 2, 0, 0}});
    // Angles are stored in degrees: 0.25 of a turn is 0.25 * 360 = 90.
    expect_ops("rotate(0.25turn)", {{QB_CSS_TRANSFORM_ROTATE, 90, 0, 0, 0}});
    expect_ops("skewY(10deg) skew(5deg)", {{QB_CSS_TRANSFORM_SKEW, 0, 10, 0, 0}, {QB_CSS_TRANSFORM_SKEW, 5, 0, 0, 0}});
    // The axis that is not named gets the neutral value, which is 1 for a scale, so scaleX(2)
    // gives 2, 1. The third argument of scale3d is dropped.
    expect_ops("scaleX(2) scaleY(3) scale3d(4, 5, 6)",
               {{QB_CSS_TRANSFORM_SCALE, 2, 1, 0, 0},
                {QB_CSS_TRANSFORM_SCALE, 1, 3, 0, 0},
                {QB_CSS_TRANSFORM_SCALE, 4, 5, 0, 0}});
    // Three of the four functions leave no op: a matrix with four numbers instead of six, rotateX
    // and perspective. translate(bogus) still counts, with 0 for both amounts.
    expect_ops("matrix(1, 0, 0, 1) rotateX(10deg) translate(bogus) perspective(100px)",
               {{QB_CSS_TRANSFORM_TRANSLATE, 0, 0, 0, 0}});

    qb_css_value *m = qb_css_parse_transform("matrix(1, 2, 3, 4, 5, 6)");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->transform.ops[0].kind, QB_CSS_TRANSFORM_MATRIX);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(m->transform.ops[0].n[i], i + 1);
    qb_css_value_release(m);

    qb_css_value *seven = qb_css_parse_transform("rotate(1deg) rotate(2deg) rotate(3deg) rotate(4deg) "
                                                 "rotate(5deg) rotate(6deg) rotate(7deg)");
    ASSERT_NE(seven, nullptr);
    // A list holds at most six ops. The sixth being 6deg shows that the surplus is cut from the
    // end.
    EXPECT_EQ(seven->transform.count, 6);
    EXPECT_EQ(seven->transform.ops[5].n[0], 6);
    qb_css_value_release(seven);
}

// Null covers the keyword none in either case, unknown functions, an unclosed parenthesis and a
// name without arguments. rotateX gives null here because no other op is left; in a longer list it
// is just skipped.
TEST(Transform, NothingUsable)
{
    const char *none[] = {"none", "  NONE", "foo(1)", "", "rotate(1deg", "rotateX(1deg)", "scale"};
    for (const char *text : none)
        EXPECT_EQ(qb_css_parse_transform(text), nullptr) << text;
}

struct Entry {
    // Number for the property name: 1 all, 2 opacity, 3 transform, 4 color, 5 background.
    int property;
    // In milliseconds, so 0.3s is expected as 300.
    double duration, delay;
    qb_css_timing_kind timing;
};

// Returns the parsed value, which the caller must release. It uses EXPECT because the ASSERT
// macros return without a value and do not compile in a function that returns one, so null and
// short lists are handled by hand.
qb_css_value *expect_entries(const char *text, int animation, std::initializer_list<Entry> entries)
{
    qb_css_value *v = qb_css_parse_transition_list(text, animation);
    EXPECT_NE(v, nullptr) << text;
    if (!v)
        return nullptr;
    EXPECT_EQ(v->transitions.count, static_cast<int>(entries.size())) << text;
    int i = 0;
    for (const Entry &want : entries) {
        // A wrong count has only been reported so far, so this stops the loop before it reads
        // entries that were not parsed.
        if (i >= v->transitions.count)
            break;
        const qb_css_transition_entry &e = v->transitions.items[i++];
        EXPECT_EQ(e.property, want.property) << text << " entry " << i;
        EXPECT_DOUBLE_EQ(e.duration, want.duration) << text << " entry " << i;
        EXPECT_DOUBLE_EQ(e.delay, want.delay) << text << " entry " << i;
        EXPECT_EQ(e.timing.kind, want.timing) << text << " entry " << i;
    }
    return v;
}

TEST(Transition, Entries)
{
    // The first time is the duration and the second the delay: 200ms 1s gives 200 and 1000.
    qb_css_value *v = expect_entries("opacity 0.3s ease-in, transform 200ms 1s", 0,
                                     {{2, 300, 0, QB_CSS_TIMING_EASE_IN}, {3, 200, 1000, QB_CSS_TIMING_EASE}});
    ASSERT_NE(v, nullptr);
    // The default and the keyword ease carry the standard ease curve.
    const qb_css_timing &ease = v->transitions.items[1].timing;
    EXPECT_DOUBLE_EQ(ease.x1, 0.25);
    EXPECT_DOUBLE_EQ(ease.y1, 0.1);
    EXPECT_DOUBLE_EQ(ease.x2, 0.25);
    EXPECT_DOUBLE_EQ(ease.y2, 1);
    qb_css_value_release(v);

    // A number without a unit counts as seconds, so 2 becomes 2000.
    qb_css_value_release(expect_entries("all 2", 0, {{1, 2000, 0, QB_CSS_TIMING_EASE}}));
    // Names, units and keywords match in any case. The width item leaves no entry, so three
    // written items give two.
    qb_css_value_release(expect_entries("Background 1S Linear, color 5ms step-end, width 1s", 0,
                                        {{5, 1000, 0, QB_CSS_TIMING_LINEAR}, {4, 5, 0, QB_CSS_TIMING_STEPS}}));
    // A list keeps four entries, and the fifth is dropped.
    qb_css_value_release(expect_entries("all 1s, all 2s, all 3s, all 4s, all 5s", 0,
                                        {{1, 1000, 0, QB_CSS_TIMING_EASE},
                                         {1, 2000, 0, QB_CSS_TIMING_EASE},
                                         {1, 3000, 0, QB_CSS_TIMING_EASE},
                                         {1, 4000, 0, QB_CSS_TIMING_EASE}}));
    EXPECT_EQ(qb_css_parse_transition_list("width 1s", 0), nullptr);
    EXPECT_EQ(qb_css_parse_transition_list("1s", 0), nullptr);
    EXPECT_EQ(qb_css_parse_transition_list(" , ", 0), nullptr);
}

TEST(Transition, TimingFunctions)
{
    qb_css_value *v = qb_css_parse_transition_list("opacity 1s steps(4, jump-start), "
                                                   "transform 1s cubic-bezier(0.1, 0.7, 1.0, 0.1), "
                                                   "color 1s STEPS(0), opacity 1s steps(3e10, jump-both)",
                                                   0);
    ASSERT_NE(v, nullptr);
    // Commas inside the parentheses do not split the list, so the text has exactly four entries.
    ASSERT_EQ(v->transitions.count, 4);
    const qb_css_timing &steps = v->transitions.items[0].timing;
    EXPECT_EQ(steps.kind, QB_CSS_TIMING_STEPS);
    EXPECT_EQ(steps.steps, 4);
    EXPECT_EQ(steps.steps_position, 1);
    const qb_css_timing &bezier = v->transitions.items[1].timing;
    EXPECT_EQ(bezier.kind, QB_CSS_TIMING_CUBIC_BEZIER);
    EXPECT_DOUBLE_EQ(bezier.x1, 0.1);
    EXPECT_DOUBLE_EQ(bezier.y1, 0.7);
    EXPECT_DOUBLE_EQ(bezier.x2, 1.0);
    EXPECT_DOUBLE_EQ(bezier.y2, 0.1);
    // Step counts are held between 1 and 2147483647: steps(0) gives 1, and 3e10 gives the maximum.
    EXPECT_EQ(v->transitions.items[2].timing.steps, 1);
    EXPECT_EQ(v->transitions.items[3].timing.steps, 2147483647);
    EXPECT_EQ(v->transitions.items[3].timing.steps_position, 3);
    qb_css_value_release(v);
}

TEST(Animation, Entries)
{
    qb_css_value *v = qb_css_parse_transition_list("spin 2s infinite alternate both", 1);
    ASSERT_NE(v, nullptr);
    const qb_css_transition_entry &e = v->transitions.items[0];
    EXPECT_STREQ(e.name, "spin");
    EXPECT_EQ(e.property, 1);
    EXPECT_DOUBLE_EQ(e.duration, 2000);
    // Infinite is stored as -1, so a written negative count must not pass through; the -2 further
    // down becomes 0.
    EXPECT_EQ(e.iterations, -1);
    EXPECT_EQ(e.direction, 2);
    EXPECT_EQ(e.fill_mode, 3);
    qb_css_value_release(v);

    // Fractions of a count are cut, 2.7 to 2, and 1e20 is held at 2147483647. The last item keeps
    // its entry although none is not taken as a name.
    v = qb_css_parse_transition_list("Spin 1s 3, fade 1s 2.7 reverse forwards, x 1s -2 backwards, 1s none 1e20", 1);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->transitions.count, 4);
    EXPECT_STREQ(v->transitions.items[0].name, "Spin");
    EXPECT_EQ(v->transitions.items[0].iterations, 3);
    EXPECT_EQ(v->transitions.items[1].iterations, 2);
    EXPECT_EQ(v->transitions.items[1].direction, 1);
    EXPECT_EQ(v->transitions.items[1].fill_mode, 1);
    EXPECT_EQ(v->transitions.items[2].iterations, 0);
    EXPECT_EQ(v->transitions.items[2].fill_mode, 2);
    EXPECT_EQ(v->transitions.items[3].name, nullptr);
    EXPECT_EQ(v->transitions.items[3].iterations, 2147483647);
    qb_css_value_release(v);

    v = qb_css_parse_transition_list("10px 1s 2deg spin", 1);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->transitions.items[0].name, "spin"); // numbers with other units are ignored
    qb_css_value_release(v);

    // The name may stand between the two times, and paused does not replace it.
    v = qb_css_parse_transition_list("1s spin 500ms paused", 1);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->transitions.items[0].name, "spin");
    EXPECT_DOUBLE_EQ(v->transitions.items[0].duration, 1000);
    EXPECT_DOUBLE_EQ(v->transitions.items[0].delay, 500);
    qb_css_value_release(v);
}

struct Area {
    const char *name;
    // Zero-based and inclusive at both ends, so a single cell has equal start and end.
    int row_start, row_end, col_start, col_end;
};

// Areas are expected in the order of their first cells, read row by row.
void expect_areas(const char *text, int rows, int columns, std::initializer_list<Area> areas)
{
    qb_css_value *v = qb_css_parse_grid_areas(text);
    ASSERT_NE(v, nullptr) << text;
    EXPECT_EQ(v->areas.rows, rows) << text;
    EXPECT_EQ(v->areas.columns, columns) << text;
    ASSERT_EQ(v->areas.count, static_cast<int>(areas.size())) << text;
    int i = 0;
    for (const Area &want : areas) {
        const qb_css_grid_area &a = v->areas.items[i++];
        EXPECT_STREQ(a.name, want.name) << text;
        EXPECT_EQ(a.row_start, want.row_start) << text << " " << want.name;
        EXPECT_EQ(a.row_end, want.row_end) << text << " " << want.name;
        EXPECT_EQ(a.col_start, want.col_start) << text << " " << want.name;
        EXPECT_EQ(a.col_end, want.col_end) << text << " " << want.name;
    }
    qb_css_value_release(v);
}

TEST(GridAreas, Templates)
{
    expect_areas("\"a a b\" \"a a c\"", 2, 3, {{"a", 0, 1, 0, 1}, {"b", 0, 0, 2, 2}, {"c", 1, 1, 2, 2}});
    // A lone dot leaves its cell without an area but still counts as a column.
    expect_areas("'a .' 'b .'", 2, 2, {{"a", 0, 0, 0, 0}, {"b", 1, 1, 0, 0}});
    // Names keep their case: A and a are two areas.
    expect_areas("\"Head A a\"", 1, 3, {{"Head", 0, 0, 0, 0}, {"A", 0, 0, 1, 1}, {"a", 0, 0, 2, 2}});
    expect_areas("\"x ...\"", 1, 2, {{"x", 0, 0, 0, 0}, {"...", 0, 0, 1, 1}});
    // A non-rectangular name gives a second area of that name.
    expect_areas("\"a a\" \"a b\"", 2, 2, {{"a", 0, 0, 0, 1}, {"a", 1, 1, 0, 0}, {"b", 1, 1, 1, 1}});
    // The parser sees \61 and two spaces: the escape stands for a and takes the first space as its
    // end, and the second separates it from b.
    expect_areas("\"\\61  b\"", 1, 2, {{"a", 0, 0, 0, 0}, {"b", 0, 0, 1, 1}});
}

// One bad row voids the whole template, be it a row of another length or one without names, and so
// does text outside the strings.
TEST(GridAreas, Invalid)
{
    const char *bad[] = {"\"a b\" \"c\"", "\"\"", "\"a\" x", "none", "", "\"a\" \"  \""};
    for (const char *text : bad)
        EXPECT_EQ(qb_css_parse_grid_areas(text), nullptr) << text;
    EXPECT_EQ(qb_css_parse_grid_areas(nullptr), nullptr);
}

TEST(GridAreas, Capacities)
{
    // A row of 30 names, repeated 30 times, passes the limit of 24 in both directions.
    std::string wide = "\"";
    for (int i = 0; i < 30; i++)
        wide += "c" + std::to_string(i) + " ";
    wide += "\"";
    std::string text;
    for (int r = 0; r < 30; r++)
        text += wide;
    qb_css_value *v = qb_css_parse_grid_areas(text.c_str());
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->areas.rows, 24);
    EXPECT_EQ(v->areas.columns, 24);
    EXPECT_EQ(v->areas.count, 24); // one area per column name, each 24 rows tall
    EXPECT_EQ(v->areas.items[0].row_end, 23);
    qb_css_value_release(v);

    // Two rows of 24 distinct names ask for 48 areas, of which 32 are kept.
    std::string many = "\"";
    for (int i = 0; i < 24; i++)
        many += "n" + std::to_string(i) + " ";
    many += "\" \"";
    for (int i = 0; i < 24; i++)
        many += "m" + std::to_string(i) + " ";
    many += "\"";
    v = qb_css_parse_grid_areas(many.c_str());
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->areas.count, 32);
    qb_css_value_release(v);
}

} // namespace
