// Times the 2D canvas's hot paths on a 1920 × 1080 canvas and prints one line each
// (best of a few rounds): 100,000 fillRect calls (the style given as text each time,
// as a script's state application hands it over), 10,000 fills of a built path, and
// getImageData of the whole canvas.
#include "qb_canvas.h"

#include <glib.h>
#include <stdio.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

constexpr int kRounds = 5;
constexpr int kWidth = 1920, kHeight = 1080;

double best_ms(const std::function<void()> &work)
{
  double best = 1e12;
  for (int round = 0; round < kRounds; round++) {
    const gint64 start = g_get_monotonic_time();
    work();
    best = std::min(best, double(g_get_monotonic_time() - start) / 1000.0);
  }
  return best;
}

} // namespace

int main()
{
  qb_canvas_table *table = qb_canvas_table_new(nullptr);
  qb_node *element = qb_node_new_element(g_strdup("canvas"));
  qb_element_set_attr(element, "width", "1920");
  qb_element_set_attr(element, "height", "1080");
  qb_js_canvas2d_surface *canvas = nullptr;
  if (qb_canvas_table_get(table, element, &canvas) != QB_CANVAS_OK)
    return 1;

  const char *colors[] = {"#f00", "rgb(0, 128, 255)", "rgba(10, 200, 30, 0.5)", "hsl(120, 50%, 50%)"};
  printf("fillRect x100000: %.2f ms\n", best_ms([&] {
           for (int i = 0; i < 100000; i++) {
             qb_canvas2d_set_fill_color(canvas, colors[(i / 1000) % 4]);
             qb_canvas2d_fill_rect(canvas, (i * 37) % kWidth, (i * 17) % kHeight, 20, 20);
           }
         }));

  qb_canvas_path *path = qb_canvas2d_path(canvas);
  printf("path fill x10000: %.2f ms\n", best_ms([&] {
           for (int i = 0; i < 10000; i++) {
             const double x = (i * 53) % kWidth, y = (i * 29) % kHeight;
             qb_canvas2d_begin_path(canvas);
             qb_canvas_path_move_to(path, x, y);
             qb_canvas_path_line_to(path, x + 40, y + 10);
             qb_canvas_path_bezier_to(path, x + 50, y + 40, x + 10, y + 50, x, y + 30);
             qb_canvas_path_arc(path, x + 20, y + 20, 12, 0, G_PI, 0);
             qb_canvas_path_close(path);
             qb_canvas2d_fill(canvas, nullptr, 0);
           }
         }));

  std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
  printf("getImageData 1920x1080: %.2f ms\n",
         best_ms([&] { qb_canvas2d_read_pixels(canvas, 0, 0, kWidth, kHeight, pixels.data()); }));

  qb_node_free(element);
  qb_canvas_table_free(table);
  return 0;
}
