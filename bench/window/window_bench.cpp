// Starts Xvfb, then for every page of a folder (the test data's pages, or the folder
// given as the first argument) runs the browser on it several times and prints the
// median time from start to the first painted frame (the browser's "[profile] paint"
// line); then opens 1, 5 and 20 tabs of the first page and prints the peak resident
// memory of each run.
//
//   bench_window [pages-folder] [runs]
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(60);

std::string start_xvfb(GPid *pid)
{
  const char *argv[] = {"Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp", nullptr};
  int out = -1;
  if (!g_spawn_async_with_pipes(nullptr, const_cast<char **>(argv), nullptr,
                                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                                nullptr, pid, nullptr, &out, nullptr, nullptr))
    return "";
  std::string number;
  char c = 0;
  while (read(out, &c, 1) == 1 && c != '\n')
    number += c;
  close(out);
  return ":" + number;
}

struct Browser {
  GPid pid = 0;
  int err = -1;
  std::string pending;
};

Browser start_browser(const std::string &display, const std::string &home, const std::string &url,
                      const std::string &home_url)
{
  char **env = g_get_environ();
  env = g_environ_setenv(env, "DISPLAY", display.c_str(), TRUE);
  env = g_environ_setenv(env, "HOME", home.c_str(), TRUE);
  env = g_environ_setenv(env, "QB_ALLOW_ROOT", "1", TRUE);
  env = g_environ_setenv(env, "QB_PROFILE", "1", TRUE);
  env = g_environ_setenv(env, "QB_NO_WATCHDOG", "1", TRUE); // the browser itself, not its supervisor
  env = g_environ_setenv(env, "QB_HOME_URL", home_url.c_str(), TRUE);
  const char *argv[] = {QB_EXE, url.c_str(), nullptr};
  Browser browser;
  g_spawn_async_with_pipes(nullptr, const_cast<char **>(argv), env, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr,
                           &browser.pid, nullptr, nullptr, &browser.err, nullptr);
  g_strfreev(env);
  return browser;
}

// Reads the browser's standard error until a line holds `marker` n times in all.
bool wait_for_lines(Browser &browser, const char *marker, int n)
{
  auto end = Clock::now() + kPatience;
  int seen = 0;
  char buffer[4096];
  while (Clock::now() < end) {
    ssize_t got = read(browser.err, buffer, sizeof buffer);
    if (got <= 0)
      return false;
    browser.pending.append(buffer, static_cast<size_t>(got));
    size_t line_end;
    while ((line_end = browser.pending.find('\n')) != std::string::npos) {
      if (browser.pending.compare(0, line_end, marker, 0, strlen(marker)) == 0 ||
          browser.pending.substr(0, line_end).find(marker) != std::string::npos)
        seen++;
      browser.pending.erase(0, line_end + 1);
    }
    if (seen >= n)
      return true;
  }
  return false;
}

long peak_rss_kib(GPid pid)
{
  char *status = nullptr;
  std::string path = "/proc/" + std::to_string(pid) + "/status";
  long kib = 0;
  if (g_file_get_contents(path.c_str(), &status, nullptr, nullptr))
    if (const char *line = strstr(status, "VmHWM:"))
      kib = strtol(line + 6, nullptr, 10);
  g_free(status);
  return kib;
}

void stop_browser(Browser &browser)
{
  kill(browser.pid, SIGTERM);
  int status = 0;
  waitpid(browser.pid, &status, 0);
  close(browser.err);
  g_spawn_close_pid(browser.pid);
}

void send_new_tabs(const std::string &display, int count)
{
  if (count < 1)
    return;
  std::string command = "DISPLAY=" + display + " xdotool search --onlyvisible --name Quillembrook windowfocus --sync key";
  for (int i = 0; i < count; i++)
    command += " ctrl+t";
  if (system(command.c_str()) != 0)
    fprintf(stderr, "xdotool failed\n");
}

std::vector<std::string> html_pages(const std::string &folder)
{
  std::vector<std::string> pages;
  GDir *dir = g_dir_open(folder.c_str(), 0, nullptr);
  while (const char *name = dir ? g_dir_read_name(dir) : nullptr)
    if (g_str_has_suffix(name, ".html"))
      pages.push_back(folder + "/" + name);
  if (dir)
    g_dir_close(dir);
  std::sort(pages.begin(), pages.end());
  return pages;
}

std::string file_url(const std::string &path)
{
  char *url = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string text = url ? url : "";
  g_free(url);
  return text;
}

} // namespace

int main(int argc, char **argv)
{
  std::string folder = argc > 1 ? argv[1] : QB_TESTDATA_DIR "/pages";
  int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
  GPid xvfb = 0;
  std::string display = start_xvfb(&xvfb);
  char *home = g_dir_make_tmp("qb-bench-window-XXXXXX", nullptr);
  std::vector<std::string> pages = html_pages(folder);
  printf("%-28s %12s\n", "page", "first frame");
  for (const std::string &page : pages) {
    std::string url = file_url(page);
    std::vector<double> times;
    for (int i = 0; i < runs; i++) {
      auto start = Clock::now();
      Browser browser = start_browser(display, home, url, url);
      if (wait_for_lines(browser, "[profile] paint", 1))
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      stop_browser(browser);
    }
    std::sort(times.begin(), times.end());
    char *name = g_path_get_basename(page.c_str());
    if (times.empty())
      printf("%-28s %12s\n", name, "failed");
    else
      printf("%-28s %9.0f ms\n", name, times[times.size() / 2]);
    g_free(name);
  }
  if (!pages.empty()) {
    std::string url = file_url(pages.front());
    for (int tabs : {1, 5, 20}) {
      Browser browser = start_browser(display, home, url, url);
      bool ok = wait_for_lines(browser, "[profile] paint", 1);
      // Each new tab loads the page (the home URL) and lays it out once.
      send_new_tabs(display, tabs - 1);
      ok = ok && (tabs == 1 || wait_for_lines(browser, "[profile] render", tabs - 1));
      printf("%2d tab%s of %s: peak %ld MiB%s\n", tabs, tabs == 1 ? " " : "s", pages.front().c_str(),
             peak_rss_kib(browser.pid) / 1024, ok ? "" : " (not all loaded)");
      stop_browser(browser);
    }
  }
  kill(xvfb, SIGTERM);
  g_spawn_close_pid(xvfb);
  char *command = g_strdup_printf("rm -rf '%s'", home);
  if (system(command) != 0)
    fprintf(stderr, "could not remove %s\n", home);
  g_free(command);
  g_free(home);
  return 0;
}
