// The random source fills whole buffers and leaves empty requests alone.
#include "qb_security.h"

#include <gtest/gtest.h>
#include <seccomp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <vector>

namespace {

TEST(SecurityRandom, EmptyRequestSucceedsWithoutTouchingTheBuffer)
{
  std::array<uint8_t, 4> buffer = {7, 7, 7, 7};
  EXPECT_EQ(qb_security_csprng_fill(buffer.data(), 0), 1);
  EXPECT_EQ(buffer, (std::array<uint8_t, 4>{7, 7, 7, 7}));
  EXPECT_EQ(qb_security_csprng_fill(nullptr, 16), 1);
}

TEST(SecurityRandom, FillsLargeBuffersWithDifferentBytesEachTime)
{
  // Larger than getrandom hands out in one call for the urandom pool (just under 32 MiB).
  std::vector<uint8_t> first((32u << 20) + 64), second(first.size());
  ASSERT_EQ(qb_security_csprng_fill(first.data(), first.size()), 1);
  ASSERT_EQ(qb_security_csprng_fill(second.data(), second.size()), 1);
  EXPECT_NE(first, second);
  // A short fill would leave the zero-initialised tail as it was.
  EXPECT_NE(std::count(first.end() - 4096, first.end(), 0), 4096);
}

// Runs `body` in a child process whose getrandom (and, when asked, openat) fails
// with ENOSYS, and returns the child's exit status.
int run_without_syscalls(bool block_open, int (*body)())
{
  pid_t child = fork();
  if (child == 0) {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(getrandom), 0);
    if (block_open)
      seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(openat), 0);
    if (seccomp_load(filter) != 0)
      _exit(77);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int fill_reports()
{
  uint8_t buffer[64] = {};
  int filled = qb_security_csprng_fill(buffer, sizeof buffer);
  bool all_zero = std::all_of(std::begin(buffer), std::end(buffer), [](uint8_t b) { return b == 0; });
  return filled ? (all_zero ? 2 : 1) : 0;
}

TEST(SecurityRandom, FallsBackToUrandomWhenGetrandomFails)
{
  int status = run_without_syscalls(false, fill_reports);
  if (status == 77)
    GTEST_SKIP() << "seccomp filters cannot be loaded here";
  EXPECT_EQ(status, 1);
}

TEST(SecurityRandom, ReportsFailureWithoutAnySource)
{
  int status = run_without_syscalls(true, fill_reports);
  if (status == 77)
    GTEST_SKIP() << "seccomp filters cannot be loaded here";
  EXPECT_EQ(status, 0);
}

} // namespace
