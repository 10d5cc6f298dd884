// Walking and trimming the cache directory (see cache_files.cpp).
#pragma once

#include <glib.h>

#include <string>
#include <vector>

namespace qb::net {

struct CacheMetaFile {
  std::string path;
  gint64 mtime = 0; // Unix microseconds: entries written within one second keep their order
  gint64 size = 0;
};

struct CacheScan {
  gint64 total = 0; // bytes of every file in every subdirectory
  std::vector<CacheMetaFile> metas;
};

CacheScan cache_scan(const char *dir);
// Deletes the ".body" file and then the ".meta" file of an entry; returns the bytes freed.
gint64 cache_delete_entry(const std::string &meta_path);
// Deletes entries not used for 30 days.
void cache_prune_old(const char *dir);
// One walk: deletes the entries not used for 30 days and then, when the rest is over
// `cap`, the least recently used ones until at most `low_water` remain. Returns the
// bytes left.
gint64 cache_tidy(const char *dir, gint64 cap, gint64 low_water);
// Sets 0700 on every directory and 0600 on every regular file below dir.
void cache_fix_modes(const char *dir);

} // namespace qb::net
