// The decode chain per format: good images with pixel checks (premultiplied output),
// truncated and corrupt files, and headers that declare sizes above the limits.
#include "image_fixtures.h"
#include "qb_image.h"
#include "texture_pixels.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace qb::test;

namespace {

const Rgba red{255, 0, 0, 255};
const Rgba half_red{255, 0, 0, 128};
const Rgba blue{0, 0, 255, 255};

// 8 × 6: blue, with an opaque red pixel at (0, 0) and a half-transparent red one at (1, 0).
Picture test_picture()
{
  Picture p = solid(8, 6, blue);
  p.at(0, 0) = red;
  p.at(1, 0) = half_red;
  return p;
}

std::string bmp32(const Picture &p)
{
  std::string rows;
  for (int y = p.height - 1; y >= 0; --y)
    for (int x = 0; x < p.width; ++x) {
      const Rgba &c = p.pixels[size_t(y) * p.width + x];
      rows += {char(c.b), char(c.g), char(c.r), char(c.a)};
    }
  return bmp_file(p.width, p.height, 32, 0, "", rows);
}

std::string gif_of(const Picture &p)
{
  GifFrame frame{0, 0, p.width, p.height, {}, 0, 0, -1, false};
  for (const Rgba &c : p.pixels)
    frame.indexes.push_back(c.r == 255 ? 1 : 3);
  return encode_gif(p.width, p.height, {frame});
}

struct Case {
  const char *name;
  std::string bytes;
  bool keeps_alpha;  // the half-transparent pixel survives
  int tolerance;     // per channel, for lossy encoders
  bool sharp = true; // a lone pixel keeps its colour (not so with chroma subsampling)
};

std::vector<Case> good_cases()
{
  Picture p = test_picture();
  std::vector<Case> cases = {
      {"png", encode_png(p), true, 0}, {"jpeg", encode_jpeg(p), false, 8, false},
      {"gif", gif_of(p), false, 0},    {"webp", encode_webp(p), true, 0},
      {"bmp", bmp32(p), true, 0},
  };
  std::string avif = encode_avif(p);
  if (!avif.empty())
    cases.push_back({"avif", avif, false, 12});
  return cases;
}

void expect_near(Bgra got, Bgra want, int tolerance, const char *name)
{
  for (int c = 0; c < 4; ++c)
    EXPECT_LE(std::abs(int(got[c]) - int(want[c])), tolerance) << name << " channel " << c;
}

} // namespace

TEST(DecodeFormats, GoodImagesDecodeIntoPremultipliedBgra)
{
  for (const Case &c : good_cases()) {
    uint32_t width = 0, height = 0;
    TexturePtr texture(qb_image_decode_bytes(bytes_of(c.bytes), c.bytes.size(), &width, &height));
    ASSERT_TRUE(texture) << c.name;
    EXPECT_EQ(width, 8u) << c.name;
    EXPECT_EQ(height, 6u) << c.name;
    Downloaded pixels = download(texture.get());
    if (c.sharp)
      expect_near(pixels.at(0, 0), {0, 0, 255, 255}, c.tolerance, c.name);
    expect_near(pixels.at(5, 4), {255, 0, 0, 255}, c.tolerance, c.name);
    if (c.keeps_alpha) { // 255 × 128 / 255: premultiplied red at half coverage
      EXPECT_EQ(pixels.at(1, 0), (Bgra{0, 0, 128, 128})) << c.name;
    }
  }
}

TEST(DecodeFormats, CmykJpegBecomesRgb)
{
  const uint8_t red_ink[4] = {255, 0, 0, 255}; // no cyan, full magenta and yellow, no black
  std::string jpeg = encode_cmyk_jpeg(8, 8, red_ink);
  TexturePtr texture(qb_image_decode_wuffs(bytes_of(jpeg), jpeg.size(), nullptr, nullptr));
  ASSERT_TRUE(texture);
  expect_near(download(texture.get()).at(3, 3), {0, 0, 255, 255}, 3, "cmyk");
}

TEST(DecodeFormats, BuiltInDecodersGiveTheirRawBuffer)
{
  std::string png = encode_png(test_picture());
  uint32_t width = 0, height = 0, stride = 0;
  size_t size = 0;
  guint8 *pixels = qb_image_wuffs_decode_to_bgra(bytes_of(png), png.size(), &width, &height, &stride, &size);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(stride, 32u);
  EXPECT_EQ(size, 32u * 6);
  EXPECT_EQ(pixels[4 + 2], 128); // the half-transparent red pixel, premultiplied
  g_free(pixels);
}

TEST(DecodeFormats, TruncatedFilesFailCleanly)
{
  for (const Case &c : good_cases()) {
    for (size_t keep : {size_t(5), size_t(13), c.bytes.size() / 2, c.bytes.size() - 16}) {
      std::string cut = c.bytes.substr(0, keep);
      uint32_t width = 77;
      TexturePtr own(c.name == std::string("avif") ? qb_image_decode_avif(bytes_of(cut), cut.size(), &width, nullptr)
                                                   : qb_image_decode_wuffs(bytes_of(cut), cut.size(), &width, nullptr));
      EXPECT_FALSE(own) << c.name << " cut to " << keep;
      EXPECT_EQ(width, 77u) << c.name << ": nothing is written on failure";
      // The rest of the chain may still show what arrived (gdk-pixbuf's BMP loader
      // shows the rows it got; a cut in the last bytes may leave every pixel there),
      // but a cut through the header or the middle of the data yields no image.
      if (keep <= c.bytes.size() / 2 && c.name != std::string("bmp")) {
        TexturePtr chained(qb_image_decode_bytes(bytes_of(cut), cut.size(), nullptr, nullptr));
        EXPECT_FALSE(chained) << c.name << " cut to " << keep;
      }
    }
  }
}

