// Clip paths, CSS filters on pixels, and replaced images drawn into their
// content box with object-fit.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "paint_fixture.h"
#include "qb_image.h"

namespace {

// A texture of w x h whose left half is red and right half blue (opaque).
qb_texture *split_texture(int w, int h)
{
  auto *pixels = static_cast<guint8 *>(g_malloc(size_t(w) * size_t(h) * 4));
  auto *words = reinterpret_cast<guint32 *>(pixels);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      words[y * w + x] = x < w / 2 ? 0xffff0000u : 0xff0000ffu;
  return qb_texture_new_take(w, h, pixels, size_t(w) * 4);
}

TEST(ClipPath, ShapesClipToTheirGeometry)
{
  struct Case {
    const char *clip;
    int inside_x, inside_y, outside_x, outside_y;
  } cases[] = {
      {"circle()", 50, 30, 20, 5},     // radius 30 around (50, 30)
      {"circle(50%)", 50, 30, 50, 12}, // radius 15
      {"circle(20px)", 50, 30, 50, 8}, // radius 20
      {"inset(10%)", 7, 7, 5, 5},      // (6, 6, 88, 48)
      {"polygon(50% 0%, 100% 100%, 0% 100%)", 50, 50, 10, 10},
      {"ellipse()", 50, 30, 2, 2},
  };
  for (const Case &c : cases) {
    PaintPage page("<div id=a></div>",
                   std::string("body{margin:0} #a{width:100px;height:60px;background-color:#000;clip-path:") + c.clip +
                       "}");
    page.paint();
    EXPECT_LT(page.pixel(c.inside_x, c.inside_y).r, 20) << c.clip;
    EXPECT_GT(page.pixel(c.outside_x, c.outside_y).r, 240) << c.clip;
  }
  PaintPage none("<div id=a></div>",
                 "body{margin:0} #a{width:100px;height:60px;background-color:#000;clip-path:polygon()}");
  none.paint();
  EXPECT_LT(none.pixel(1, 1).r, 20);
}

// Shapes and rounded corners lie on the border box, wherever margins put it: a
// centred image with rounded corners is drawn, clipped at its own corners.
TEST(ClipPath, ShapesAndCornersFollowTheBorderBox)
{
  PaintPage page("<div id=a></div><img id=b>",
                 "body{margin:0} #a{margin:20px 0 0 150px;border:5px solid #000;width:90px;height:50px;"
                 "background-color:#000;clip-path:circle()}"
                 "#b{display:block;margin:10px auto 0 auto;width:40px;height:40px;border-radius:20px}",
                 300, 140);
  qb_texture *texture = split_texture(40, 40);
  qb_image_entry entry{};
  entry.loaded = 1;
  entry.texture = texture;
  qb_box *b = page.box("b");
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->media, nullptr);
  b->media->image_entry = &entry;
  page.paint();
  // #a: border box (150, 20) to (250, 80), a circle of radius 30 around (200, 50).
  EXPECT_LT(page.pixel(200, 50).r, 20);
  EXPECT_LT(page.pixel(200, 22).r, 20);
  EXPECT_GT(page.pixel(160, 50).r, 240);
  EXPECT_GT(page.pixel(152, 22).r, 240);
  // #b: the image's 40 px square centred in the page, its corners rounded away.
  int bx = int(b->x + b->margin[3]), by = int(b->y + b->margin[0]);
  EXPECT_GT(bx, 100);
  EXPECT_GT(page.pixel(bx + 10, by + 20).r, 240);
  EXPECT_LT(page.pixel(bx + 10, by + 20).b, 20);
  EXPECT_GT(page.pixel(bx + 30, by + 20).b, 240);
  EXPECT_GT(page.pixel(bx + 1, by + 1).g, 240); // the white page behind a rounded corner
  b->media->image_entry = nullptr;
  qb_texture_unref(texture);
}

