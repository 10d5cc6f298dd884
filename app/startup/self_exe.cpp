// Finding the program's own executable.
#include "startup.h"

#include "qb_app.h"

// Tries the link first, then argv0; NULL comes back only when both fail, and the caller frees the
// result.
char *qb_startup_resolve_self_exe(const char *argv0)
{
  char *path = g_file_read_link("/proc/self/exe", nullptr);
  if (path || !argv0)
    return path;
  if (g_path_is_absolute(argv0))
    return g_strdup(argv0);
  path = g_find_program_in_path(argv0);
  return path ? path : g_strdup(argv0);
}
