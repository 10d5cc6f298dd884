// The watchdog: a small supervisor process that runs the browser as its child and
// starts it again after a crash, and the child's side of the contract (its arguments,
// the recovery mark, the hang monitor that turns a stuck main loop into a crash).
#pragma once

#include <glib.h>

G_BEGIN_DECLS

// Whether this process becomes the supervisor: no argument rules it out
// (--watchdog-child, --no-watchdog, --headless, --print-config, --dump=, --eval=,
// --inspect=, --inspect-at=), and the configuration asks for it or --watchdog is given.
// The browser's exit status when it cannot open its display: starting it again cannot
// help, so the supervisor ends instead of restarting it.
#define QB_EXIT_NO_DISPLAY 78

int qb_watchdog_should_supervise(int argc, char **argv, int configured);
// Runs the supervisor until the browser ends cleanly (0), a stop signal (0), too many
// crashes in a minute or a child that cannot start (1); the process's exit status.
int qb_watchdog_run_supervisor(const char *self_exe, int argc, char **argv);

// The child's argument vector: the executable, the user's arguments without the
// watchdog options, then --watchdog-child and --watchdog-session=<session_path>.
// Free with g_strfreev.
char **qb_watchdog_child_argv(const char *self_exe, int argc, char **argv, const char *session_path);
// A new session file path in the user runtime directory, unique to this supervisor.
char *qb_watchdog_session_path_new(void);

// The child's side.
int qb_watchdog_is_child(int argc, char **argv);
// The text after the first "--watchdog-session=" (a pointer into argv), or NULL.
const char *qb_watchdog_child_session_arg(int argc, char **argv);
// Whether QB_WATCHDOG_RECOVER is exactly "1": the supervisor restarted this browser.
int qb_watchdog_child_is_recovery(void);
// How long the main loop may stand still before the child aborts: the script budget
// in whole seconds plus 30 (30 for a negative budget).
int qb_watchdog_hang_limit_s(int script_budget_ms);
// Starts the 2-second heartbeat on the main loop and the thread that aborts the
// process when it has stopped for longer than the hang limit.
void qb_watchdog_child_arm_hang_monitor(int script_budget_ms);
// Test mode of a watchdog child: with QB_WATCHDOG_TEST_CRASH set to "abort" the child
// aborts at once, set to a number it exits with that status, after saying so on
// standard error. Nothing in any other process.
void qb_watchdog_child_test_crash(int argc, char **argv);

G_END_DECLS
