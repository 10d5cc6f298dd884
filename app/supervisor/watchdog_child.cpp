// The browser child's hang monitor: the main loop beats every two seconds, and a
// thread of its own aborts the process (so that the supervisor restarts it) once the
// beat has stopped for longer than the script budget plus half a minute.
#include "qb_watchdog.h"

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

namespace {

constexpr guint kHeartbeatMs = 2000;
constexpr int kHangSlackS = 30;

gint heartbeat = 0;

gboolean beat(gpointer)
{
  g_atomic_int_inc(&heartbeat);
  return G_SOURCE_CONTINUE;
}

gpointer monitor(gpointer data)
{
  const gint64 limit_us = gint64(GPOINTER_TO_INT(data)) * G_USEC_PER_SEC;
  gint seen = g_atomic_int_get(&heartbeat);
  gint64 since = g_get_monotonic_time();
  for (;;) {
    g_usleep(G_USEC_PER_SEC);
    gint now_seen = g_atomic_int_get(&heartbeat);
    gint64 now = g_get_monotonic_time();
    if (now_seen != seen) {
      seen = now_seen;
      since = now;
    } else if (now - since > limit_us) {
      fprintf(stderr, "qb_watchdog: main loop unresponsive for %ds \xE2\x80\x94 aborting for restart\n",
              GPOINTER_TO_INT(data));
      fflush(stderr);
      abort();
    }
  }
  return nullptr;
}

} // namespace

int qb_watchdog_hang_limit_s(int script_budget_ms)
{
  int seconds = script_budget_ms / 1000;
  return seconds < 0 ? kHangSlackS : seconds + kHangSlackS;
}

void qb_watchdog_child_arm_hang_monitor(int script_budget_ms)
{
  int limit = qb_watchdog_hang_limit_s(script_budget_ms);
  g_message("qb_watchdog: hang monitor armed, abort after %ds unresponsive", limit);
  g_timeout_add(kHeartbeatMs, beat, nullptr);
  g_thread_unref(g_thread_new("qb-watchdog", monitor, GINT_TO_POINTER(limit)));
}

void qb_watchdog_child_test_crash(int argc, char **argv)
{
  const char *mode = g_getenv("QB_WATCHDOG_TEST_CRASH");
  if (!mode || !*mode || !qb_watchdog_is_child(argc, argv))
    return;
  const char *recover = g_getenv("QB_WATCHDOG_RECOVER");
  fprintf(stderr, "qb_watchdog: test crash (%s, recover=%s)\n", mode, recover ? recover : "");
  fflush(stderr);
  if (g_strcmp0(mode, "abort") == 0) {
    struct rlimit no_core{0, 0}; // a test's crash leaves no core file behind
    setrlimit(RLIMIT_CORE, &no_core);
    abort();
  }
  exit(static_cast<int>(g_ascii_strtoll(mode, nullptr, 10)));
}
