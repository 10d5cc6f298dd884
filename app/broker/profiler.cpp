// A profiler run on the browser's side: the helper starts the sampling script, the
// browser lets the helper's children trace it for as long as the run's output flows,
// reads that output line by line on the main loop and reports progress after each
// sample and the counts at the end. A run cannot be cancelled: whoever asked for it
// finds out by its own means whether it still wants the answer.
#include "profile_counts.h"
#include "profile_helper.h"

#include <glib-unix.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

struct Run {
  int output = -1;
  std::string pending; // output after the last complete line
  uint32_t requested = 0, interval_ms = 0;
  gint64 start_us = 0;
  ProfileCounts counts;
  qb_profiler_progress_cb progress = nullptr;
  qb_profiler_done_cb done = nullptr;
  void *user_data = nullptr;
};

unsigned runs_in_flight = 0;

// Tracing is allowed to the helper's process tree while any run is in progress.
void allow_tracing(pid_t helper)
{
  if (runs_in_flight++ == 0)
    prctl(PR_SET_PTRACER, static_cast<unsigned long>(helper), 0, 0, 0);
}

void withdraw_tracing()
{
  if (runs_in_flight > 0 && --runs_in_flight == 0)
    prctl(PR_SET_PTRACER, 0, 0, 0, 0);
}

void free_counts(GArray *counts)
{
  for (guint i = 0; i < counts->len; i++)
    g_free(g_array_index(counts, qb_profile_count, i).name);
  g_array_free(counts, TRUE);
}

void report(const ProfileCounts &counts, uint32_t requested, uint32_t interval_ms, gint64 wall_us,
            qb_profiler_done_cb done, void *user_data)
{
  qb_profile_result result = {};
  result.samples = counts.samples();
  result.samples_requested = requested;
  result.stacks = counts.stacks();
  result.interval_ms = interval_ms;
  result.wall_us = wall_us;
  result.error = counts.error().empty() ? nullptr : g_strdup(counts.error().c_str());
  result.ok = !result.error && result.samples > 0;
  result.top_frames = counts.sorted_top_frames();
  result.leaf_functions = counts.sorted_leaves();
  done(&result, user_data);
  g_free(result.error);
  free_counts(result.top_frames);
  free_counts(result.leaf_functions);
}

void fail_at_once(const char *error, uint32_t requested, uint32_t interval_ms, qb_profiler_done_cb done,
                  void *user_data)
{
  ProfileCounts none;
  none.set_error(error);
  report(none, requested, interval_ms, 0, done, user_data);
}

void end_run(Run *run, int read_errno)
{
  if (!run->pending.empty())
    run->counts.feed(run->pending);
  if (read_errno && run->counts.error().empty())
    run->counts.set_error(std::string("read: ") + g_strerror(read_errno));
  run->counts.finish();
  withdraw_tracing();
  close(run->output);
  report(run->counts, run->requested, run->interval_ms, g_get_monotonic_time() - run->start_us, run->done,
         run->user_data);
  delete run;
}

// Each complete line of what arrived, in order.
void feed_lines(Run *run)
{
  size_t start = 0, end;
  while ((end = run->pending.find('\n', start)) != std::string::npos) {
    uint32_t before = run->counts.samples();
    run->counts.feed(std::string_view(run->pending).substr(start, end - start));
    start = end + 1;
    if (run->counts.samples() != before && run->progress)
      run->progress(run->counts.samples(), run->requested, run->user_data);
  }
  run->pending.erase(0, start);
}

gboolean on_output(int fd, GIOCondition, gpointer data)
{
  auto *run = static_cast<Run *>(data);
  char buffer[16384];
  ssize_t got = read(fd, buffer, sizeof buffer);
  if (got < 0 && (errno == EINTR || errno == EAGAIN))
    return G_SOURCE_CONTINUE;
  if (got <= 0) {
    end_run(run, got < 0 ? errno : 0);
    return G_SOURCE_REMOVE;
  }
  run->pending.append(buffer, static_cast<size_t>(got));
  feed_lines(run);
  return G_SOURCE_CONTINUE;
}

} // namespace

int qb_profiler_supported(void)
{
  char *gdb = g_find_program_in_path("gdb");
  int found = gdb != nullptr;
  g_free(gdb);
  return found;
}

unsigned qb_profiler_runs_in_flight(void)
{
  return runs_in_flight;
}

int qb_profiler_run_async(uint32_t samples, uint32_t interval_ms, qb_profiler_progress_cb progress,
                          qb_profiler_done_cb done, void *user_data)
{
  samples = samples == 0 ? 30 : MIN(samples, 500u);
  interval_ms = interval_ms == 0 ? 50 : MAX(interval_ms, 5u);
  if (!qb_profiler_supported()) {
    fail_at_once("gdb not found in PATH", samples, interval_ms, done, user_data);
    return 0;
  }
  pid_t helper = 0;
  int output = qb_profile_helper_spawn(samples, interval_ms, &helper);
  if (output < 0) {
    fail_at_once("the profiler's helper process is not running", samples, interval_ms, done, user_data);
    return 0;
  }
  allow_tracing(helper);
  auto *run = new Run;
  run->output = output;
  g_unix_set_fd_nonblocking(output, TRUE, nullptr);
  run->requested = samples;
  run->interval_ms = interval_ms;
  run->start_us = g_get_monotonic_time();
  run->progress = progress;
  run->done = done;
  run->user_data = user_data;
  g_unix_fd_add(output, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_output, run);
  return 1;
}
