// The web-font cache folder: file names, and the cap on the folder's size.
#include "font_internal.h"

#include <glib/gstdio.h>

#include <algorithm>

namespace {

constexpr gint64 kStaleAfterSeconds = 24 * 3600;

struct Entry {
  std::string path;
  uint64_t size;
  gint64 mtime;
};

std::vector<Entry> list_folder(const std::string &folder)
{
  std::vector<Entry> entries;
  GDir *dir = g_dir_open(folder.c_str(), 0, nullptr);
  if (!dir)
    return entries;
  while (const char *name = g_dir_read_name(dir)) {
    char *path = g_build_filename(folder.c_str(), name, nullptr);
    GStatBuf st;
    if (g_lstat(path, &st) == 0 && S_ISREG(st.st_mode))
      entries.push_back({path, uint64_t(st.st_size), gint64(st.st_mtime)});
    g_free(path);
  }
  g_dir_close(dir);
  return entries;
}

} // namespace

namespace qb::font {

std::string cache_file_name(const std::string &family, const std::string &key, const char *extension)
{
  std::string name;
  for (char c : family)
    name += g_ascii_isalnum(c) || c == '_' || c == '-' ? c : '_';
  char *digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, key.c_str(), -1);
  name += "-";
  name += digest ? digest : "0";
  name += extension;
  g_free(digest);
  return name;
}

bool make_room(const std::string &folder, uint64_t incoming, std::vector<std::string> &removable)
{
  if (incoming > kCacheCapBytes)
    return false;
  std::vector<Entry> entries = list_folder(folder);
  uint64_t total = 0;
  for (const Entry &e : entries)
    total += e.size;
  std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.mtime < b.mtime; });
  gint64 stale = g_get_real_time() / G_USEC_PER_SEC - kStaleAfterSeconds;
  // Two rounds: this process's own files that no document uses, then stale files.
  for (int round = 0; round < 2 && total + incoming > kCacheCapBytes; round++) {
    for (const Entry &e : entries) {
      if (total + incoming <= kCacheCapBytes)
        break;
      auto own = std::find(removable.begin(), removable.end(), e.path);
      bool deletable = round == 0 ? own != removable.end() : e.mtime < stale;
      if (!deletable || g_unlink(e.path.c_str()) != 0)
        continue;
      total -= std::min(total, e.size);
      if (own != removable.end())
        removable.erase(own);
    }
  }
  return total + incoming <= kCacheCapBytes;
}

} // namespace qb::font
