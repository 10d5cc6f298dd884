// Animated GIF and WebP: every frame as a full canvas, with its duration.
#include "image_fixtures.h"
#include "qb_image.h"
#include "texture_pixels.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

using namespace qb::test;

namespace {

GifFrame gif_frame(int left, int top, int width, int height, uint8_t index, int delay_cs, int disposal = 0)
{
  GifFrame f{left,     top,      width, height, std::vector<uint8_t>(size_t(width) * height, index),
             delay_cs, disposal, -1,    false};
  return f;
}

struct Frames {
  GArray *array = nullptr;
  uint32_t width = 0, height = 0;
  explicit Frames(const std::string &bytes)
  {
    array = qb_image_decode_wuffs_anim(bytes_of(bytes), bytes.size(), &width, &height);
  }
  ~Frames()
  {
    if (array)
      g_array_unref(array);
  }
  guint size() const { return array ? array->len : 0; }
  const qb_image_frame &operator[](guint i) const { return g_array_index(array, qb_image_frame, i); }
  Bgra pixel(guint frame, int x, int y) const { return download((*this)[frame].texture).at(x, y); }
};

const Bgra black{0, 0, 0, 255}, red{0, 0, 255, 255}, green{0, 255, 0, 255}, blue{255, 0, 0, 255}, clear{0, 0, 0, 0};

} // namespace

TEST(DecodeAnimation, GifFramesWithDurationsAndDisposal)
{
  // Frame 0: red 4 × 4. Frame 1: green 2 × 2 at (1, 1), restored to background after.
  // Frame 2: blue pixel at (3, 3) with "restore to previous", frame 3: nothing new.
  std::string gif = encode_gif(4, 4,
                               {gif_frame(0, 0, 4, 4, 1, 10), gif_frame(1, 1, 2, 2, 2, 0, DISPOSE_BACKGROUND),
                                gif_frame(3, 3, 1, 1, 3, 5, DISPOSE_PREVIOUS), gif_frame(0, 0, 1, 1, 1, 3)});
  Frames frames(gif);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames.width, 4u);
  EXPECT_EQ(frames.height, 4u);
  EXPECT_EQ(frames[0].duration_ms, 100);
  EXPECT_EQ(frames[1].duration_ms, 100); // 0 becomes 100
  EXPECT_EQ(frames[2].duration_ms, 50);
  EXPECT_EQ(frames[3].duration_ms, 30);
  EXPECT_EQ(frames.pixel(0, 1, 1), red);
  EXPECT_EQ(frames.pixel(1, 1, 1), green);
  EXPECT_EQ(frames.pixel(1, 0, 0), red);
  EXPECT_EQ(frames.pixel(2, 1, 1), clear); // frame 1's rectangle cleared
  EXPECT_EQ(frames.pixel(2, 0, 0), red);
  EXPECT_EQ(frames.pixel(2, 3, 3), blue);
  EXPECT_EQ(frames.pixel(3, 3, 3), red); // restored to the canvas before frame 2
  EXPECT_EQ(frames.pixel(3, 1, 1), clear);
}

TEST(DecodeAnimation, GifTransparencyAndInterlace)
{
  GifFrame base = gif_frame(0, 0, 3, 9, 1, 10);
  GifFrame over = gif_frame(0, 0, 3, 9, 2, 10);
  over.transparent = 0;
  over.interlaced = true;
  for (int y = 0; y < 9; ++y)
    over.indexes[size_t(y) * 3] = y % 2 ? 0 : 3; // column 0: blue on even rows, see-through on odd
  Frames frames(encode_gif(3, 9, {base, over}));
  ASSERT_EQ(frames.size(), 2u);
  for (int y = 0; y < 9; ++y) {
    EXPECT_EQ(frames.pixel(1, 0, y), y % 2 ? red : blue) << y;
    EXPECT_EQ(frames.pixel(1, 2, y), green) << y;
  }
}

TEST(DecodeAnimation, GifFrameCapAndTruncatedTail)
{
  std::vector<GifFrame> many(1500, gif_frame(0, 0, 1, 1, 1, 0));
  std::string gif = encode_gif(1, 1, many);
  Frames frames(gif);
  EXPECT_EQ(frames.size(), 1024u);
  // A cut in the middle of the data keeps the frames before it.
  Frames cut(gif.substr(0, gif.size() / 2));
  EXPECT_GT(cut.size(), 100u);
  EXPECT_LT(cut.size(), 1024u);
  // A single frame decodes as a still image too; no frame at all is no animation.
  std::string still = encode_gif(2, 2, {gif_frame(0, 0, 2, 2, 3, 0)});
  TexturePtr texture(qb_image_decode_bytes(bytes_of(still), still.size(), nullptr, nullptr));
  ASSERT_TRUE(texture);
  EXPECT_EQ(download(texture.get()).at(1, 1), blue);
  EXPECT_EQ(Frames(encode_gif(2, 2, {})).size(), 0u);
  EXPECT_EQ(Frames(encode_png(solid(2, 2, {}))).size(), 0u);
}

TEST(DecodeAnimation, GifFrameLargerThanTheLimitsStops)
{
  GifFrame huge = gif_frame(0, 0, 1, 1, 1, 0);
  std::string gif = encode_gif(2, 2, {gif_frame(0, 0, 2, 2, 1, 0), huge});
  // Patch the second image descriptor's width and height to 65535: the frame stops the
  // decoder before any row buffer is sized from it.
  size_t at = gif.rfind('\x2c');
  ASSERT_NE(at, std::string::npos);
  for (size_t i = at + 5; i < at + 9; ++i)
    gif[i] = char(0xFF);
  Frames frames(gif);
  EXPECT_EQ(frames.size(), 1u);
}

TEST(DecodeAnimation, WebpFramesAndDurations)
{
  Picture a = solid(3, 2, {255, 0, 0, 255}), b = solid(3, 2, {0, 0, 255, 128});
  std::string webp = encode_animated_webp({{a, 70}, {b, 0}, {a, 40}});
  Frames frames(webp);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames.width, 3u);
  EXPECT_EQ(frames.height, 2u);
  EXPECT_EQ(frames[0].duration_ms, 70);
  EXPECT_EQ(frames[2].duration_ms, 40);
  EXPECT_EQ(frames.pixel(0, 2, 1), red);
  EXPECT_EQ(frames.pixel(1, 0, 0), (Bgra{128, 0, 0, 128})); // premultiplied blue at half coverage
  // The still path shows the first frame.
  TexturePtr first(qb_image_decode_bytes(bytes_of(webp), webp.size(), nullptr, nullptr));
  ASSERT_TRUE(first);
  EXPECT_EQ(download(first.get()).at(0, 0), red);
  // A still WebP is no animation.
  EXPECT_EQ(Frames(encode_webp(a)).size(), 0u);
}
