// Grid track expansion and sizing, and the reading of placement texts, on
// values parsed the way the cascade parses them.
#include <gtest/gtest.h>

#include <string>

#include "../../layout/grid_internal.h"
#include "fixture_style.h"

namespace {

using namespace qb::layout;

// The computed grid-template-columns of a one-element page.
struct Columns {
  Fixture page;
  explicit Columns(const std::string &tracks) : page("<div id=g style=\"grid-template-columns:" + tracks + "\"></div>")
  {
  }
  const qb_css_value *value() const
  {
    return value_of(style_of(page.styles, page.element("g")), QB_CSS_PROP_GRID_TEMPLATE_COLUMNS);
  }
};

TEST(GridTracks, ExpandAndSize)
{
  struct Case {
    const char *tracks;
    double available, gap;
    std::vector<double> sizes;
  } cases[] = {
      {"100px 1fr 2fr", 400, 0, {100, 100, 200}},
      {"repeat(auto-fill, 100px)", 450, 10, {100, 100, 100, 100}},
      {"repeat(auto-fit, minmax(120px, 1fr))", 400, 0, {133.333, 133.333, 133.333}},
      {"25% auto", 400, 0, {100, 300}},
      {"minmax(50px, 300px) minmax(100px, 300px)", 400, 0, {188.889, 211.111}},
      {"minmax(250px, 300px) 300px", 400, 0, {250, 300}},
      {"repeat(auto-fill, 1px)", 1000, 0, std::vector<double>(24, 1)},
      {"repeat(auto-fill, minmax(0.0001px, 1fr))", 1e12, 0, std::vector<double>(24, 1e12 / 24)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tracks);
    Columns columns(c.tracks);
    ASSERT_NE(columns.value(), nullptr);
    GridTrackList list = qb_layout_grid_expand_tracks(columns.value(), c.available, c.gap);
    ASSERT_EQ(size_t(list.count), c.sizes.size());
    double sizes[kMaxGridTracks];
    qb_layout_grid_size_tracks(list, nullptr, sizes, c.available - (list.count - 1) * c.gap);
    for (int i = 0; i < list.count; i++)
      EXPECT_NEAR(sizes[i], c.sizes[size_t(i)], 0.01) << i;
  }
}

TEST(GridTracks, MeasuredAutoTrackKeepsItsContentBesideFr)
{
  Columns columns("1fr auto");
  GridTrackList list = qb_layout_grid_expand_tracks(columns.value(), 400, 0);
  double measured[kMaxGridTracks] = {0, 150}, sizes[kMaxGridTracks];
  qb_layout_grid_size_tracks(list, measured, sizes, 400);
  EXPECT_DOUBLE_EQ(sizes[0], 250);
  EXPECT_DOUBLE_EQ(sizes[1], 150);
}

TEST(GridPlacement, ShorthandsAndLonghands)
{
  struct Case {
    const char *css;
    bool definite;
    int start, span;
  } cases[] = {
      {"grid-column:2 / 4", true, 1, 2},
      {"grid-column:span 3", false, 0, 3},
      {"grid-column:0 / 3", true, 0, 2},
      {"grid-column:3", true, 2, 1},
      {"grid-column:2 / span 2", true, 1, 2},
      {"grid-column:4 / 2", true, 3, 1},
      {"grid-column-start:2; grid-column-end:span 2", true, 1, 1},
      {"grid-column-start:2; grid-column-end:5", true, 1, 3},
      {"grid-column-end:span 2", false, 0, 2},
      {"grid-column-start:span 2", false, 0, 1},
      {"grid-column:span 2; grid-column-start:3", true, 2, 2},
      {"grid-column:auto", false, 0, 1},
      {"grid-column:-1", false, 0, 1},
      {"grid-column:99", true, 23, 1},
      {"grid-column:span 99", false, 0, 24},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.css);
    Fixture page(std::string("<div id=g style=\"") + c.css + "\"></div>");
    int start = -5, span = -5;
    bool definite = qb_layout_grid_placement(style_of(page.styles, page.element("g")), QB_CSS_PROP_GRID_COLUMN,
                                             QB_CSS_PROP_GRID_COLUMN_START, QB_CSS_PROP_GRID_COLUMN_END, start, span);
    EXPECT_EQ(definite, c.definite);
    if (c.definite) {
      EXPECT_EQ(start, c.start);
    }
    EXPECT_EQ(span, c.span);
  }
}

} // namespace

