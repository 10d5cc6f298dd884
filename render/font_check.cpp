// The structure check of a downloaded font file, done before FreeType or
// fontconfig reads it: the header, the table directory, and every offset and
// length inside the file, with sizes bounded so that no table can ask for more
// memory than a font may take.
#include "font_internal.h"

#include <cstring>

namespace {

using qb::font::kMaxFontBytes;

constexpr uint32_t kMaxTables = 4096;
constexpr uint32_t kMaxCollectionFonts = 256;

uint32_t be16(const guint8 *p)
{
  return (uint32_t(p[0]) << 8) | p[1];
}

uint32_t be32(const guint8 *p)
{
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// [offset, offset + length) lies inside a file of `size` bytes.
bool inside(uint64_t offset, uint64_t length, uint64_t size)
{
  return offset <= size && length <= size - offset;
}

bool sfnt_version_ok(uint32_t v)
{
  return v == 0x00010000 || v == 0x4F54544F /* OTTO */ || v == 0x74727565 /* true */ || v == 0x74797031 /* typ1 */;
}

// One SFNT table directory at `at` (the file's start, or a collection member).
bool check_sfnt_at(const guint8 *data, size_t size, uint64_t at)
{
  if (!inside(at, 12, size) || !sfnt_version_ok(be32(data + at)))
    return false;
  uint32_t tables = be16(data + at + 4);
  if (tables < 1 || tables > kMaxTables || !inside(at + 12, uint64_t(tables) * 16, size))
    return false;
  for (uint32_t i = 0; i < tables; i++) {
    const guint8 *entry = data + at + 12 + i * 16;
    if (!inside(be32(entry + 8), be32(entry + 12), size))
      return false;
  }
  return true;
}

bool check_collection(const guint8 *data, size_t size)
{
  if (size < 12)
    return false;
  uint32_t fonts = be32(data + 8);
  if (fonts < 1 || fonts > kMaxCollectionFonts || !inside(12, uint64_t(fonts) * 4, size))
    return false;
  for (uint32_t i = 0; i < fonts; i++)
    if (!check_sfnt_at(data, size, be32(data + 12 + i * 4)))
      return false;
  return true;
}

// The optional metadata and private blocks of a WOFF or WOFF2 header.
bool blocks_inside(const guint8 *header, size_t size, size_t meta_at, size_t priv_at)
{
  return inside(be32(header + meta_at), be32(header + meta_at + 4), size) &&
         inside(be32(header + priv_at), be32(header + priv_at + 4), size);
}

bool check_woff(const guint8 *data, size_t size)
{
  constexpr uint32_t kHeader = 44;
  if (size < kHeader || be32(data + 8) != size || be16(data + 14) != 0 || !sfnt_version_ok(be32(data + 4)))
    return false;
  uint32_t tables = be16(data + 12);
  uint64_t directory_end = kHeader + uint64_t(tables) * 20;
  if (tables < 1 || tables > kMaxTables || directory_end > size || be32(data + 16) > kMaxFontBytes)
    return false;
  uint64_t unpacked = 12 + uint64_t(tables) * 16;
  for (uint32_t i = 0; i < tables; i++) {
    const guint8 *entry = data + kHeader + i * 20;
    uint32_t offset = be32(entry + 4), packed = be32(entry + 8), length = be32(entry + 12);
    if (offset < directory_end || !inside(offset, packed, size) || packed > length)
      return false;
    unpacked += (uint64_t(length) + 3) & ~uint64_t(3);
  }
  return unpacked <= kMaxFontBytes && blocks_inside(data, size, 24, 36);
}

// A WOFF2 UIntBase128 number; false when it is malformed or runs off the end.
bool read_base128(const guint8 *data, size_t size, size_t *at, uint32_t *out)
{
  uint32_t value = 0;
  for (int i = 0; i < 5; i++) {
    if (*at >= size)
      return false;
    guint8 byte = data[(*at)++];
    if ((i == 0 && byte == 0x80) || (value & 0xFE000000u))
      return false; // a leading zero byte, or more than 32 bits
    value = (value << 7) | (byte & 0x7F);
    if (!(byte & 0x80)) {
      *out = value;
      return true;
    }
  }
  return false;
}

// glyf and loca are stored transformed unless their version is 3; hmtx only when
// its version is 1.
bool woff2_transformed(uint32_t tag_index, uint32_t version)
{
  bool glyf_or_loca = tag_index == 10 || tag_index == 11;
  return glyf_or_loca ? version != 3 : version != 0;
}

bool check_woff2(const guint8 *data, size_t size)
{
  constexpr size_t kHeader = 48;
  if (size < kHeader || be32(data + 8) != size || be16(data + 14) != 0 || !sfnt_version_ok(be32(data + 4)))
    return false; // collections ("ttcf" flavour) are not taken
  uint32_t tables = be16(data + 12);
  if (tables < 1 || tables > kMaxTables || be32(data + 16) > kMaxFontBytes)
    return false;
  size_t at = kHeader;
  uint64_t unpacked = 0;
  for (uint32_t i = 0; i < tables; i++) {
    if (at >= size)
      return false;
    guint8 flags = data[at++];
    uint32_t tag_index = flags & 0x3F, version = flags >> 6;
    if (tag_index == 63) {
      if (!inside(at, 4, size))
        return false;
      at += 4;
    }
    uint32_t length = 0, transformed = 0;
    if (!read_base128(data, size, &at, &length))
      return false;
    if (woff2_transformed(tag_index, version) && !read_base128(data, size, &at, &transformed))
      return false;
    unpacked += uint64_t(length) + transformed;
  }
  uint32_t packed = be32(data + 20);
  return unpacked <= kMaxFontBytes && inside(at, packed, size) && blocks_inside(data, size, 28, 40);
}

} // namespace

namespace qb::font {

Format check_font_file(const guint8 *data, size_t size)
{
  if (!data || size < 4 || size > kMaxFontBytes)
    return Format::Refused;
  uint32_t signature = be32(data);
  if (signature == 0x774F4646 /* wOFF */)
    return check_woff(data, size) ? Format::Woff : Format::Refused;
  if (signature == 0x774F4632 /* wOF2 */)
    return check_woff2(data, size) ? Format::Woff2 : Format::Refused;
  if (signature == 0x74746366 /* ttcf */)
    return check_collection(data, size) ? Format::Collection : Format::Refused;
  return check_sfnt_at(data, size, 0) ? Format::Sfnt : Format::Refused;
}

} // namespace qb::font
