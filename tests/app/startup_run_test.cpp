// Start-up of the real program: root refusal, the output paths registered before the
// sandbox, and the hand-over to the headless driver.
#include "temp_home.h"

#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

struct ProgramResult {
  int exit_status;
  std::string out;
  std::string err;
};

// QB_ALLOW_ROOT is taken from `allow_root` (unset when empty), whatever the test
// runner set.
ProgramResult run_program(std::vector<const char *> args, std::optional<const char *> allow_root,
                          const char *cwd = nullptr)
{
  std::vector<char *> argv{const_cast<char *>(QB_EXE)};
  for (const char *arg : args)
    argv.push_back(const_cast<char *>(arg));
  argv.push_back(nullptr);
  char **env = g_get_environ();
  env =
      allow_root ? g_environ_setenv(env, "QB_ALLOW_ROOT", *allow_root, TRUE) : g_environ_unsetenv(env, "QB_ALLOW_ROOT");
  char *out = nullptr;
  char *err = nullptr;
  int wait_status = 0;
  EXPECT_TRUE(
      g_spawn_sync(cwd, argv.data(), env, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &wait_status, nullptr));
  ProgramResult run{WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1, out ? out : "", err ? err : ""};
  g_free(out);
  g_free(err);
  g_strfreev(env);
  return run;
}

// A temporary folder removed with everything in it at the end of the test.
class TempDir {
public:
  TempDir()
  {
    temp_home();
    char *dir = g_dir_make_tmp("qb-startup-XXXXXX", nullptr);
    path_ = dir;
    g_free(dir);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::string &path() const { return path_; }

private:
  std::string path_;
};

bool exists(const std::string &path)
{
  return g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
}

TEST(StartupRun, RootIsRefusedWithoutQbAllowRoot)
{
  if (geteuid() != 0 && getuid() != 0)
    GTEST_SKIP() << "needs to run as root";
  ProgramResult refused = run_program({"--print-config"}, std::nullopt);
  EXPECT_EQ(refused.exit_status, 77);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("quillembrook: refusing to run as root.\n"
                             "  Web browsers process untrusted content; running as root exposes\n"),
            std::string::npos)
      << refused.err;
  // Set to any value, the empty text included, running as root goes on.
  for (const char *value : {"", "1"}) {
    ProgramResult allowed = run_program({"--print-config"}, value);
    EXPECT_EQ(allowed.exit_status, 0) << allowed.err;
    EXPECT_NE(allowed.out.find("home_url"), std::string::npos);
    EXPECT_NE(allowed.err.find("running as root because QB_ALLOW_ROOT is set"), std::string::npos);
  }
}

TEST(StartupRun, HeadlessRunHandsOverToTheDriver)
{
  ProgramResult run = run_program({"--headless", "--url=about:blank"}, "1");
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_NE(run.err.find("headless: page rendering is not available yet\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST(StartupRun, WithoutHeadlessOrPrintConfigThereIsNoWindowYet)
{
  ProgramResult run = run_program({"about:blank"}, "1");
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_NE(run.err.find("no browser window yet"), std::string::npos) << run.err;
}

TEST(StartupRun, OutputFoldersAreCreatedPrivate)
{
  TempDir temp;
  const std::string &dir = temp.path();
  std::string png = "--dump=png:" + dir + "/pictures/sub/page.png";
  std::string shot = "--screenshot=" + dir + "/shots/a.png";
  run_program({"--headless", png.c_str(), shot.c_str(), "--dump=pdf:", "--dump=pdf:-x/y.pdf", "about:blank"}, "1",
              dir.c_str());
  GStatBuf info;
  ASSERT_EQ(g_stat((dir + "/pictures/sub").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(exists(dir + "/shots"));
  // An empty path and one beginning with a dash name nothing.
  EXPECT_FALSE(exists(dir + "/-x"));
}

TEST(StartupRun, OutputInTheHomeFolderIsRegisteredAloneWithItsInitialSnapshot)
{
  TempDir temp;
  std::string home = temp.path() + "/home";
  g_mkdir_with_parents(home.c_str(), 0700);
  std::string in_home = "--dump=pdf:" + home + "/doc.pdf";
  std::string below_home = "--dump=png:" + home + "/pictures/page.png";
  const char *saved_home = g_getenv("HOME");
  std::string old_home = saved_home ? saved_home : "";
  g_setenv("HOME", home.c_str(), TRUE);
  run_program({"--headless", in_home.c_str(), below_home.c_str()}, "1");
  if (saved_home)
    g_setenv("HOME", old_home.c_str(), TRUE);
  else
    g_unsetenv("HOME");
  EXPECT_TRUE(exists(home + "/doc.pdf"));
  EXPECT_TRUE(exists(home + "/doc-initial.pdf"));
  // A folder of its own is opened whole; nothing is created in it.
  EXPECT_TRUE(exists(home + "/pictures"));
  EXPECT_FALSE(exists(home + "/pictures/page.png"));
}

TEST(StartupRun, BareOutputFileNameIsRegisteredAloneWithItsInitialSnapshot)
{
  TempDir temp;
  const std::string &dir = temp.path();
  ProgramResult run = run_program({"--headless", "--dump=png:page.png", "about:blank"}, "1", dir.c_str());
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_TRUE(exists(dir + "/page.png"));
  EXPECT_TRUE(exists(dir + "/page-initial.png"));
}

} // namespace
