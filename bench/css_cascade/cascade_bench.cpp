// Times style computation (selector matching and the cascade) over the sample
// pages with their <style> sheets. Parsing is done once outside the timing; each
// page is computed several times and the best run is reported.
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "computed_dump.h"

#include "qb_dom.h"
#include "qb_style.h"

namespace {

namespace fs = std::filesystem;

// Only the computation lies between the two clock readings; destroying the table comes after the
// second. The table's size is taken as the number of styled elements.
double compute_ms(qb_node *doc, std::vector<qb_css_stylesheet *> &sheets, guint *elements)
{
  auto start = std::chrono::steady_clock::now();
  GHashTable *styles = qb_css_compute(doc, sheets.data(), static_cast<int>(sheets.size()));
  auto stop = std::chrono::steady_clock::now();
  *elements = g_hash_table_size(styles);
  g_hash_table_destroy(styles);
  return std::chrono::duration<double, std::milli>(stop - start).count();
}

} // namespace

int main(int argc, char **argv)
{
  fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::path(QB_TESTDATA_DIR) / "pages";
  const int runs = 5;
  double total_ms = 0;
  guint total_elements = 0;
  std::vector<fs::path> pages;
  for (const auto &entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".html")
      pages.push_back(entry.path());
  // Directory iteration has no defined order, so sorting keeps the output lines comparable between
  // runs.
  std::sort(pages.begin(), pages.end());
  printf("%-28s %8s %7s %10s %12s\n", "page", "elements", "sheets", "ms/page", "us/element");
  for (const fs::path &path : pages) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    qb_node *doc = qb_html_parse(text.str().c_str(), static_cast<gssize>(text.str().size()));
    if (!doc)
      continue;
    std::vector<qb_css_stylesheet *> sheets;
    collect_style_element_sheets(doc, sheets);
    guint elements = 0;
    // This first run counts too, and the four after it can only lower the figure.
    double best = compute_ms(doc, sheets, &elements); // also builds the rule indexes
    for (int i = 1; i < runs; i++)
      best = std::min(best, compute_ms(doc, sheets, &elements));
    // Milliseconds times 1000 over the element count gives microseconds each: 2 ms for 500
    // elements prints 4.00. A page with no elements prints 0 instead of dividing by zero.
    printf("%-28s %8u %7zu %10.2f %12.2f\n", path.filename().c_str(), elements, sheets.size(), best,
           elements ? best * 1000 / elements : 0.0);
    total_ms += best;
    total_elements += elements;
    // The sheets were collected once and reused by each run, so they are released only after the
    // last one.
    for (qb_css_stylesheet *s : sheets)
      qb_css_stylesheet_free(s);
    qb_node_free(doc);
  }
  // The final average divides summed time by summed elements, so large pages weigh more than small
  // ones.
  printf("%-28s %8u %7s %10.2f %12.2f\n", "total", total_elements, "", total_ms,
         total_elements ? total_ms * 1000 / total_elements : 0.0);
  return 0;
}
