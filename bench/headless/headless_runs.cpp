// Runs the program in a child process and reads its cost from the child's own
// resource usage.
#include "headless_runs.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

const char *headless_program()
{
  const char *chosen = getenv("QB_BENCH_EXE");
  return chosen && *chosen ? chosen : QB_EXE;
}

HeadlessRun run_headless_once(const std::string &url, const std::string &dump)
{
  std::string url_arg = "--url=" + url;
  const char *program = headless_program();
  const char *argv[] = {program,      "--headless",    url_arg.c_str(), "--viewport=1280",
                        dump.c_str(), "--settle-ms=0", "--time-ms=0",   nullptr};
  setenv("QB_ALLOW_ROOT", "1", 0);
  HeadlessRun result;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    // The child's output is not part of the measurement.
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    execv(program, const_cast<char **>(argv));
    _exit(127);
  }
  if (pid < 0)
    return result;
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid)
    return result;
  result.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  auto ms_of = [](const timeval &t) { return static_cast<double>(t.tv_sec) * 1000.0 + t.tv_usec / 1000.0; };
  result.cpu_ms = ms_of(usage.ru_utime) + ms_of(usage.ru_stime);
  result.max_rss_kib = usage.ru_maxrss;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

HeadlessSummary run_headless_repeated(const std::string &url, const std::string &dump, int runs)
{
  std::vector<double> times;
  std::vector<double> cpu_times;
  HeadlessSummary summary;
  for (int i = 0; i < runs; i++) {
    HeadlessRun run = run_headless_once(url, dump);
    times.push_back(run.ms);
    cpu_times.push_back(run.cpu_ms);
    summary.peak_rss_kib = std::max(summary.peak_rss_kib, run.max_rss_kib);
    summary.codes += (summary.codes.empty() ? "" : ",") + std::to_string(run.status);
  }
  auto median = [](std::vector<double> &values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
  };
  summary.median_ms = median(times);
  summary.median_cpu_ms = median(cpu_times);
  return summary;
}

std::string headless_file_url(const std::string &path)
{
  char *canonical = g_canonicalize_filename(path.c_str(), nullptr);
  char *url = g_filename_to_uri(canonical, nullptr, nullptr);
  std::string result = url ? url : "";
  g_free(url);
  g_free(canonical);
  return result;
}

namespace {

size_t find_nocase(const std::string &text, const std::string &word, size_t from = 0)
{
  auto it =
      std::search(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())), text.end(), word.begin(),
                  word.end(), [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
  return it == text.end() ? std::string::npos : static_cast<size_t>(it - text.begin());
}

} // namespace

std::string repeated_page(const std::string &page, int times)
{
  size_t open = find_nocase(page, "<body");
  size_t content = open == std::string::npos ? std::string::npos : page.find('>', open);
  size_t close = find_nocase(page, "</body", content == std::string::npos ? 0 : content);
  std::string head;
  std::string body = page;
  std::string tail;
  if (content != std::string::npos && close != std::string::npos) {
    head = page.substr(0, content + 1);
    body = page.substr(content + 1, close - content - 1);
    tail = page.substr(close);
  }
  std::string out = head;
  for (int i = 0; i < times; i++)
    out += body;
  return out + tail;
}
