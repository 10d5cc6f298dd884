// Putting a tab's page on screen: the drawing area's draw function, and the page
// written as a PNG.
#include "qb_debug_log.h"
#include "qb_form.h"
#include "window/features/window_features.h"
#include "window/window_internal.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kMaxPngSide = 32767;

void paint_page(qb_window *tab, cairo_t *cr)
{
  // The caret blink and the find bar's state are each tab's own.
  qb_paint_set_caret_visible(tab->focused ? tab->caret_phase : 1);
  qb_paint_set_search(tab->find_match_case, tab->find_current);
  qb_paint_set_js(tab->js);
  qb_paint_set_anim(tab->anim);
  qb_paint_with_selection(cr, tab->box_root, tab->find_text, &tab->selection);
  qb_paint_set_anim(nullptr);
}

} // namespace

double qb_window_view_width(qb_window *tab)
{
  GtkWidget *scroller =
      tab->drawing_area ? gtk_widget_get_ancestor(tab->drawing_area, GTK_TYPE_SCROLLED_WINDOW) : nullptr;
  if (!scroller)
    return 0;
  GtkAdjustment *h = gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scroller));
  if (h && gtk_adjustment_get_page_size(h) > 0)
    return gtk_adjustment_get_page_size(h);
  return gtk_widget_get_width(scroller) >= 1 ? gtk_widget_get_width(scroller) : 0;
}

double qb_window_page_width(qb_window *tab)
{
  double view = qb_window_view_width(tab);
  return view > 0 ? view : qb_window_layout_width();
}

qb_box *qb_window_input_layout(qb_window *tab)
{
  // NB: an edit or a focus change drops the layout and the next frame lays the page out
  // again; input that comes before that frame must not find the page empty.
  bool drawable = tab->doc_bytes && !tab->pdf && tab->view_mode == QB_VIEW_RENDERED &&
                  qb_content_type_is_html_like(tab->content_type) && (tab->first_paint_done || tab->sheets_pending <= 0);
  if (!tab->box_root && drawable)
    qb_window_ensure_layout(tab, qb_window_page_width(tab));
  return tab->box_root;
}

void qb_draw_render(GtkDrawingArea *, cairo_t *cr, int width, int height, gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  cairo_set_source_rgb(cr, 0.94, 0.94, 0.95);
  cairo_paint(cr);
  if (tab->pdf) {
    qb_window_draw_pdf(tab, cr, width, height);
    return;
  }
  qb_window_clip_to_view(tab, cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  (void)height;
  if (!tab->doc_bytes || !qb_content_type_is_html_like(tab->content_type))
    return;
  // The first paint waits for the style sheets named early in the page.
  if (!tab->first_paint_done && tab->sheets_pending > 0)
    return;
  double view = qb_window_view_width(tab);
  tab->drawing = 1;
  qb_window_ensure_layout(tab, view > 0 ? view : width);
  tab->drawing = 0;
  if (!tab->box_root)
    return;
  gint64 t0 = g_get_monotonic_time();
  paint_page(tab, cr);
  double ms = static_cast<double>(g_get_monotonic_time() - t0) / 1000.0;
  const char *first = tab->first_paint_done ? "" : " (first)";
  qb_debug_log_emit(QB_DLOG_RENDER, "paint", "vp=%d total=%.1fms%s", width, ms, first);
  if (g_getenv("QB_PROFILE"))
    fprintf(stderr, "[profile] paint vp=%d total=%.1fms\n", width, ms);
  tab->first_paint_done = 1;
}

int qb_window_screenshot_to(qb_window *tab, const char *path)
{
  if (!tab || !path)
    return 0;
  if (tab->pdf)
    return qb_window_pdf_screenshot_to(tab, path);
  double width = tab->last_layout_width > 0 ? tab->last_layout_width : qb_layout_viewport();
  qb_window_ensure_layout(tab, width);
  if (!tab->box_root)
    return 0;
  int w = std::max(1, static_cast<int>(width + 0.5));
  int h = std::clamp(static_cast<int>(tab->box_root->height + 1 + 0.5), 1, kMaxPngSide);
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return 0;
  }
  cairo_t *cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  paint_page(tab, cr);
  cairo_destroy(cr);
  bool written = cairo_surface_write_to_png(surface, path) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return written ? 1 : 0;
}
