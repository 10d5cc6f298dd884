// Runs `quillembrook --headless` on every page of a folder (the test data's pages, or
// the folder given as the first argument) several times, to a PNG and as a text dump,
// and prints per page the median wall times and the peak resident memory of the
// PNG runs, after the text time of an empty page (the program's start). QB_BENCH_EXE
// names another build to measure (for a before/after table).
//
//   bench_headless [pages-folder] [runs]
#include "headless_runs.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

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

// The cost of starting the program at all (loading its libraries, the services, the
// engine) on a page with nothing in it: the floor under every text run below.
void print_empty_page_start(const std::string &tmp, int runs)
{
  std::string page = tmp + "/empty.html";
  if (!g_file_set_contents(page.c_str(), "<p>hi", -1, nullptr))
    return;
  HeadlessSummary start = run_headless_repeated(headless_file_url(page), "--dump=text", std::max(20, runs * 4));
  printf("%-24s %10s %10s %10.1f  (processor %.1f ms; exit codes %s)\n", "(empty page start)", "", "", start.median_ms,
         start.median_cpu_ms, start.codes.c_str());
  fflush(stdout);
  unlink(page.c_str());
}

} // namespace

int main(int argc, char **argv)
{
  std::string folder = argc > 1 ? argv[1] : QB_TESTDATA_DIR "/pages";
  int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
  char *tmp = g_dir_make_tmp("qb-bench-headless-XXXXXX", nullptr);
  std::string output = std::string(tmp) + "/page.png";
  std::vector<std::string> pages = html_pages(folder);
  if (pages.empty()) {
    fprintf(stderr, "no pages in %s\n", folder.c_str());
    return 1;
  }
  printf("program: %s\n", headless_program());
  printf("%-24s %10s %10s %10s  %s\n", "page", "png ms", "peak MiB", "text ms", "exit codes (png; text)");
  print_empty_page_start(tmp, runs);
  for (const std::string &page : pages) {
    char *path = g_build_filename(folder.c_str(), page.c_str(), nullptr);
    std::string url = headless_file_url(path);
    g_free(path);
    HeadlessSummary png = run_headless_repeated(url, "--dump=png:" + output, runs);
    HeadlessSummary text = run_headless_repeated(url, "--dump=text", runs);
    printf("%-24s %10.1f %10.1f %10.1f  %s; %s\n", page.c_str(), png.median_ms, png.peak_rss_kib / 1024.0,
           text.median_ms, png.codes.c_str(), text.codes.c_str());
    fflush(stdout);
  }
  for (const char *name : {"page.png", "page-initial.png"}) {
    std::string file = std::string(tmp) + "/" + name;
    unlink(file.c_str());
  }
  rmdir(tmp);
  g_free(tmp);
  return 0;
}
