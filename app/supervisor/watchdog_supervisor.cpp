// The supervisor: starts the browser as its child, restarts it one second after a
// crash (at most 5 times within a minute), forwards the first stop signal, and
// removes the session file when it ends.
#include "qb_watchdog.h"

#include <glib-unix.h>
#include <glib/gstdio.h>
#include <clocale>
#include <signal.h>
#include <sys/wait.h>

namespace {

constexpr int kMaxFailures = 5;
constexpr gint64 kFailureWindowUs = 60 * G_USEC_PER_SEC;
constexpr int kFailureWindowS = 60;
constexpr guint kRestartDelayMs = 1000;

struct Supervisor {
  char **child_argv = nullptr;
  char *session_path = nullptr;
  GMainLoop *loop = nullptr;
  GPid child = 0;
  bool running = false;
  bool stopping = false;
  guint watch = 0;
  int failures = 0;
  gint64 window_start = 0;
  int result = 0;
};

void on_child_exit(GPid pid, int status, gpointer data);

bool start_child(Supervisor &s, bool recovering)
{
  char **env = g_get_environ();
  env = recovering ? g_environ_setenv(env, "QB_WATCHDOG_RECOVER", "1", TRUE)
                   : g_environ_unsetenv(env, "QB_WATCHDOG_RECOVER");
  GError *error = nullptr;
  bool started = g_spawn_async(nullptr, s.child_argv, env, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &s.child,
                               &error);
  g_strfreev(env);
  if (!started) {
    g_warning("qb_watchdog: failed to launch browser: %s", error && error->message ? error->message : "unknown error");
    g_clear_error(&error);
    s.result = 1;
    return false;
  }
  s.running = true;
  s.watch = g_child_watch_add(s.child, on_child_exit, &s);
  return true;
}

gboolean restart_child(gpointer data)
{
  auto &s = *static_cast<Supervisor *>(data);
  if (!s.stopping && !start_child(s, true))
    g_main_loop_quit(s.loop);
  return G_SOURCE_REMOVE;
}

// One more failure within the window, or the first of a new window; false once the
// browser failed too often to try again.
bool count_failure(Supervisor &s)
{
  gint64 now = g_get_monotonic_time();
  if (now - s.window_start > kFailureWindowUs) {
    s.window_start = now;
    s.failures = 1;
    return true;
  }
  s.failures++;
  if (s.failures <= kMaxFailures)
    return true;
  g_warning("qb_watchdog: child failed %d times in under %ds \xE2\x80\x94 giving up", s.failures, kFailureWindowS);
  return false;
}

void on_child_exit(GPid pid, int status, gpointer data)
{
  auto &s = *static_cast<Supervisor *>(data);
  g_spawn_close_pid(pid);
  s.running = false;
  s.watch = 0;
  if (s.stopping || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    if (!s.stopping)
      s.result = 0;
    g_main_loop_quit(s.loop);
    return;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == QB_EXIT_NO_DISPLAY) {
    s.result = 1; // the browser said why; another start would fail the same way
    g_main_loop_quit(s.loop);
    return;
  }
  if (WIFSIGNALED(status))
    g_warning("qb_watchdog: browser stopped by signal %d", WTERMSIG(status));
  else
    g_warning("qb_watchdog: browser exited with code %d", WIFEXITED(status) ? WEXITSTATUS(status) : status);
  if (!count_failure(s)) {
    s.result = 1;
    g_main_loop_quit(s.loop);
    return;
  }
  g_message("qb_watchdog: restarting browser (attempt %d)", s.failures);
  g_timeout_add(kRestartDelayMs, restart_child, &s);
}

// The first SIGINT or SIGTERM stops the browser and then the supervisor; later ones
// are ignored.
gboolean on_stop_signal(gpointer data)
{
  auto &s = *static_cast<Supervisor *>(data);
  if (s.stopping)
    return G_SOURCE_CONTINUE;
  s.stopping = true;
  s.result = 0;
  if (s.running)
    kill(s.child, SIGTERM);
  else
    g_main_loop_quit(s.loop);
  return G_SOURCE_CONTINUE;
}

} // namespace

int qb_watchdog_run_supervisor(const char *self_exe, int argc, char **argv)
{
  // Log lines are written in the user's character set (GTK sets it up in the browser).
  setlocale(LC_ALL, "");
  Supervisor s;
  s.session_path = qb_watchdog_session_path_new();
  s.child_argv = qb_watchdog_child_argv(self_exe, argc, argv, s.session_path);
  s.loop = g_main_loop_new(nullptr, FALSE);
  s.window_start = g_get_monotonic_time();
  guint sigint = g_unix_signal_add(SIGINT, on_stop_signal, &s);
  guint sigterm = g_unix_signal_add(SIGTERM, on_stop_signal, &s);
  g_message("qb_watchdog: supervising browser");
  if (start_child(s, false))
    g_main_loop_run(s.loop);
  if (s.watch)
    g_source_remove(s.watch);
  if (s.running) {
    kill(s.child, SIGKILL);
    g_spawn_close_pid(s.child);
  }
  g_source_remove(sigint);
  g_source_remove(sigterm);
  g_remove(s.session_path);
  g_main_loop_unref(s.loop);
  g_strfreev(s.child_argv);
  g_free(s.session_path);
  return s.result;
}