// Lengths past what cairo can hold are cut down before they reach it: a radius of
// 1e308 px would split the arc for ever. Shapes that large clip nothing of the box.
TEST(ClipPath, HugeShapesEndAndCoverTheBox)
{
  for (const char *clip : {"circle(1e308px)", "circle(1e308%)", "inset(-1e308px)",
                           "polygon(-1e308 -1e308, 1e308% -1e308, 1e308 1e308%, -1e308 1e308)"}) {
    PaintPage page("<div id=a></div>",
                   std::string("body{margin:0} #a{width:100px;height:60px;background-color:#000;clip-path:") + clip +
                       "}");
    page.paint();
    EXPECT_LT(page.pixel(1, 1).r, 20) << clip;
    EXPECT_LT(page.pixel(98, 58).r, 20) << clip;
  }
  PaintPage nan("<div id=a></div>", "body{margin:0} #a{width:100px;height:60px;background-color:#000;"
                                    "clip-path:circle(nan)}");
  nan.paint(); // not a number: the default radius of 30
  EXPECT_LT(nan.pixel(50, 30).r, 20);
  EXPECT_GT(nan.pixel(2, 2).r, 240);
}

guint32 filtered(guint32 pixel, const char *filter)
{
  qb_paint_apply_filters(reinterpret_cast<guint8 *>(&pixel), 4, 1, 1, filter);
  return pixel;
}

TEST(Filters, ColourFunctionsApplyInOrderAndSkipMissingAmounts)
{
  // rgb(200, 100, 0): L = 0.2126 * 200/255 + 0.7152 * 100/255 = 0.4472 -> 114.
  EXPECT_EQ(filtered(0xffc86400u, "grayscale(100%)"), 0xff727272u);
  EXPECT_EQ(filtered(0xffc86400u, "grayscale(100%) brightness(0.5)"), 0xff393939u);
  EXPECT_EQ(filtered(0xffc86400u, "grayscale()"), 0xffc86400u);
  EXPECT_EQ(filtered(0xffc86400u, "invert(1)"), 0xff379bffu);
  EXPECT_EQ(filtered(0x00000000u, "invert(1) sepia(1)"), 0x00000000u);
  EXPECT_EQ(filtered(0x80400000u, "brightness(1.5)"), 0x80600000u); // un-premultiplied, then premultiplied again
  EXPECT_EQ(filtered(0x80640000u, "brightness(2)"), 0x80800000u);   // clamped to full red
}

TEST(Filters, BlurUsesTheLargestRadiusOnce)
{
  guint32 row[11] = {};
  row[5] = 0xffffffffu;
  guint32 once[11], twice[11];
  memcpy(once, row, sizeof row);
  memcpy(twice, row, sizeof row);
  qb_paint_apply_filters(reinterpret_cast<guint8 *>(once), 44, 11, 1, "blur(2px)");
  qb_paint_apply_filters(reinterpret_cast<guint8 *>(twice), 44, 11, 1, "blur(1px) blur(2px)");
  EXPECT_EQ(memcmp(once, twice, sizeof once), 0);
  EXPECT_EQ(once[3] & 0xff, 255u / 5);
  EXPECT_EQ(once[2], 0u);
}

