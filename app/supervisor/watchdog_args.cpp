// The command-line contract between the supervisor and its browser child.
#include "qb_watchdog.h"

#include <cstring>
#include <initializer_list>

namespace {

// Both ends of the argument contract: the supervisor strips its own options from argv and appends
// the child marker and session path, and the child scans its argv for those two. The recovery flag
// travels in the environment instead.
constexpr const char *kSessionOption = "--watchdog-session=";

bool rules_out_supervision(const char *arg)
{
  for (const char *exact : {"--watchdog-child", "--no-watchdog", "--headless", "--print-config"})
    if (strcmp(arg, exact) == 0)
      return true;
  for (const char *prefix : {"--dump=", "--eval=", "--inspect=", "--inspect-at="})
    if (g_str_has_prefix(arg, prefix))
      return true;
  return false;
}

// The supervisor's own options never reach the child twice.
bool is_watchdog_option(const char *arg)
{
  return strcmp(arg, "--watchdog") == 0 || strcmp(arg, "--no-watchdog") == 0 ||
         strcmp(arg, "--watchdog-child") == 0 || g_str_has_prefix(arg, kSessionOption);
}

} // namespace

// A ruling-out option beats both --watchdog and the configured setting, wherever it stands. The
// child marker is one, so a child never supervises in turn.
int qb_watchdog_should_supervise(int argc, char **argv, int configured)
{
  bool asked = false;
  for (int i = 1; i < argc; i++) {
    if (rules_out_supervision(argv[i]))
      return 0;
    asked = asked || strcmp(argv[i], "--watchdog") == 0;
  }
  return configured || asked ? 1 : 0;
}

// "qb --watchdog a.html" becomes self_exe, "a.html", "--watchdog-child",
// "--watchdog-session=<path>". The caller frees the result with g_strfreev.
char **qb_watchdog_child_argv(const char *self_exe, int argc, char **argv, const char *session_path)
{
  GPtrArray *out = g_ptr_array_new();
  g_ptr_array_add(out, g_strdup(self_exe));
  for (int i = 1; i < argc; i++)
    if (!is_watchdog_option(argv[i]))
      g_ptr_array_add(out, g_strdup(argv[i]));
  g_ptr_array_add(out, g_strdup("--watchdog-child"));
  g_ptr_array_add(out, g_strconcat(kSessionOption, session_path, nullptr));
  // Spawning and g_strfreev both find the end of the vector by this null.
  g_ptr_array_add(out, nullptr);
  return reinterpret_cast<char **>(g_ptr_array_free(out, FALSE));
}

// Only composes a unique path, creating no file; the caller frees it.
char *qb_watchdog_session_path_new(void)
{
  char *uuid = g_uuid_string_random();
  char *name = g_strdup_printf("quillembrook-watchdog-%s.session", uuid);
  char *path = g_build_filename(g_get_user_runtime_dir(), name, nullptr);
  g_free(name);
  g_free(uuid);
  return path;
}

int qb_watchdog_is_child(int argc, char **argv)
{
  for (int i = 1; i < argc; i++)
    if (strcmp(argv[i], "--watchdog-child") == 0)
      return 1;
  return 0;
}

// The result points into argv, so it must not be freed.
const char *qb_watchdog_child_session_arg(int argc, char **argv)
{
  for (int i = 1; i < argc; i++)
    if (g_str_has_prefix(argv[i], kSessionOption))
      return argv[i] + strlen(kSessionOption);
  return nullptr;
}

// An unset variable compares unequal and gives 0.
int qb_watchdog_child_is_recovery(void)
{
  return g_strcmp0(g_getenv("QB_WATCHDOG_RECOVER"), "1") == 0 ? 1 : 0;
}
