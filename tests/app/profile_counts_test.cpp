// Reading gdb's backtraces into the profiler's counts: top frames and the innermost
// function that does not merely wait, samples and stacks, the error marker and a last
// sample that ends without its marker.
#include "../../app/broker/profile_counts.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::pair<std::string, uint32_t>>;

// Takes ownership of the counts: each name is copied into the result before it is freed, and
// g_array_free releases only the array's own storage, so the names have to go one by one. The
// array must not be used afterwards.
Rows rows(GArray *counts)
{
  Rows out;
  for (guint i = 0; i < counts->len; i++) {
    const qb_profile_count &count = g_array_index(counts, qb_profile_count, i);
    out.emplace_back(count.name, count.hits);
    g_free(count.name);
  }
  g_array_free(counts, TRUE);
  return out;
}

// Hands the output over line by line without the newlines. finish() comes once, after the last
// line, so that a sample still open there is counted too.
void feed(ProfileCounts &counts, const std::string &output)
{
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    counts.feed(line);
  counts.finish();
}

TEST(ProfileCounts, StacksCountTheirTopFrameAndTheirInnermostBusyFunction)
{
  ProfileCounts counts;
  feed(counts, "Thread 2 (Thread 0x7f12 (LWP 12) \"worker\"):\n"
               "#0  0x01 in __GI___poll (fds=..., nfds=2) at poll.c:29\n"
               "#1  0x02 in g_main_context_iterate (...) at gmain.c:4276\n"
               "#2  0x03 in worker_loop ()\n"
               "Thread 1 (Thread 0x7f11 (LWP 11) \"main\"):\n"
               "#0  0x04 in ?? ()\n"
               "#1  0x05 in <signal handler called>\n"
               "#2  0x06 in qb_layout_block (box=...) at block.cpp:10\n"
               "not a frame line\n"
               "#x  0x07 in ignored ()\n"
               "===SAMPLE-END===\n"
               "Thread 1 (Thread 0x7f11 (LWP 11) \"main\"):\n"
               "#0  0x06 in qb_layout_block (box=...) at block.cpp:10\n"
               "===SAMPLE-END===\n"
               "Thread 1 (Thread 0x7f11 (LWP 11) \"main\"):\n"
               "#0  0x08 in epoll_wait ()\n"
               "#1  0x09 in qb_paint_box ()\n");
  EXPECT_EQ(counts.samples(), 3u); // the last one ended with the output
  EXPECT_EQ(counts.stacks(), 4u);
  EXPECT_EQ(counts.error(), "");
  // Higher counts come first and equal ones follow in name order, so qb_paint_box precedes
  // worker_loop.
  EXPECT_EQ(rows(counts.sorted_leaves()), (Rows{{"qb_layout_block", 2}, {"qb_paint_box", 1}, {"worker_loop", 1}}));
  EXPECT_EQ(rows(counts.sorted_top_frames()),
            (Rows{{"??", 1}, {"__GI___poll", 1}, {"epoll_wait", 1}, {"qb_layout_block", 1}}));
}

TEST(ProfileCounts, ErrorMarkerGivesTheReason)
{
  ProfileCounts counts;
  // The spaces between marker and reason are not part of the reason.
  feed(counts, "===PROFILER-ERROR===   gdb attach failed (ptrace blocked?)\n");
  EXPECT_EQ(counts.error(), "gdb attach failed (ptrace blocked?)");
  EXPECT_EQ(counts.samples(), 0u);
  EXPECT_EQ(counts.stacks(), 0u);
}

TEST(ProfileCounts, IdleFunctions)
{
  // The busy names resemble idle ones: matching "read" as a mere prefix would wrongly take in
  // "reader".
  for (const char *idle : {"__GI___poll", "g_main_context_iteration", "pthread_cond_timedwait", "read", "syscall"})
    EXPECT_TRUE(qb_profile_is_idle(idle)) << idle;
  for (const char *busy : {"reader", "qb_poll_images", "main", "g_main_loop_quit_x"})
    EXPECT_FALSE(qb_profile_is_idle(busy)) << busy;
}

} // namespace
