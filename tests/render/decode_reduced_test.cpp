// Images kept at the size they are drawn: every format decodes to the kept size with
// its natural size carried along, pixels are area averages of premultiplied colour,
// and an image wanted at more than half its size keeps every pixel.
#include "image_fixtures.h"
#include "qb_image.h"
#include "texture_pixels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using namespace qb::test;

namespace {

// 64 × 32, left half red, right half blue.
Picture halves()
{
  Picture p = solid(64, 32, {255, 0, 0, 255});
  for (int y = 0; y < 32; ++y)
    for (int x = 32; x < 64; ++x)
      p.at(x, y) = {0, 0, 255, 255};
  return p;
}

struct Decoded {
  uint32_t width = 0, height = 0; // before the texture, which the decoder writes them with
  TexturePtr texture;
  Decoded(const std::string &file, qb_image_want want)
      : texture(qb_image_decode_bytes_for(bytes_of(file), file.size(), &want, &width, &height))
  {
  }
};

bool near(const Bgra &pixel, const Bgra &want, int tolerance)
{
  for (int c = 0; c < 4; ++c)
    if (std::abs(int(pixel[c]) - int(want[c])) > tolerance)
      return false;
  return true;
}

} // namespace

TEST(DecodeReduced, EveryFormatKeepsTheDrawnSizeAndItsNaturalSize)
{
  const Picture picture = halves();
  GifFrame frame{0, 0, 64, 32, {}, 0, 0, -1, false};
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x)
      frame.indexes.push_back(x < 32 ? 1 : 3);
  struct {
    const char *format;
    std::string file;
    int tolerance;
  } cases[] = {
      {"png", encode_png(picture), 0},
      {"interlaced png", encode_interlaced_png(picture), 0},
      {"jpeg", encode_jpeg(picture), 40},
      {"gif", encode_gif(64, 32, {frame}), 0},
      {"webp", encode_webp(picture), 2},
      {"avif", encode_avif(picture), 60},
  };
  for (const auto &c : cases) {
    if (c.file.empty())
      continue; // no encoder for it here
    Decoded small(c.file, {8, 4, 0});
    ASSERT_TRUE(small.texture) << c.format;
    EXPECT_EQ(small.width, 64u) << c.format;
    EXPECT_EQ(small.height, 32u) << c.format;
    Downloaded pixels = download(small.texture.get());
    EXPECT_EQ(pixels.width, 8) << c.format;
    EXPECT_EQ(pixels.height, 4) << c.format;
    EXPECT_EQ(qb_texture_get_natural_width(small.texture.get()), 64) << c.format;
    EXPECT_EQ(qb_texture_get_natural_height(small.texture.get()), 32) << c.format;
    EXPECT_TRUE(near(pixels.at(1, 2), {0, 0, 255, 255}, c.tolerance)) << c.format;
    EXPECT_TRUE(near(pixels.at(6, 1), {255, 0, 0, 255}, c.tolerance)) << c.format;

    // Wanted at more than half its size, or with one side only known and large enough:
    // every pixel stays, as without a wish.
    for (qb_image_want want : {qb_image_want{40, 20, 0}, qb_image_want{0, 17, 0}}) {
      Decoded whole(c.file, want);
      ASSERT_TRUE(whole.texture) << c.format;
      EXPECT_EQ(qb_texture_get_width(whole.texture.get()), 64) << c.format;
      EXPECT_EQ(qb_texture_get_natural_width(whole.texture.get()), 64) << c.format;
    }
  }
}

