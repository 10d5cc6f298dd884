// Used sizes of replaced boxes: decoded and preset intrinsic sizes, aspect ratio,
// style sizes, min and max limits and the containing block's width.
// UPDATE_EXPECTATIONS=1 rewrites the expected dump.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "fixture_style.h"
#include "qb_css.h"
#include "qb_image.h"
#include "qb_layout.h"

namespace {

// An image cache holding decoded images of the sizes the fixture names.
struct DecodedImages {
  qb_image_cache *cache = qb_image_cache_new();

  DecodedImages()
  {
    struct Size {
      const char *url;
      int width, height;
    } sizes[] = {
        {"w400x200.png", 400, 200}, {"w400x0.png", 400, 0}, {"w1600x900.png", 1600, 900}, {"w500x300.png", 500, 300}};
    for (const Size &s : sizes) {
      GBytes *pixels = g_bytes_new_take(g_malloc0(4), 4);
      qb_image_cache_insert_loaded(cache, s.url, qb_texture_new(1, 1, 0, pixels, 4), s.width, s.height);
      g_bytes_unref(pixels);
    }
  }
  ~DecodedImages() { qb_image_cache_free(cache); }
};

std::string layout_with(Fixture &f, qb_image_cache *cache, double width)
{
  qb_box_free(f.root);
  qb_css_set_viewport(width, 600);
  f.root = qb_layout_build(f.doc, f.styles, nullptr, 0, 0, cache, width, nullptr);
  GString *dump = qb_box_dump(f.root);
  std::string text(dump->str, dump->len);
  g_string_free(dump, TRUE);
  return text;
}

TEST(ReplacedSizing, MatchesExpectedDump)
{
  DecodedImages images;
  Fixture f(read_test_file("fixtures/replaced_sizing.html"));
  std::string dump = layout_with(f, images.cache, 800);
  if (getenv("UPDATE_EXPECTATIONS")) {
    std::ofstream(std::string(QB_TEST_SOURCE_DIR) + "/expected/replaced_sizing.txt") << dump;
    return;
  }
  EXPECT_EQ(read_test_file("expected/replaced_sizing.txt"), dump);
}

// `aspect-ratio` takes the place of the natural ratio for the side the style leaves
// open; with both sides given it has nothing to do.
TEST(ReplacedSizing, StyleAspectRatioOverridesTheNaturalOne)
{
  DecodedImages images;
  Fixture f("<div style='width:320px'>"
            "<img id=width src=w400x200.png style='width:100%;aspect-ratio:16/9'>"
            "<img id=height src=w400x200.png style='height:90px;aspect-ratio:1'>"
            "<img id=natural src=w400x200.png style='aspect-ratio:4/1'>"
            "<img id=both src=w400x200.png style='width:50px;height:20px;aspect-ratio:1'>"
            "<svg id=svg viewBox='0 0 10 10' style='width:64px;aspect-ratio:4/1'></svg></div>");
  layout_with(f, images.cache, 800);
  struct Case {
    const char *id;
    double width, height;
  } cases[] = {{"width", 320, 180}, {"height", 90, 90}, {"natural", 320, 80}, {"both", 50, 20}, {"svg", 64, 16}};
  for (const Case &c : cases) {
    qb_box *box = qb_layout_find_box(f.root, f.element(c.id));
    ASSERT_NE(nullptr, box) << c.id;
    EXPECT_DOUBLE_EQ(c.width, box->width) << c.id;
    EXPECT_DOUBLE_EQ(c.height, box->height) << c.id;
  }
}

TEST(ReplacedSizing, SizeFixedOnlyWhenStyleGivesBoth)
{
  DecodedImages images;
  Fixture f("<img id=both src=w400x200.png style='width:100px;height:60px'>"
            "<img id=width src=w400x200.png style='width:100px'>"
            "<img id=attrs src=w400x200.png width=10 height=10>"
            "<video id=video style='width:10px;height:10px'></video>");
  layout_with(f, images.cache, 800);
  struct Case {
    const char *id;
    int fixed;
  } cases[] = {{"both", 1}, {"width", 0}, {"attrs", 1} /* size attributes are style hints */, {"video", 1}};
  for (const Case &c : cases) {
    qb_box *box = qb_layout_find_box(f.root, f.element(c.id));
    ASSERT_TRUE(box && box->media) << c.id;
    EXPECT_EQ(c.fixed, box->media->size_fixed) << c.id;
  }
  // The decoded size counts only once the entry is loaded.
  qb_box *width = qb_layout_find_box(f.root, f.element("width"));
  ASSERT_NE(nullptr, width->media->image_entry);
  EXPECT_DOUBLE_EQ(50, width->height);
  width->media->image_entry->loaded = 0;
  layout_with(f, images.cache, 800);
  width = qb_layout_find_box(f.root, f.element("width"));
  EXPECT_DOUBLE_EQ(100, width->height) << "no intrinsic size yet: square";
}

// A block image in aligned text is placed by its margin box: its border box is
// where the margins put it in the middle or at the end, never a margin further.
TEST(ReplacedSizing, AlignedBlockImagePlacesItsMarginBox)
{
  DecodedImages images;
  struct Case {
    const char *align, *margins;
    double border_left; // of the 100 px wide image in an 800 px block
  } cases[] = {
      {"center", "0", 350},         {"center", "0 auto", 350}, {"center", "0 0 0 40px", 370},
      {"right", "0 30px 0 0", 670}, {"right", "0 auto", 350},  {"left", "0 0 0 40px", 40},
  };
  for (const Case &c : cases) {
    Fixture f(std::string("<style>body{margin:0}</style><div style='text-align:") + c.align +
              "'><img id=i src=w400x200.png style='display:block;width:100px;margin:" + c.margins + "'></div>");
    layout_with(f, images.cache, 800);
    qb_box *box = qb_layout_find_box(f.root, f.element("i"));
    ASSERT_NE(nullptr, box) << c.align << " " << c.margins;
    EXPECT_DOUBLE_EQ(c.border_left, box->x + box->margin[3]) << c.align << " " << c.margins;
  }
}

// An image in a line takes its percentage height from the block the line sits in,
// when that block's height is fixed: a thumbnail of height 100% in a card's image box
// of 120 px kept its own height and spilled over the card.
TEST(ReplacedSizing, InlineImagePercentHeightRefersToItsBlock)
{
  DecodedImages images;
  struct Case {
    const char *block, *image;
    double width, height;
  } cases[] = {
      {"height:120px", "height:100%", 240, 120},
      {"height:120px", "width:100%;height:100%", 300, 120},
      {"height:120px", "height:50%", 120, 60},
      {"height:auto", "height:100%", 300, 150}, // no definite height: the image's own
  };
  for (const Case &c : cases) {
    Fixture f(std::string("<!DOCTYPE html><body style='margin:0'><div style='width:300px;") + c.block +
              "'><img id=i src=w400x200.png style='" + c.image + "'></div>");
    layout_with(f, images.cache, 800);
    qb_box *box = qb_layout_find_box(f.root, f.element("i"));
    ASSERT_NE(nullptr, box) << c.image;
    EXPECT_DOUBLE_EQ(c.width, box->width) << c.block << " " << c.image;
    EXPECT_DOUBLE_EQ(c.height, box->height) << c.block << " " << c.image;
  }
}

// Inline svg: width and height attributes where the style gives none, the
// viewBox's ratio, the containing block's width without a size of its own,
// 300 by 150 without anything.
TEST(ReplacedSizing, InlineSvgDefaults)
{
  struct Case {
    const char *svg;
    double width, height;
  } cases[] = {
      {"<svg id=s viewBox='0 0 56 20'></svg>", 400, 400 * 20 / 56.0},
      {"<svg id=s></svg>", 300, 150},
      {"<svg id=s width=40 height=40 viewBox='0 0 10 10'></svg>", 40, 40},
      {"<svg id=s width=100 viewBox='0,0,20,10'></svg>", 100, 50},
      {"<svg id=s style='height:20px' viewBox='0 0 56 20'></svg>", 56, 20},
      {"<svg id=s width='50%' viewBox='0 0 10 10'></svg>", 200, 200},
      {"<svg id=s width=60 height=30 style='width:120px'></svg>", 120, 60},
      {"<svg id=s width=900px height=90px></svg>", 400, 40}, // never wider than its container
  };
  for (const Case &c : cases) {
    Fixture f(std::string("<!DOCTYPE html><body style='margin:0'><div style='width:400px'>") + c.svg + "</div>");
    f.layout(800);
    qb_box *box = qb_layout_find_box(f.root, f.element("s"));
    ASSERT_NE(nullptr, box) << c.svg;
    EXPECT_NEAR(c.width, box->width, 0.01) << c.svg;
    EXPECT_NEAR(c.height, box->height, 0.01) << c.svg;
  }
}

} // namespace
