// Internal to start-up.
#pragma once

#include <glib.h>

// The program's path: /proc/self/exe, else argv[0] (absolute, found in PATH, or as given).
char *qb_startup_resolve_self_exe(const char *argv0);
