// BMP variants and ICO / CUR containers.
#include "image_fixtures.h"
#include "qb_image.h"
#include "texture_pixels.h"

#include <gtest/gtest.h>

using namespace qb::test;

namespace {

// Builds small BMP and icon files in memory and checks what the decoders make of them. The BMP
// half decodes a table of 2 × 2 files and compares the corners, then spoils one header field at a
// time and expects a refusal. The icon half wraps bitmaps or a PNG in a directory and checks which
// entry wins, how the mask is applied and what is refused. Expected pixels are written blue first,
// as in red{0, 0, 255, 255}, while the Rgba colours given to the builders start with red.
const Bgra black{0, 0, 0, 255}, white{255, 255, 255, 255}, red{0, 0, 255, 255}, green{0, 255, 0, 255},
    blue{255, 0, 0, 255}, clear{0, 0, 0, 0};

// Palette of BGRX entries: black, white, red, green.
const std::string palette4 = bin("\0\0\0\0\xff\xff\xff\0\0\0\xff\0\0\xff\0\0");

// BMP rows occupy a multiple of four bytes, so the given bytes are padded with zeros: two 24-bit
// pixels take 6 bytes and become 8.
std::string row(std::initializer_list<int> bytes)
{
  std::string out;
  for (int b : bytes)
    out += char(b);
  while (out.size() % 4)
    out += '\0';
  return out;
}

// The corners are named as they appear in the decoded picture, not in the order in which the file
// stores the rows.
struct BmpCase {
  const char *name;
  std::string file;
  Bgra top_left, top_right, bottom_left, bottom_right;
};

std::vector<BmpCase> bmp_cases()
{
  // Rows are stored bottom-up unless top_down.
  std::string bitfields565 = bmp_file(2, 2, 16, 3, bin("\0\xf8\0\0\xe0\x07\0\0\x1f\0\0\0"),
                                      row({0x1F, 0, 0xFF, 0xFF}) + row({0, 0xF8, 0xE0, 0x07}));
  // The masks follow the 40-byte header: move the pixel offset past them.
  set32(bitfields565, 10, 14 + 40 + 12);
  std::string rle8 = bmp_file(2, 2, 8, 1, palette4, bin("\x01\x02\x00\x00\x01\x03\x01\x01\x00\x01"));
  // In the bottom-up cases the first row() gives the two bottom corners. For "1 bit", 0x40 is
  // binary 01 followed by padding, so the bottom reads black, white, and 0x80 makes the top white,
  // black. In "8 bit" the index 9 lies past the four palette entries and is expected as opaque
  // black. In "32 bit unused alpha" every fourth byte is 0, yet the pixels must come out opaque.
  return {
      {"1 bit", bmp_file(2, 2, 1, 0, palette4.substr(0, 8), row({0x40}) + row({0x80})), white, black, black, white},
      {"4 bit", bmp_file(2, 2, 4, 0, palette4, row({0x23}) + row({0x10})), white, black, red, green},
      {"8 bit", bmp_file(2, 2, 8, 0, palette4, row({3, 9}) + row({2, 1})), red, white, green, black},
      {"24 bit", bmp_file(2, 2, 24, 0, "", row({0, 0, 255, 0, 255, 0}) + row({255, 0, 0, 255, 255, 255})), blue, white,
       red, green},
      {"24 bit top-down",
       bmp_file(2, 2, 24, 0, "", row({0, 0, 255, 0, 255, 0}) + row({255, 0, 0, 255, 255, 255}), true), red, green, blue,
       white},
      {"16 bit 5-5-5", bmp_file(2, 2, 16, 0, "", row({0x1F, 0, 0, 0x7C}) + row({0xE0, 0x03, 0xFF, 0x7F})), green, white,
       blue, red},
      {"16 bit 5-6-5 bit fields", bitfields565, red, green, blue, white},
      {"32 bit unused alpha", bmp_file(2, 2, 32, 0, "", bin("\xff\0\0\0\0\xff\0\0\0\0\xff\0\xff\xff\xff\0")), red,
       white, blue, green},
      // Bottom row: one red pixel, end of line; top row: green, white; end of bitmap.
      {"rle8, unreached pixels transparent", rle8, green, white, red, clear},
  };
}

} // namespace

TEST(DecodeBmp, Variants)
{
  for (const BmpCase &c : bmp_cases()) {
    TexturePtr texture(qb_image_decode_wuffs(bytes_of(c.file), c.file.size(), nullptr, nullptr));
    // A failed ASSERT leaves the whole test, so the cases after it are not run.
    ASSERT_TRUE(texture) << c.name;
    Downloaded p = download(texture.get());
    EXPECT_EQ(p.at(0, 0), c.top_left) << c.name;
    EXPECT_EQ(p.at(1, 0), c.top_right) << c.name;
    EXPECT_EQ(p.at(0, 1), c.bottom_left) << c.name;
    EXPECT_EQ(p.at(1, 1), c.bottom_right) << c.name;
  }
}

