#include "temp_home.h"

TempHome::TempHome()
{
  char *dir = g_dir_make_tmp("qb-test-XXXXXX", nullptr);
  root_ = dir;
  g_free(dir);
  for (const char *var : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
    std::string path = root_ + "/" + var;
    g_mkdir_with_parents(path.c_str(), 0700);
    g_setenv(var, path.c_str(), TRUE);
  }
}

std::string TempHome::config_file() const
{
  return root_ + "/XDG_CONFIG_HOME/quillembrook/quillembrook.conf";
}

const TempHome &temp_home()
{
  static TempHome home;
  return home;
}

// Set up before main() runs, so that nothing reads the real XDG folders.
static const TempHome &early_home = temp_home();
