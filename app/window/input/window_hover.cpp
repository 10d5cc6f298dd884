// Pointer motion over the page: the mouse cursor for what lies under the pointer,
// and the hover element, whose changes the page hears as over, enter, out, leave and
// move events.
#include "window_input.h"

namespace {

void set_cursor(qb_window *tab, const char *name)
{
  GdkCursor *cursor = gdk_cursor_new_from_name(name, nullptr);
  if (!cursor && g_strcmp0(name, "default") != 0)
    cursor = gdk_cursor_new_from_name("default", nullptr);
  gtk_widget_set_cursor(tab->drawing_area, cursor);
  if (cursor)
    g_object_unref(cursor);
}

qb_node *hover_target(qb_window *tab, double x, double y)
{
  return qb_box_hit_element(tab->box_root, x, y);
}

// One pair of events, while the page still has its host and layout.
bool send_pair(qb_window *tab, qb_node *element, const char *pointer_type, const char *mouse_type,
               GdkModifierType state, double x, double y, qb_node *related)
{
  if (!tab->js || !tab->box_root)
    return false;
  qb_window_dispatch_pointer(tab, element, pointer_type, mouse_type, 0, state, x, y, related);
  return true;
}

void update_hover(qb_window *tab, GdkModifierType state, double x, double y)
{
  qb_node *now = hover_target(tab, x, y);
  qb_node *before = tab->hover_element;
  if (now == before) {
    if (now)
      send_pair(tab, now, "pointermove", "mousemove", state, x, y, nullptr);
    return;
  }
  tab->hover_element = now;
  if (before && (!send_pair(tab, before, "pointerout", "mouseout", state, x, y, now) ||
                 !send_pair(tab, before, "pointerleave", "mouseleave", state, x, y, now)))
    return;
  if (now && send_pair(tab, now, "pointerover", "mouseover", state, x, y, before) &&
      send_pair(tab, now, "pointerenter", "mouseenter", state, x, y, before))
    send_pair(tab, now, "pointermove", "mousemove", state, x, y, nullptr);
}

void on_motion(GtkEventControllerMotion *controller, double x, double y, gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  tab->pointer_x = x;
  tab->pointer_y = y;
  // While loading, the window shows the busy cursor of the load.
  if (tab->loading || !tab->box_root || !tab->drawing_area)
    return;
  set_cursor(tab, qb_window_cursor_for_point(tab->box_root, x, y));
  if (tab->js)
    update_hover(tab, qb_window_event_state(GTK_EVENT_CONTROLLER(controller)), x, y);
}

} // namespace

void qb_window_attach_hover(qb_window *tab)
{
  GtkEventController *motion = gtk_event_controller_motion_new();
  g_signal_connect(motion, "motion", G_CALLBACK(on_motion), tab);
  gtk_widget_add_controller(tab->drawing_area, motion);
}
