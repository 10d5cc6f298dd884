// Absolutely and fixed positioned boxes: controls that are positioned
// themselves or sit in positioned parents are built once, drawn and placed.
#include <gtest/gtest.h>

#include "fixture_style.h"
#include "qb_box.h"

namespace {

// The border-box corner of a box.
double left_of(const qb_box *b)
{
  return b->x + b->margin[3];
}
double top_of(const qb_box *b)
{
  return b->y + b->margin[0];
}

// The control's inline content: one inline box whose runs hold a field run.
bool draws_a_field(const qb_box *box)
{
  const qb_box *inl = box->first_child;
  if (!inl || inl->kind != QB_BOX_INLINE || inl->next_sibling || !inl->runs)
    return false;
  for (guint i = 0; i < inl->runs->len; i++)
    if (g_array_index(inl->runs, qb_box_style_run, i).kind == QB_RUN_FIELD)
      return true;
  return false;
}

int boxes_of(const qb_box *root, const qb_node *node)
{
  int n = root->node == node;
  for (const qb_box *c = root->first_child; c; c = c->next_sibling)
    n += boxes_of(c, node);
  return n;
}

TEST(PositionedControls, AreBuiltOncePlacedAndDrawn)
{
  struct Case {
    const char *html;
    const char *id;
    double left, top;
    bool field = true;
  } cases[] = {
      // A positioned control built its own content as a positioned element again, forever.
      // Without offsets it stays where it would stand in the flow: inside the body's margin.
      {"<input id='t' style='position:absolute'>", "t", 8, 8},
      {"<body style='margin:0'><div style='height:30px'></div><input id='t' style='position:absolute; left:12px'>", "t",
       12, 30},
      {"<body style='margin:0'><div style='position:relative; margin:20px; padding:3px'>"
       "<span style='position:absolute; left:30px; top:40px'>"
       "<input id='t' style='position:absolute; left:5px; top:7px' value='x'></span></div>",
       "t", 55, 67},
      {"<body style='margin:0'><div style='position:absolute; left:100px; top:50px; width:200px; height:100px'>"
       "<p>a <input id='t' style='position:absolute; right:0; bottom:0; width:40px; height:10px'> b</p></div>",
       "t", 100 + 200 - 40, 50 + 100 - 10},
      {"<body style='margin:0'><div style='position:relative'><input id='t' type='checkbox' "
       "style='position:fixed; right:0; bottom:0; width:20px; height:20px'></div>",
       "t", 800 - 20, 600 - 20, false},
  };
  for (const Case &c : cases) {
    Fixture f(c.html);
    f.layout(800, 600);
    qb_box *box = f.box(c.id);
    ASSERT_NE(nullptr, box) << c.html;
    EXPECT_EQ(1, boxes_of(f.root, f.element(c.id))) << c.html;
    EXPECT_DOUBLE_EQ(c.left, left_of(box)) << c.html;
    EXPECT_DOUBLE_EQ(c.top, top_of(box)) << c.html;
    EXPECT_EQ(c.field, draws_a_field(box)) << c.html;
  }
}

// A positioned inline element has no box: the absolutely positioned elements
// inside it are placed against its text, an empty one against its place in
// the line. Monospace glyphs are 0.602 em wide.
TEST(PositionedInline, AbsoluteBoxesArePlacedAgainstTheInlineText)
{
  Fixture f("<!DOCTYPE html><body style='margin:0'><p style='margin:0; padding:40px 0 0 100px; font:20px/20px "
            "monospace'>Text <span style='position:relative'>inline<span id=a style='position:absolute; left:0; "
            "top:20px; width:30px; height:30px'></span></span> more <span style='position:relative'><span id=b "
            "style='position:absolute; left:5px; top:0; width:10px; height:10px'></span></span>end</p></body>");
  f.layout(800, 600);
  const double advance = 0.602 * 20;
  qb_box *a = f.box("a"), *b = f.box("b");
  ASSERT_TRUE(a && b);
  EXPECT_NEAR(100 + 5 * advance, left_of(a), 1);
  EXPECT_NEAR(40 + 20, top_of(a), 2);
  EXPECT_NEAR(100 + 17 * advance + 5, left_of(b), 1);
  EXPECT_NEAR(40, top_of(b), 2);
}

} // namespace

