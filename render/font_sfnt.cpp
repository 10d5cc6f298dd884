// A checked font file becomes the plain SFNT file that fontconfig reads: FreeType
// opens it (unpacking WOFF and WOFF2), its tables are copied into a new file in tag
// order, and its naming table is replaced by one that names the document's own
// internal family, so that no other document can reach the font by its name.
#include "font_internal.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kTagName = 0x6E616D65; // "name"
constexpr uint32_t kTagCff = 0x43464620;  // "CFF "
constexpr FT_ULong kMaxTables = 4096;

void put16(std::vector<guint8> &out, size_t at, uint32_t v)
{
  out[at] = guint8(v >> 8);
  out[at + 1] = guint8(v);
}

void put32(std::vector<guint8> &out, size_t at, uint32_t v)
{
  for (int i = 0; i < 4; i++)
    out[at + i] = guint8(v >> (24 - 8 * i));
}

void append16(std::vector<guint8> &out, uint32_t v)
{
  out.push_back(guint8(v >> 8));
  out.push_back(guint8(v));
}

// The sum of the table's big-endian 32-bit words, zero-padded to a multiple of 4.
uint32_t table_checksum(const guint8 *p, size_t length)
{
  uint32_t sum = 0;
  for (size_t i = 0; i < length; i += 4) {
    guint8 word[4] = {0, 0, 0, 0};
    memcpy(word, p + i, std::min<size_t>(4, length - i));
    sum += (uint32_t(word[0]) << 24) | (uint32_t(word[1]) << 16) | (uint32_t(word[2]) << 8) | word[3];
  }
  return sum;
}

struct Table {
  uint32_t tag;
  std::vector<guint8> bytes;
};

// Every table of the face but its naming table, or false when one cannot be read.
bool read_tables(FT_Face face, std::vector<Table> &tables, bool *cff)
{
  FT_ULong count = 0;
  if (FT_Sfnt_Table_Info(face, 0, nullptr, &count) || count < 1 || count > kMaxTables)
    return false;
  uint64_t total = 0;
  for (FT_UInt i = 0; i < count; i++) {
    FT_ULong tag = 0, length = 0;
    if (FT_Sfnt_Table_Info(face, i, &tag, &length))
      return false;
    total += length;
    if (total > qb::font::kMaxFontBytes)
      return false;
    if (tag == kTagCff)
      *cff = true;
    if (tag == kTagName || length == 0)
      continue;
    Table t{uint32_t(tag), std::vector<guint8>(length)};
    FT_ULong loaded = length;
    if (FT_Load_Sfnt_Table(face, tag, 0, t.bytes.data(), &loaded) || loaded != length)
      return false;
    tables.push_back(std::move(t));
  }
  return true;
}

// Header, directory and tables, each table at a multiple of 4 and zero-padded.
std::vector<guint8> write_sfnt(std::vector<Table> &tables, bool cff)
{
  std::sort(tables.begin(), tables.end(), [](const Table &a, const Table &b) { return a.tag < b.tag; });
  uint32_t n = uint32_t(tables.size());
  uint32_t e = 0;
  while ((2u << e) <= n)
    e++;
  uint32_t search_range = 16u << e;
  size_t offset = 12 + 16 * size_t(n);
  std::vector<guint8> out(offset, 0);
  put32(out, 0, cff ? 0x4F54544F : 0x00010000);
  put16(out, 4, n);
  put16(out, 6, search_range);
  put16(out, 8, e);
  put16(out, 10, 16 * n - search_range);
  for (uint32_t i = 0; i < n; i++) {
    const Table &t = tables[i];
    size_t entry = 12 + 16 * size_t(i);
    put32(out, entry, t.tag);
    put32(out, entry + 4, table_checksum(t.bytes.data(), t.bytes.size()));
    put32(out, entry + 8, uint32_t(out.size()));
    put32(out, entry + 12, uint32_t(t.bytes.size()));
    out.insert(out.end(), t.bytes.begin(), t.bytes.end());
    out.resize((out.size() + 3) & ~size_t(3), 0);
  }
  return out;
}

// Letters, digits and "-" of a style name, for the PostScript name.
std::string postscript_part(const std::string &text)
{
  std::string out;
  for (char c : text)
    if (g_ascii_isalnum(c) || c == '-')
      out += c;
  return out.empty() ? "Regular" : out;
}

// The font's own style name, kept to ASCII letters, digits and blanks.
std::string style_name(const char *text)
{
  std::string out;
  for (const char *p = text; p && *p && out.size() < 32; p++)
    if (g_ascii_isalnum(*p) || *p == ' ')
      out += *p;
  return out.empty() ? "Regular" : out;
}

} // namespace

namespace qb::font {

std::vector<guint8> naming_table(const std::string &family, const std::string &style)
{
  struct Record {
    uint32_t id;
    std::string text;
  };
  const Record records[] = {{1, family},
                            {2, style},
                            {3, family + "-" + postscript_part(style)},
                            {4, family + " " + style},
                            {6, family + "-" + postscript_part(style)}};
  std::vector<guint8> strings;
  std::vector<guint8> out;
  append16(out, 0);
  append16(out, G_N_ELEMENTS(records));
  append16(out, 6 + 12 * G_N_ELEMENTS(records));
  for (const Record &r : records) {
    // Windows platform, Unicode BMP, US English; the text in UTF-16BE.
    glong units = 0;
    gunichar2 *utf16 = g_utf8_to_utf16(r.text.c_str(), -1, nullptr, &units, nullptr);
    size_t start = strings.size();
    for (glong i = 0; utf16 && i < units; i++)
      append16(strings, utf16[i]);
    g_free(utf16);
    append16(out, 3);
    append16(out, 1);
    append16(out, 0x0409);
    append16(out, r.id);
    append16(out, uint32_t(strings.size() - start));
    append16(out, uint32_t(start));
  }
  out.insert(out.end(), strings.begin(), strings.end());
  return out;
}

std::vector<guint8> rebuild_sfnt(const guint8 *data, size_t size, const std::string &family, bool *cff)
{
  *cff = false;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library))
    return {};
  std::vector<guint8> out;
  FT_Face face = nullptr;
  if (!FT_New_Memory_Face(library, data, FT_Long(size), 0, &face)) {
    std::vector<Table> tables;
    if (FT_IS_SFNT(face) && read_tables(face, tables, cff)) {
      std::string style = style_name(face->style_name);
      tables.push_back({kTagName, naming_table(family, style)});
      out = write_sfnt(tables, *cff);
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return out;
}

} // namespace qb::font
