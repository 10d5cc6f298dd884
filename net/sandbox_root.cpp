// Refusing to run as root.
#include "qb_sandbox.h"

#include <cstdio>
#include <unistd.h>

int qb_security_refuse_root(void)
{
  if (geteuid() != 0 && getuid() != 0)
    return 1;
  // Set to any value, the empty text included.
  if (g_getenv("QB_ALLOW_ROOT")) {
    g_warning("quillembrook: running as root because QB_ALLOW_ROOT is set");
    return 1;
  }
  fputs("quillembrook: refusing to run as root.\n"
        "  Web browsers process untrusted content; running as root exposes\n"
        "  the whole system if the renderer is compromised.\n"
        "  Re-run as an unprivileged user, or set QB_ALLOW_ROOT=1 to override.\n",
        stderr);
  return 0;
}

void qb_security_win32_mitigations_init(void)
{
  // The Windows process mitigation policies have no counterpart here: Landlock and
  // seccomp do that work on Linux.
}
