// The narrower system-call filter of a helper that feeds untrusted input to a library.
// It stacks on the browser's filter (the kernel applies the stricter answer of both),
// so it only has to take away what the browser itself needs and the helper does not.
#include "qb_sandbox.h"

#include <cerrno>
#include <initializer_list>
#include <sched.h>
#include <seccomp.h>
#include <unistd.h>

namespace {

bool deny(scmp_filter_ctx filter, const char *name, int error = EPERM)
{
  int call = seccomp_syscall_resolve_name(name);
  return call == __NR_SCMP_ERROR || seccomp_rule_add(filter, SCMP_ACT_ERRNO(error), call, 0) == 0;
}

bool add_rules(scmp_filter_ctx filter)
{
  bool ok = true;
  // No network, and no new sockets of any kind.
  for (const char *name : {"socket", "socketpair", "connect", "bind", "listen", "accept", "accept4"})
    ok = deny(filter, name) && ok;
  // Threads, but no processes. clone3 passes its flags in memory the filter cannot read,
  // so it reports itself missing and the C library falls back to clone.
  ok = deny(filter, "clone3", ENOSYS) && ok;
  ok = deny(filter, "fork") && deny(filter, "vfork") && ok;
  ok = seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1,
                        SCMP_A0(SCMP_CMP_MASKED_EQ, uint64_t(CLONE_THREAD), 0)) == 0 &&
       ok;
  // Signals only to itself (abort raises one with tgkill).
  auto self = scmp_datum_t(getpid());
  ok = seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(kill), 1, SCMP_A0(SCMP_CMP_NE, self, 0)) == 0 && ok;
  ok = seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(tgkill), 1, SCMP_A0(SCMP_CMP_NE, self, 0)) == 0 && ok;
  ok = deny(filter, "tkill") && ok;
  return ok;
}

} // namespace

void qb_security_helper_narrow(void)
{
  if (g_getenv("QB_NO_SANDBOX") || g_getenv("QB_NO_SECCOMP"))
    return;
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
  if (!filter)
    return;
  // The filter's loading needs no-new-privileges (set by the browser's filter already).
  if (!add_rules(filter) || seccomp_load(filter) != 0)
    g_info("seccomp: the helper filter could not be loaded");
  seccomp_release(filter);
}
