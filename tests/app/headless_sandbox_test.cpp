// The sandbox at work in headless runs: a local page reads the files beside it but
// nothing else that was not named, and the system-call filter is loaded.
#include "headless_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// A page whose two style sheets each hide one line: one sheet lies beside the page,
// the other in a folder of its own that nothing names.
struct SplitPage {
  TempDir root;
  std::string page;
  SplitPage()
  {
    std::string outside = root.path() + "/elsewhere/hide-b.css";
    page = root.path() + "/site/page.html";
    write_file(root.path() + "/site/hide-a.css", ".a { display: none; }\n");
    write_file(outside, ".b { display: none; }\n");
    write_file(page, "<!DOCTYPE html><link rel=stylesheet href=hide-a.css>"
                     "<link rel=stylesheet href=\"" +
                         file_url(outside) + "\"><p class=a>AAA</p><p class=b>BBB</p><p>CCC</p>");
  }
};

TEST(HeadlessSandbox, LocalPageReadsOnlyTheFilesBesideIt)
{
  if (landlock_abi() < 2)
    GTEST_SKIP() << "the kernel has no Landlock with the REFER right";
  SplitPage split;
  ProgramResult confined = run_headless({"--url=" + file_url(split.page), "--dump=text", "--settle-ms=0"});
  EXPECT_EQ(confined.exit_status, 0) << confined.err;
  EXPECT_EQ(confined.out, "BBB\nCCC\n");
  // The same page read as a path relative to the working folder.
  ProgramResult relative = run_program({"--headless", "site/page.html", "--dump=text", "--settle-ms=0"}, "1",
                                       split.root.path().c_str(), headless_env());
  EXPECT_EQ(relative.out, "BBB\nCCC\n") << relative.err;
  // Without the sandbox both sheets apply: the difference above is the sandbox's.
  ProgramResult open =
      run_headless({"--url=" + file_url(split.page), "--dump=text", "--settle-ms=0"}, {{"QB_NO_SANDBOX", "1"}});
  EXPECT_EQ(open.out, "CCC\n");
}

// A page right in the home folder opens only itself: reading its folder would open all
// of the user's files.
TEST(HeadlessSandbox, PageInTheHomeFolderOpensOnlyItself)
{
  if (landlock_abi() < 2)
    GTEST_SKIP() << "the kernel has no Landlock with the REFER right";
  std::string home;
  for (const auto &[name, value] : headless_env())
    if (name == "HOME")
      home = value;
  ASSERT_FALSE(home.empty());
  write_file(home + "/hide-a.css", ".a { display: none; }\n");
  write_file(home + "/page.html", "<!DOCTYPE html><link rel=stylesheet href=hide-a.css><p class=a>AAA</p>");
  ProgramResult run = run_headless({"--url=" + file_url(home + "/page.html"), "--dump=text", "--settle-ms=0"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "AAA\n");
  ProgramResult open = run_headless({"--url=" + file_url(home + "/page.html"), "--dump=text", "--settle-ms=0"},
                                    {{"QB_NO_SANDBOX", "1"}});
  EXPECT_EQ(open.out, "");
}

// The number of seccomp filters of this process (a container may add its own).
int own_filter_count()
{
  std::string status = read_file("/proc/self/status");
  size_t at = status.find("Seccomp_filters:");
  return at == std::string::npos ? 0 : atoi(status.c_str() + at + strlen("Seccomp_filters:"));
}

// The program's own status, read as a page: the filter is in force in a headless run.
TEST(HeadlessSandbox, SystemCallFilterIsLoaded)
{
  int before = own_filter_count();
  ProgramResult run = run_headless({"--url=file:///proc/self/status", "--dump=text", "--settle-ms=0"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_NE(run.out.find("NoNewPrivs: 1"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Seccomp: 2"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Seccomp_filters: " + std::to_string(before + 1) + " "), std::string::npos) << run.out;
  ProgramResult unconfined =
      run_headless({"--url=file:///proc/self/status", "--dump=text", "--settle-ms=0"}, {{"QB_NO_SANDBOX", "1"}});
  EXPECT_NE(unconfined.out.find("Seccomp_filters: " + std::to_string(before) + " "), std::string::npos)
      << unconfined.out;
}

} // namespace
