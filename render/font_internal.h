// Internal to the web-font loader: the file check, the rewrite of a font into the
// file fontconfig reads, and the cache folder.
#pragma once

#include <glib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qb::font {

// Largest font file taken, before and after unpacking.
constexpr uint64_t kMaxFontBytes = 32u << 20;
// Largest total size of the cache folder.
constexpr uint64_t kCacheCapBytes = 64u << 20;

enum class Format { Refused, Sfnt, Collection, Woff, Woff2 };

// The format of a downloaded font whose header, table directory, offsets and
// lengths all lie inside the file; Refused for anything else.
Format check_font_file(const guint8 *data, size_t size);

// The first face of a checked font file as a plain SFNT whose naming table gives
// the family `family` (and nothing of the original names); empty when FreeType
// cannot read it. `cff` tells whether the outlines are CFF (an ".otf" file).
std::vector<guint8> rebuild_sfnt(const guint8 *data, size_t size, const std::string &family, bool *cff);

// A naming table that names the family `family` with the style `style`.
std::vector<guint8> naming_table(const std::string &family, const std::string &style);

// "%s-%s%s": the family with every byte but ASCII letters, digits, "_" and "-"
// made "_", the SHA-256 of `key` in hex, and the extension.
std::string cache_file_name(const std::string &family, const std::string &key, const char *extension);

// Makes room for `incoming` bytes in the cache folder: deletes files of `removable`
// (oldest first), then files older than a day. False when the folder would still
// exceed its cap.
bool make_room(const std::string &folder, uint64_t incoming, std::vector<std::string> &removable);

} // namespace qb::font