TEST(DecodeBmp, RefusesBadHeaders)
{
  // The same bytes as the "24 bit" case above, which must decode, so each refusal below comes from
  // the one patched field.
  std::string good = bmp_file(2, 2, 24, 0, "", row({0, 0, 255, 0, 255, 0}) + row({255, 0, 0, 255, 255, 255}));
  struct {
    const char *name;
    size_t at;
    uint32_t value;
  } patches[] = {
      {"header size 20", 14, 20},          {"zero width", 18, 0},  {"JPEG compression", 30, 4},
      {"pixels beyond the end", 10, 5000}, {"bit count 7", 28, 7}, {"height beyond the data", 22, 3},
  };
  for (const auto &p : patches) {
    std::string bad = good;
    // The bit count is a 16-bit field directly before the compression at offset 30, so a four-byte
    // write here would reach into that field too.
    if (p.at == 28)
      bad[28] = char(p.value);
    else
      set32(bad, p.at, p.value);
    EXPECT_EQ(qb_image_decode_wuffs(bytes_of(bad), bad.size(), nullptr, nullptr), nullptr) << p.name;
  }
}

namespace {

struct IcoImage {
  int dir_width, dir_height; // directory bytes (0 means 256)
  int bit_count;
  std::string data;
};

// Writes the 6-byte header, one 16-byte directory entry per image, then the image data in the same
// order. Type 1 is an icon, type 2 a cursor.
std::string ico_file(const std::vector<IcoImage> &images, int type = 1)
{
  std::string out;
  put16(out, 0);
  put16(out, uint32_t(type));
  put16(out, uint32_t(images.size()));
  // Data starts right after the directory: at byte 22 with one image, at 38 with two. Each entry
  // then moves the offset on by its own size.
  size_t offset = 6 + 16 * images.size();
  for (const IcoImage &image : images) {
    out += char(image.dir_width);
    out += char(image.dir_height);
    out += std::string(2, '\0');
    put16(out, 1);
    put16(out, uint32_t(image.bit_count));
    put32(out, uint32_t(image.data.size()));
    put32(out, uint32_t(offset));
    offset += image.data.size();
  }
  for (const IcoImage &image : images)
    out += image.data;
  return out;
}

// An icon bitmap of one colour: header with the doubled height, colour rows, mask rows.
std::string icon_bitmap(int width, int height, int bit_count, Rgba colour, const std::string &mask_rows = {},
                        uint32_t stored_height = 0, uint32_t compression = 0)
{
  std::string out;
  put32(out, 40);
  put32(out, uint32_t(width));
  // The stored height counts colour rows and mask rows together, hence twice the height. A nonzero
  // stored_height replaces it to make a bad header.
  put32(out, stored_height ? stored_height : uint32_t(height * 2));
  put16(out, 1);
  put16(out, uint32_t(bit_count));
  put32(out, compression);
  // The fields so far take 20 bytes, and these zeros complete the 40 announced at the start.
  out += std::string(20, '\0');
  std::string pixel;
  // Eight-bit pixels need a full palette of 256 entries: black, the colour, then 254 zero entries.
  // Each pixel is then index 1.
  if (bit_count == 8) {
    out += bin("\0\0\0\0") + std::string{char(colour.b), char(colour.g), char(colour.r), '\0'};
    out += std::string(254 * 4, '\0');
    pixel = std::string(1, '\1');
  } else {
    pixel = {char(colour.b), char(colour.g), char(colour.r)};
    if (bit_count == 32)
      pixel += char(colour.a);
  }
  std::string one_row;
  for (int x = 0; x < width; ++x)
    one_row += pixel;
  while (one_row.size() % 4)
    one_row += '\0';
  for (int y = 0; y < height; ++y)
    out += one_row;
  // The mask has one bit per pixel, with rows rounded up to 32 bits: 4 bytes for a width of 16, 32
  // bytes for 256. The default zero bits hide nothing; mask_rows is inserted as it is and must
  // already have this layout.
  size_t mask_stride = size_t((width + 31) / 32) * 4;
  out += mask_rows.empty() ? std::string(mask_stride * height, '\0') : mask_rows;
  return out;
}

struct Decoded {
  // These must stay declared before texture: members are initialised in declaration order, and the
  // decoder writes the size while texture is being initialised. Declared after it, they would be
  // reset to 0.
  uint32_t width = 0, height = 0;
  TexturePtr texture;
  explicit Decoded(const std::string &ico) : texture(qb_image_decode_bytes(bytes_of(ico), ico.size(), &width, &height))
  {
  }
};

} // namespace

