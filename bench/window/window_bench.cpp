// Starts Xvfb, then for every page of a folder (the test data's pages, or the folder
// given as the first argument) runs the browser on it several times and prints the
// median time from start to the first painted frame (the browser's "[profile] paint"
// line); then opens 1, 5 and 20 tabs of the first page and prints the peak resident
// memory of each run; then the idle CPU of a window with 1 and 10 tabs of a still page,
// the time from a click to the screen showing the change its script made, and the
// window's redraws while a selection is dragged over the largest page.
//
//   bench_window [pages-folder] [runs]
#include "browser_run.h"

#include <glib.h>
#include <glib/gstdio.h>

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

std::string largest(const std::vector<std::string> &pages)
{
  auto size = [](const std::string &path) {
    GStatBuf st;
    return g_stat(path.c_str(), &st) == 0 ? st.st_size : 0;
  };
  return *std::max_element(pages.begin(), pages.end(),
                           [&](const std::string &a, const std::string &b) { return size(a) < size(b); });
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
  bench_idle_cpu(display, home, {1, 10});
  bench_click_to_screen(display, home);
  if (!pages.empty())
    bench_selection_redraw(display, home, file_url(largest(pages)));
  kill(xvfb, SIGTERM);
  g_spawn_close_pid(xvfb);
  char *command = g_strdup_printf("rm -rf '%s'", home);
  if (system(command) != 0)
    fprintf(stderr, "could not remove %s\n", home);
  g_free(command);
  g_free(home);
  return 0;
}
