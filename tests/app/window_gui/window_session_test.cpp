// The real browser under its supervisor: a stop signal ends both, and after a crash
// the restarted browser brings the last run's tabs back without loading them.
#include "browser_session.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <signal.h>
#include <sys/stat.h>

#include <map>

namespace {

using qb::test::Request;
using qb::test::Response;
using qb::test::Server;

Response titled(const std::string &title)
{
  Response page;
  page.header("Content-Type", "text/html");
  page.body = "<title>" + title + "</title>";
  return page;
}

// The process whose parent is `parent` (0 when there is none).
int child_of(int parent)
{
  GDir *proc = g_dir_open("/proc", 0, nullptr);
  int found = 0;
  while (const char *name = proc ? g_dir_read_name(proc) : nullptr) {
    int pid = atoi(name);
    if (pid <= 0)
      continue;
    std::string stat = read_file(std::string("/proc/") + name + "/stat");
    size_t close = stat.rfind(')');
    int state_ppid = 0;
    char state = 0;
    if (close != std::string::npos && sscanf(stat.c_str() + close + 1, " %c %d", &state, &state_ppid) == 2 &&
        state_ppid == parent && state != 'Z')
      found = pid;
  }
  if (proc)
    g_dir_close(proc);
  return found;
}

// The one session file in the runtime folder ("" while there is none). The browser
// shares the test program's runtime folder, where the sandbox lets it read the leak
// checker's suppressions.
std::string session_file(const std::string &runtime)
{
  GDir *dir = g_dir_open(runtime.c_str(), 0, nullptr);
  std::string path;
  while (const char *name = dir ? g_dir_read_name(dir) : nullptr)
    if (g_str_has_prefix(name, "quillembrook-watchdog-") && g_str_has_suffix(name, ".session"))
      path = runtime + "/" + name;
  if (dir)
    g_dir_close(dir);
  return path;
}

TEST(WindowSession, StopSignalEndsBrowserAndSupervisorOnce)
{
  Server server([](const Request &) { return titled("Supervised page"); });
  BrowserSession browser({"--watchdog", server.url("/")});
  ASSERT_FALSE(browser.wait_for_title("Supervised page").empty());
  int child = child_of(browser.pid());
  ASSERT_GT(child, 0);
  browser.signal(SIGTERM);
  browser.signal(SIGTERM); // ignored: the browser is already on its way out
  EXPECT_EQ(browser.wait_for_exit_status(), 0) << browser.output();
  EXPECT_NE(kill(child, 0), 0);
  EXPECT_EQ(browser.output().find("restarting"), std::string::npos) << browser.output();
  EXPECT_EQ(session_file(g_get_user_runtime_dir()), "");
}

// An idle browser leaves its session file alone (each write replaces the file, so a
// write gives it a new inode); a new tab is saved at the next turn.
TEST(WindowSession, IdleBrowserDoesNotRewriteItsSession)
{
  std::map<std::string, Response> pages{{"/a", titled("Page A")}, {"/b", titled("Page B")}};
  Server server(
      [&](const Request &request) { return pages.count(request.target) ? pages[request.target] : Response{}; });
  BrowserSession browser({"--watchdog", server.url("/a")}, {{"QB_HOME_URL", server.url("/b")}});
  std::string window = browser.wait_for_title("Page A");
  ASSERT_FALSE(window.empty());
  std::string session;
  ASSERT_TRUE(eventually([&] {
    return read_file(session = session_file(g_get_user_runtime_dir())) == server.url("/a") + "\n";
  })) << read_file(session)
      << browser.output();
  auto inode = [&] {
    struct stat info {};
    return g_stat(session.c_str(), &info) == 0 ? info.st_ino : 0;
  };
  ino_t first = inode();
  g_usleep(7 * G_USEC_PER_SEC); // two turns of the saving timer
  EXPECT_EQ(inode(), first);

  ASSERT_FALSE(browser.key_until(window, "ctrl+t", "Page B").empty());
  EXPECT_TRUE(eventually([&] { return read_file(session) == server.url("/a") + "\n" + server.url("/b") + "\n"; }))
      << read_file(session);
  EXPECT_NE(inode(), first);
  browser.signal(SIGTERM);
  EXPECT_EQ(browser.wait_for_exit_status(), 0) << browser.output();
}

// Two tabs are saved; the browser is killed; its successor shows both tabs without
// loading them, until the first one's tab is clicked; the second is saved again with
// its pending URL.
TEST(WindowSession, CrashedBrowserComesBackWithItsTabs)
{
  std::map<std::string, Response> pages{{"/a", titled("Page A")}, {"/b", titled("Page B")}};
  Server server(
      [&](const Request &request) { return pages.count(request.target) ? pages[request.target] : Response{}; });
  auto loads = [&](const std::string &path) {
    size_t n = 0;
    for (const Request &request : server.requests())
      n += request.target == path;
    return n;
  };
  BrowserSession browser({"--watchdog", server.url("/a")}, {{"QB_HOME_URL", server.url("/b")}});
  std::string window = browser.wait_for_title("Page A");
  ASSERT_FALSE(window.empty());
  ASSERT_FALSE(browser.key_until(window, "ctrl+t", "Page B").empty());
  const std::string saved = server.url("/a") + "\n" + server.url("/b") + "\n";
  std::string session;
  ASSERT_TRUE(eventually([&] { return read_file(session = session_file(g_get_user_runtime_dir())) == saved; }))
      << read_file(session) << browser.output();

  int first = child_of(browser.pid());
  ASSERT_GT(first, 0);
  kill(first, SIGKILL);
  std::string alert = browser.wait_for_title("Session restored");
  ASSERT_FALSE(alert.empty());
  EXPECT_NE(browser.output().find("restarting browser (attempt 1)"), std::string::npos) << browser.output();
  // The title is found as soon as the alert's window exists; a key sent before it is
  // shown would go to the browser's window.
  ASSERT_TRUE(eventually([&] {
    return !browser.xdotool({"search", "--onlyvisible", "--name", "^Session restored$"}).empty();
  }));
  browser.key(alert, "Return"); // the alert goes; it covered the tab strip
  std::string restored;
  ASSERT_TRUE(eventually([&] {
    std::string found = browser.xdotool({"search", "--onlyvisible", "--name", "^Quillembrook$"});
    restored = found.substr(0, found.find('\n'));
    return !restored.empty();
  })) << browser.xdotool({"search", "--name", ".", "getwindowname", "%@"}) << "\n" << browser.output();
  EXPECT_EQ(loads("/a"), 1u);
  EXPECT_EQ(loads("/b"), 1u);

  // The session is written again by the new browser, the unloaded tabs included.
  g_remove(session.c_str());
  EXPECT_TRUE(eventually([&] { return read_file(session) == saved; })) << read_file(session);

  browser.click(restored, 40, 12); // the first tab's button in the header bar
  ASSERT_FALSE(browser.wait_for_title("Page A").empty()) << browser.output();
  EXPECT_EQ(loads("/a"), 2u);
  EXPECT_EQ(loads("/b"), 1u);
  EXPECT_EQ(browser.quit(restored), 0) << browser.output();
}

} // namespace
