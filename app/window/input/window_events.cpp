// The tab's input calls into its page's script host: each builds the DOM event the
// page sees and answers whether the page cancelled it. The page's listeners run
// inside, so the tab is looked up again by its id afterwards; a DOM change they made
// marks the tab for the deferred relayout.
#include "window_events.h"
#include "window_input.h"

#include "qb_form.h"
#include "qb_js.h"

namespace {

// The sideways offset has no field on the tab that this code reads, unlike the vertical one in
// vadjustment, so it is found through the widget tree: the nearest scrolled window around the
// drawing area. A tab with no drawing area, or one outside a scrolled window, counts as
// unscrolled.
double horizontal_scroll(qb_window *tab)
{
  GtkWidget *scroller =
      tab->drawing_area ? gtk_widget_get_ancestor(tab->drawing_area, GTK_TYPE_SCROLLED_WINDOW) : nullptr;
  GtkAdjustment *h = scroller ? gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scroller)) : nullptr;
  return h ? gtk_adjustment_get_value(h) : 0;
}

struct Keys {
  int shift, ctrl, alt, meta;
};

Keys keys_of(GdkModifierType state)
{
  // Each test is compared with 0 so that the host gets plain 0 or 1 rather than the mask bit.
  // Super counts as Meta, since either modifier may be reported for that key.
  return {(state & GDK_SHIFT_MASK) != 0, (state & GDK_CONTROL_MASK) != 0, (state & GDK_ALT_MASK) != 0,
          (state & (GDK_META_MASK | GDK_SUPER_MASK)) != 0};
}

// Runs one dispatch of the tab's host and the bookkeeping after it; the page's
// answer (1: cancelled).
template <typename Dispatch> int deliver(qb_window *tab, Dispatch &&dispatch)
{
  // Without a tab or host nothing is sent, and 0 lets the native default go ahead.
  if (!tab || !tab->js)
    return 0;
  // The id is copied first because a listener may close the tab. From the dispatch on, `tab` is
  // not read again: the lookup gives either the live tab or NULL, which qb_window_check_mutated
  // accepts. The answer sits in a local, so it outlives the tab.
  guint32 id = tab->id;
  int prevented = 0;
  dispatch(tab->js, &prevented);
  qb_window_check_mutated(qb_window_for_id(id));
  return prevented;
}

struct Point {
  double client_x, client_y, page_x, page_y;
};

// Pairs a page point with its client point. With the view scrolled 40 across and 1000 down, page
// (300, 1250) gives client (260, 250).
Point point_of(qb_window *tab, double page_x, double page_y)
{
  Point point{0, 0, page_x, page_y};
  qb_window_client_point(tab, page_x, page_y, &point.client_x, &point.client_y);
  return point;
}

// The shared path of mouse, pointer and context menu events. Modifiers and both points are worked
// out before the dispatch, so a listener that scrolls the page cannot alter the coordinates of the
// event it is handling. The tab must not be NULL, as the scroll offsets are read from it ahead of
// the check in deliver.
int dispatch_mouse_button(qb_window *tab, qb_node *element, const char *type, int button, int buttons,
                          GdkModifierType state, qb_node *related, double page_x, double page_y)
{
  Keys keys = keys_of(state);
  Point at = point_of(tab, page_x, page_y);
  return deliver(tab, [&](qb_js *js, int *prevented) {
    qb_js_dispatch_mouse_event(js, element, type, button, buttons, keys.shift, at.client_x, at.client_y, at.page_x,
                               at.page_y, keys.ctrl, keys.alt, keys.meta, related, prevented);
  });
}

} // namespace

void qb_window_client_point(qb_window *tab, double page_x, double page_y, double *client_x, double *client_y)
{
  *client_x = page_x - horizontal_scroll(tab);
  *client_y = page_y - (tab->vadjustment ? gtk_adjustment_get_value(tab->vadjustment) : 0);
}

