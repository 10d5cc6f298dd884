// ICO and CUR containers: the largest entry is chosen; PNG entries go to the PNG
// decoder, bitmap entries are rebuilt into a BMP file and their AND mask applied.
#include "image_decoders.h"

#include <cstring>
#include <vector>

namespace qb::image {
namespace {

constexpr size_t max_rebuilt_bytes = 64u * 1024 * 1024;

// One directory entry; offset counts from the start of the container.
struct Entry {
  uint32_t width = 0, height = 0, bit_count = 0;
  size_t offset = 0, size = 0;
};

// Picks the entry with the largest area, then the higher bit count; on a full tie the earlier one
// stays. The directory is a 6-byte header followed by 16 bytes per entry, all of which must be
// present.
bool choose_entry(Bytes data, Entry &best)
{
  if (data.size() <= 5 || le16(&data[0]) != 0)
    return false;
  uint32_t type = le16(&data[2]), count = le16(&data[4]);
  if ((type != 1 && type != 2) || count < 1 || count > 256 || data.size() < 6 + 16 * size_t(count))
    return false;
  bool found = false;
  for (uint32_t i = 0; i < count; ++i) {
    const guint8 *d = &data[6 + 16 * size_t(i)];
    // A side stored as 0 means 256. The data size comes before the offset in the file, hence the
    // swapped reads.
    Entry e{d[0] ? d[0] : 256u, d[1] ? d[1] : 256u, le16(d + 6), le32(d + 12), le32(d + 8)};
    // An entry pointing outside the data is passed over, and the others still count. Subtracting
    // instead of adding avoids overflow.
    if (e.size == 0 || e.offset > data.size() || e.size > data.size() - e.offset)
      continue;
    uint64_t area = uint64_t(e.width) * e.height, best_area = uint64_t(best.width) * best.height;
    if (!found || area > best_area || (area == best_area && e.bit_count > best.bit_count)) {
      best = e;
      found = true;
    }
  }
  return found;
}

// Sizes of the parts of a bitmap entry, which follow one another: header, palette, colour rows,
// mask. rows is the visible height.
struct BitmapLayout {
  uint32_t header_size = 0, width = 0, rows = 0, bit_count = 0;
  size_t palette_bytes = 0, colour_stride = 0, colour_bytes = 0;
};

bool read_layout(Bytes bitmap, BitmapLayout &l)
{
  if (bitmap.size() < 40)
    return false;
  l.header_size = le32(&bitmap[0]);
  uint32_t width = le32(&bitmap[4]), height = le32(&bitmap[8]);
  l.bit_count = le16(&bitmap[14]);
  uint32_t compression = le32(&bitmap[16]), colours_used = le32(&bitmap[32]);
  if (l.header_size < 40 || l.header_size > bitmap.size() || width < 1 || width > 1024 || height < 1 || height > 2048 ||
      height % 2 || compression != 0)
    return false;
  if (l.bit_count != 1 && l.bit_count != 4 && l.bit_count != 8 && l.bit_count != 24 && l.bit_count != 32)
    return false;
  if (l.bit_count <= 8) {
    if (colours_used > 256)
      return false;
    // Zero colours used means a full palette: at 4 bits, 16 entries or 64 bytes.
    l.palette_bytes = colours_used ? size_t(colours_used) * 4 : size_t(4) << l.bit_count;
  }
  l.width = width;
  // The stored height counts colour rows and mask rows together, so 64 means an image 32 high.
  l.rows = height / 2;
  // Rows are padded to 4 bytes: 17 pixels at 24 bits are 408 bits, which take 52 bytes.
  l.colour_stride = ((size_t(width) * l.bit_count + 31) / 32) * 4;
  l.colour_bytes = l.colour_stride * l.rows;
  size_t needed = size_t(l.header_size) + l.palette_bytes + l.colour_bytes;
  // The mask is not counted here, so an entry without one still decodes; apply_mask checks for it
  // separately.
  return needed <= bitmap.size() && 14 + needed <= max_rebuilt_bytes;
}

void put32(std::vector<guint8> &out, size_t at, uint32_t value)
{
  for (int i = 0; i < 4; ++i)
    out[at + i] = guint8(value >> (8 * i));
}

// The AND mask, stored bottom-up, one bit a pixel: a set bit makes the pixel transparent.
void apply_mask(Bytes bitmap, const BitmapLayout &l, PixelBuffer &pixels)
{
  size_t mask_stride = ((size_t(l.width) + 31) / 32) * 4;
  size_t mask_offset = size_t(l.header_size) + l.palette_bytes + l.colour_bytes;
  // A missing or cut-off mask leaves the pixels as decoded.
  if (pixels.width() != l.width || pixels.height() != l.rows || mask_offset + mask_stride * l.rows > bitmap.size())
    return;
  for (uint32_t y = 0; y < l.rows; ++y) {
    const guint8 *mask = &bitmap[mask_offset + mask_stride * (l.rows - 1 - y)];
    // The highest bit is the leftmost pixel: x = 10 tests 0x20 in byte 1.
    for (uint32_t x = 0; x < l.width; ++x)
      if (mask[x / 8] & (0x80 >> (x % 8)))
        std::memset(pixels.row(y) + size_t(x) * 4, 0, 4);
  }
}

bool decode_bitmap_entry(Bytes bitmap, PixelBuffer &out)
{
  BitmapLayout l;
  if (!read_layout(bitmap, l))
    return false;
  // Icon entries lack the 14-byte BMP file header, so space for it goes in front.
  size_t pixel_offset = 14 + size_t(l.header_size) + l.palette_bytes;
  std::vector<guint8> file(pixel_offset + l.colour_bytes);
  file[0] = 'B';
  file[1] = 'M';
  put32(file, 2, uint32_t(file.size()));
  put32(file, 10, uint32_t(pixel_offset));
  // Copies header, palette and colour rows but not the mask; read_layout has checked that they all
  // lie within the entry.
  std::memcpy(&file[14], bitmap.data(), pixel_offset - 14 + l.colour_bytes);
  // The header must now state the visible height, or the BMP decoder would expect the mask rows as
  // pixels too.
  put32(file, 14 + 8, l.rows);
  // The stored image size may include the mask; zero is valid for uncompressed bitmaps.
  put32(file, 14 + 20, 0);
  if (!decode_bmp(Bytes(file), out))
    return false;
  apply_mask(bitmap, l, out);
  return true;
}

} // namespace
} // namespace qb::image

using namespace qb::image;

qb_texture *qb_image_decode_ico(const guint8 *bytes, size_t length, uint32_t *width, uint32_t *height)
{
  if (!bytes)
    return nullptr;
  Bytes data(bytes, length);
  Entry entry;
  if (!choose_entry(data, entry) || entry.size < 8)
    return nullptr;
  Bytes chosen = data.subspan(entry.offset, entry.size);
  // Reading bytes 4 to 7 relies on the minimum entry size of 8 checked above.
  if (is_png(chosen) && chosen[4] == 0x0D && chosen[5] == 0x0A && chosen[6] == 0x1A && chosen[7] == 0x0A)
    return qb_image_decode_wuffs(chosen.data(), chosen.size(), width, height);
  PixelBuffer pixels;
  if (!decode_bitmap_entry(chosen, pixels))
    return nullptr;
  return pixels.to_texture(width, height);
}
