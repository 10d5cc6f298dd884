#include "browser_run.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(60);

} // namespace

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

std::vector<std::string> lines_within(Browser &browser, const char *marker, int ms)
{
  std::vector<std::string> lines;
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  char buffer[4096];
  while (Clock::now() < end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    pollfd pfd{browser.err, POLLIN, 0};
    if (poll(&pfd, 1, int(std::max<long long>(left, 0))) <= 0)
      continue;
    ssize_t got = read(browser.err, buffer, sizeof buffer);
    if (got <= 0)
      break;
    browser.pending.append(buffer, static_cast<size_t>(got));
    size_t line_end;
    while ((line_end = browser.pending.find('\n')) != std::string::npos) {
      std::string line = browser.pending.substr(0, line_end);
      if (line.find(marker) != std::string::npos)
        lines.push_back(line);
      browser.pending.erase(0, line_end + 1);
    }
  }
  return lines;
}

std::string proc_text(GPid pid, const char *file)
{
  char *text = nullptr;
  std::string path = "/proc/" + std::to_string(pid) + "/" + file;
  std::string out = g_file_get_contents(path.c_str(), &text, nullptr, nullptr) ? text : "";
  g_free(text);
  return out;
}

long peak_rss_kib(GPid pid)
{
  std::string status = proc_text(pid, "status");
  size_t at = status.find("VmHWM:");
  return at == std::string::npos ? 0 : strtol(status.c_str() + at + 6, nullptr, 10);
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

std::string file_url(const std::string &path)
{
  char *url = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string text = url ? url : "";
  g_free(url);
  return text;
}
