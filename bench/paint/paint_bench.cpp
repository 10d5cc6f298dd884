// Times painting every sample page at 1280 x 2000 px onto an image surface, plain and
// with the find bar's highlights of a common word, and a window's view of 1280 x 800 px
// halfway down the page, and prints one line per page: "<page>: paint <ms> ms, with find
// highlights <ms> ms, view halfway <ms> ms" (best of a few rounds). Last, a paragraph of
// one letter 200 000 times, found by that letter.
#include <cairo.h>
#include <glib.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../../tests/layout/fixture_style.h"
#include "qb_paint.h"

namespace {

constexpr int kRounds = 5;
constexpr int kWidth = 1280, kHeight = 2000, kViewHeight = 800;

// The sample pages' file names, sorted.
std::vector<std::string> sample_pages(const char *dir_path)
{
  std::vector<std::string> names;
  if (GDir *dir = g_dir_open(dir_path, 0, nullptr)) {
    while (const char *name = g_dir_read_name(dir))
      if (g_str_has_suffix(name, ".html"))
        names.emplace_back(name);
    g_dir_close(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

double best_paint_ms(cairo_t *cr, qb_box *root, const char *find_text)
{
  double best = 1e9;
  for (int round = 0; round < kRounds; round++) {
    gint64 t0 = g_get_monotonic_time();
    qb_paint(cr, root, find_text);
    cairo_surface_flush(cairo_get_target(cr));
    best = std::min(best, double(g_get_monotonic_time() - t0) / 1000.0);
  }
  return best;
}

void print_paint(cairo_t *cr, const std::string &name, const std::string &html, const char *find_text)
{
  Fixture fixture(html);
  fixture.layout(kWidth, 800);
  double plain = best_paint_ms(cr, fixture.root, nullptr);
  double found = best_paint_ms(cr, fixture.root, find_text);
  // The window paints the page through a clip of its view, scrolled.
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, kWidth, kViewHeight);
  cairo_clip(cr);
  cairo_translate(cr, 0, -std::max(0.0, fixture.root->height / 2 - kViewHeight / 2));
  double view = best_paint_ms(cr, fixture.root, nullptr);
  cairo_restore(cr);
  printf("%s: paint %.2f ms, with find highlights %.2f ms, view halfway %.2f ms\n", name.c_str(), plain, found, view);
}

} // namespace

int main()
{
  const char *dir = QB_TESTDATA_DIR "/pages";
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t *cr = cairo_create(surface);
  for (const std::string &name : sample_pages(dir)) {
    char *path = g_build_filename(dir, name.c_str(), nullptr);
    char *html = nullptr;
    gsize len = 0;
    if (g_file_get_contents(path, &html, &len, nullptr))
      print_paint(cr, name, std::string(html, len), "the");
    g_free(html);
    g_free(path);
  }
  print_paint(cr, "one letter 200 000 times", "<p>" + std::string(200000, 'x') + "</p>", "x");
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return 0;
}
