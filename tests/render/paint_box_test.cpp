// Exact pixels of the paint entry, the box painter and the decorations: the
// canvas colour, visibility, the top layer, stacking order, opacity, rules,
// clips and borders.
#include <gtest/gtest.h>
#include <string.h>

#include <set>
#include <string>

#include "paint_fixture.h"
#include "qb_form.h"

namespace {

struct Expect {
  int x, y;
  int r, g, b;
};

void expect_pixels(const PaintPage &page, std::initializer_list<Expect> list)
{
  for (const Expect &e : list) {
    PaintPage::Pixel p = page.pixel(e.x, e.y);
    EXPECT_NEAR(p.r, e.r, 3) << "red at " << e.x << "," << e.y;
    EXPECT_NEAR(p.g, e.g, 3) << "green at " << e.x << "," << e.y;
    EXPECT_NEAR(p.b, e.b, 3) << "blue at " << e.x << "," << e.y;
  }
}

// Where in [x0, x1) x [y0, y1) the first pixel meeting `test` lies ("x,y"), or "".
template <typename Test> std::string first_pixel_where(const PaintPage &page, int x0, int y0, int x1, int y1, Test test)
{
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++)
      if (test(page.pixel(x, y)))
        return std::to_string(x) + "," + std::to_string(y);
  return "";
}

