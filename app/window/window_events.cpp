// The tab's input calls into its page's script host. The host's event dispatch is
// not in place yet: each call reaches the host's mutation check and answers "not
// cancelled", so every native default happens; the host's dispatch fills these in.
#include "window_events.h"

#include "qb_js.h"

namespace {

// FIXME: the host's dispatch of each event goes here once it has one.
int deliver(qb_window *tab)
{
  // A null tab or one without a host answers 0 here, so callers that only pass the tab on need no
  // test of their own.
  if (!tab || !tab->js)
    return 0;
  qb_window_check_mutated(tab);
  return 0;
}

// The tab keeps only its vertical adjustment at hand, so the horizontal one is looked up through
// the scrolled window around the drawing area. Without an area or a scroller the offset is 0.
double horizontal_scroll(qb_window *tab)
{
  GtkWidget *scroller =
      tab->drawing_area ? gtk_widget_get_ancestor(tab->drawing_area, GTK_TYPE_SCROLLED_WINDOW) : nullptr;
  GtkAdjustment *h = scroller ? gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scroller)) : nullptr;
  return h ? gtk_adjustment_get_value(h) : 0;
}

} // namespace

// Turns page coordinates into view coordinates by subtracting the scroll offsets: page_x 500 with
// the view scrolled 120 to the right gives client_x 380. Both output pointers are written
// unconditionally and must not be null.
void qb_window_client_point(qb_window *tab, double page_x, double page_y, double *client_x, double *client_y)
{
  *client_x = page_x - horizontal_scroll(tab);
  *client_y = page_y - (tab->vadjustment ? gtk_adjustment_get_value(tab->vadjustment) : 0);
}

void qb_window_check_mutated(qb_window *tab)
{
  // The tests run left to right, so the host is asked only when there is one.
  if (tab && tab->js && qb_js_consume_mutated(tab->js))
    qb_window_js_mutated(tab);
}

int qb_window_dispatch_mouse(qb_window *tab, qb_node *, const char *, int, GdkModifierType, qb_node *, double, double)
{
  return deliver(tab);
}

int qb_window_dispatch_pointer(qb_window *tab, qb_node *element, const char *pointer_type, const char *mouse_type,
                               int buttons, GdkModifierType state, double page_x, double page_y, qb_node *related)
{
  // The pointer event goes first and its answer is dropped; the caller gets the mouse event's
  // answer.
  qb_window_dispatch_mouse(tab, element, pointer_type, buttons, state, related, page_x, page_y);
  // The first dispatch may have run qb_window_js_mutated, so the host is looked at again before
  // the second. The tab is read directly here and must not be null.
  if (!tab->js)
    return 0;
  return qb_window_dispatch_mouse(tab, element, mouse_type, buttons, state, related, page_x, page_y);
}

int qb_window_dispatch_context_menu(qb_window *tab, qb_node *, GdkModifierType, double, double)
{
  return deliver(tab);
}

int qb_window_dispatch_event(qb_window *tab, qb_node *, const char *)
{
  return deliver(tab);
}

int qb_window_dispatch_key(qb_window *tab, qb_node *, const char *, const char *, const char *, int, GdkModifierType)
{
  return deliver(tab);
}

int qb_window_dispatch_wheel(qb_window *tab, qb_node *, GdkModifierType, double, double, double, double)
{
  return deliver(tab);
}

int qb_window_dispatch_submit(qb_window *tab, qb_node *, qb_node *)
{
  return deliver(tab);
}

int qb_window_dispatch_drag(qb_window *tab, qb_node *, const char *, int, GdkModifierType, qb_node *, double, double)
{
  // Without a drag session the answer is 0 and the mutation check is not reached.
  return tab->drag_session ? deliver(tab) : 0;
}

void qb_window_script_focus(qb_window *tab, qb_node *)
{
  deliver(tab);
}

void qb_window_script_note_focus(qb_window *tab, qb_node *)
{
  deliver(tab);
}

int qb_window_script_close_modal(qb_window *tab)
{
  deliver(tab);
  // The answer is 0 whatever deliver returns; the call above matters only for its mutation check.
  return 0;
}

void qb_window_script_close_dialog(qb_window *tab, qb_node *, const char *)
{
  deliver(tab);
}

void qb_window_script_details_toggled(qb_window *tab, qb_node *, int)
{
  deliver(tab);
}

void qb_window_script_selection(qb_window *tab, const char *, int, double, double, double, double)
{
  deliver(tab);
}

void qb_window_script_hashchange(qb_window *tab, const char *, const char *)
{
  deliver(tab);
}

qb_js_drag_session *qb_window_drag_session_new(qb_window *)
{
  return nullptr;
}

// Receives the null that qb_window_drag_session_new returns, so there is nothing to release.
void qb_window_drag_session_free(qb_js_drag_session *) {}

void qb_window_drag_session_set_data(qb_js_drag_session *, const char *, const char *) {}
