// Items of a column flex container that are not stretched across it.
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
    double edges = item->padding[1] + item->padding[3] + item->border[1] + item->border[3];
    EXPECT_NEAR(c.border_box_width, item->width + edges, 1) << c.item;
    EXPECT_NEAR(24, item->height, 1) << c.item << ": one line";
  }
}

} // namespace
