// Parse speed of the saved real-world pages: gumbo's parse plus the conversion
// into the document tree (and freeing it), in MB/s, median of several runs.
#include "qb_dom.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 15;

std::string read_file(const fs::path &path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

double median_seconds(const std::string &html)
{
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    auto start = std::chrono::steady_clock::now();
    qb_node *doc = qb_html_parse(html.data(), static_cast<gssize>(html.size()));
    qb_node_free(doc);
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
  fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::path(QB_TESTDATA_DIR) / "pages";
  std::vector<fs::path> pages;
  for (const auto &entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".html")
      pages.push_back(entry.path());
  std::sort(pages.begin(), pages.end());
  if (pages.empty()) {
    std::fprintf(stderr, "bench_dom_parse: no .html pages in %s\n", dir.c_str());
    return 1;
  }
  double total_bytes = 0, total_seconds = 0;
  for (const fs::path &page : pages) {
    // Pages are decoded first, as the browser does; decoding is not timed.
    std::string raw = read_file(page);
    char *decoded = qb_html_decode_body(raw.data(), raw.size());
    std::string html = decoded;
    g_free(decoded);
    double seconds = median_seconds(html);
    double mb = static_cast<double>(html.size()) / 1e6;
    std::printf("%-24s %8.1f KB %8.2f ms %8.1f MB/s\n", page.filename().c_str(), html.size() / 1e3, seconds * 1e3,
                mb / seconds);
    total_bytes += html.size();
    total_seconds += seconds;
  }
  std::printf("%-24s %8.1f KB %8.2f ms %8.1f MB/s\n", "all pages", total_bytes / 1e3, total_seconds * 1e3,
              total_bytes / 1e6 / total_seconds);
  return 0;
}
