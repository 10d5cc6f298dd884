// The wheel and the zoom: the page hears "wheel" first; Control with the wheel zooms,
// Shift turns it sideways, and the innermost scroll container under the pointer
// scrolls before the page itself does. The pinch gesture and the zoom actions change
// the tab's zoom, after which the page (its document, script state and typed text
// kept) is styled and laid out again at the new size, its view where it was.
#include "window_input.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kWheelStep = 40;
constexpr double kZoomEpsilon = 0.001;

qb_node *element_at(qb_window *tab, double x, double y)
{
  qb_box *box = qb_box_hit_test(tab->box_root, x, y);
  return box && box->node && box->node->kind == QB_NODE_ELEMENT ? box->node : nullptr;
}

// Scrolls the innermost scroll container under the pointer; false when there is none
// or it cannot move that way, so that the page scrolls instead.
bool scroll_container(qb_window *tab, double dx, double dy)
{
  qb_box *box = qb_box_hit_scrollable(tab->box_root, tab->pointer_x, tab->pointer_y);
  if (!box)
    return false;
  double x = std::clamp(box->scroll_x + kWheelStep * dx, 0.0, std::max(0.0, box->max_scroll_x));
  double y = std::clamp(box->scroll_y + kWheelStep * dy, 0.0, std::max(0.0, box->max_scroll_y));
  if (x == box->scroll_x && y == box->scroll_y)
    return false;
  box->scroll_x = x;
  box->scroll_y = y;
  qb_window_queue_draw(tab);
  return true;
}

gboolean on_scroll(GtkEventControllerScroll *controller, double dx, double dy, gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  if (!qb_window_input_layout(tab) || !tab->drawing_area)
    return FALSE;
  GdkModifierType state = qb_window_event_state(GTK_EVENT_CONTROLLER(controller));
  if (tab->js) {
    qb_node *element = element_at(tab, tab->pointer_x, tab->pointer_y);
    if (element && qb_window_dispatch_wheel(tab, element, state, tab->pointer_x, tab->pointer_y, kWheelStep * dx,
                                            kWheelStep * dy))
      return TRUE;
    if (!tab->box_root)
      return TRUE;
  }
  if (state & GDK_CONTROL_MASK) {
    if (dy != 0)
      qb_window_set_zoom(tab, qb_zoom_step(tab->zoom, dy < 0 ? 1 : -1));
    return TRUE;
  }
  if ((state & GDK_SHIFT_MASK) && dx == 0) {
    dx = dy;
    dy = 0;
  }
  return scroll_container(tab, dx, dy);
}

void on_zoom_begin(GtkGesture *, GdkEventSequence *, gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  tab->zoom_gesture_start = tab->zoom;
}

void on_zoom_end(GtkGesture *gesture, GdkEventSequence *, gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  double base = tab->zoom_gesture_start > 0 ? tab->zoom_gesture_start : tab->zoom;
  double zoom = qb_zoom_clamp(gtk_gesture_zoom_get_scale_delta(GTK_GESTURE_ZOOM(gesture)) * base);
  if (std::fabs(zoom - tab->zoom) >= kZoomEpsilon)
    qb_window_set_zoom(tab, zoom);
}

void on_win_zoom_in(qb_window *tab)
{
  qb_window_set_zoom(tab, qb_zoom_step(tab->zoom, 1));
}

void on_win_zoom_out(qb_window *tab)
{
  qb_window_set_zoom(tab, qb_zoom_step(tab->zoom, -1));
}

void on_win_zoom_reset(qb_window *tab)
{
  qb_window_set_zoom(tab, 1.0);
}

// Where the view goes once the page has its new size: the scrolled window learns
// the size in its next allocation, when the adjustment changes. A scroll made inside
// that allocation is lost to the view (it stays where it was while the adjustment
// moves on), so the view is scrolled right after it.
struct ScrollTarget {
  guint32 tab_id;
  double y;
  gulong handler = 0;
};

gboolean scroll_to_target(gpointer data)
{
  auto *target = static_cast<ScrollTarget *>(data);
  qb_window *tab = qb_window_for_id(target->tab_id);
  if (GtkAdjustment *adjustment = tab ? tab->vadjustment : nullptr) {
    double limit = gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment);
    gtk_adjustment_set_value(adjustment, std::clamp(target->y, 0.0, std::max(0.0, limit)));
  }
  delete target;
  return G_SOURCE_REMOVE;
}

void on_size_known(GtkAdjustment *adjustment, gpointer data)
{
  auto *target = static_cast<ScrollTarget *>(data);
  qb_window_after_frame(scroll_to_target, new ScrollTarget{target->tab_id, target->y});
  g_signal_handler_disconnect(adjustment, target->handler);
}

void keep_scroll_after_layout(qb_window *tab, double y)
{
  auto *target = new ScrollTarget{tab->id, y};
  target->handler = g_signal_connect_data(
      tab->vadjustment, "changed", G_CALLBACK(on_size_known), target,
      [](gpointer data, GClosure *) { delete static_cast<ScrollTarget *>(data); }, static_cast<GConnectFlags>(0));
}

// After the input that was waiting and before the next frame is drawn: zoom steps that
// came while the page was being laid out (a held key, a spun wheel) are laid out once.
constexpr int kZoomRelayoutPriority = G_PRIORITY_HIGH_IDLE + 10;
static_assert(kZoomRelayoutPriority < GDK_PRIORITY_REDRAW);

gboolean relayout_zoomed(gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  tab->zoom_relayout = 0;
  // NB: the document stays; only its styles and layout are made again.
  qb_window_relayout_now(tab);
  qb_window_input_layout(tab);
  if (tab->vadjustment && tab->zoom_top > 0)
    keep_scroll_after_layout(tab, tab->zoom_top * tab->zoom / tab->zoom_shown);
  return G_SOURCE_REMOVE;
}

} // namespace

// Until the new layout is made, the page keeps the one on screen: input in between
// finds what it points at.
void qb_window_set_zoom(qb_window *tab, double zoom)
{
  if (!tab->zoom_relayout) {
    tab->zoom_shown = tab->zoom > 0 ? tab->zoom : 1;
    tab->zoom_top = tab->vadjustment ? gtk_adjustment_get_value(tab->vadjustment) : 0;
    tab->zoom_relayout = g_idle_add_full(kZoomRelayoutPriority, relayout_zoomed, tab, nullptr);
  }
  tab->zoom = zoom;
}

void qb_window_attach_wheel_and_zoom(qb_window *tab)
{
  GtkEventController *scroll = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
  gtk_event_controller_set_propagation_phase(scroll, GTK_PHASE_CAPTURE);
  g_signal_connect(scroll, "scroll", G_CALLBACK(on_scroll), tab);
  gtk_widget_add_controller(tab->drawing_area, scroll);
  GtkGesture *zoom = gtk_gesture_zoom_new();
  g_signal_connect(zoom, "begin", G_CALLBACK(on_zoom_begin), tab);
  g_signal_connect(zoom, "end", G_CALLBACK(on_zoom_end), tab);
  gtk_widget_add_controller(tab->drawing_area, GTK_EVENT_CONTROLLER(zoom));
}

void qb_window_install_zoom_actions(GtkWidget *window, qb_window *tab)
{
  qb_window_add_tab_action(window, "zoom-in", on_win_zoom_in, tab);
  qb_window_add_tab_action(window, "zoom-out", on_win_zoom_out, tab);
  qb_window_add_tab_action(window, "zoom-reset", on_win_zoom_reset, tab);
}