TEST(PaintEntry, CanvasIs254WithoutBackgroundsAndTakesBodyColourOverTransparentHtml)
{
  PaintPage plain("<p>x</p>", "body{margin:0}");
  plain.paint();
  expect_pixels(plain, {{150, 100, 254, 254, 254}});
  PaintPage red("<p></p>", "html{background-color:transparent} body{background-color:#ff0000}");
  red.paint();
  expect_pixels(red, {{199, 119, 255, 0, 0}});
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
  cairo_t *cr = cairo_create(s);
  qb_paint(cr, nullptr, nullptr); // a NULL root still paints the canvas
  cairo_surface_flush(s);
  EXPECT_EQ(*reinterpret_cast<guint32 *>(cairo_image_surface_get_data(s)), 0xfffefefeu);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

TEST(PaintEntry, HiddenVisibilityHidesTheWholeSubtree)
{
  PaintPage page("<div id=a><div id=b></div></div>",
                 "body{margin:0} #a{visibility:hidden;width:50px;height:50px;background-color:#f00}"
                 "#b{visibility:visible;width:20px;height:20px;background-color:#00f}");
  page.paint();
  expect_pixels(page, {{5, 5, 254, 254, 254}, {40, 40, 254, 254, 254}});
}

TEST(PaintEntry, ModalDialogPaintsLastOverItsBackdropAndOnce)
{
  PaintPage page("<div id=under></div><dialog id=d></dialog>",
                 "body{margin:0} #under{width:200px;height:120px;background-color:#ffffff}"
                 "#d{display:block;position:absolute;left:10px;top:10px;width:20px;height:20px;margin:0;padding:0;"
                 "border:0;background-color:#0000ff} #d::backdrop{background-color:rgba(0,0,0,0.5)}");
  qb_document_set_active_modal(page.doc, qb_node_find_by_id(page.doc, "d"));
  page.paint();
  expect_pixels(page, {{100, 100, 128, 128, 128}, {15, 15, 0, 0, 255}});
}

TEST(PaintBox, PositionedChildrenPaintInZIndexOrderWithTiesInSiblingOrder)
{
  PaintPage page("<div id=p><div id=a></div><div id=b></div><div id=c></div></div>",
                 "body{margin:0} #p div{position:absolute;left:0;top:0;width:40px;height:40px}"
                 "#a{z-index:2;background-color:#f00} #b{z-index:-1;background-color:#0f0}"
                 "#c{z-index:0;background-color:#00f;width:60px !important}");
  page.paint();
  // a (z 2) is on top of c (z 0) which is on top of b (z -1).
  expect_pixels(page, {{10, 10, 255, 0, 0}, {50, 10, 0, 0, 255}});
}

// z-index orders boxes across the tree within their stacking context: a deep
// header with z-index 10 covers a later fixed box, a negative z-index goes
// behind the background of its positioned parent that starts no stacking
// context, an opacity group keeps the z-index of its children to itself, and
// the overflow clip of a box between a lifted box and its context still holds.
TEST(PaintBox, ZIndexOrdersAcrossTheTreeWithinAStackingContext)
{
  PaintPage page("<div id=wrap><div id=header></div><div id=under></div></div><div id=fixed></div>"
                 "<div id=faint><div id=inside></div></div><div id=over></div><div id=clip><div id=big></div></div>",
                 "body{margin:0} div{width:40px;height:40px}"
                 "#wrap{position:relative;height:80px;background-color:#808080}"
                 "#header{position:relative;z-index:10;background-color:#00f}"
                 "#under{position:absolute;left:0;top:40px;z-index:-1;background-color:#f0f}"
                 "#fixed{position:fixed;left:20px;top:20px;background-color:#f00}"
                 "#faint{opacity:0.999;position:absolute;left:100px;top:0}"
                 "#inside{position:relative;z-index:5;background-color:#0f0}"
                 "#over{position:absolute;left:120px;top:20px;background-color:#000}"
                 "#clip{position:absolute;left:160px;top:60px;width:20px;height:20px;overflow:hidden}"
                 "#big{position:relative;z-index:3;background-color:#0ff}",
                 200, 120);
  page.paint();
  expect_pixels(page, {
                          {30, 30, 0, 0, 255},     // the header over the fixed box
                          {50, 50, 255, 0, 0},     // the fixed box beside it
                          {10, 70, 128, 128, 128}, // the negative layer behind its parent's background
                          {130, 30, 0, 0, 0},      // z-index 5 does not leave its opacity group
                          {170, 70, 0, 255, 255},  // a lifted box keeps the clip of the boxes above it
                          {190, 90, 254, 254, 254},
                      });
}

// A positioned box without a z-index paints after the in-flow content of its
// stacking context: over a later sibling pulled up under it, over the content a
// sticky header stays above, in tree order with the other such boxes (those below
// it included), and under the clip of the boxes between it and its context.
TEST(PaintBox, PositionedBoxesWithoutZIndexPaintOverTheInFlowContent)
{
  PaintPage page("<div id=rel></div><div id=pulled></div>"
                 "<div id=outer><div id=inner></div></div><div id=late></div>"
                 "<div id=clip><div id=wide></div></div><div id=below></div>",
                 "body{margin:0} div{width:40px;height:40px}"
                 "#rel{position:relative;background-color:#f00}"
                 "#pulled{margin-top:-20px;width:80px;background-color:#00f}"
                 "#outer{position:relative;left:100px;top:-20px;background-color:#0f0}"
                 "#inner{position:relative;left:20px;background-color:#ff0}"
                 "#late{position:relative;left:130px;top:-60px;background-color:#f0f}"
                 "#clip{overflow:hidden;width:60px;height:20px}"
                 "#wide{position:relative;width:100px;background-color:#0ff}"
                 "#below{margin-top:-10px;width:100px;height:20px;background-color:#000}",
                 200, 200);
  page.paint();
  expect_pixels(page, {
                          {10, 30, 255, 0, 0},    // over the block pulled up under it
                          {60, 30, 0, 0, 255},    // which shows beside it
                          {125, 50, 255, 255, 0}, // a positioned child over its positioned parent
                          {135, 50, 255, 0, 255}, // a later positioned box over both
                          {50, 155, 0, 255, 255}, // over the block below, inside the clip
                          {70, 155, 0, 0, 0},     // and not past it
                      });
  PaintPage sticky("<div id=p><div id=h></div><div id=text></div></div>",
                   "body{margin:0} #p{height:400px} #h{height:20px;background-color:#ff0000;position:sticky;top:0}"
                   "#text{height:300px;background-color:#0000ff}");
  cairo_translate(sticky.cr, 0, -50); // the page scrolled by 50 px
  sticky.paint();
  expect_pixels(sticky, {{10, 5, 255, 0, 0}, {10, 30, 0, 0, 255}});
}

TEST(PaintBox, OpacityHalvesTheGroupAndNearlyOpaqueNeedsNoGroup)
{
  PaintPage page("<div id=a></div><div id=b></div>", "body{margin:0} div{width:40px;height:20px;background-color:#000}"
                                                     "#a{opacity:0.5} #b{opacity:0.9995}");
  page.paint();
  expect_pixels(page, {{10, 10, 127, 127, 127}, {10, 30, 0, 0, 0}});
}

// Groups as large as the view, nested or stacked, composite exactly up to eight views'
// worth of area; past that a group's content is painted without its opacity, not
// dropped, so that a page of hundreds of such groups costs a bounded paint.
TEST(PaintBox, GroupsAsLargeAsTheViewCompositeExactlyUntilTheirAreaBudgetIsSpent)
{
  std::string nested, closing;
  for (int i = 0; i < 6; i++) {
    nested += "<div class=g>";
    closing += "</div>";
  }
  PaintPage deep(nested + "<div id=ink></div>" + closing,
                 "body{margin:0} .g{opacity:0.5;width:200px;height:120px} #ink{height:120px;background-color:#000}");
  deep.paint();
  expect_pixels(deep, {{100, 60, 250, 250, 250}}); // 254 less 1/64 of it

  std::string stacked;
  for (int i = 0; i < 9; i++)
    stacked += "<div class=s></div>";
  PaintPage many(stacked + "<div class=s id=last></div>",
                 "body{margin:0} .s{position:absolute;left:0;top:0;width:200px;height:120px;opacity:0.5;"
                 "background-color:#000} #last{width:20px;height:20px;background-color:#f00}");
  many.paint();
  expect_pixels(many, {{100, 60, 0, 0, 0}, {10, 10, 255, 0, 0}});
}

TEST(PaintBox, HrRuleIsCappedAt24PxAndBorderedHrDrawsNoRule)
{
  PaintPage page("<hr id=a><hr id=b>",
                 "body{margin:0} hr{margin:0 0 40px 0;color:#ff0000;border-width:0;background-color:transparent}"
                 "#a{height:100px} #b{border:1px solid #00ff00;height:10px}");
  page.paint();
  qb_box *a = page.box("a");
  ASSERT_NE(a, nullptr);
  int top = int(a->y) + 4;
  expect_pixels(page, {{50, top + 1, 255, 0, 0}, {50, top + 23, 255, 0, 0}, {50, top + 26, 254, 254, 254}});
}

TEST(PaintBox, OverflowHiddenClipsChildrenToThePaddingBox)
{
  PaintPage page("<div id=a><div id=b></div></div>", "body{margin:0} #a{width:50px;height:30px;overflow:hidden}"
                                                     "#b{width:150px;height:90px;background-color:#f00}");
  page.paint();
  expect_pixels(page, {{40, 20, 255, 0, 0}, {60, 20, 254, 254, 254}, {40, 40, 254, 254, 254}});
}

TEST(PaintBox, MultiplyBlendsTheBoxWithWhatLiesBelow)
{
  PaintPage page("<div id=a></div><div id=b></div>",
                 "body{margin:0} div{width:40px;height:40px} #a{background-color:#ff0000}"
                 "#b{margin-top:-20px;background-color:#00ff00;mix-blend-mode:multiply}");
  page.paint();
  expect_pixels(page, {{10, 30, 0, 0, 0}, {10, 50, 0, 255, 0}});
}

TEST(Decorations, ThinBorderIsSnappedAndOutlineLiesOutsideTheBox)
{
  PaintPage page("<div id=a></div>",
                 "body{margin:0} #a{margin:20px;width:40px;height:20px;border-top:1px solid #0000ff;"
                 "outline:2px solid #ff0000;outline-offset:3px}");
  page.paint();
  // Outline centre 4 px outside the border box: x = 20 - 4 = 16 (covering 15..17).
  expect_pixels(page, {{30, 20, 0, 0, 255}, {16, 30, 255, 0, 0}, {18, 30, 254, 254, 254}});
}

TEST(Decorations, WideBordersLieInsideTheBorderBoxWithMitredCorners)
{
  // Border boxes: #a from 20 to 92 on both axes (16 px sides); #b from 20 to
  // 80 across and 112 to 172 down (10 px dashed sides).
  PaintPage page("<div id=a></div><div id=b></div>",
                 "body{margin:0} div{margin:20px;width:40px;height:40px}"
                 "#a{border:16px solid;border-color:#f00 #0f0 #00f #ff0}"
                 "#b{border:10px dashed #000}",
                 200, 200);
  page.paint();
  expect_pixels(page, {
                          {50, 13, 254, 254, 254}, // nothing spills above the top side
                          {50, 21, 255, 0, 0},     // top side from its outer edge...
                          {50, 35, 255, 0, 0},     // ...to 16 px in
                          {50, 37, 254, 254, 254}, // content
                          {90, 50, 0, 255, 0},     // right side
                          {94, 50, 254, 254, 254},
                          {50, 90, 0, 0, 255}, // bottom side
                          {50, 94, 254, 254, 254},
                          {22, 50, 255, 255, 0}, // left side
                          {17, 50, 254, 254, 254},
                          {24, 32, 255, 255, 0}, // the top-left corner is cut on its diagonal
                          {32, 24, 255, 0, 0},
                          {17, 140, 254, 254, 254}, // dashed sides stay inside too
                          {50, 109, 254, 254, 254},
                      });
  int dark = 0;
  for (int x = 20; x < 80; x++)
    dark += page.pixel(x, 116).r < 60;
  EXPECT_GT(dark, 20) << "dashes along the top side";
  EXPECT_LT(dark, 50) << "with gaps between them";
}

TEST(Decorations, BorderRadiusOfHalfMakesACircle)
{
  PaintPage page("<div id=a></div>",
                 "body{margin:0} #a{width:40px;height:40px;border-radius:50%;background-color:#000}");
  page.paint();
  expect_pixels(page, {{20, 20, 0, 0, 0}, {1, 1, 254, 254, 254}, {38, 38, 254, 254, 254}});
}

// A rounded border wider than cairo strokes cheaply is filled as a ring: the same
// shape (a stroke of a 1e9 px border took seconds for each band of a picture).
TEST(Decorations, WideRoundedBorderIsARingAroundTheContent)
{
  PaintPage page("<div id=a></div>",
                 "body{margin:0} #a{box-sizing:border-box;width:1400px;height:1400px;border:600px solid #f00;"
                 "border-radius:700px;background-color:#00f}",
                 1400, 1400);
  page.paint();
  expect_pixels(page, {{700, 700, 0, 0, 254},     // the content, inside the ring
                       {700, 120, 254, 0, 0},     // the ring above it
                       {120, 700, 254, 0, 0},     // and beside it
                       {150, 150, 254, 254, 254}, // outside the round corner
                       {1250, 1250, 254, 254, 254}});
}

// An inline element made a flex or grid item has a block box of its own, which draws
// its border and background: its text draws them again neither around it nor under it.
TEST(Decorations, ItemsOfInlineElementsDrawTheirBorderAndBackgroundOnce)
{
  const char *containers[] = {"display:flex", "display:grid"};
  for (const char *container : containers) {
    PaintPage page("<div id=c><span id=item>label</span></div>",
                   std::string("body{margin:0} #c{") + container +
                       "} #item{border:2px solid #f00;padding:10px;background-color:rgba(0,0,255,0.5)}");
    page.paint();
    qb_box *item = page.box("item");
    ASSERT_NE(item, nullptr) << container;
    int right = int(item->x + item->width) + 20, bottom = int(item->y + item->height) + 20;
    EXPECT_EQ(first_pixel_where(page, 3, 3, right, bottom, [](auto p) { return p.r > 200 && p.g < 60 && p.b < 60; }),
              "")
        << container << ": red inside the border";
    expect_pixels(page, {{5, 5, 127, 127, 254}, {12, 12, 127, 127, 254}}); // padding, and the corner of the text
  }
}

// An inline element's background and border lie around the content area of its font
// (with its vertical padding), not over the whole line: with a tall line-height they
// covered the line from top to bottom, so the shading of adjacent lines touched.
TEST(Decorations, InlineBackgroundAndBorderCoverTheFontNotTheLine)
{
  auto green = [](PaintPage::Pixel p) { return p.g > 200 && p.r < 60 && p.b < 60; };
  auto red = [](PaintPage::Pixel p) { return p.r > 200 && p.g < 60 && p.b < 60; };
  PaintPage shaded("<p>x <span>mark</span> y</p>",
                   "body{margin:0} p{margin:0;font:20px/60px sans-serif} span{background-color:#00ff00}");
  shaded.paint();
  EXPECT_NE(first_pixel_where(shaded, 0, 28, 200, 32, green), "") << "shaded around the text";
  EXPECT_EQ(first_pixel_where(shaded, 0, 0, 200, 10, green), "") << "the top of the line is bare";
  EXPECT_EQ(first_pixel_where(shaded, 0, 50, 200, 60, green), "") << "the bottom of the line is bare";
  PaintPage framed("<p>x <span>mark</span> y</p>",
                   "body{margin:0} p{margin:0;font:20px/60px sans-serif} span{border:2px solid #ff0000}");
  framed.paint();
  EXPECT_NE(first_pixel_where(framed, 0, 0, 200, 60, red), "");
  EXPECT_EQ(first_pixel_where(framed, 0, 0, 200, 10, red), "");
  EXPECT_EQ(first_pixel_where(framed, 0, 50, 200, 60, red), "");
}

// A positioned box inside an inline-block (a dropdown) is painted by the stacking
// context around the line, after the blocks that follow the line: it was painted with
// its line and the next block's background covered it.
TEST(PaintBox, DropdownInsideAnInlineBlockIsPaintedOverTheNextBlock)
{
  PaintPage page("<div>S <span id=m>M<div id=d></div></span></div><div id=next></div>",
                 "body{margin:0;font:16px/20px sans-serif} #m{position:relative;display:inline-block}"
                 "#d{position:absolute;top:100%;left:0;width:60px;height:40px;background-color:#0000ff;z-index:1}"
                 "#next{height:80px;background-color:#ff0000}");
  page.paint();
  auto blue = [](PaintPage::Pixel p) { return p.b > 200 && p.r < 60 && p.g < 60; };
  EXPECT_NE(first_pixel_where(page, 0, 30, 200, 31, blue), "") << "the dropdown over the red block";
  EXPECT_EQ(first_pixel_where(page, 0, 0, 200, 18, blue), "") << "below its inline-block, not over the line";
}

// A native checkbox made a flex item draws no background or border of its style
// around the control.
TEST(Decorations, NativeCheckboxItemDrawsNoBoxOfItsStyle)
{
  PaintPage page("<div style='display:flex'><input type=checkbox><span>label</span></div>",
                 "body{margin:0} input{padding:10px;border:3px solid #f00;background-color:#ff0}");
  page.paint();
  EXPECT_EQ(first_pixel_where(page, 0, 0, 60, 40, [](auto p) { return p.r > 200 && p.b < 60; }), "")
      << "the style's box drawn";
}

// An inset shadow covers the padding box outside the box moved by its offsets and
// shrunk by its spread: a bar along the far edge, or a line inside the border. It was
// drawn as a frame around the moved box, which left that edge bare.
TEST(Decorations, InsetShadowCoversThePaddingBoxOutsideItsMovedHole)
{
  PaintPage bar("<div id=a></div>", "body{margin:0} #a{margin:10px;width:60px;height:40px;border:2px solid #000;"
                                    "background-color:#fff;box-shadow:inset 0 -4px 0 #ff0000}");
  bar.paint();
  // Border box 10..74 x 10..54; padding box 12..72 x 12..52: red from y 48 down.
  expect_pixels(bar, {{40, 50, 255, 0, 0},
                      {40, 46, 255, 255, 255},
                      {40, 13, 255, 255, 255},
                      {13, 30, 255, 255, 255},
                      {40, 53, 0, 0, 0}});
  PaintPage ring("<div id=a></div>", "body{margin:0} #a{margin:10px;width:60px;height:40px;background-color:#fff;"
                                     "box-shadow:inset 0 0 0 3px #0000ff}");
  ring.paint();
  expect_pixels(ring, {{11, 30, 0, 0, 255},
                       {12, 30, 0, 0, 255},
                       {13, 30, 255, 255, 255},
                       {40, 47, 0, 0, 255},
                       {40, 46, 255, 255, 255}});
  PaintPage soft("<div id=a></div>", "body{margin:0} #a{margin:10px;width:60px;height:40px;background-color:#fff;"
                                     "box-shadow:inset 0 0 12px #000000}");
  soft.paint();
  int edge = soft.pixel(10, 30).g, inside = soft.pixel(14, 30).g, middle = soft.pixel(40, 30).g;
  EXPECT_LT(edge, inside) << "darkest at the edge";
  EXPECT_LT(inside, middle);
  EXPECT_EQ(255, middle) << "past the blur the box is bare";
}

// A blurred shadow fades as a Gaussian blur of its shape does: half its alpha at
// the shape's edge, nearly its full alpha two thirds of the blur radius inside,
// and never darker than its colour (the rings of the blur once added up to more
// than twice a translucent shadow's alpha next to the box).
TEST(Decorations, BlurredShadowKeepsItsColoursAlpha)
{
  // The box is 40..120 x 40..80, white; 40% black over white is 153.
  struct Case {
    const char *shadow;
    struct {
      int x, green;
    } points[2]; // on row 60
  } cases[] = {
      {"0 0 20px rgba(0,0,0,0.4)", {{39, 204}, {10, 255}}},       // half at the box, gone 30 px out
      {"-40px 0 20px rgba(0,0,0,0.4)", {{0, 204}, {20, 160}}},    // the shape 0..80: deep inside it
      {"inset 0 0 20px rgba(0,0,0,0.4)", {{40, 204}, {80, 255}}}, // half at the edge, bare in the middle
  };
  for (const Case &c : cases) {
    PaintPage page("<div id=a></div>", std::string("body{margin:0} #a{margin:40px;width:80px;height:40px;"
                                                   "background-color:#fff;box-shadow:") +
                                           c.shadow + "}");
    page.paint();
    int darkest = 255;
    for (int y = 0; y < 120; y++)
      for (int x = 0; x < 200; x++)
        darkest = std::min(darkest, int(page.pixel(x, y).g));
    EXPECT_GE(darkest, 150) << c.shadow;
    for (const auto &p : c.points)
      EXPECT_NEAR(page.pixel(p.x, 60).g, p.green, 10) << c.shadow << " at x " << p.x;
  }
}

// Code in a pre block is the block's text: the built-in shade of inline code would
// lie as light bars under the light text of a page's dark code block.
TEST(Decorations, CodeInAPreBlockTakesTheBlocksBackground)
{
  PaintPage page("<pre><code>npm install x\nnpm test</code></pre>",
                 "body{margin:0} pre{margin:0;padding:10px;background-color:#000080;color:#fff}");
  page.paint();
  EXPECT_EQ(first_pixel_where(page, 0, 0, 200, 60, [](auto p) { return p.r == 244 && p.g == 244 && p.b == 244; }), "")
      << "the inline code's shade drawn";
}

// A rule is one line: the built-in grey top border, or what the page draws it with
// instead. The page's border or background once lay beside the built-in grey, and a
// line of the text colour under a page's background.
TEST(Decorations, HorizontalRuleIsOneLineOfItsOwnColour)
{
  struct Case {
    const char *css;
    int grey; // the one colour down the middle of the rule, all grey
  } cases[] = {
      {"", 0x88},
      {"hr{border:0;border-top:1px solid #ddd}", 0xdd},
      {"hr{border:none;height:1px;background:#eee}", 0xee},
      {"hr{border:none;border-bottom:2px solid #555}", 0x55},
  };
  for (const Case &c : cases) {
    PaintPage page("<hr>", std::string("body{margin:0;color:#000}") + c.css, 100, 40);
    page.paint();
    std::set<int> colours;
    int rows = 0;
    for (int y = 0; y < 40; y++) {
      PaintPage::Pixel p = page.pixel(50, y);
      if (p.r >= 250 && p.g >= 250 && p.b >= 250)
        continue;
      colours.insert(p.r << 16 | p.g << 8 | p.b);
      rows++;
    }
    EXPECT_EQ(colours, std::set<int>{c.grey * 0x010101}) << c.css;
    EXPECT_GE(rows, 1) << c.css;
  }
}

TEST(Decorations, HardShadowLeavesTheBoxAreaUncovered)
{
  PaintPage page("<div id=a></div>",
                 "body{margin:0} #a{margin:10px;width:40px;height:40px;background-color:rgba(0,0,255,0.2);"
                 "box-shadow:10px 10px 0 #000}");
  page.paint();
  // Inside the box where the shadow would lie: only the translucent background.
  expect_pixels(page, {{45, 45, 203, 203, 254}, {55, 55, 0, 0, 0}});
}

} // namespace