namespace {

// Auto columns are as wide as the items placed in them, also items placed
// automatically (monospace glyphs are 0.602 em wide): they were measured before
// placement, so an auto-placed item counted in no column and auto columns shrank to
// nothing, their words one letter per line.
TEST(GridAutoColumns, AreAsWideAsTheItemsPlacedInThem)
{
  Fixture f("<!DOCTYPE html><body style='margin:0; font:20px/24px monospace'>"
            "<div style='display:grid; width:600px; grid-template-columns:auto auto 1fr; column-gap:10px'>"
            "<div id=a>Label</div><div id=b style='padding:0 5px'>Two words</div><div id=c>rest</div>"
            "<div id=d>ab</div><div>x</div><div>y</div></div></body>");
  f.layout(800, 600);
  const double advance = 0.602 * 20;
  qb_box *a = f.box("a"), *b = f.box("b"), *c = f.box("c"), *d = f.box("d");
  ASSERT_TRUE(a && b && c && d);
  EXPECT_NEAR(5 * advance, a->width, 1);
  EXPECT_NEAR(9 * advance, b->width, 1);
  EXPECT_NEAR(a->width, d->width, 0.01) << "the second row shares the column";
  EXPECT_NEAR(600 - 14 * advance - 10 - 20, c->width, 1) << "the fr column takes the rest";
  for (const qb_box *item : {a, b, c})
    EXPECT_NEAR(24, item->height, 1) << "one line";
}

// The rows fill the container's height, or its min-height when taller than them: the
// flexible rows take the free height by their factors, and without flexible rows every
// row takes an equal share (where centred items sit in the middle).
TEST(GridRows, FillTheHeightOrMinHeightFlexibleRowsFirst)
{
  struct Case {
    const char *container, *rows;
    double a_y, a_h, b_y, b_h, c_y;
  } cases[] = {
      {"min-height:600px", "auto 1fr auto", 0, 20, 20, 560, 580},
      {"height:600px", "auto 1fr auto", 0, 20, 20, 560, 580},
      {"height:320px", "1fr 2fr auto", 0, 100, 100, 200, 300},
      {"min-height:300px", "auto auto auto", 0, 100, 100, 100, 200},
      {"min-height:30px", "auto 1fr auto", 0, 20, 20, 20, 40}, // rows taller than the minimum
  };
  for (const Case &t : cases) {
    Fixture f(std::string("<!DOCTYPE html><body style='margin:0; font:16px/20px sans-serif'>"
                          "<div style='display:grid; ") +
              t.container + "; grid-template-rows:" + t.rows +
              "'><div id=a>head</div><div id=b>main</div><div id=c>foot</div></div></body>");
    f.layout(800, 600);
    qb_box *a = f.box("a"), *b = f.box("b"), *c = f.box("c");
    ASSERT_TRUE(a && b && c);
    SCOPED_TRACE(std::string(t.container) + " / " + t.rows);
    EXPECT_NEAR(t.a_y, a->y, 0.5);
    EXPECT_NEAR(t.a_h, a->height, 0.5);
    EXPECT_NEAR(t.b_y, b->y, 0.5);
    EXPECT_NEAR(t.b_h, b->height, 0.5);
    EXPECT_NEAR(t.c_y, c->y, 0.5);
  }
  Fixture centred("<!DOCTYPE html><body style='margin:0; font:16px/20px sans-serif'>"
                  "<div style='display:grid; place-items:center; min-height:300px'><p id=p style='margin:0'>x</p>"
                  "</div></body>");
  centred.layout(800, 600);
  ASSERT_TRUE(centred.box("p"));
  EXPECT_NEAR(140, centred.box("p")->y, 0.5);
}

} // namespace
