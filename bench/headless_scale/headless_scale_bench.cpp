// Scaling of whole headless runs: the body of a sample page repeated 1, 2, 4 and 8
// times in one document, each size run as a text dump and as a PNG. Prints the median
// wall times and, per phase, how much more the work costs than at 1×: the processor
// time of all the program's threads, which a busy machine disturbs far less than the
// wall time, with that of an empty page (the fixed start-up and shut-down) taken off
// first. Linear growth gives about 2, 4 and 8; the last column flags anything above 9
// at 8×.
//
//   bench_headless_scale [page.html ...] [runs]     (pages of the test data by default)
#include "headless_runs.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kSizes[] = {1, 2, 4, 8};

// Cost above the empty page, never below one millisecond.
double work(double ms, double empty_ms)
{
  return std::max(1.0, ms - empty_ms);
}

// One page at every size; the empty-page figures are processor times.
void measure_page(const std::string &folder, const std::string &name, const std::string &tmp, int runs,
                  double empty_text, double empty_png)
{
  char *text = nullptr;
  std::string source = folder + "/" + name;
  if (!g_file_get_contents(source.c_str(), &text, nullptr, nullptr)) {
    fprintf(stderr, "cannot read %s\n", source.c_str());
    return;
  }
  std::string page = text;
  g_free(text);
  double base_text = 0;
  double base_png = 0;
  for (int times : kSizes) {
    std::string path = tmp + "/scaled.html";
    std::string scaled = repeated_page(page, times);
    g_file_set_contents(path.c_str(), scaled.data(), static_cast<gssize>(scaled.size()), nullptr);
    std::string url = headless_file_url(path);
    HeadlessSummary dump = run_headless_repeated(url, "--dump=text", runs);
    HeadlessSummary png = run_headless_repeated(url, "--dump=png:" + tmp + "/scaled.png", runs);
    if (times == 1) {
      base_text = work(dump.median_cpu_ms, empty_text);
      base_png = work(png.median_cpu_ms, empty_png);
    }
    double text_ratio = work(dump.median_cpu_ms, empty_text) / base_text;
    double png_ratio = work(png.median_cpu_ms, empty_png) / base_png;
    bool superlinear = times == 8 && (text_ratio > 9 || png_ratio > 9);
    printf("%-22s %3dx %10.1f %7.2f %10.1f %7.2f %9.1f  %s\n", name.c_str(), times, dump.median_ms, text_ratio,
           png.median_ms, png_ratio, png.peak_rss_kib / 1024.0, superlinear ? "SUPERLINEAR" : "");
    fflush(stdout);
    unlink(path.c_str());
  }
}

} // namespace

int main(int argc, char **argv)
{
  std::string folder = QB_TESTDATA_DIR "/pages";
  std::vector<std::string> pages;
  int runs = 3;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (g_str_has_suffix(arg.c_str(), ".html"))
      pages.push_back(arg);
    else
      runs = std::max(1, atoi(arg.c_str()));
  }
  if (pages.empty())
    pages = {"hacker_news.html", "bbc.html", "wikipedia.html"};
  char *tmp = g_dir_make_tmp("qb-bench-scale-XXXXXX", nullptr);
  std::string dir = tmp;
  g_free(tmp);
  std::string empty = dir + "/empty.html";
  g_file_set_contents(empty.c_str(), "<!DOCTYPE html>", -1, nullptr);
  double empty_text = run_headless_repeated(headless_file_url(empty), "--dump=text", runs).median_cpu_ms;
  double empty_png =
      run_headless_repeated(headless_file_url(empty), "--dump=png:" + dir + "/scaled.png", runs).median_cpu_ms;
  printf("program: %s\nempty page: text %.1f ms, png %.1f ms of processor time (taken off before the ratios)\n",
         headless_program(), empty_text, empty_png);
  printf("%-22s %4s %10s %7s %10s %7s %9s\n", "page", "size", "text ms", "ratio", "png ms", "ratio", "peak MiB");
  printf("%-22s %4s %10s %7s %10s %7s\n", "", "", "(wall)", "(cpu)", "(wall)", "(cpu)");
  for (const std::string &page : pages)
    measure_page(folder, page, dir, runs, empty_text, empty_png);
  for (const char *name : {"empty.html", "scaled.png", "scaled-initial.png"})
    unlink((dir + "/" + name).c_str());
  rmdir(dir.c_str());
  return 0;
}
