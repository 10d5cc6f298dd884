// The cache directory as a whole: the walk that sums sizes and lists entries, pruning
// by age, eviction by last use, and the repair of file modes at start-up.
#include "cache_files.h"

#include <glib/gstdio.h>
#include <sys/stat.h>

#include <algorithm>

namespace qb::net {
namespace {

// Walks a two-level tree of subdirectories holding paired ".meta" and ".body" files, and deletes
// pairs by age or to bring the total size down. The scan feeds the tidying: it adds up the regular
// files but lists the ".meta" ones alone, whose modification time stands for the pair's last use.
// Nothing here locks, so the caller must keep other users of the directory out meanwhile.
constexpr gint64 kMaxAge = 2592000; // 30 days

bool ends_with(const std::string &text, const char *suffix)
{
  size_t length = strlen(suffix);
  return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

std::string body_path_of(const std::string &meta_path)
{
  // Five is the length of ".meta", which the path must end in: "ab/cd.meta" gives "ab/cd.body".
  return meta_path.substr(0, meta_path.size() - 5) + ".body";
}

template <typename Visit> void for_each_child(const char *dir, Visit visit)
{
  GDir *handle = g_dir_open(dir, 0, nullptr);
  if (!handle)
    return;
  while (const char *name = g_dir_read_name(handle)) {
    char *path = g_build_filename(dir, name, nullptr);
    GStatBuf info;
    // lstat reports a symbolic link as a link, so the visitors below, which test for directories
    // and regular files, skip it.
    if (g_lstat(path, &info) == 0)
      visit(std::string(path), info);
    g_free(path);
  }
  g_dir_close(handle);
}

} // namespace

CacheScan cache_scan(const char *dir)
{
  CacheScan scan;
  for_each_child(dir, [&scan](const std::string &subdir, const GStatBuf &info) {
    if (!S_ISDIR(info.st_mode))
      return;
    for_each_child(subdir.c_str(), [&scan](const std::string &path, const GStatBuf &file) {
      if (!S_ISREG(file.st_mode))
        return;
      scan.total += file.st_size;
      if (ends_with(path, ".meta"))
        scan.metas.push_back({path,
                              static_cast<gint64>(file.st_mtim.tv_sec) * G_USEC_PER_SEC + file.st_mtim.tv_nsec / 1000,
                              static_cast<gint64>(file.st_size)});
    });
  });
  return scan;
}

gint64 cache_delete_entry(const std::string &meta_path)
{
  gint64 freed = 0;
  // The body goes first: if the work stops in between, the ".meta" file is still there for a later
  // scan to list.
  for (const std::string &path : {body_path_of(meta_path), meta_path}) {
    GStatBuf info;
    if (g_lstat(path.c_str(), &info) == 0) {
      freed += info.st_size;
      g_unlink(path.c_str());
    }
  }
  return freed;
}

gint64 cache_tidy(const char *dir, gint64 cap, gint64 low_water)
{
  CacheScan scan = cache_scan(dir);
  gint64 limit = g_get_real_time() - kMaxAge * G_USEC_PER_SEC;
  auto forget = [&scan](const CacheMetaFile &meta) {
    scan.total = std::max<gint64>(0, scan.total - cache_delete_entry(meta.path));
  };
  std::erase_if(scan.metas, [&](const CacheMetaFile &meta) {
    if (meta.mtime >= limit)
      return false;
    forget(meta);
    return true;
  });
  if (scan.total <= cap)
    return scan.total;
  std::stable_sort(scan.metas.begin(), scan.metas.end(),
                   [](const CacheMetaFile &a, const CacheMetaFile &b) { return a.mtime < b.mtime; });
  for (const CacheMetaFile &meta : scan.metas) {
    // With 900 bytes, a cap of 800, a low water of 700 and entries of 60, four go: 840, 780, 720,
    // 660.
    if (scan.total <= low_water)
      break;
    forget(meta);
  }
  return scan.total;
}

void cache_prune_old(const char *dir)
{
  // No total exceeds G_MAXINT64, so the tidying returns after its age pass.
  cache_tidy(dir, G_MAXINT64, G_MAXINT64);
}

void cache_fix_modes(const char *dir)
{
  for_each_child(dir, [](const std::string &path, const GStatBuf &info) {
    if (S_ISDIR(info.st_mode)) {
      // The owner needs access to the directory before the walk can list it.
      g_chmod(path.c_str(), 0700);
      cache_fix_modes(path.c_str());
    } else if (S_ISREG(info.st_mode)) {
      g_chmod(path.c_str(), 0600);
    }
  });
}

} // namespace qb::net