TEST(ReplacedImage, ImageFillsItsContentBoxAndCoverShowsTheMiddle)
{
  PaintPage page("<img id=a><img id=b>",
                 "body{margin:0} img{display:block;width:40px;height:40px;border:5px solid #00ff00;padding:5px}"
                 "#b{object-fit:cover;width:20px}");
  qb_texture *texture = split_texture(80, 40);
  qb_image_entry entry{};
  entry.loaded = 1;
  entry.texture = texture;
  for (const char *id : {"a", "b"}) {
    qb_box *box = page.box(id);
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->media, nullptr);
    box->media->image_entry = &entry;
  }
  page.paint();
  qb_box *a = page.box("a"), *b = page.box("b");
  int ax = int(a->x), ay = int(a->y), by = int(b->y);
  // Content box of #a: (10, 10) to (50, 50); border at 0..5, padding white.
  EXPECT_GT(page.pixel(ax + 2, ay + 20).g, 200);
  EXPECT_GT(page.pixel(ax + 7, ay + 20).r, 240);
  EXPECT_GT(page.pixel(ax + 7, ay + 20).b, 240);
  EXPECT_GT(page.pixel(ax + 12, ay + 20).r, 240);
  EXPECT_GT(page.pixel(ax + 48, ay + 20).b, 240);
  // #b: 20 x 40 content, cover scales to 80 x 40 and shows the middle 20 px: red, then blue.
  EXPECT_GT(page.pixel(int(b->x) + 12, by + 20).r, 240);
  EXPECT_GT(page.pixel(int(b->x) + 28, by + 20).b, 240);
  // The unfiltered surface is kept on the texture for later paints.
  EXPECT_NE(g_object_get_qdata(G_OBJECT(texture), g_quark_from_static_string("qb-texture-cairo-surface")), nullptr);
  for (const char *id : {"a", "b"})
    page.box(id)->media->image_entry = nullptr;
  qb_texture_unref(texture);
}

// A texture kept at fewer pixels is laid out at its natural size: object-fit none
// shows the middle of the natural image, not a tiny copy of it.
TEST(ReplacedImage, TextureKeptSmallIsLaidOutAtItsNaturalSize)
{
  PaintPage page("<img id=a><img id=b>", "body{margin:0} img{display:block;width:40px;height:40px}"
                                         "#b{object-fit:none}");
  qb_texture *texture = split_texture(8, 4);
  qb_texture_set_natural_size(texture, 80, 40);
  qb_image_entry entry{};
  entry.loaded = 1;
  entry.texture = texture;
  for (const char *id : {"a", "b"})
    page.box(id)->media->image_entry = &entry;
  page.paint();
  qb_box *a = page.box("a"), *b = page.box("b");
  EXPECT_GT(page.pixel(int(a->x) + 5, int(a->y) + 20).r, 240);
  EXPECT_GT(page.pixel(int(a->x) + 35, int(a->y) + 20).b, 240);
  // Natural 80 x 40 at scale 1, centred: x 20 to 60 of the image, red then blue.
  EXPECT_GT(page.pixel(int(b->x) + 15, int(b->y) + 20).r, 240);
  EXPECT_GT(page.pixel(int(b->x) + 25, int(b->y) + 20).b, 240);
  EXPECT_GT(page.pixel(int(b->x) + 5, int(b->y) + 2).r, 240);

  uint32_t w = 0, h = 0;
  EXPECT_TRUE(qb_paint_replaced_draw_size(a, 2, &w, &h));
  EXPECT_EQ(w, 80u);
  EXPECT_EQ(h, 80u);
  EXPECT_FALSE(qb_paint_replaced_draw_size(b, 1, &w, &h)) << "object-fit none draws natural pixels";
  for (const char *id : {"a", "b"})
    page.box(id)->media->image_entry = nullptr;
  qb_texture_unref(texture);
}

// An image without a picture and without alt text keeps the size it was given as a
// frame (one with alt text stands for the text instead).
TEST(ReplacedImage, FailedImageShowsPlaceholderOnlyWithoutBackground)
{
  PaintPage page("<img id=a><img id=b>",
                 "body{margin:0} img{display:block;width:100px;height:50px} #b{background-color:#0000ff}");
  page.paint();
  qb_box *a = page.box("a");
  ASSERT_NE(a, nullptr);
  PaintPage::Pixel p = page.pixel(int(a->x) + 95, int(a->y) + 3);
  EXPECT_NEAR(p.r, 235, 2); // grey 0.92
  qb_box *b = page.box("b");
  EXPECT_EQ(page.pixel(int(b->x) + 95, int(b->y) + 3).b, 255);
}

} // namespace
