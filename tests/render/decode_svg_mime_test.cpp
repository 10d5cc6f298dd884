// SVG sizing through librsvg and the media-type check.
#include "image_fixtures.h"
#include "qb_image.h"
#include "texture_pixels.h"

#include <gtest/gtest.h>

using namespace qb::test;

// The sizes checked are the ones the decoder writes back. The last case is scaled by 4096 / 40000,
// so 40000 × 10000 becomes 4096 × 1024 and keeps its proportions.
TEST(DecodeSvg, RenderedSizes)
{
  struct {
    const char *name;
    std::string svg;
    uint32_t width, height;
  } cases[] = {
      {"declared size",
       R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"><rect width="40" height="20" fill="red"/></svg>)",
       40, 20},
      {"viewBox only", R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 30 60"/>)", 30, 60},
      {"nothing declared", R"(<svg xmlns="http://www.w3.org/2000/svg"/>)", 512, 512},
      {"wider than 4096", R"(<svg xmlns="http://www.w3.org/2000/svg" width="40000" height="10000"/>)", 4096, 1024},
  };
  for (const auto &c : cases) {
    uint32_t width = 0, height = 0;
    TexturePtr texture(qb_image_decode_bytes(bytes_of(c.svg), c.svg.size(), &width, &height));
    ASSERT_TRUE(texture) << c.name;
    EXPECT_EQ(width, c.width) << c.name;
    EXPECT_EQ(height, c.height) << c.name;
  }
  std::string red = cases[0].svg;
  // Both size pointers may be null when the caller wants just the texture.
  TexturePtr texture(qb_image_decode_bytes(bytes_of(red), red.size(), nullptr, nullptr));
  // Column 39 of row 19 is the last pixel of the 40 × 20 image. Blue comes first in Bgra, so red
  // reads as {0, 0, 255, 255}.
  EXPECT_EQ(download(texture.get()).at(39, 19), (Bgra{0, 0, 255, 255}));
}

TEST(ImageMime, TypesThatCanBeShown)
{
  // Case, outer spaces and whatever follows a semicolon are ignored, but the rest must match
  // whole: image/pngx fails, and so does a type with nothing before its semicolon.
  struct {
    const char *mime;
    bool known;
  } cases[] = {
      {"image/png", true},     {"  IMAGE/PNG ; q=1", true},
      {"image/svg+xml", true}, {"image/webp", true},
      {"image/avif", true},    {"image/gif;x", true},
      {"image/jpg", true},     {"image/tiff", false},
      {"text/html", false},    {"", false},
      {"   ", false},          {";image/png", false},
      {"image/pngx", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(bool(qb_image_pixbuf_supports_mime(c.mime)), c.known) << '"' << c.mime << '"';
  EXPECT_FALSE(qb_image_pixbuf_supports_mime(nullptr));
}
