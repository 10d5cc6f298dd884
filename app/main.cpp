// Program start-up: configuration, debug log and command line.
#include "qb_app.h"
#include "qb_config.h"
#include "qb_debug_log.h"
#include "qb_net.h"
#include "startup.h"

#include <cstdio>
#include <cstring>

namespace {

void init_self_exe(const char *argv0)
{
  char *path = qb_startup_resolve_self_exe(argv0);
  if (!path)
    g_debug("init_self_exe: could not resolve own binary path; new-window will run in-process");
  qb_app_set_self_exe(path);
  g_free(path);
}

int print_config()
{
  char *dump = qb_config_dump();
  fputs(dump, stdout);
  g_free(dump);
  qb_config_shutdown();
  return 0;
}

} // namespace

int main(int argc, char **argv)
{
  init_self_exe(argc > 0 ? argv[0] : nullptr);
  qb_config_init();
  qb_debug_log_init();
  g_log_set_writer_func(qb_app_log_writer, nullptr, nullptr);

  // Options take effect in order; --print-config ends the run where it stands.
  for (int i = 1; i < argc; i++) {
    const char *arg = argv[i];
    if (g_str_has_prefix(arg, "--proxy="))
      qb_net_set_proxy_override(arg + strlen("--proxy="));
    else if (strcmp(arg, "--print-config") == 0)
      return print_config();
  }

  fprintf(stderr, "quillembrook: this build has no browser window yet; use --print-config\n");
  qb_config_shutdown();
  qb_app_state_free();
  return 2;
}