TEST(DecodeIco, ChoosesTheLargestThenTheDeepestThenTheFirst)
{
  Rgba r{255, 0, 0, 255}, g{0, 255, 0, 255};
  // The larger image has the lower bit count, so size must be compared before depth.
  Decoded larger(ico_file({{16, 16, 32, icon_bitmap(16, 16, 32, r)}, {32, 32, 8, icon_bitmap(32, 32, 8, g)}}));
  ASSERT_TRUE(larger.texture);
  EXPECT_EQ(larger.width, 32u);
  EXPECT_EQ(download(larger.texture.get()).at(5, 5), green);

  // The deeper image comes second, so taking the first of two equal sizes would give green and
  // fail.
  Decoded deeper(ico_file({{32, 32, 8, icon_bitmap(32, 32, 8, g)}, {32, 32, 32, icon_bitmap(32, 32, 32, r)}}));
  ASSERT_TRUE(deeper.texture);
  EXPECT_EQ(download(deeper.texture.get()).at(5, 5), red);

  // Size and the bit count field are equal here, which leaves only the order to decide. Type 2
  // runs the choice on a cursor file.
  Decoded first(ico_file({{8, 8, 24, icon_bitmap(8, 8, 24, g)}, {8, 8, 24, icon_bitmap(8, 8, 24, r)}}, 2));
  ASSERT_TRUE(first.texture);
  EXPECT_EQ(download(first.texture.get()).at(0, 0), green);

  // A width byte of 0 counts as 256: 256 × 8 beats 32 × 32.
  Decoded wide(ico_file({{32, 32, 24, icon_bitmap(32, 32, 24, g)}, {0, 8, 24, icon_bitmap(256, 8, 24, r)}}));
  // By area that is 2048 pixels against 1024, whereas a width taken literally as 0 would give no
  // area at all.
  ASSERT_TRUE(wide.texture);
  EXPECT_EQ(wide.width, 256u);
  EXPECT_EQ(wide.height, 8u);
}

TEST(DecodeIco, MaskRowsAreStoredBottomUp)
{
  // Sixteen mask bits fill 2 bytes, padded to 4, for each of the 16 rows.
  std::string mask(4 * 16, '\0');
  mask[0] = char(0x80); // first bit of the first stored row
  Decoded icon(ico_file({{16, 16, 24, icon_bitmap(16, 16, 24, {0, 0, 255, 255}, mask)}}));
  ASSERT_TRUE(icon.texture);
  Downloaded p = download(icon.texture.get());
  // The first stored row is the bottom one, y = 15, and the highest bit of its first byte is x =
  // 0. The two opaque pixels checked next rule out a wrong bit order and a wrong row order.
  EXPECT_EQ(p.at(0, 15), clear);
  EXPECT_EQ(p.at(1, 15), blue);
  EXPECT_EQ(p.at(0, 0), blue);
}

TEST(DecodeIco, PngEntriesAndRefusedBitmaps)
{
  std::string png = encode_png(solid(3, 5, {0, 255, 0, 255}));
  // The entry's data is a complete PNG file, without the bitmap header and mask that icon_bitmap
  // writes.
  Decoded with_png(ico_file({{3, 5, 32, png}}));
  ASSERT_TRUE(with_png.texture);
  EXPECT_EQ(with_png.width, 3u);
  EXPECT_EQ(with_png.height, 5u);

  Rgba r{255, 0, 0, 255};
  // A stored height of 7 cannot be split evenly into colour and mask rows. Byte 14 of the bitmap
  // is the low byte of its bit count, set to 16 there. The cut to 40 bytes leaves 18 bytes of
  // image data after the 22 bytes of header and directory.
  struct {
    const char *name;
    std::string ico;
  } refused[] = {
      {"odd stored height", ico_file({{4, 4, 24, icon_bitmap(4, 4, 24, r, {}, 7)}})},
      {"compression", ico_file({{4, 4, 24, icon_bitmap(4, 4, 24, r, {}, 0, 1)}})},
      {"16 bits", ico_file({{4, 4, 16, icon_bitmap(4, 4, 24, r).replace(14, 1, 1, '\x10')}})},
      {"entry beyond the file", ico_file({{4, 4, 24, icon_bitmap(4, 4, 24, r)}}).substr(0, 40)},
      {"no entries", ico_file({})},
  };
  // Calls the icon decoder directly, so the result does not depend on the other decoders behind
  // qb_image_decode_bytes.
  for (const auto &c : refused)
    EXPECT_EQ(qb_image_decode_ico(bytes_of(c.ico), c.ico.size(), nullptr, nullptr), nullptr) << c.name;
}
