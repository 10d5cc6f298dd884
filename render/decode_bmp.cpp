// Windows bitmaps (BMP): core and info headers up to version 5; 1, 4 and 8 bits with a
// palette, 16, 24 and 32 bits, bit-field masks, and RLE4 / RLE8 compression. Every
// offset is checked against the input before it is read.
#include "image_decoders.h"

#include <bit>

namespace qb::image {
namespace {

// Decodes a bitmap in two steps: read_header() reduces the header variants to one Header, then
// decode_uncompressed() or decode_rle() fills a PixelBuffer from it. The pixel loops rely on what
// read_header() has settled: a known compression with a bit depth that fits it, a positive width,
// and a palette that lies inside the input. Stored rows run from the bottom up unless the height
// was negative, and output_row() turns them round. The caller's buffer is replaced only after the
// whole decode has succeeded.
enum Compression : uint32_t { rgb = 0, rle8 = 1, rle4 = 2, bitfields = 3, alpha_bitfields = 6 };

struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  explicit Channel(uint32_t m = 0) : mask(m)
  {
    if (m) {
      shift = std::countr_zero(m);
      bits = std::popcount(m >> shift);
    }
  }
  unsigned read(uint32_t pixel, unsigned absent) const
  {
    if (!mask)
      return absent;
    uint32_t v = (pixel & mask) >> shift;
    if (bits >= 8)
      return v >> (bits - 8);
    // Scales so that the highest value becomes 255. The mask 0x7C00 gives shift 10 and bits 5, so
    // 31 becomes 255 and 16 becomes 16 * 255 / 31 = 131.
    return v * 255 / ((1u << bits) - 1);
  }
};

struct Header {
  uint32_t pixel_offset = 0;
  uint32_t header_size = 0;
  int64_t width = 0, height = 0;
  bool top_down = false;
  uint32_t bit_count = 0;
  uint32_t compression = rgb;
  uint32_t colors_used = 0;
  Channel red, green, blue, alpha;
  size_t palette_offset = 0;
  uint32_t palette_entries = 0;
  uint32_t palette_entry_size = 4;
};

void default_masks(Header &h)
{
  if (h.bit_count == 16) {
    h.red = Channel(0x7C00);
    h.green = Channel(0x03E0);
    h.blue = Channel(0x001F);
  } else {
    h.red = Channel(0xFF0000);
    h.green = Channel(0x00FF00);
    h.blue = Channel(0x0000FF);
    h.alpha = Channel(h.bit_count == 32 ? 0xFF000000u : 0);
  }
}

bool read_masks(Bytes data, Header &h)
{
  // Headers of 56 bytes or more have room for a fourth mask; after a 40-byte header it is present
  // only with alpha_bitfields.
  bool with_alpha = h.compression == alpha_bitfields || h.header_size >= 56;
  size_t at = 14 + 40; // right after a 40-byte header, or inside a longer one
  if (at + (with_alpha ? 16 : 12) > data.size())
    return false;
  h.red = Channel(le32(&data[at]));
  h.green = Channel(le32(&data[at + 4]));
  h.blue = Channel(le32(&data[at + 8]));
  h.alpha = Channel(with_alpha ? le32(&data[at + 12]) : 0);
  if (h.header_size == 40)
    h.palette_offset += with_alpha ? 16 : 12;
  return true;
}

bool read_header(Bytes data, Header &h)
{
  // 14 bytes of file header and 12 of the smallest info header, which covers the fixed offsets
  // read before the longer headers get their own length check.
  if (data.size() < 26)
    return false;
  h.pixel_offset = le32(&data[10]);
  h.header_size = le32(&data[14]);
  if (h.header_size == 12) {
    h.width = le16(&data[18]);
    h.height = le16(&data[20]);
    h.bit_count = le16(&data[24]);
    h.palette_entry_size = 3;
  } else {
    if (h.header_size < 40 || data.size() < 14 + size_t(h.header_size) || h.header_size > 0x10000)
      return false;
    h.width = int32_t(le32(&data[18]));
    h.height = int32_t(le32(&data[22]));
    h.bit_count = le16(&data[28]);
    h.compression = le32(&data[30]);
    h.colors_used = le32(&data[46]);
  }
  h.top_down = h.height < 0;
  // The field is 64 bits wide, so negating even the lowest 32-bit height can't overflow.
  h.height = h.top_down ? -h.height : h.height;
  h.palette_offset = 14 + size_t(h.header_size);
  // The defaults go in first, because read_masks() below replaces them when the file brings its
  // own.
  default_masks(h);
  if (h.compression == bitfields || h.compression == alpha_bitfields) {
    if ((h.bit_count != 16 && h.bit_count != 32) || !read_masks(data, h))
      return false;
  } else if (h.compression == rle8 || h.compression == rle4) {
    if (h.bit_count != (h.compression == rle8 ? 8u : 4u) || h.top_down)
      return false;
  } else if (h.compression != rgb) {
    return false;
  }
  if (h.bit_count <= 8) {
    if (h.bit_count != 1 && h.bit_count != 4 && h.bit_count != 8)
      return false;
    uint32_t max = 1u << h.bit_count;
    h.palette_entries = h.colors_used && h.colors_used < max ? h.colors_used : max;
    // Entries cut off by the end of the input are dropped, which keeps Palette's reads in bounds:
    // a 4-bit image with colors_used 0 asks for 16 entries, but 40 bytes at 4 bytes each leave 10.
    // The inner min stops the subtraction from wrapping when palette_offset lies past the end.
    h.palette_entries = uint32_t(std::min<size_t>(
        h.palette_entries, (data.size() - std::min(data.size(), h.palette_offset)) / h.palette_entry_size));
  } else if (h.bit_count != 16 && h.bit_count != 24 && h.bit_count != 32) {
    return false;
  }
  return h.width > 0 && h.pixel_offset < data.size() && size_within_limits(uint64_t(h.width), uint64_t(h.height));
}

struct Palette {
  guint8 colors[256][4] = {};
  uint32_t count = 0;
  Palette(Bytes data, const Header &h) : count(h.palette_entries)
  {
    for (uint32_t i = 0; i < count; ++i) {
      const guint8 *p = &data[h.palette_offset + size_t(i) * h.palette_entry_size];
      // Entries are stored as blue, green, red, the order of the output pixel. A fourth stored
      // byte is ignored and the colour made opaque.
      colors[i][0] = p[0];
      colors[i][1] = p[1];
      colors[i][2] = p[2];
      colors[i][3] = 255;
    }
  }
  void put(guint8 *pixel, unsigned index) const
  {
    static constexpr guint8 black[4] = {0, 0, 0, 255};
    // An index beyond the entries that were read gives opaque black instead of failing the image.
    const guint8 *c = index < count ? colors[index] : black;
    pixel[0] = c[0];
    pixel[1] = c[1];
    pixel[2] = c[2];
    pixel[3] = c[3];
  }
};

uint32_t output_row(const Header &h, uint32_t stored_row)
{
  return h.top_down ? stored_row : uint32_t(h.height) - 1 - stored_row;
}

// A 32-bit bitmap whose alpha bytes are all zero is an opaque image written by tools
// that leave that byte unused.
void fix_unused_alpha(PixelBuffer &out)
{
  for (uint32_t y = 0; y < out.height(); ++y)
    for (uint32_t x = 0; x < out.width(); ++x)
      if (out.row(y)[x * 4 + 3])
        return;
  for (uint32_t y = 0; y < out.height(); ++y)
    for (uint32_t x = 0; x < out.width(); ++x)
      out.row(y)[x * 4 + 3] = 255;
}

bool decode_uncompressed(Bytes data, const Header &h, PixelBuffer &out)
{
  // Stored rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, and (120 +
  // 31) / 32 * 4 gives 16 bytes.
  size_t stride = ((size_t(h.width) * h.bit_count + 31) / 32) * 4;
  if (h.pixel_offset + stride * size_t(h.height) > data.size())
    return false;
  Palette palette(data, h);
  for (uint32_t r = 0; r < uint32_t(h.height); ++r) {
    const guint8 *src = &data[h.pixel_offset + stride * r];
    guint8 *dst = out.row(output_row(h, r));
    for (uint32_t x = 0; x < uint32_t(h.width); ++x, dst += 4) {
      if (h.bit_count <= 8) {
        unsigned per_byte = 8 / h.bit_count;
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 gives shift 4 and x = 1
        // gives shift 0; at 1 bit, x = 0 gives shift 7.
        unsigned shift = 8 - h.bit_count * (x % per_byte + 1);
        palette.put(dst, (src[x / per_byte] >> shift) & ((1u << h.bit_count) - 1));
        continue;
      }
      size_t bytes = h.bit_count / 8;
      const guint8 *p = src + x * bytes;
      uint32_t pixel = bytes == 2 ? le16(p) : bytes == 3 ? uint32_t(p[0] | p[1] << 8 | p[2] << 16) : le32(p);
      dst[0] = guint8(h.blue.read(pixel, 0));
      dst[1] = guint8(h.green.read(pixel, 0));
      dst[2] = guint8(h.red.read(pixel, 0));
      dst[3] = guint8(h.alpha.read(pixel, 255));
    }
  }
  if (h.alpha.mask) {
    // This must run before the premultiplying, which would turn every colour black where the alpha
    // is zero.
    fix_unused_alpha(out);
    for (uint32_t y = 0; y < out.height(); ++y)
      premultiply_row(out.row(y), out.width());
  }
  return true;
}

// RLE8 and RLE4: runs and absolute blocks, with end-of-line, end-of-bitmap and delta
// escapes; pixels that no run reaches stay transparent.
bool decode_rle(Bytes data, const Header &h, PixelBuffer &out)
{
  Palette palette(data, h);
  bool four = h.compression == rle4;
  size_t at = h.pixel_offset;
  uint32_t x = 0, row = 0;
  auto put = [&](unsigned index) {
    // Pixels beyond the right edge are dropped while x goes on counting, so a long run does not
    // spill into the next row. The row check also keeps the subtraction in output_row() from
    // wrapping.
    if (x < uint32_t(h.width) && row < uint32_t(h.height))
      palette.put(out.row(output_row(h, row)) + size_t(x) * 4, index);
    ++x;
  };
  while (at + 2 <= data.size()) {
    unsigned count = data[at], value = data[at + 1];
    at += 2;
    if (count) {
      for (unsigned i = 0; i < count; ++i)
        put(four ? (i % 2 ? value & 15 : value >> 4) : value);
      continue;
    }
    if (value == 0) {
      x = 0;
      ++row;
    } else if (value == 1) {
      return true;
    } else if (value == 2) {
      if (at + 2 > data.size())
        return false;
      x += data[at];
      row += data[at + 1];
      at += 2;
    } else {
      size_t bytes = four ? (value + 1) / 2 : value;
      if (at + bytes > data.size())
        return false;
      for (unsigned i = 0; i < value; ++i)
        put(four ? (i % 2 ? data[at + i / 2] & 15 : data[at + i / 2] >> 4) : data[at + i]);
      // Absolute blocks are padded to an even length: 5 pixels in RLE4 take 3 bytes, so at moves
      // on by 4.
      at += bytes + (bytes & 1);
    }
    // Once the rows are used up the image counts as complete, even if the end-of-bitmap escape
    // never comes.
    if (row >= uint32_t(h.height))
      return true;
  }
  return false; // ran out of data before the end-of-bitmap escape
}

} // namespace

bool decode_bmp(Bytes data, PixelBuffer &out)
{
  Header h;
  if (!read_header(data, h))
    return false;
  PixelBuffer pixels;
  if (!pixels.allocate(uint32_t(h.width), uint32_t(h.height)))
    return false;
  bool rle = h.compression == rle8 || h.compression == rle4;
  if (!(rle ? decode_rle(data, h, pixels) : decode_uncompressed(data, h, pixels)))
    return false;
  out = std::move(pixels);
  return true;
}

} // namespace qb::image
