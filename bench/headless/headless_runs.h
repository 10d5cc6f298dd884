// Whole headless runs of the real program for the benchmarks: one run's wall time,
// peak resident memory and exit code, and the median of several.
#pragma once

#include <string>
#include <vector>

struct HeadlessRun {
  double ms = 0;     // wall time
  double cpu_ms = 0; // user and system time of all the child's threads
  long max_rss_kib = 0;
  int status = -1;
};

// The program measured: QB_BENCH_EXE when set (an older build, for a before/after
// comparison), else the one built with the benchmarks.
const char *headless_program();

// `quillembrook --headless --url=<url> --viewport=1280 --settle-ms=0 --time-ms=0` with
// the given dump option; its outputs are discarded.
HeadlessRun run_headless_once(const std::string &url, const std::string &dump);

// `runs` runs: the median wall and processor times, the highest peak memory and the
// exit codes ("0,0,0").
struct HeadlessSummary {
  double median_ms = 0;
  double median_cpu_ms = 0;
  long peak_rss_kib = 0;
  std::string codes;
};
HeadlessSummary run_headless_repeated(const std::string &url, const std::string &dump, int runs);

// The file: URL of a local path.
std::string headless_file_url(const std::string &path);

// The page with its body's content repeated `times` times (the whole text when it has
// no body element).
std::string repeated_page(const std::string &page, int times);
