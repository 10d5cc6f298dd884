// Runs `quillembrook --headless` on every page of a folder (the test data's pages, or
// the folder given as the first argument) several times, to a PNG and as a text dump,
// and prints per page the median wall times and the peak resident memory of both runs,
// the PNG run's time as a multiple of the text run's and its memory above it, after the
// text time of an empty page (the program's start). A last row does the same for the
// largest page with its body repeated four times. QB_BENCH_EXE names another build to
// measure (for a before/after table).
//
//   bench_headless [pages-folder] [runs]
#include "headless_runs.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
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
  printf("%-24s %9s %9s %9.1f %9s %8s %9s  (processor %.1f ms; exit codes %s)\n", "(empty page start)", "", "",
         start.median_ms, "", "", "", start.median_cpu_ms, start.codes.c_str());
  fflush(stdout);
  unlink(page.c_str());
}

// The PNG and text runs of one page, one row of the table.
void print_page_row(const std::string &label, const std::string &url, const std::string &output, int runs)
{
  HeadlessSummary png = run_headless_repeated(url, "--dump=png:" + output, runs);
  HeadlessSummary text = run_headless_repeated(url, "--dump=text", runs);
  double png_mib = png.peak_rss_kib / 1024.0;
  double text_mib = text.peak_rss_kib / 1024.0;
  printf("%-24s %9.1f %9.1f %9.1f %9.1f %7.2fx %+9.1f  %s; %s\n", label.c_str(), png.median_ms, png_mib, text.median_ms,
         text_mib, png.median_ms / std::max(1.0, text.median_ms), png_mib - text_mib, png.codes.c_str(),
         text.codes.c_str());
  fflush(stdout);
}

// The largest page of the folder with its body repeated four times, written to `tmp`;
// empty when the folder has no readable page.
std::string write_four_times_page(const std::string &folder, const std::vector<std::string> &pages,
                                  const std::string &tmp, std::string &label)
{
  std::string largest;
  off_t largest_size = -1;
  for (const std::string &page : pages) {
    struct stat info {};
    std::string path = folder + "/" + page;
    if (stat(path.c_str(), &info) == 0 && info.st_size > largest_size) {
      largest_size = info.st_size;
      largest = path;
    }
  }
  char *text = nullptr;
  if (largest.empty() || !g_file_get_contents(largest.c_str(), &text, nullptr, nullptr))
    return {};
  std::string page = repeated_page(text, 4);
  g_free(text);
  std::string path = tmp + "/four_times.html";
  if (!g_file_set_contents(path.c_str(), page.data(), static_cast<gssize>(page.size()), nullptr))
    return {};
  char *base = g_path_get_basename(largest.c_str());
  label = std::string("4x ") + base;
  g_free(base);
  return path;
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
  printf("%-24s %9s %9s %9s %9s %8s %9s  %s\n", "page", "png ms", "png MiB", "text ms", "text MiB", "png/text", "+MiB",
         "exit codes (png; text)");
  print_empty_page_start(tmp, runs);
  for (const std::string &page : pages) {
    char *path = g_build_filename(folder.c_str(), page.c_str(), nullptr);
    print_page_row(page, headless_file_url(path), output, runs);
    g_free(path);
  }
  std::string label;
  std::string longer = write_four_times_page(folder, pages, tmp, label);
  if (!longer.empty()) {
    print_page_row(label, headless_file_url(longer), output, runs);
    unlink(longer.c_str());
  }
  for (const char *name : {"page.png", "page-initial.png"}) {
    std::string file = std::string(tmp) + "/" + name;
    unlink(file.c_str());
  }
  rmdir(tmp);
  g_free(tmp);
  return 0;
}