namespace {

TEST(PaintBox, ScrollbarThumbFollowsTheScrollRatioInItsColours)
{
  PaintPage page("<div id=s><div id=c></div></div>",
                 "body{margin:0} #s{width:100px;height:100px;overflow:auto;scrollbar-color:red blue}"
                 "#c{height:400px}",
                 200, 150);
  qb_box *s = page.box("s");
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->scroll_container);
  ASSERT_DOUBLE_EQ(s->max_scroll_y, 300);
  page.paint();
  // Track at x = 100 - 8 - 1 = 91 .. 99; thumb 100 / 400 x 98 = 24.5 px from y = 1.
  int thumb = 0;
  for (int y = 0; y < 100; y++)
    thumb += page.pixel(95, y).r > 200 && page.pixel(95, y).b < 60;
  EXPECT_NEAR(thumb, 24, 1);
  EXPECT_EQ(page.pixel(95, 60).b, 255); // track below the thumb
  EXPECT_EQ(page.pixel(80, 60).r, 254); // content area untouched
}

TEST(PaintBox, ColumnRulesSitInTheMiddleOfTheGaps)
{
  PaintPage page("<div id=m>a b c</div>", "body{margin:0} #m{width:190px;column-count:3;column-gap:20px;"
                                          "column-rule:2px solid #ff0000;height:50px}");
  qb_box *m = page.box("m");
  ASSERT_NE(m, nullptr);
  m->column_count = 3; // the used count as layout records it
  page.paint();
  // cw = (190 - 40) / 3 = 50: rules at 50 + 10 = 60 and 120 + 10 = 130.
  EXPECT_EQ(page.pixel(60, 25).r, 255);
  EXPECT_LT(page.pixel(60, 25).g, 10);
  EXPECT_EQ(page.pixel(130, 25).r, 255);
  EXPECT_EQ(page.pixel(95, 25).g, 254);
}

} // namespace

namespace {

TEST(PaintBox, StickyHeaderStaysAtTheClipTopOnlyWithPxOffsets)
{
  const char *html = "<div id=p><div id=h></div><div id=body></div></div>";
  std::string css = "body{margin:0} #p{height:400px} #h{height:20px;background-color:#ff0000;position:sticky;top:";
  for (const char *top : {"0px", "1em"}) {
    PaintPage page(html, css + top + "}");
    cairo_translate(page.cr, 0, -50); // the page scrolled by 50 px
    page.paint();
    bool stuck = page.pixel(10, 5).r == 255 && page.pixel(10, 5).g == 0;
    EXPECT_EQ(stuck, !strcmp(top, "0px")) << top;
  }
}

} // namespace
