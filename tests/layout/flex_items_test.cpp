// Flex items sized by their content.
#include <gtest/gtest.h>

#include <string>

#include "fixture_style.h"
#include "qb_box.h"

namespace {

// An item that is not stretched is as wide as its content (monospace glyphs are
// 0.602 em wide). Its width came from a count of its characters: padded links came
// out wider than their text, and an item of wide letters wrapped.
TEST(FlexColumnItems, UnstretchedItemIsAsWideAsItsContent)
{
  const double advance = 0.602 * 20;
  struct Case {
    const char *align;
    const char *item;
    double border_box_width;
  } cases[] = {
      {"flex-start", "<a id=i style='padding:4px 10px'>Products and services</a>", 21 * advance + 20},
      {"flex-start", "<a id=i>Home</a>", 4 * advance},
      {"center", "<span id=i style='padding:2px 8px; font-weight:bold'>Centered title</span>", 14 * advance + 16},
      {"flex-end", "<div id=i style='border:2px solid'>ab</div>", 2 * advance + 4},
  };
  for (const Case &c : cases) {
    std::string html = std::string("<!DOCTYPE html><body style='margin:0; font:20px/24px monospace'>"
                                   "<div style='display:flex; flex-direction:column; width:700px; align-items:") +
                       c.align + "'>" + c.item + "</div></body>";
    Fixture f(html);
    f.layout(800, 600);
    qb_box *item = f.box("i");
    ASSERT_NE(nullptr, item) << c.item;
    EXPECT_NEAR(c.border_box_width, border_box_width(item), 1) << c.item;
    EXPECT_NEAR(24, item->height, 1) << c.item << ": one line";
  }
}

// A button of an icon and a short text in a flex row keeps its text on one line and
// its icon at the size its style gives: the icon counted at the size it was drawn
// at before, and a short text estimated wider than its button took the whole button
// as its base, so the icon shrank and the text wrapped.
TEST(FlexRowItems, IconButtonKeepsItsIconSizeAndOneLine)
{
  Fixture f("<!DOCTYPE html><body style='margin:0; font:14px/20px monospace'>"
            "<div style='display:flex; justify-content:space-between; width:700px'><span>A</span>"
            "<span id=b style='display:inline-flex; gap:6px; padding:6px 14px'>"
            "<svg id=icon viewBox='0 0 10 10' style='width:14px; height:14px'></svg><span id=t>Sign in</span>"
            "</span></div></body>");
  f.layout(800, 600);
  qb_box *icon = f.box("icon"), *text = f.box("t"), *button = f.box("b");
  ASSERT_TRUE(icon && text && button);
  EXPECT_DOUBLE_EQ(14, icon->width);
  EXPECT_NEAR(20, text->height, 1) << "one line";
  EXPECT_NEAR(14 + 6 + text->width, button->width, 1);
}

// An element without content in a flex or grid container is still an item and takes
// its place: a form's grid with an empty cell before its button put the button under
// the labels, and an empty spacer of a flex row left its neighbours together.
TEST(FlexAndGridItems, EmptyElementTakesItsPlace)
{
  struct Case {
    const char *container;
    const char *empty;
    double item_left;
  } cases[] = {
      {"display:grid; grid-template-columns:100px 1fr", "<span></span>", 100},
      {"display:grid; grid-template-columns:100px 1fr", "<i class=x></i>", 100},
      {"display:flex", "<span style='width:50px'></span>", 50},
      {"display:flex", "<b style='flex-grow:1'></b>", 800 - 30},
  };
  for (const Case &c : cases) {
    std::string html = std::string("<!DOCTYPE html><body style='margin:0'><div style='width:800px; ") + c.container +
                       "'>" + c.empty + "<div id=item style='width:30px; height:10px'></div></div></body>";
    Fixture f(html);
    f.layout(800, 600);
    qb_box *item = f.box("item");
    ASSERT_NE(nullptr, item) << c.empty;
    EXPECT_NEAR(c.item_left, item->x, 0.5) << c.container << " " << c.empty;
    EXPECT_NEAR(0, item->y, 0.5) << c.container << " " << c.empty;
  }
}

// A column flex card stretched to the height of its row hands the added height to its
// growing item, or places its items by justify-content: the footers of a row of cards
// line up at their bottoms.
TEST(FlexColumnItems, StretchedColumnGrowsItsItems)
{
  struct Case {
    const char *row, *card, *body;
    double foot_y;
  } cases[] = {
      {"display:flex", "", "flex:1", 80},
      {"display:grid;grid-template-columns:1fr 1fr", "", "flex:1", 80},
      {"display:flex", "justify-content:flex-end", "", 80},
      {"display:flex", "justify-content:center", "", 50},
      {"display:flex", "", "", 20}, // nothing grows: the items stay at the top
  };
  for (const Case &c : cases) {
    Fixture f(std::string("<!DOCTYPE html><body style='margin:0; font:16px/20px sans-serif'><div style='") + c.row +
              "'><div style='height:100px'>tall</div><div style='display:flex;flex-direction:column;" + c.card +
              "'><div style='" + c.body + "'>body</div><div id=foot>foot</div></div></div></body>");
    f.layout(800, 600);
    qb_box *foot = f.box("foot");
    ASSERT_NE(foot, nullptr);
    EXPECT_NEAR(c.foot_y, foot->y, 0.5) << c.row << " / " << c.card << " / " << c.body;
  }
}

} // namespace

// A container whose height comes from its aspect-ratio places its content in that
// height as it would in a set height: a 16/9 hero centring its heading kept the
// heading at the top (only `height` and `min-height` counted as definite).
TEST(FlexAndGridItems, AspectRatioHeightAlignsContent)
{
  const char *cases[] = {
      "display:grid; place-content:center",
      "display:grid; align-items:center",
      "display:flex; align-items:center",
      "display:flex; flex-direction:column; justify-content:center",
      "display:flex; flex-wrap:wrap; align-content:center",
  };
  for (const char *container : cases) {
    Fixture f(std::string("<!DOCTYPE html><body style='margin:0; font:16px/20px sans-serif'><div id=c style='") +
              container + "; aspect-ratio:4/1'><p id=p style='margin:0'>x</p></div></body>");
    f.layout(800, 600);
    qb_box *c = f.box("c"), *p = f.box("p");
    ASSERT_TRUE(c && p) << container;
    EXPECT_NEAR(200, c->height, 0.5) << container;
    EXPECT_NEAR(90, p->y, 0.5) << container;
  }
}
