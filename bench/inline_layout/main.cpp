// Scaling of inline layout and text paint: one paragraph of words, of styled
// spans, of atomic inlines, of form fields or of preformatted lines, at 1, 2, 4 and 8 times a base
// size. Prints the best layout and paint times of each size and their ratio to
// the 1x size; linear growth gives about 2, 4 and 8.
//
//   bench_inline_layout [base count]
#include <cairo.h>
#include <glib.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <string>

#include "../../tests/layout/fixture_style.h"
#include "qb_paint.h"

namespace {

constexpr int kRounds = 3;
constexpr int kSizes[] = {1, 2, 4, 8};

struct Case {
  const char *name;
  std::function<std::string(int)> piece; // the i-th piece of the paragraph
  const char *style = "";                // of the paragraph
};

const Case kCases[] = {
    {"words", [](int) { return std::string("lorem ipsum "); }},
    {"coloured spans",
     [](int i) { return "<span style='color:#" + std::string(i % 2 ? "c00" : "00c") + "'>word </span>"; }},
    {"sized spans", [](int i) { return "<span style='font-size:" + std::to_string(14 + i % 3) + "px'>word </span>"; }},
    {"inline blocks",
     [](int) { return std::string("<span style='display:inline-block; width:9px; height:9px'></span> "); }},
    {"images", [](int) { return std::string("<img width=6 height=6> "); }},
    {"fields", [](int) { return std::string("<input size=2 value=x> "); }},
    {"pre lines", [](int) { return std::string("a line\n"); }, "white-space:pre"},
};

struct Times {
  double layout_ms = 1e9, paint_ms = 1e9;
};

Times measure(const std::string &html)
{
  Times best;
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1280, 2000);
  cairo_t *cr = cairo_create(surface);
  for (int round = 0; round < kRounds; round++) {
    Fixture fixture(html);
    gint64 t0 = g_get_monotonic_time();
    fixture.layout(1280, 800);
    gint64 t1 = g_get_monotonic_time();
    qb_paint(cr, fixture.root, nullptr);
    cairo_surface_flush(surface);
    gint64 t2 = g_get_monotonic_time();
    best.layout_ms = std::min(best.layout_ms, (t1 - t0) / 1000.0);
    best.paint_ms = std::min(best.paint_ms, (t2 - t1) / 1000.0);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return best;
}

} // namespace

int main(int argc, char **argv)
{
  int base = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
  printf("%-15s %6s %10s %6s %10s %6s\n", "paragraph of", "pieces", "layout ms", "ratio", "paint ms", "ratio");
  for (const Case &c : kCases) {
    Times first;
    for (int size : kSizes) {
      std::string html = std::string("<body style='margin:0'><p style='") + c.style + "'>";
      for (int i = 0; i < base * size; i++)
        html += c.piece(i);
      html += "</p></body>";
      Times t = measure(html);
      if (size == 1)
        first = t;
      printf("%-15s %6d %10.1f %6.2f %10.1f %6.2f\n", c.name, base * size, t.layout_ms, t.layout_ms / first.layout_ms,
             t.paint_ms, t.paint_ms / first.paint_ms);
      fflush(stdout);
    }
  }
  return 0;
}
