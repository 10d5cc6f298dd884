// Runs `quillembrook --headless` to a PNG for every page of a folder (the test data's
// pages, or the folder given as the first argument) several times and prints, per page,
// the median wall time and the peak resident memory of the child.
//
//   bench_headless [pages-folder] [runs]
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct RunResult {
  double seconds = 0;
  long max_rss_kib = 0;
  int status = -1;
};

RunResult run_once(const std::string &url, const std::string &output)
{
  std::string url_arg = "--url=" + url;
  std::string dump_arg = "--dump=png:" + output;
  const char *argv[] = {QB_EXE,           "--headless",    url_arg.c_str(), "--viewport=1280",
                        dump_arg.c_str(), "--settle-ms=0", "--time-ms=0",   nullptr};
  RunResult result;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    // The child's output is not part of the measurement.
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    execv(QB_EXE, const_cast<char **>(argv));
    _exit(127);
  }
  if (pid < 0)
    return result;
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid)
    return result;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.max_rss_kib = usage.ru_maxrss;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::vector<std::string> html_pages(const std::string &folder)
{
  std::vector<std::string> pages;
  GDir *dir = g_dir_open(folder.c_str(), 0, nullptr);
  if (!dir)
    return pages;
  while (const char *name = g_dir_read_name(dir))
    if (g_str_has_suffix(name, ".html") || g_str_has_suffix(name, ".htm"))
      pages.push_back(name);
  g_dir_close(dir);
  std::sort(pages.begin(), pages.end());
  return pages;
}

} // namespace

int main(int argc, char **argv)
{
  std::string folder = argc > 1 ? argv[1] : QB_TESTDATA_DIR "/pages";
  int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
  setenv("QB_ALLOW_ROOT", "1", 0);
  char *tmp = g_dir_make_tmp("qb-bench-headless-XXXXXX", nullptr);
  std::string output = std::string(tmp) + "/page.png";
  std::vector<std::string> pages = html_pages(folder);
  if (pages.empty()) {
    fprintf(stderr, "no pages in %s\n", folder.c_str());
    return 1;
  }
  printf("%-28s %10s %12s  %s\n", "page", "median ms", "peak MiB", "exit codes");
  for (const std::string &page : pages) {
    char *path = g_build_filename(folder.c_str(), page.c_str(), nullptr);
    char *canonical = g_canonicalize_filename(path, nullptr);
    char *url = g_filename_to_uri(canonical, nullptr, nullptr);
    std::vector<double> times;
    long peak = 0;
    std::string codes;
    for (int i = 0; i < runs; i++) {
      RunResult result = run_once(url, output);
      times.push_back(result.seconds * 1000.0);
      peak = std::max(peak, result.max_rss_kib);
      codes += (codes.empty() ? "" : ",") + std::to_string(result.status);
    }
    std::sort(times.begin(), times.end());
    printf("%-28s %10.1f %12.1f  %s\n", page.c_str(), times[times.size() / 2], peak / 1024.0, codes.c_str());
    fflush(stdout);
    g_free(url);
    g_free(canonical);
    g_free(path);
  }
  for (const char *name : {"page.png", "page-initial.png"}) {
    std::string file = std::string(tmp) + "/" + name;
    unlink(file.c_str());
  }
  rmdir(tmp);
  g_free(tmp);
  return 0;
}