void qb_window_check_mutated(qb_window *tab)
{
  if (!tab || !tab->js)
    return;
  // Comes before the mutation test because a script can move the focus without changing the DOM,
  // and the window has to follow that too.
  qb_window_follow_script_focus(tab);
  if (!qb_js_consume_mutated(tab->js))
    return;
  // A modal dialog the page removed or closed by hand leaves the top layer.
  if (tab->active_modal)
    qb_js_refresh_top_layer(tab->js);
  // Comes last, once the focus and the top layer are up to date, so that the work it starts sees
  // both in their new state.
  qb_window_js_mutated(tab);
}

int qb_window_dispatch_mouse(qb_window *tab, qb_node *element, const char *type, int buttons, GdkModifierType state,
                             qb_node *related, double page_x, double page_y)
{
  return dispatch_mouse_button(tab, element, type, 0, buttons, state, related, page_x, page_y);
}

int qb_window_dispatch_pointer(qb_window *tab, qb_node *element, const char *pointer_type, const char *mouse_type,
                               int buttons, GdkModifierType state, double page_x, double page_y, qb_node *related)
{
  // NB: the page's listeners may run the main loop (a long script keeps the window
  // going), and another document may have replaced this one, freeing `element`.
  qb_window_page_ticket page = qb_window_page_ticket_of(tab);
  // The answer to the pointer event is dropped; only the mouse event's answer reaches the caller.
  qb_window_dispatch_mouse(tab, element, pointer_type, buttons, state, related, page_x, page_y);
  // The ticket yields the tab only while the same page is still there, which is what makes
  // `element` usable for the second dispatch. If the page has gone, 0 is returned and no mouse
  // event follows.
  if (!(tab = qb_window_page_ticket_tab(page)) || !tab->js)
    return 0;
  return qb_window_dispatch_mouse(tab, element, mouse_type, buttons, state, related, page_x, page_y);
}

int qb_window_dispatch_context_menu(qb_window *tab, qb_node *element, GdkModifierType state, double page_x,
                                    double page_y)
{
  // The two 2s differ in meaning: the first is the button's index (0 main, 1 middle, 2 secondary),
  // the second a bit mask of held buttons in which 2 is the secondary one.
  return dispatch_mouse_button(tab, element, "contextmenu", 2, 2, state, nullptr, page_x, page_y);
}

// Listeners can move the focus or replace the document before this returns, so a caller must check
// its tab and node again before using them, as qb_window_insert_text does after "beforeinput".
int qb_window_dispatch_event(qb_window *tab, qb_node *node, const char *type)
{
  return deliver(tab, [&](qb_js *js, int *prevented) { qb_js_dispatch_event(js, node, type, prevented); });
}

int qb_window_dispatch_key(qb_window *tab, qb_node *target, const char *type, const char *key, const char *code,
                           int key_code, GdkModifierType state)
{
  Keys keys = keys_of(state);
  return deliver(tab, [&](qb_js *js, int *prevented) {
    qb_js_dispatch_key_event(js, target, type, key, code, key_code, keys.shift, keys.ctrl, keys.alt, keys.meta,
                             prevented);
  });
}

// The deltas are passed on as given, with no change of sign or unit here.
int qb_window_dispatch_wheel(qb_window *tab, qb_node *element, GdkModifierType state, double page_x, double page_y,
                             double delta_x, double delta_y)
{
  Keys keys = keys_of(state);
  Point at = point_of(tab, page_x, page_y);
  return deliver(tab, [&](qb_js *js, int *prevented) {
    qb_js_dispatch_wheel_event(js, element, keys.shift, keys.ctrl, keys.alt, keys.meta, at.client_x, at.client_y,
                               at.page_x, at.page_y, delta_x, delta_y, prevented);
  });
}

int qb_window_dispatch_submit(qb_window *tab, qb_node *form, qb_node *submitter)
{
  return deliver(tab, [&](qb_js *js, int *prevented) { qb_js_dispatch_submit_event(js, form, submitter, prevented); });
}

