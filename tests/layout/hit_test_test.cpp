// Hit tests over laid-out pages: which element, scroll container and link lie
// under a point, with stacking order, clipping, scroll offsets and exclusion.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "fixture_style.h"
#include "qb_box.h"

namespace {

// The id of the hit box's element, its tag without an id, "-" for no box.
std::string id_of(const qb_box *box)
{
  if (!box)
    return "-";
  const char *id = box->node ? qb_element_get_attr(box->node, "id") : nullptr;
  return id ? id : box->node && box->node->name ? box->node->name : "?";
}

struct Point {
  double x, y;
  const char *expected;
};

void expect_hits(Fixture &f, std::initializer_list<Point> points)
{
  for (const Point &p : points)
    EXPECT_EQ(p.expected, id_of(qb_box_hit_test(f.root, p.x, p.y))) << "at " << p.x << "," << p.y;
}

TEST(HitTest, StackingOrderDecidesOverlaps)
{
  Fixture f("<body style='margin:0'><div id='base' style='position:relative; z-index:0; height:300px'>"
            "<div id='a' style='position:absolute; left:0; top:0; width:100px; height:100px; z-index:2'></div>"
            "<div id='b' style='position:absolute; left:50px; top:50px; width:100px; height:100px; z-index:1'></div>"
            "<div id='c' style='position:absolute; left:200px; top:0; width:100px; height:100px'></div>"
            "<div id='d' style='position:absolute; left:250px; top:50px; width:100px; height:100px'></div>"
            "<div id='under' style='position:absolute; left:400px; top:0; width:100px; height:100px'></div>"
            "<div id='neg' style='position:absolute; left:450px; top:50px; width:100px; height:100px; z-index:-1'>"
            "</div></div></body>");
  f.layout(800);
  expect_hits(f, {
                     {75, 75, "a"},      // z-index 2 over 1, though earlier in the tree
                     {25, 25, "a"},      //
                     {125, 125, "b"},    //
                     {275, 75, "d"},     // no z-index: the later sibling is on top
                     {225, 25, "c"},     //
                     {475, 75, "under"}, // z-index -1 loses to any sibling there
                     {525, 125, "neg"},  //
                     {700, 200, "base"}, // no child there
                     {0, 0, "a"},        // bounds are inclusive
                     {100, 100, "a"},    //
                     {700, 400, "-"},    // below the page
                     {-1, 10, "-"},      // left of everything
                 });
}

// A paragraph beside a float lies under it: the float answers where it stands,
// the paragraph beside it and below it.
TEST(HitTest, FloatsAnswerOverTheBlocksUnderThem)
{
  Fixture f("<body style='margin:0; width:400px'><div id='float' style='float:left; width:100px; height:50px'></div>"
            "<p id='para' style='margin:0'>one two three four five six seven eight nine ten eleven twelve thirteen"
            " fourteen fifteen sixteen seventeen eighteen nineteen twenty</p></body>");
  f.layout(800);
  expect_hits(f, {{50, 25, "float"}, {200, 10, "para"}, {20, 70, "para"}});
}

TEST(HitTest, StackingOrderIsSharedWithPaint)
{
  Fixture f("<body style='margin:0'><div id='base' style='position:relative'>"
            "<div id='a' style='position:relative; z-index:3'></div><div id='b'></div>"
            "<div id='c' style='position:absolute; z-index:-2'></div><div id='d' style='z-index:9'></div>"
            "<div id='e' style='position:relative; z-index:3'></div></div></body>");
  f.layout(800);
  guint count = 0;
  qb_box **order = qb_box_positioned_children(f.box("base"), &count);
  ASSERT_NE(nullptr, order);
  std::string ids;
  for (guint i = 0; i < count; i++)
    ids += id_of(order[i]) + " ";
  g_free(order);
  EXPECT_EQ("c b d a e ", ids); // z-index of unpositioned d ignored; equal z keep tree order

  count = 7;
  EXPECT_EQ(nullptr, qb_box_positioned_children(f.box("a"), &count)); // no children
  EXPECT_EQ(0u, count);
  Fixture plain("<body><div id='p'><div style='position:relative'></div><div></div></div></body>");
  plain.layout(800);
  EXPECT_EQ(nullptr, qb_box_positioned_children(plain.box("p"), &count)); // no z-index: tree order
}

// The paint order of stacking contexts: z-index across the tree, negative
// z-index behind the parent that starts no context, groups keep their own.
TEST(HitTest, StackingContextsOrderAcrossTheTree)
{
  Fixture f("<!DOCTYPE html><style>body{margin:0} div{width:40px;height:40px}"
            "#wrap{position:relative;height:80px} #header{position:relative;z-index:10}"
            "#under{position:absolute;left:0;top:40px;z-index:-1} #fixed{position:fixed;left:20px;top:20px}"
            "#faint{opacity:0.5;position:absolute;left:100px;top:0} #inside{position:relative;z-index:5}"
            "#over{position:absolute;left:120px;top:20px}"
            "#clip{position:absolute;left:160px;top:60px;width:20px;height:20px;overflow:hidden}"
            "#big{position:relative;z-index:3}</style>"
            "<div id=wrap><div id=header></div><div id=under></div></div><div id=fixed></div>"
            "<div id=faint><div id=inside></div></div><div id=over></div><div id=clip><div id=big></div></div>");
  f.layout(200, 120);
  expect_hits(f, {
                     {30, 30, "header"},
                     {50, 50, "fixed"},
                     {10, 70, "wrap"},
                     {130, 30, "over"},
                     {170, 70, "big"},
                     {190, 75, "body"}, // big is clipped away there
                 });
}

// Positioned boxes without a z-index are hit where they are painted: over the
// in-flow content of their stacking context, in tree order among themselves.
TEST(HitTest, PositionedBoxesWithoutZIndexAreOverTheInFlowContent)
{
  Fixture f("<!DOCTYPE html><style>body{margin:0} div{width:40px;height:40px}"
            "#rel{position:relative} #pulled{margin-top:-20px;width:80px}"
            "#outer{position:relative;left:100px;top:-20px} #inner{position:relative;left:20px}"
            "#late{position:relative;left:130px;top:-60px}</style>"
            "<div id=rel></div><div id=pulled></div><div id=outer><div id=inner></div></div><div id=late></div>");
  f.layout(200, 200);
  expect_hits(f, {
                     {10, 30, "rel"},
                     {60, 30, "pulled"},
                     {110, 50, "outer"},
                     {125, 50, "inner"},
                     {135, 50, "late"},
                 });
}

// A positioned box inside an inline-block (a navigation entry's dropdown) belongs
// to the stacking context around the line: it is over the blocks after the line and
// answers there, at its place in the text. It answered nowhere outside its line, and
// painted under the next block.
TEST(HitTest, DropdownInsideAnInlineBlockIsOverTheNextBlocks)
{
  const std::string menu = "<!DOCTYPE html><style>body{margin:0;font:16px/20px sans-serif} #menu{position:relative;"
                           "display:inline-block;margin-left:100px} #drop{position:absolute;top:100%;left:0;"
                           "width:150px;height:60px;z-index:10} #below{height:100px} #rel{position:relative;"
                           "height:100px}</style><div>Site <span id=menu>Menu<div id=drop></div></span></div>";
  Fixture f(menu + "<div id=below></div><div id=rel></div>");
  f.layout(800, 600);
  expect_hits(f, {
                     {150, 10, "menu"},
                     {160, 50, "drop"},  // over the block below the line
                     {300, 50, "below"}, // beside the dropdown
                     {140, 10, "menu"},
                 });
  Fixture positioned_next(menu + "<div id=rel></div>");
  positioned_next.layout(800, 600);
  expect_hits(positioned_next, {{160, 50, "drop"}, {300, 50, "rel"}});
}

TEST(HitTest, ExcludedBoxesPassThroughToTheirChildren)
{
  Fixture f(
      "<body style='margin:0'>"
      "<div id='pe' style='pointer-events:none; height:100px'>"
      "<div id='auto' style='pointer-events:auto; height:20px'></div><div id='inherits' style='height:20px'></div>"
      "</div>"
      "<div id='hidden' style='visibility:hidden; height:100px'>"
      "<div id='shown' style='visibility:visible; height:20px'></div></div></body>");
  f.layout(800);
  expect_hits(f, {
                     {10, 10, "auto"},
                     {10, 30, "body"}, // pointer-events is inherited
                     {10, 80, "body"},
                     {10, 110, "shown"},
                     {10, 150, "body"},
                 });
}

TEST(HitTest, ClippingAndScrollOffsets)
{
  Fixture f("<body style='margin:0'>"
            "<div id='clip' style='overflow:hidden; width:100px; height:50px; border:5px solid'>"
            "<div id='tall' style='width:400px; height:200px'></div></div>"
            "<div id='loose' style='width:100px; height:50px'><div id='spill' style='width:400px; height:50px'></div>"
            "</div>"
            "<div id='sc' style='overflow:auto; height:100px'>"
            "<div id='s1' style='height:100px'></div><div id='s2' style='height:100px'></div></div>"
            "<div style='height:100px'></div>"
            "<table id='t' style='margin:0 auto; width:200px'><tr><td id='td'>cell</td></tr></table>"
            "</body>");
  f.layout(800);
  double clip_top = f.box("clip")->y, loose_top = f.box("loose")->y;
  double sc_top = f.box("sc")->y, t_top = f.box("t")->y;
  expect_hits(f, {
                     {10, clip_top + 30, "tall"},
                     {10, clip_top + 3, "clip"},   // on the border: outside the padding box, the box itself
                     {10, clip_top + 58, "clip"},  // bottom border
                     {300, clip_top + 30, "body"}, // tall overflows there but is clipped
                     {300, loose_top + 10, "spill"},
                     {10, sc_top + 50, "s1"},
                     {400, t_top + 10, "td"},
                     {400, t_top + 1, "t"},     // border spacing above the row
                     {100, t_top + 10, "body"}, // the centred table's left margin is no part of it
                 });
  f.box("sc")->scroll_y = 100;
  EXPECT_EQ("s2", id_of(qb_box_hit_test(f.root, 10, sc_top + 50)));
  EXPECT_EQ("s2", id_of(qb_box_hit_test(f.root, 10, sc_top)));
}

TEST(HitTest, TextAnswersWithItsBlock)
{
  Fixture f("<body style='margin:0'><p id='p' style='margin:0'>Some <b>bold</b> text</p></body>");
  f.layout(800);
  EXPECT_EQ("p", id_of(qb_box_hit_test(f.root, 5, 5)));
  EXPECT_EQ("p", id_of(qb_box_hit_test(f.root, 45, 5)));
  EXPECT_EQ(nullptr, qb_box_hit_test(nullptr, 5, 5));
}

// The element pointer events target: the innermost inline element over its glyphs.
// Monospace glyphs are 0.602 em wide (12 px here).
TEST(HitElement, TextAnswersWithItsInnermostInlineElement)
{
  Fixture f("<body style='margin:0; font:20px/20px monospace'>"
            "<p id='p' style='margin:0'>ab<span id='s'>cd<b id='b'>ef</b></span><i id='i'><u id='u'>gh</u></i>"
            "<em id='off' style='pointer-events:none'>ij</em></p>"
            "<div id='sc' style='overflow:auto; height:20px'><div style='height:20px'></div>"
            "x<span id='deep'>yz</span></div>"
            "<p id='rel' style='margin:0'>kl<span id='moved' style='position:relative; left:100px'>mn</span></p>"
            "</body>");
  f.layout(800);
  f.box("sc")->scroll_y = 20;
  struct Case {
    double x, y;
    const char *id;
  } cases[] = {
      {6, 10, "p"},       // text of the block itself
      {30, 10, "s"},      //
      {54, 10, "b"},      // inside the span, the bold one
      {78, 10, "u"},      // of two over the same text, the inner one
      {102, 10, "p"},     // an element that takes no pointer gives it to its parent
      {300, 10, "p"},     // right of the line's text
      {18, 30, "deep"},   // text scrolled into view
      {130, 50, "moved"}, // where relative text is drawn
      {30, 50, "rel"},    // not where it stood
  };
  for (const Case &c : cases) {
    const qb_node *hit = qb_box_hit_element(f.root, c.x, c.y);
    const char *id = hit ? qb_element_get_attr(hit, "id") : nullptr;
    EXPECT_STREQ(c.id, id) << c.x << "," << c.y;
  }
  EXPECT_EQ(nullptr, qb_box_hit_element(f.root, 5, 900));
  EXPECT_EQ(nullptr, qb_box_hit_element(nullptr, 5, 5));
}

TEST(HitScrollable, InnermostContainerThatCanScroll)
{
  Fixture f("<body style='margin:0'>"
            "<div id='outer' style='overflow:auto; height:100px'>"
            "<div id='inner' style='overflow:auto; height:50px'><div style='height:100px'></div></div>"
            "<div style='height:300px'></div></div>"
            "<div id='still' style='overflow:auto; height:100px'><div style='height:10px'></div></div></body>");
  f.layout(800);
  EXPECT_EQ("inner", id_of(qb_box_hit_scrollable(f.root, 10, 10)));
  EXPECT_EQ("outer", id_of(qb_box_hit_scrollable(f.root, 10, 70)));
  EXPECT_EQ("-", id_of(qb_box_hit_scrollable(f.root, 10, 150))); // no room to scroll
  f.box("outer")->scroll_y = 40;
  EXPECT_EQ("outer", id_of(qb_box_hit_scrollable(f.root, 10, 15))); // inner moved up to 10 - 40
  EXPECT_EQ(nullptr, qb_box_hit_scrollable(nullptr, 0, 0));
}

TEST(HitLink, LinkRangeUnderThePoint)
{
  Fixture f("<body style='margin:0'><p style='margin:0'>Hello <a href='/x' target='_top'>link text</a> tail</p>"
            "<p style='margin:0; text-align:center'>xx <a href='/c'>centred</a></p>"
            "<p style='margin:0; pointer-events:none'><a href='/off'>inert</a></p>"
            "<div style='height:20px; overflow:hidden'><div style='height:40px'></div><a href='/hidden'>below</a></div>"
            "</body>");
  f.layout(800);
  struct Case {
    double x, y;
    const char *href;
  } cases[] = {
      {80, 8, "/x"},     {10, 8, nullptr},  // plain text beside the link
      {140, 8, nullptr}, {600, 8, nullptr}, // right of the line
      {420, 27, "/c"},   {20, 27, nullptr}, // found where centred text is drawn
      {20, 46, "/off"},                     // the inline box has no style of its own
      {20, 75, nullptr},                    // clipped away
  };
  for (const Case &c : cases) {
    const char *href = qb_box_hit_link(f.root, c.x, c.y);
    EXPECT_STREQ(c.href, href) << c.x << "," << c.y;
  }
  qb_box_link *link = qb_box_hit_link_range(f.root, 80, 8);
  ASSERT_NE(nullptr, link);
  EXPECT_STREQ("_top", link->target);
  EXPECT_STREQ("a", link->anchor->name);
  EXPECT_EQ(nullptr, qb_box_hit_link_range(nullptr, 0, 0));
}

// Relative inline elements are drawn moved: links and controls are found
// where they are drawn, not where the line holds their place. Monospace glyphs
// are 0.602 em wide.
TEST(HitLink, RelativeInlinesAreFoundWhereTheyAreDrawn)
{
  Fixture f("<body style='margin:0'><p style='margin:0; font:20px/20px monospace'>"
            "<a href='/m' style='position:relative; left:200px; top:40px'>link</a> "
            "<span style='position:relative; left:10px'><a href='/n' style='position:relative; top:40px'>deep</a></span>"
            "</p><p id='p2' style='margin:0'><span style='position:relative; left:300px; top:20px'>"
            "<input type='checkbox' id='c' style='width:16px; height:16px'></span></p>"
            "<p id='p3' style='margin:0'><span style='display:inline-block; position:relative; left:300px; top:20px; "
            "background:#eee'><input type='checkbox' id='d' style='width:16px; height:16px'></span></p></body>");
  f.layout(800);
  struct Case {
    double x, y;
    const char *href;
  } cases[] = {
      {220, 50, "/m"},    {20, 10, nullptr}, // moved, and not where it stood
      {90, 50, "/n"},     {80, 10, nullptr}, // moved by both relative elements around it
      {50, 10, nullptr},                     // the space between them stays
  };
  for (const Case &c : cases)
    EXPECT_STREQ(c.href, qb_box_hit_link(f.root, c.x, c.y)) << c.x << "," << c.y;
  // A control in a relative inline element, and one in a relative inline-block.
  for (const char *id : {"c", "d"}) {
    qb_box *p = f.box(id[0] == 'c' ? "p2" : "p3");
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(f.element(id), qb_box_hit_form_dom(f.root, 300 + 8, p->y + 20 + 10)) << id;
    EXPECT_EQ(nullptr, qb_box_hit_form_dom(f.root, 8, p->y + 10)) << id;
  }
}

TEST(ClipsOverflow, ByKindAndKeyword)
{
  Fixture f("<body><div id='h' style='overflow:hidden'></div><div id='y' style='overflow-y:scroll'></div>"
            "<div id='xv' style='overflow-x:visible; overflow-y:clip'></div><div id='v'></div>"
            "<table><tr><td id='td' style='overflow:auto'>x</td></tr></table></body>");
  f.layout(800);
  EXPECT_EQ(1, qb_box_clips_overflow(f.box("h")));
  EXPECT_EQ(1, qb_box_clips_overflow(f.box("y")));
  EXPECT_EQ(1, qb_box_clips_overflow(f.box("xv")));
  EXPECT_EQ(0, qb_box_clips_overflow(f.box("v")));
  EXPECT_EQ(1, qb_box_clips_overflow(f.box("td")));
  EXPECT_EQ(0, qb_box_clips_overflow(nullptr));
}

TEST(ClipsOverflow, BodyOverflowBelongsToTheViewport)
{
  Fixture f("<body id='body' style='margin:0; height:100px; overflow-x:hidden'>"
            "<div style='height:100px'></div><div id='low' style='height:100px'></div></body>");
  f.layout(800);
  EXPECT_EQ(0, qb_box_clips_overflow(f.box("body")));
  EXPECT_EQ("low", id_of(qb_box_hit_test(f.root, 10, 150)));
}

} // namespace
