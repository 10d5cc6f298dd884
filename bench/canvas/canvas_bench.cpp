// Times the 2D canvas's hot paths on a 1920 × 1080 canvas and prints one line each
// (best of a few rounds): 100,000 fillRect calls (the style given as text each time,
// as a script's state application hands it over), 10,000 fills of a built path, and
// getImageData of the whole canvas; first on the native layer, then the same from a
// page's script (the cost of the bindings added).
#include "qb_canvas.h"
#include "qb_config.h"
#include "qb_js.h"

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

void native_layer()
{
  qb_canvas_table *table = qb_canvas_table_new(nullptr);
  qb_node *element = qb_node_new_element(g_strdup("canvas"));
  qb_element_set_attr(element, "width", "1920");
  qb_element_set_attr(element, "height", "1080");
  qb_js_canvas2d_surface *canvas = nullptr;
  if (qb_canvas_table_get(table, element, &canvas) != QB_CANVAS_OK)
    return;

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
}

// The same work as a page's script does it; the time is measured inside the script.
void from_script()
{
  qb_config_init();
  qb_bcache_init();
  qb_js *js = qb_js_new(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  const char html[] = "<body><canvas id=c width=1920 height=1080></canvas>";
  qb_node *document = qb_html_parse(html, sizeof html - 1);
  qb_js_run_scripts_in_doc(js, document, "http://bench.test/");
  const char *source = R"(
    var ctx = document.getElementById('c').getContext('2d');
    function best(work) { var b = 1e12; for (var r = 0; r < 5; r++) { var t = Date.now(); work(); b = Math.min(b, Date.now() - t); } return b; }
    var colors = ['#f00', 'rgb(0, 128, 255)', 'rgba(10, 200, 30, 0.5)', 'hsl(120, 50%, 50%)'];
    var rects = best(function () { for (var i = 0; i < 100000; i++) { ctx.fillStyle = colors[(i / 1000 | 0) % 4];
      ctx.fillRect((i * 37) % 1920, (i * 17) % 1080, 20, 20); } });
    var paths = best(function () { for (var i = 0; i < 10000; i++) { var x = (i * 53) % 1920, y = (i * 29) % 1080;
      ctx.beginPath(); ctx.moveTo(x, y); ctx.lineTo(x + 40, y + 10); ctx.bezierCurveTo(x + 50, y + 40, x + 10, y + 50, x, y + 30);
      ctx.arc(x + 20, y + 20, 12, 0, Math.PI); ctx.closePath(); ctx.fill(); } });
    var pixels = best(function () { ctx.getImageData(0, 0, 1920, 1080); });
    ['script fillRect x100000: ' + rects + ' ms', 'script path fill x10000: ' + paths + ' ms',
     'script getImageData 1920x1080: ' + pixels + ' ms'].join(String.fromCharCode(10))
  )";
  char *result = qb_js_eval_source(js, source, "bench");
  printf("%s\n", result ? result : "(refused)");
  g_free(result);
  qb_js_free(js);
  qb_node_free(document);
  qb_js_engine_shutdown();
}

} // namespace

int main()
{
  native_layer();
  from_script();
  return 0;
}
