// The browser's own folders (configuration, cookie jars, disk and bytecode caches,
// IndexedDB, Web Storage, the restored session) are never a page's to read: no file:
// URL reaches them, whoever loads it.
#include "qb_pages.h"

#include <cstdlib>
#include <string>

namespace {

constexpr const char kProduct[] = "quillembrook";

// The canonical form of a path (symbolic links and ".." resolved); the path itself when
// it does not exist.
std::string canonical(const std::string &path)
{
  char *real = realpath(path.c_str(), nullptr);
  std::string text = real ? real : path;
  free(real);
  return text;
}

bool within(const std::string &path, const std::string &folder)
{
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            path[folder.size()] == '/');
}

} // namespace

int qb_net_path_is_private(const char *path)
{
  if (!path || !*path)
    return 0;
  std::string real = canonical(path);
  for (const char *base : {g_get_user_config_dir(), g_get_user_data_dir(), g_get_user_cache_dir()})
    if (within(real, canonical(std::string(base) + "/" + kProduct)))
      return 1;
  // The watchdog keeps the session of its browser in the runtime folder.
  std::string runtime = canonical(g_get_user_runtime_dir());
  return within(real, runtime) && real.size() > runtime.size() &&
         real.compare(runtime.size() + 1, sizeof(kProduct) - 1, kProduct) == 0;
}
