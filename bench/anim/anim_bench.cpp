// Times what animating a page costs per frame against restyling it: a page of 4,000
// boxes of which 64 run keyframe animations and 64 transitions. A frame is a tick of
// the animation runtime and a paint that reads its values; the page is styled and
// laid out only when its styles change. Prints one line per measure (best of rounds).
#include <cairo.h>
#include <glib.h>
#include <stdio.h>

#include <algorithm>
#include <string>

#include "qb_anim.h"
#include "qb_css_sheet.h"
#include "qb_paint.h"
#include "qb_render.h"

namespace {

constexpr int kBoxes = 4000;
constexpr int kKeyframed = 64;
constexpr int kTransitioned = 64;
constexpr int kRounds = 5;
constexpr int kFrames = 120;

std::string page()
{
  std::string html = "<style>body { margin: 0 } div { display: inline-block; width: 16px; height: 16px;"
                     " margin: 2px; background: #468 } .k { animation: spin 1s linear infinite }"
                     " .t { transition: opacity 2s, transform 2s, background-color 2s }"
                     " .t.on { opacity: 0.2; transform: translate(8px, 0); background-color: #f80 }"
                     " @keyframes spin { from { transform: rotate(0deg); opacity: 1 } to { transform: rotate(360deg);"
                     " opacity: 0.5 } }</style>";
  // The index decides the class: boxes 0 to 63 get k, 64 to 127 get t, and the rest none. main
  // counts through the boxes in this same order to pick the ones it switches on.
  for (int i = 0; i < kBoxes; i++)
    html += i < kKeyframed ? "<div class=k></div>" : i < kKeyframed + kTransitioned ? "<div class=t></div>" : "<div></div>";
  return html;
}

// Holds all that one page needs between frames. It has no destructor, so main releases the members
// by hand. doc is declared before sheet because the constructor looks up the style element in the
// parsed document.
struct Page {
  qb_node *doc;
  qb_css_stylesheet *sheet;
  qb_anim *anim = qb_anim_new();
  GHashTable *styles = nullptr;
  qb_box *root = nullptr;

  explicit Page(const std::string &html) : doc(qb_html_parse(html.c_str(), -1))
  {
    sheet = qb_css_stylesheet_from_style_element(qb_node_find_first_element(doc, "style"));
  }
  // Frees the previous box tree and style table before building new ones, so a timed call includes
  // that release. The test on styles covers the first call, when there is no table yet.
  void relayout()
  {
    qb_box_free(root);
    if (styles)
      g_hash_table_destroy(styles);
    qb_render_request request{};
    request.root = doc;
    request.sheets = &sheet;
    request.sheet_count = 1;
    request.layout_width = 1280;
    request.viewport_height = 800;
    request.zoom = 1;
    request.anim = anim;
    styles = qb_render_relayout(&request, &root);
  }
};

// The monotonic clock counts microseconds, so a difference of 2500 gives 2.5.
double ms_since(gint64 t0)
{
  return double(g_get_monotonic_time() - t0) / 1000.0;
}

} // namespace

int main()
{
  Page p(page());
  // This untimed run gives each timed round an earlier result to replace.
  p.relayout();
  double relayout = 1e9;
  for (int i = 0; i < kRounds; i++) {
    gint64 t0 = g_get_monotonic_time();
    p.relayout();
    relayout = std::min(relayout, ms_since(t0));
  }
  // The transitions start with one change of class and one more relayout.
  int n = 0;
  // The counter goes up in the first test, so the second sees it one higher: box 64 compares 64
  // and 65, box 127 compares 127 and 128, and box 128 fails with 129. Both bounds therefore select
  // exactly 64 boxes.
  for (qb_node *d = qb_node_find_first_element(p.doc, "div"); d; d = d->next_sibling)
    if (n++ >= kKeyframed && n <= kKeyframed + kTransitioned)
      qb_element_set_attr(d, "class", "t on");
  p.relayout();

  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1280, 800);
  cairo_t *cr = cairo_create(surface);
  qb_paint_set_anim(p.anim);
  gint64 start = g_get_monotonic_time();
  double tick_us = 1e9, frame = 1e9, still = 1e9;
  for (int f = 0; f < kFrames; f++) {
    // Frame times are computed, not measured, so results don't depend on how fast frames are
    // drawn. The last frame lies 119 × 16,000 µs, or 1.904 s, after the start, just under the 2 s
    // transition duration.
    gint64 now = start + gint64(f) * 16000;
    gint64 t0 = g_get_monotonic_time();
    qb_anim_tick(p.anim, now);
    tick_us = std::min(tick_us, double(g_get_monotonic_time() - t0));
    qb_paint(cr, p.root, nullptr);
    // Flushing completes pending drawing, so its cost falls inside the measured time.
    cairo_surface_flush(surface);
    frame = std::min(frame, ms_since(t0));
  }
  // Detaching the runtime makes the next paints the baseline over the same box tree, and must come
  // before the runtime is freed below.
  qb_paint_set_anim(nullptr);
  for (int i = 0; i < kRounds; i++) {
    gint64 t0 = g_get_monotonic_time();
    qb_paint(cr, p.root, nullptr);
    cairo_surface_flush(surface);
    still = std::min(still, ms_since(t0));
  }
  printf("restyle and layout of %d boxes: %.2f ms\n", kBoxes, relayout);
  printf("animation tick (%d keyframed, %d transitions): %.1f us\n", kKeyframed, kTransitioned, tick_us);
  printf("animated frame (tick + paint): %.2f ms\n", frame);
  printf("paint without animations: %.2f ms\n", still);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  qb_box_free(p.root);
  g_hash_table_destroy(p.styles);
  qb_anim_free(p.anim);
  qb_css_stylesheet_free(p.sheet);
  qb_node_free(p.doc);
  return 0;
}
