// Parse throughput of the style sheets inside the sample pages (MB/s, median of runs).
#include "page_styles.h"

#include "qb_css_sheet.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

int main()
{
  constexpr int kRuns = 15;
  for (const auto &[name, html] : sample_pages(QB_TESTDATA_DIR)) {
    // Extraction happens before the clock starts, so HTML parsing isn't measured.
    std::vector<std::string> sheets = page_style_sheets(html);
    size_t bytes = 0;
    for (const std::string &s : sheets)
      bytes += s.size();
    std::vector<double> seconds;
    size_t rules = 0;
    for (int run = 0; run < kRuns; run++) {
      auto start = std::chrono::steady_clock::now();
      // Resetting here keeps the count to one run's rules instead of the sum of 15.
      rules = 0;
      for (const std::string &s : sheets) {
        qb_css_stylesheet *sheet = qb_css_stylesheet_parse(s.data(), static_cast<gssize>(s.size()));
        rules += sheet->rules->len;
        // Freeing the sheet lies inside the timed span, so the figure covers parsing and release.
        qb_css_stylesheet_free(sheet);
      }
      seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // With 15 runs, index 7 receives the eighth smallest time, the exact median, without a full
    // sort.
    std::nth_element(seconds.begin(), seconds.begin() + kRuns / 2, seconds.end());
    double median = seconds[kRuns / 2];
    printf("%-24s %3zu sheets %9zu bytes %6zu rules %8.3f ms %8.1f MB/s\n", name.c_str(), sheets.size(), bytes, rules,
           median * 1000, median > 0 ? bytes / median / 1e6 : 0.0);
  }
  return 0;
}