namespace {

// Absolutely positioned boxes without offsets start where they stand in the
// line, moved with the relative inline elements around them.
TEST(PositionedInline, StaticPositionIsWhereTheElementStandsInTheLine)
{
  const double advance = 0.602 * 20;
  struct Case {
    const char *body;
    double left, top;
  } cases[] = {
      {"abc<span id=s style='position:absolute'></span>de", 100 + 3 * advance, 40},
      {"abc<br><span id=s style='position:absolute; display:block'></span>de", 100, 40 + 20},
      {"<span style='position:relative; left:100px; top:10px'>ab<span id=s style='position:absolute'></span></span>",
       100 + 2 * advance + 100, 40 + 10},
  };
  for (const Case &c : cases) {
    std::string html = std::string("<!DOCTYPE html><body style='margin:0'><p style='margin:0; padding:40px 0 0 100px; "
                                   "font:20px/20px monospace'>") +
                       c.body + "</p></body>";
    Fixture f(html);
    f.layout(800, 600);
    qb_box *s = f.box("s");
    ASSERT_NE(nullptr, s) << c.body;
    EXPECT_NEAR(c.left, left_of(s), 1) << c.body;
    EXPECT_NEAR(c.top, top_of(s), 4) << c.body;
  }
}

} // namespace

namespace {

// A positioned box without a width is as wide as its content (monospace glyphs are
// 0.602 em wide): a tooltip, a menu of block links, a row of floats. Its width came
// from a count of its characters, far wider for most text and narrower for wide
// letters, whose words then wrapped.
TEST(PositionedShrinkToFit, BoxIsAsWideAsItsContent)
{
  const double advance = 0.602 * 20;
  struct Case {
    const char *box;
    double border_box_width;
    int lines = 1;
  } cases[] = {
      {"<span id=p style='position:absolute; padding:4px 8px'>Short tooltip</span>", 13 * advance + 16},
      {"<span id=p style='position:absolute; font-weight:bold'>WWWW MMMM</span>", 9 * advance},
      {"<ul id=p style='position:absolute; margin:0; padding:0; border:1px solid'><li style='display:block; "
       "margin:0'>Profile"
       "<li style='display:block; margin:0'>Account settings<li style='display:block; margin:0'>Out</ul>",
       16 * advance + 2, 3},
      {"<div id=p style='position:absolute; right:0; padding-right:20px'><a style='float:left; margin-left:20px'>One"
       "</a><a style='float:left; margin-left:20px'>Three</a></div>",
       20 + 3 * advance + 20 + 5 * advance + 20},
  };
  for (const Case &c : cases) {
    std::string html = std::string("<!DOCTYPE html><body style='margin:0; font:20px/24px monospace'>"
                                   "<div style='position:relative; height:100px'>") +
                       c.box + "</div></body>";
    Fixture f(html);
    f.layout(800, 600);
    qb_box *p = f.box("p");
    ASSERT_NE(nullptr, p) << c.box;
    EXPECT_NEAR(c.border_box_width, border_box_width(p), 1) << c.box;
    EXPECT_NEAR(24 * c.lines, p->height, 1) << c.box << ": words do not wrap";
  }
}

// A flex or grid overlay stretched between its offsets aligns its items in the height
// the offsets give it (a dialog in the middle of the view).
TEST(PositionedBetweenOffsets, OverlayAlignsItsItemsInItsHeight)
{
  struct Case {
    const char *overlay, *item;
    double y, height;
  } cases[] = {
      {"display:flex; align-items:center; justify-content:center", "height:50px", 275, 50},
      {"display:flex; align-items:flex-end", "height:50px", 550, 50},
      {"display:flex", "margin:auto 0; height:50px", 275, 50},
      {"display:flex", "", 0, 600}, // stretched
      {"display:flex; flex-direction:column; justify-content:center", "height:50px", 275, 50},
      {"display:grid; place-items:center", "height:50px", 275, 50},
      {"display:grid; grid-template-rows:1fr 100px; align-items:end", "height:50px", 450, 50},
  };
  for (const Case &c : cases) {
    Fixture f(std::string("<body style='margin:0'><div style='position:fixed; top:0; right:0; bottom:0; left:0; ") +
              c.overlay + "'><div id=m style='width:100px; " + c.item + "'></div></div></body>");
    f.layout(800, 600);
    qb_box *m = f.box("m");
    ASSERT_NE(nullptr, m) << c.overlay;
    EXPECT_NEAR(c.y, m->y + m->margin[0], 0.5) << c.overlay << " " << c.item;
    EXPECT_NEAR(c.height, m->height, 0.5) << c.overlay << " " << c.item;
  }
}

} // namespace