TEST(DecodeFormats, CorruptFilesDoNotCrash)
{
  // Every single byte of the header region set to 0xFF in turn, then a stretch of the
  // body overwritten: the decoders must stay within the buffer (checked by ASan).
  for (const Case &c : good_cases()) {
    for (size_t at = 0; at < std::min<size_t>(c.bytes.size(), 64); ++at) {
      std::string bad = c.bytes;
      bad[at] = char(0xFF);
      TexturePtr texture(qb_image_decode_bytes(bytes_of(bad), bad.size(), nullptr, nullptr));
    }
    std::string bad = c.bytes;
    for (size_t at = bad.size() / 3; at < bad.size() * 2 / 3; ++at)
      bad[at] = char(at * 37);
    TexturePtr texture(qb_image_decode_bytes(bytes_of(bad), bad.size(), nullptr, nullptr));
  }
}

TEST(DecodeFormats, EmptyAndNullInputs)
{
  EXPECT_EQ(qb_image_decode_bytes(nullptr, 10, nullptr, nullptr), nullptr);
  EXPECT_EQ(qb_image_decode_bytes(bytes_of("x"), 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(qb_image_decode_bytes(bytes_of("not an image at all"), 19, nullptr, nullptr), nullptr);
}

TEST(DecodeFormats, HeadersAboveTheLimitsAreRefusedByEveryDecoder)
{
  std::string png = encode_png(test_picture());
  std::string gif = gif_of(test_picture());
  std::string bmp = bmp32(test_picture());
  std::string wide_bmp = bmp, huge_gif = gif;
  set32(wide_bmp, 18, 100000);
  huge_gif[6] = huge_gif[7] = huge_gif[8] = huge_gif[9] = char(0xFF); // 65535 × 65535 screen
  std::string huge_jpeg = encode_jpeg(test_picture());
  size_t sof = huge_jpeg.find("\xff\xc0");
  ASSERT_NE(sof, std::string::npos);
  huge_jpeg.replace(sof + 5, 4, "\x4e\x20\x4e\x20"); // 20000 × 20000
  // An extended WebP header (VP8X, animation flag) declaring a 20000 × 20000 canvas.
  std::string huge_webp = bin("RIFF\x16\0\0\0WEBPVP8X\x0a\0\0\0\x02\0\0\0\x1f\x4e\0\x1f\x4e\0");
  struct Oversized {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"png wider than 16384", png_with_size(png, 20000, 8)},
      {"png of 100 megapixels", png_with_size(png, 10000, 10000)},
      {"gif screen", huge_gif},
      {"bmp width", wide_bmp},
      {"jpeg frame", huge_jpeg},
      {"webp canvas", huge_webp},
      // Formats only gdk-pixbuf reads: refused at "size-prepared", before allocation.
      {"pnm", std::string("P6\n30000 30000\n255\n") + std::string(64, '\x7f')},
      {"tga", bin("\0\0\2\0\0\0\0\0\0\0\0\0\x30\x75\x30\x75\x20\x08") + std::string(64, '\x7f')},
  };
  for (const Oversized &c : cases) {
    TexturePtr texture(qb_image_decode_bytes(bytes_of(c.bytes), c.bytes.size(), nullptr, nullptr));
    EXPECT_FALSE(texture) << c.name;
    EXPECT_EQ(qb_image_decode_wuffs_anim(bytes_of(c.bytes), c.bytes.size(), nullptr, nullptr), nullptr) << c.name;
  }
  // Just inside the limits a pixbuf-only format still decodes.
  std::string small_pnm = bin("P6\n2 1\n255\n\xff\0\0\0\xff\0");
  uint32_t width = 0;
  TexturePtr texture(qb_image_decode_bytes(bytes_of(small_pnm), small_pnm.size(), &width, nullptr));
  ASSERT_TRUE(texture);
  EXPECT_EQ(width, 2u);
  EXPECT_EQ(download(texture.get()).at(1, 0), (Bgra{0, 255, 0, 255}));
}

TEST(DecodeFormats, AvifMagicAndInputCap)
{
  std::string header = bin("\0\0\0\x1c"
                           "ftypavif");
  EXPECT_TRUE(qb_image_avif_supports_bytes(bytes_of(header), header.size()));
  EXPECT_FALSE(qb_image_avif_supports_bytes(bytes_of(header), 11));
  std::string huge = header + std::string(40u * 1024 * 1024, '\0');
  EXPECT_EQ(qb_image_decode_avif(bytes_of(huge), huge.size(), nullptr, nullptr), nullptr);
}

TEST(DecodeFormats, MagicTests)
{
  struct {
    std::string bytes;
    bool builtin;
  } cases[] = {
      {bin("\x89PNG"), true},          {bin("\x89PN"), false},           {bin("GIF89a"), true},
      {bin("GIF87a"), true},           {bin("GIF88a"), false},           {bin("GIF89"), false},
      {bin("BM\0\0"), true},           {bin("\xff\xd8\xff\xe0"), true},  {bin("RIFF\0\0\0\0WEB"), false},
      {bin("RIFF\0\0\0\0WEBP"), true}, {bin("RIFF\0\0\0\0WAVE"), false}, {bin("\0\0\1\0"), false},
  };
  for (auto &c : cases)
    EXPECT_EQ(bool(qb_image_wuffs_supports_bytes(bytes_of(c.bytes), c.bytes.size())), c.builtin) << c.bytes;
}
