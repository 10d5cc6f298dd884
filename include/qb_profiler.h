// The sampling profiler of the browser process: gdb attaches to the browser a number
// of times at a fixed interval and prints every thread's stack; the browser counts,
// per stack, its innermost frame and its innermost function that is not waiting, and
// hands the sorted counts to a callback. gdb runs under a helper forked before the
// sandbox (the browser itself never starts programs), and only that helper's children
// may trace the browser, only while a run is in progress.
#pragma once

#include <glib.h>
#include <stdint.h>

G_BEGIN_DECLS

typedef struct qb_profile_count {
  char *name;
  uint32_t hits;
} qb_profile_count;

typedef struct qb_profile_result {
  uint32_t samples;           // taken
  uint32_t samples_requested;
  uint32_t stacks;            // thread stacks counted
  uint32_t interval_ms;
  int64_t wall_us;
  int ok;      // no error and at least one sample
  char *error; // NULL or the reason the run failed
  GArray *top_frames;     // of qb_profile_count, most hits first, then by name
  GArray *leaf_functions; // likewise
} qb_profile_result;

typedef void (*qb_profiler_progress_cb)(uint32_t taken, uint32_t requested, void *user_data);
// The result is the profiler's; it is freed after the callback returns.
typedef void (*qb_profiler_done_cb)(const qb_profile_result *result, void *user_data);

// Forks the profiler's helper; before the sandbox, once. 1 when it runs.
int qb_profiler_helper_start(void);
// 1 when gdb is in PATH.
int qb_profiler_supported(void);
// Starts a run of `samples` (0: 30, at most 500) stacks `interval_ms` apart (0: 50, at
// least 5); the callbacks come later on the main loop. 0 when it could not start: the
// done callback has then already been called with the reason.
int qb_profiler_run_async(uint32_t samples, uint32_t interval_ms, qb_profiler_progress_cb progress,
                          qb_profiler_done_cb done, void *user_data);
// Runs whose output has not ended yet.
unsigned qb_profiler_runs_in_flight(void);

G_END_DECLS
