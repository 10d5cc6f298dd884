// The watchdog: who supervises, what the child is told, the hang limit, and the real
// supervisor restarting a browser that fails until it gives up.
#include "qb_watchdog.h"

#include "headless_fixture.h"
#include "program_run.h"

#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <vector>

namespace {

struct Argv {
  std::vector<std::string> words;
  std::vector<char *> pointers;
  explicit Argv(std::initializer_list<const char *> args)
  {
    words.emplace_back("quillembrook");
    words.insert(words.end(), args.begin(), args.end());
    for (std::string &word : words)
      pointers.push_back(word.data());
    pointers.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(words.size()); }
  char **argv() { return pointers.data(); }
};

TEST(Watchdog, WhoIsSupervised)
{
  struct Case {
    std::initializer_list<const char *> args;
    int configured;
    int supervised;
  } cases[] = {
      {{}, 1, 1},
      {{}, 0, 0},
      {{"https://a.example/"}, 1, 1},
      {{"--watchdog"}, 0, 1},
      {{"--watchdog", "--headless"}, 1, 0},
      {{"--dump=png:x.png", "--watchdog"}, 0, 0},
      {{"--no-watchdog"}, 1, 0},
      {{"--watchdog-child"}, 1, 0},
      {{"--print-config"}, 1, 0},
      {{"--eval=1"}, 1, 0},
      {{"--inspect-at=1,1"}, 1, 0},
  };
  for (Case &c : cases) {
    Argv argv(c.args);
    EXPECT_EQ(qb_watchdog_should_supervise(argv.argc(), argv.argv(), c.configured), c.supervised)
        << argv.words.size() << " arguments, first " << (argv.argc() > 1 ? argv.words[1] : "");
  }
}

// However often the user passed the watchdog's options, the child gets one session.
TEST(Watchdog, ChildArgumentsCarryOneSession)
{
  Argv argv({"--watchdog", "https://a.example/", "--watchdog-session=/old", "--watchdog", "--screenshot=x.png",
             "--watchdog-child", "--watchdog-session=/older"});
  char **child = qb_watchdog_child_argv("/opt/qb/quillembrook", argv.argc(), argv.argv(), "/run/s.session");
  std::vector<std::string> got(child, child + g_strv_length(child));
  EXPECT_EQ(got, (std::vector<std::string>{"/opt/qb/quillembrook", "https://a.example/", "--screenshot=x.png",
                                           "--watchdog-child", "--watchdog-session=/run/s.session"}));
  EXPECT_TRUE(qb_watchdog_is_child(static_cast<int>(got.size()), child));
  EXPECT_STREQ(qb_watchdog_child_session_arg(static_cast<int>(got.size()), child), "/run/s.session");
  g_strfreev(child);
  char *path = qb_watchdog_session_path_new();
  char *other = qb_watchdog_session_path_new();
  EXPECT_TRUE(g_str_has_prefix(path, g_get_user_runtime_dir())) << path;
  EXPECT_TRUE(g_str_has_suffix(path, ".session")) << path;
  EXPECT_STRNE(path, other);
  g_free(path);
  g_free(other);
}

TEST(Watchdog, HangLimitIsTheScriptBudgetPlusHalfAMinute)
{
  for (auto [budget, limit] : std::initializer_list<std::pair<int, int>>{{60000, 90}, {-5000, 30}, {0, 30}, {1999, 31}})
    EXPECT_EQ(qb_watchdog_hang_limit_s(budget), limit) << budget;
}

// A browser that ends cleanly ends the supervisor; one that fails is started again
// with the recovery mark, until the sixth failure within a minute. The session file
// goes with the supervisor.
TEST(Watchdog, SupervisorRestartsAFailingBrowserUntilItGivesUp)
{
  TempDir runtime;
  ProgramResult clean = run_program({"--watchdog", "about:blank"}, "1", nullptr,
                                    {{"QB_WATCHDOG_TEST_CRASH", "0"}, {"XDG_RUNTIME_DIR", runtime.path()}});
  EXPECT_EQ(clean.exit_status, 0) << clean.err;
  EXPECT_EQ(count_of(clean.err, "qb_watchdog: test crash (0, recover=)"), 1u) << clean.err;
  EXPECT_EQ(count_of(clean.err, "restarting"), 0u) << clean.err;

  ProgramResult failing = run_program({"--watchdog", "about:blank"}, "1", nullptr,
                                      {{"QB_WATCHDOG_TEST_CRASH", "3"}, {"XDG_RUNTIME_DIR", runtime.path()},
                                       {"QB_WATCHDOG_RECOVER", "1"}, {"LC_ALL", "C.UTF-8"}});
  EXPECT_EQ(failing.exit_status, 1) << failing.err;
  EXPECT_EQ(count_of(failing.err, "test crash (3, recover=)"), 1u) << failing.err; // the first start is not a recovery
  EXPECT_EQ(count_of(failing.err, "test crash (3, recover=1)"), 5u) << failing.err;
  EXPECT_EQ(count_of(failing.err, "qb_watchdog: browser exited with code 3"), 6u) << failing.err;
  EXPECT_EQ(count_of(failing.err, "qb_watchdog: restarting browser (attempt 5)"), 1u) << failing.err;
  EXPECT_EQ(count_of(failing.err, "qb_watchdog: child failed 6 times in under 60s \xE2\x80\x94 giving up"), 1u)
      << failing.err;
  GDir *dir = g_dir_open(runtime.path().c_str(), 0, nullptr);
  ASSERT_NE(dir, nullptr);
  EXPECT_EQ(g_dir_read_name(dir), nullptr); // no session file left behind
  g_dir_close(dir);
}

// A browser that cannot open its display says so once and is not started again.
TEST(Watchdog, NoDisplayIsNotRestarted)
{
  TempDir runtime;
  // NB: the tests' usual environment keeps the sanitizer build's leak checker off the
  // font library's caches (a leak report would change the child's exit status).
  EnvList env = headless_env(
      {{"DISPLAY", ":987"}, {"WAYLAND_DISPLAY", "qb-none"}, {"GDK_BACKEND", "x11"}, {"XDG_RUNTIME_DIR", runtime.path()}});
  // The sandbox lets the browser read only its own runtime folder, which is this
  // test's: the leak checker's suppressions must lie there when the program ends.
  for (auto &[name, value] : env)
    if (name == "LSAN_OPTIONS") {
      std::string copy = runtime.path() + "/qb-test-lsan.supp";
      write_file(copy, read_file(value.substr(value.find('=') + 1)));
      value = "suppressions=" + copy;
    }
  ProgramResult run = run_program({"--watchdog", "about:blank"}, "1", nullptr, env);
  EXPECT_EQ(run.exit_status, 1) << run.err;
  EXPECT_EQ(count_of(run.err, "cannot open display"), 1u) << run.err;
  EXPECT_EQ(count_of(run.err, "restarting"), 0u) << run.err;
  EXPECT_EQ(count_of(run.err, "exited with code"), 0u) << run.err;
}

} // namespace
