// A primary-button drag on the page: an HTML drag and drop when it starts on
// something draggable (an element with draggable "true", a link, an image) and the
// page lets it, else a text selection from the press point to the pointer. The page's
// scripts hear of the selection (window_selection_points.cpp).
#include "window_input.h"

#include "qb_form.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double kClickSlop = 2;

bool attr_is(const qb_node *element, const char *name, const char *value)
{
  const char *text = qb_element_get_attr(element, name);
  return text && g_ascii_strcasecmp(text, value) == 0;
}

bool non_empty_attr(const qb_node *element, const char *name)
{
  const char *text = qb_element_get_attr(element, name);
  return text && *text;
}

// The element a drag at the point carries: the nearest draggable one at or above the
// element there; a disabled or inert one ends the search without a source.
qb_node *drag_source_at(qb_window *tab, double x, double y)
{
  for (qb_node *node = qb_box_hit_element(tab->box_root, x, y); node; node = node->parent) {
    if (node->kind != QB_NODE_ELEMENT || !node->name)
      continue;
    if (qb_element_effectively_inert(node) || qb_element_effectively_disabled(node))
      return nullptr;
    if (attr_is(node, "draggable", "true"))
      return node;
    if (attr_is(node, "draggable", "false"))
      continue;
    if ((qb_node_is_element_named(node, "a") && non_empty_attr(node, "href")) ||
        (qb_node_is_element_named(node, "img") && non_empty_attr(node, "src")))
      return node;
  }
  return nullptr;
}

void selection_changed(qb_window *tab)
{
  if (tab->js)
    qb_window_selection_to_js(tab);
  qb_window_queue_draw(tab);
}

// An HTML drag from the source, unless the page cancels its "dragstart".
bool start_html_drag(qb_window *tab, qb_node *source, GdkModifierType state, double x, double y)
{
  tab->drag_session = qb_window_drag_session_new(tab);
  if (!tab->drag_session)
    return false;
  tab->drag_source = source;
  const char *link = qb_node_is_element_named(source, "a")     ? qb_element_get_attr(source, "href")
                     : qb_node_is_element_named(source, "img") ? qb_element_get_attr(source, "src")
                                                               : nullptr;
  if (char *url = link ? qb_resolve_url(tab, link) : nullptr) {
    qb_window_drag_session_set_data(tab->drag_session, "text/plain", url);
    qb_window_drag_session_set_data(tab->drag_session, "text/uri-list", url);
    g_free(url);
  }
  if (qb_window_dispatch_drag(tab, source, "dragstart", 1, state, nullptr, x, y)) {
    qb_window_end_drag(tab);
    return false;
  }
  tab->drop_target = nullptr;
  tab->dragging = 1;
  qb_selection_clear(&tab->selection);
  selection_changed(tab);
  return true;
}

void on_drag_begin(GtkGestureDrag *gesture, double x, double y, gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  tab->drag_start_x = x;
  tab->drag_start_y = y;
  if (!qb_window_input_layout(tab))
    return;
  qb_window_end_drag(tab);
  GdkModifierType state = qb_window_event_state(GTK_EVENT_CONTROLLER(gesture));
  qb_node *source = tab->js ? drag_source_at(tab, x, y) : nullptr;
  if (source && start_html_drag(tab, source, state, x, y))
    return;
  // A press on a link never selects; with Shift, the selection there is extended to
  // the point, as in every text view.
  if (qb_box_hit_link_range(tab->box_root, x, y))
    qb_selection_clear(&tab->selection);
  else if ((state & GDK_SHIFT_MASK) && tab->selection.active)
    qb_selection_extend_to(&tab->selection, tab->box_root, x, y);
  else
    qb_selection_anchor_at(&tab->selection, tab->box_root, x, y);
  selection_changed(tab);
}

