// The page's pointer buttons: the primary press tells the page and then, unless the
// page cancels its "click", does what the thing under the pointer does; the release,
// the middle button (a link in a new window) and the side buttons (history).
// Gesture coordinates are page coordinates: the drawing area is as large as the page.
#include "window_input.h"

#include "qb_form.h"
#include "qb_js.h"

namespace {

qb_node *element_at(qb_window *tab, double x, double y)
{
  return tab->box_root ? qb_box_hit_element(tab->box_root, x, y) : nullptr;
}

void tell_page_of_press(qb_window *tab, int presses, GdkModifierType state, double x, double y)
{
  if (!tab->js || !tab->box_root)
    return;
  qb_window_page_ticket page = qb_window_page_ticket_of(tab);
  if (qb_node *element = element_at(tab, x, y))
    qb_window_dispatch_pointer(tab, element, "pointerdown", "mousedown", 1, state, x, y, nullptr);
  if (!(tab = qb_window_page_ticket_tab(page)))
    return;
  if (presses == 2 && tab->js && tab->box_root)
    if (qb_node *element = element_at(tab, x, y))
      qb_window_dispatch_mouse(tab, element, "dblclick", 0, state, nullptr, x, y);
}

void clear_selection(qb_window *tab)
{
  if (!qb_selection_has_range(&tab->selection))
    return;
  qb_selection_clear(&tab->selection);
  qb_window_selection_to_js(tab);
  qb_window_queue_draw(tab);
}

// A link inside text under the point: its "click", then the link. True when there was one.
bool press_on_text_link(qb_window *tab, GdkModifierType state, double x, double y)
{
  qb_box_link *link = qb_box_hit_link_range(tab->box_root, x, y);
  if (!link)
    return false;
  qb_node *anchor = link->anchor;
  if (anchor && qb_element_effectively_inert(anchor)) {
    qb_window_set_focus(tab, nullptr);
    return true;
  }
  // The link record belongs to the box tree, which the page's listener may free (a
  // layout it forces by reading geometry): what the link needs is copied first.
  char *href = g_strdup(link->href);
  char *target = g_strdup(link->target);
  // The link's frame is named before the page hears the click, which may end the
  // frame's document.
  uint64_t frame = anchor && tab->js ? qb_js_link_frame(tab->js, anchor) : 0;
  qb_window_page_ticket page = qb_window_page_ticket_of(tab);
  bool cancelled = anchor && qb_window_dispatch_mouse(tab, anchor, "click", 0, state, nullptr, x, y);
  if (!cancelled && (tab = qb_window_page_ticket_tab(page)))
    qb_window_follow_link(tab, frame, href, target, state);
  g_free(href);
  g_free(target);
  return true;
}

void press(qb_window *tab, int presses, GdkModifierType state, double x, double y)
{
  qb_window_input_layout(tab);
  qb_window_page_ticket page = qb_window_page_ticket_of(tab);
  tell_page_of_press(tab, presses, state, x, y);
  if (!(tab = qb_window_page_ticket_tab(page)))
    return;
  // With Shift the press extends the selection (the drag gesture's part).
  if (!(state & GDK_SHIFT_MASK))
    clear_selection(tab);
  if (!tab->box_root || press_on_text_link(tab, state, x, y))
    return;
  qb_node *control = qb_box_hit_form_dom(tab->box_root, x, y);
  qb_box *box = nullptr;
  qb_node *element = qb_box_hit_element_at(tab->box_root, x, y, &box, nullptr);
  qb_window_click_default(tab, control, element, box, state, x, y);
}

void release(qb_window *tab, GdkModifierType state, double x, double y)
{
  if (!tab->js || !qb_window_input_layout(tab))
    return;
  if (qb_node *element = element_at(tab, x, y))
    qb_window_dispatch_pointer(tab, element, "pointerup", "mouseup", 0, state, x, y, nullptr);
}

void on_pressed(GtkGestureClick *gesture, int presses, double x, double y, gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  GdkModifierType state = qb_window_event_state(GTK_EVENT_CONTROLLER(gesture));
  if (tab->drawing_area)
    gtk_widget_grab_focus(tab->drawing_area);
  auto act = [=](qb_window *t) { press(t, presses, state, x, y); };
  if (!qb_window_hold_input(tab, act))
    act(tab);
}

void on_released(GtkGestureClick *gesture, int, double x, double y, gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  GdkModifierType state = qb_window_event_state(GTK_EVENT_CONTROLLER(gesture));
  auto act = [=](qb_window *t) { release(t, state, x, y); };
  if (!qb_window_hold_input(tab, act))
    act(tab);
}

// Only a link in text opens from the middle button, in a new window; the page hears
// nothing of it.
void on_pressed_middle(GtkGestureClick *, int, double x, double y, gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  const char *href = qb_window_input_layout(tab) ? qb_box_hit_link(tab->box_root, x, y) : nullptr;
  char *url = qb_resolve_url(tab, href);
  if (url)
    qb_window_open_from_page(tab, url, true);
  g_free(url);
}

void on_side_pressed(GtkGestureClick *gesture, int, double, double, gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  if (gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture)) == 8)
    qb_window_go_back(tab);
  else
    qb_window_go_forward(tab);
}

GtkGesture *add_click(qb_window *tab, guint button, GCallback pressed)
{
  GtkGesture *click = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), button);
  g_signal_connect(click, "pressed", pressed, tab);
  gtk_widget_add_controller(tab->drawing_area, GTK_EVENT_CONTROLLER(click));
  return click;
}

} // namespace

GdkModifierType qb_window_event_state(GtkEventController *controller)
{
  return controller ? gtk_event_controller_get_current_event_state(controller) : static_cast<GdkModifierType>(0);
}

void qb_window_document_changed(qb_window *tab)
{
  // NB: a change the user made shows at once, not after the scripts' relayout delay.
  tab->mutated = 1;
  qb_window_relayout_now(tab);
}

void qb_window_attach_page_input(qb_window *tab)
{
  GtkGesture *primary = add_click(tab, GDK_BUTTON_PRIMARY, G_CALLBACK(on_pressed));
  g_signal_connect(primary, "released", G_CALLBACK(on_released), tab);
  add_click(tab, GDK_BUTTON_MIDDLE, G_CALLBACK(on_pressed_middle));
  qb_window_attach_context_menu(tab);
  add_click(tab, 8, G_CALLBACK(on_side_pressed));
  add_click(tab, 9, G_CALLBACK(on_side_pressed));
  qb_window_attach_wheel_and_zoom(tab);
  qb_window_attach_hover(tab);
  qb_window_attach_drag(tab);
  qb_window_attach_keys(tab);
}