TEST(DecodeReduced, SizesFollowTheWishAndTheByteLimit)
{
  const std::string png = encode_png(halves());
  struct {
    const char *what;
    qb_image_want want;
    int width, height;
  } cases[] = {
      {"one side known decides", {0, 8, 0}, 16, 8},
      {"the larger ratio covers both sides", {4, 12, 0}, 24, 12},
      {"a fraction of a pixel rounds up", {5, 2, 0}, 5, 3},
      {"no wish, within the limit", {0, 0, 64 * 32 * 4}, 64, 32},
      {"no wish, over the limit", {0, 0, 32 * 16 * 4}, 32, 16},
      {"the limit shrinks the wanted size too", {16, 8, 8 * 4 * 4}, 8, 4},
      {"a limit below one pixel still keeps one", {0, 0, 1}, 1, 1},
  };
  for (const auto &c : cases) {
    Decoded d(png, c.want);
    ASSERT_TRUE(d.texture) << c.what;
    EXPECT_EQ(qb_texture_get_width(d.texture.get()), c.width) << c.what;
    EXPECT_EQ(qb_texture_get_height(d.texture.get()), c.height) << c.what;
    EXPECT_EQ(d.width, 64u) << c.what;
  }
}

// A source pixel that straddles two kept pixels is shared by area, and colours are
// averaged premultiplied, so transparent pixels add no colour.
TEST(DecodeReduced, PixelsAreAreaAveragesOfPremultipliedColour)
{
  Picture greys = solid(5, 2, {});
  for (int x = 0; x < 5; ++x)
    for (int y = 0; y < 2; ++y)
      greys.at(x, y) = {uint8_t(x * 50), uint8_t(x * 50), uint8_t(x * 50), 255};
  Decoded g(encode_png(greys), {2, 0, 0});
  ASSERT_TRUE(g.texture);
  Downloaded a = download(g.texture.get());
  ASSERT_EQ(a.width, 2);
  // (2 × 0 + 2 × 50 + 1 × 100) / 5 and (1 × 100 + 2 × 150 + 2 × 200) / 5.
  EXPECT_EQ(a.at(0, 0), (Bgra{40, 40, 40, 255}));
  EXPECT_EQ(a.at(1, 0), (Bgra{160, 160, 160, 255}));

  Picture half_clear = solid(4, 4, {255, 255, 255, 255});
  for (int y = 0; y < 4; ++y)
    for (int x = 2; x < 4; ++x)
      half_clear.at(x, y) = {255, 0, 0, 0}; // transparent, whatever its colour
  Decoded h(encode_png(half_clear), {1, 1, 0});
  ASSERT_TRUE(h.texture);
  EXPECT_EQ(download(h.texture.get()).at(0, 0), (Bgra{128, 128, 128, 128}));
}

TEST(DecodeReduced, AnimationFramesAndVectorImagesAreKeptSmallToo)
{
  auto frame = [](uint8_t index) { return GifFrame{0, 0, 40, 20, std::vector<uint8_t>(800, index), 10, 0, -1, false}; };
  std::string gif = encode_gif(40, 20, {frame(1), frame(3)});
  qb_image_want want{4, 2, 0};
  uint32_t width = 0, height = 0;
  GArray *frames = qb_image_decode_anim_for(bytes_of(gif), gif.size(), &want, &width, &height);
  ASSERT_NE(frames, nullptr);
  ASSERT_EQ(frames->len, 2u);
  EXPECT_EQ(width, 40u);
  qb_texture *second = g_array_index(frames, qb_image_frame, 1).texture;
  EXPECT_EQ(qb_texture_get_width(second), 4);
  EXPECT_EQ(qb_texture_get_natural_width(second), 40);
  EXPECT_EQ(download(second).at(3, 1), (Bgra{255, 0, 0, 255}));
  g_array_unref(frames);

  // Drawn straight at the kept size: the edge of a shape stays sharp.
  std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='400' height='200'>"
                    "<rect width='200' height='200' fill='#f00'/></svg>";
  Decoded d(svg, {40, 20, 0});
  ASSERT_TRUE(d.texture);
  EXPECT_EQ(d.width, 400u);
  Downloaded v = download(d.texture.get());
  EXPECT_EQ(v.width, 40);
  EXPECT_EQ(v.at(19, 10), (Bgra{0, 0, 255, 255}));
  EXPECT_EQ(v.at(20, 10), (Bgra{0, 0, 0, 0}));
}