int qb_window_dispatch_drag(qb_window *tab, qb_node *element, const char *type, int buttons, GdkModifierType state,
                            qb_node *related, double page_x, double page_y)
{
  // Drag events need a data transfer to carry, so outside a drag session none is sent and the
  // answer is 0.
  if (!tab->drag_session)
    return 0;
  Keys keys = keys_of(state);
  Point at = point_of(tab, page_x, page_y);
  qb_js_drag_session *session = tab->drag_session;
  return deliver(tab, [&](qb_js *js, int *prevented) {
    qb_js_dispatch_drag_event(js, session, element, type, 0, buttons, at.client_x, at.client_y, at.page_x, at.page_y,
                              keys.shift, keys.ctrl, keys.alt, keys.meta, related, prevented);
  });
}

void qb_window_script_focus(qb_window *tab, qb_node *element)
{
  // The host's call reports no cancellation, so the answer is ignored; deliver is used for its tab
  // lookup and mutation check.
  deliver(tab, [&](qb_js *js, int *) { qb_js_set_focus(js, element); });
}

void qb_window_script_note_focus(qb_window *tab, qb_node *element)
{
  deliver(tab, [&](qb_js *js, int *) { qb_js_set_focused_node(js, element); });
}

void qb_window_script_note_drawn_focus(qb_window *tab, qb_node *element)
{
  if (!tab || !tab->js)
    return;
  // The host takes a new focus for a change of what is shown, and tells the window at
  // once; the window has shown it already.
  int mutated = tab->mutated, needs_relayout = tab->needs_relayout;
  // Called directly rather than through deliver, whose mutation check would schedule the very
  // layout this avoids. The host's report is consumed so that the next check does not find it,
  // then both flags get their earlier values back: a 0 raised to 1 during the call returns to 0,
  // while a relayout already pending stays pending.
  qb_js_set_focused_node(tab->js, element);
  qb_js_consume_mutated(tab->js);
  tab->mutated = mutated;
  tab->needs_relayout = needs_relayout;
}

int qb_window_script_close_modal(qb_window *tab)
{
  // Kept apart from the cancelled answer of deliver: it says whether the host acted, and stays 0
  // when there is no host to ask.
  int handled = 0;
  deliver(tab, [&](qb_js *js, int *) { handled = qb_js_close_topmost_modal_dialog(js); });
  return handled;
}

void qb_window_script_close_dialog(qb_window *tab, qb_node *dialog, const char *return_value)
{
  deliver(tab, [&](qb_js *js, int *) { qb_js_dialog_close(js, dialog, return_value); });
}

void qb_window_script_details_toggled(qb_window *tab, qb_node *details, int open)
{
  deliver(tab, [&](qb_js *js, int *) { qb_js_details_toggle_open(js, details, open); });
}

int qb_window_script_popover_button(qb_window *tab, qb_node *button)
{
  int handled = 0;
  deliver(tab, [&](qb_js *js, int *) { handled = qb_js_activate_popover_button(js, button); });
  return handled;
}

void qb_window_script_light_dismiss(qb_window *tab, qb_node *target)
{
  deliver(tab, [&](qb_js *js, int *) { qb_js_popover_light_dismiss(js, target); });
}

// FIXME: the selection reaches the page with the host's selection work.

void qb_window_script_selection(qb_window *tab, const char *, int, double, double, double, double)
{
  qb_window_check_mutated(tab);
}

void qb_window_script_hashchange(qb_window *tab, const char *old_url, const char *new_url)
{
  deliver(tab, [&](qb_js *js, int *) { qb_js_dispatch_hashchange(js, old_url, new_url); });
}

qb_js_drag_session *qb_window_drag_session_new(qb_window *tab)
{
  return tab ? qb_js_drag_session_new(tab->js) : nullptr;
}

// Only the session is passed, so a tab whose drag_session still points to it must have that field
// cleared by the caller; qb_window_dispatch_drag takes a non-NULL field for a live session.
void qb_window_drag_session_free(qb_js_drag_session *session)
{
  qb_js_drag_session_free(session);
}

void qb_window_drag_session_set_data(qb_js_drag_session *session, const char *type, const char *data)
{
  // Goes straight to the session without deliver, so no mutation check follows.
  qb_js_drag_session_set_data(session, type, data);
}
