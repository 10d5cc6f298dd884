// Times style and layout of every sample page at 1280 px and prints the box
// count: one line per page, "<page>: style <ms> ms, layout <ms> ms, relayout
// <ms> ms, <n> boxes" (a relayout meets the texts the layout shaped).
#include <glib.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "../../tests/layout/fixture_style.h"
#include "qb_box.h"
#include "qb_layout.h"

namespace {

constexpr int kRounds = 5;

size_t count_boxes(const qb_box *root)
{
  size_t n = 0;
  std::vector<const qb_box *> stack{root};
  while (!stack.empty()) {
    const qb_box *b = stack.back();
    stack.pop_back();
    if (!b)
      continue;
    n++;
    for (const qb_box *c = b->first_child; c; c = c->next_sibling)
      stack.push_back(c);
    if (b->items)
      for (guint i = 0; i < b->items->len; i++)
        stack.push_back(g_array_index(b->items, qb_box_inline_item, i).child);
  }
  return n;
}

double ms_since(gint64 start)
{
  return double(g_get_monotonic_time() - start) / 1000.0;
}

} // namespace

int main()
{
  std::filesystem::path dir = std::filesystem::path(QB_TESTDATA_DIR) / "pages";
  std::vector<std::filesystem::path> pages;
  for (const auto &e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".html")
      pages.push_back(e.path());
  std::sort(pages.begin(), pages.end());
  for (const auto &path : pages) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    double best_style = 1e9, best_layout = 1e9, best_relayout = 1e9;
    size_t boxes = 0;
    for (int round = 0; round < kRounds; round++) {
      Fixture fixture(text.str(), true);
      gint64 t0 = g_get_monotonic_time();
      fixture.compute_styles();
      best_style = std::min(best_style, ms_since(t0));
      qb_layout_shape_cache_clear(); // a first layout shapes every text
      gint64 t1 = g_get_monotonic_time();
      fixture.layout(1280, 800);
      best_layout = std::min(best_layout, ms_since(t1));
      boxes = count_boxes(fixture.root);
      gint64 t2 = g_get_monotonic_time();
      fixture.layout(1280, 800); // as after an image arrives: the same texts again
      best_relayout = std::min(best_relayout, ms_since(t2));
    }
    printf("%s: style %.2f ms, layout %.2f ms, relayout %.2f ms, %zu boxes\n", path.filename().c_str(), best_style,
           best_layout, best_relayout, boxes);
  }
  return 0;
}
