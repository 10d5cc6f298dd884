// Paths of the state files that libcurl keeps for the browser: the HSTS list and the
// alt-svc cache in the user data directory, the cookie jars in the configuration one.
#include "qb_net.h"

#include "net_internal.h"

#include <glib/gstdio.h>

namespace {

GMutex paths_lock;
char *hsts_path = nullptr;
char *altsvc_path = nullptr;
char *cookies_dir = nullptr;

// Forms base/quillembrook[/leaf] once, creating the folder with mode 0700. A creation
// failure is ignored: libcurl then fails to write its file, silently.
const char *form_path(char **slot, const char *base, const char *folder, const char *file)
{
  g_mutex_lock(&paths_lock);
  if (!*slot) {
    char *dir = folder ? g_build_filename(base, "quillembrook", folder, nullptr)
                       : g_build_filename(base, "quillembrook", nullptr);
    g_mkdir_with_parents(dir, 0700);
    g_chmod(dir, 0700);
    *slot = file ? g_build_filename(dir, file, nullptr) : g_strdup(dir);
    g_free(dir);
  }
  const char *value = *slot;
  g_mutex_unlock(&paths_lock);
  return value;
}

} // namespace

const char *qb_net_hsts_path(void)
{
  return form_path(&hsts_path, g_get_user_data_dir(), nullptr, "hsts-curl.txt");
}

const char *qb_net_altsvc_path(void)
{
  return form_path(&altsvc_path, g_get_user_data_dir(), nullptr, "altsvc.txt");
}

const char *qb_net_cookies_dir(void)
{
  return form_path(&cookies_dir, g_get_user_config_dir(), "cookies", nullptr);
}

namespace qb::net {

void paths_free()
{
  g_mutex_lock(&paths_lock);
  g_clear_pointer(&hsts_path, g_free);
  g_clear_pointer(&altsvc_path, g_free);
  g_clear_pointer(&cookies_dir, g_free);
  g_mutex_unlock(&paths_lock);
}

} // namespace qb::net