// The element a drag is over: the one under the point, else the body, else the document.
qb_node *drop_element_at(qb_window *tab, double x, double y)
{
  if (qb_node *element = tab->box_root ? qb_box_hit_element(tab->box_root, x, y) : nullptr)
    return element;
  if (!tab->dom)
    return nullptr;
  qb_node *body = qb_node_find_first_element(tab->dom, "body");
  return body ? body : tab->dom;
}

void drag_over(qb_window *tab, GdkModifierType state, double x, double y)
{
  qb_node *target = drop_element_at(tab, x, y);
  if (target == tab->drop_target) {
    if (target && qb_window_dispatch_drag(tab, target, "dragover", 1, state, nullptr, x, y))
      tab->drop_accepted = 1;
    return;
  }
  tab->drop_accepted = 0;
  qb_node *previous = tab->drop_target;
  if (previous)
    qb_window_dispatch_drag(tab, previous, "dragleave", 1, state, target, x, y);
  tab->drop_target = target;
  if (!target)
    return;
  if (qb_window_dispatch_drag(tab, target, "dragenter", 1, state, previous, x, y))
    tab->drop_accepted = 1;
  if (qb_window_dispatch_drag(tab, target, "dragover", 1, state, nullptr, x, y))
    tab->drop_accepted = 1;
}

void on_drag_update(GtkGestureDrag *gesture, double dx, double dy, gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  double x = tab->drag_start_x + dx, y = tab->drag_start_y + dy;
  if (tab->dragging && tab->drag_session) {
    drag_over(tab, qb_window_event_state(GTK_EVENT_CONTROLLER(gesture)), x, y);
    return;
  }
  if (tab->box_root && tab->selection.active) {
    qb_selection_extend_to(&tab->selection, tab->box_root, x, y);
    selection_changed(tab);
  }
}

void drop(qb_window *tab, GdkModifierType state, double x, double y)
{
  qb_node *target = drop_element_at(tab, x, y);
  if (target != tab->drop_target) {
    drag_over(tab, state, x, y);
    target = drop_element_at(tab, x, y);
  }
  if (target && tab->drop_accepted)
    qb_window_dispatch_drag(tab, target, "drop", 0, state, nullptr, x, y);
  if (tab->drag_source)
    qb_window_dispatch_drag(tab, tab->drag_source, "dragend", 0, state, target, x, y);
  qb_window_end_drag(tab);
}

void on_drag_end(GtkGestureDrag *gesture, double dx, double dy, gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  double x = tab->drag_start_x + dx, y = tab->drag_start_y + dy;
  if (tab->dragging && tab->drag_session) {
    drop(tab, qb_window_event_state(GTK_EVENT_CONTROLLER(gesture)), x, y);
    return;
  }
  if (!tab->box_root || !tab->selection.active)
    return;
  bool shift = qb_window_event_state(GTK_EVENT_CONTROLLER(gesture)) & GDK_SHIFT_MASK;
  if (std::fabs(dx) < kClickSlop && std::fabs(dy) < kClickSlop && !shift)
    qb_selection_clear(&tab->selection);
  else
    qb_selection_extend_to(&tab->selection, tab->box_root, x, y);
  selection_changed(tab);
}

} // namespace

void qb_window_end_drag(qb_window *tab)
{
  qb_window_drag_session_free(tab->drag_session);
  tab->drag_session = nullptr;
  tab->drag_source = tab->drop_target = nullptr;
  tab->dragging = tab->drop_accepted = 0;
}

void qb_window_attach_drag(qb_window *tab)
{
  GtkGesture *drag = gtk_gesture_drag_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(drag), GDK_BUTTON_PRIMARY);
  g_signal_connect(drag, "drag-begin", G_CALLBACK(on_drag_begin), tab);
  g_signal_connect(drag, "drag-update", G_CALLBACK(on_drag_update), tab);
  g_signal_connect(drag, "drag-end", G_CALLBACK(on_drag_end), tab);
  gtk_widget_add_controller(tab->drawing_area, GTK_EVENT_CONTROLLER(drag));
}
