// What the tab tells its page's script host about the user's input: one call per
// kind of event, each answering whether the page cancelled it (1) so that the native
// default is skipped. Without a host (or while the host cannot dispatch) nothing is
// sent and the answer is 0: every default happens.
#pragma once

#include "window/window_internal.h"

struct qb_js_drag_session;

// The client point of a page point: minus the scroll offsets of the page's view.
void qb_window_client_point(qb_window *tab, double page_x, double page_y, double *client_x, double *client_y);
// After every dispatch: a DOM change the host reports marks the tab for the deferred
// relayout; otherwise only a redraw follows.
void qb_window_check_mutated(qb_window *tab);

// Mouse-family event at an element; "button" is always 0.
int qb_window_dispatch_mouse(qb_window *tab, qb_node *element, const char *type, int buttons, GdkModifierType state,
                             qb_node *related, double page_x, double page_y);
// The pointer event, then (while the tab still has a host) its mouse twin; the twin's
// answer.
int qb_window_dispatch_pointer(qb_window *tab, qb_node *element, const char *pointer_type, const char *mouse_type,
                               int buttons, GdkModifierType state, double page_x, double page_y, qb_node *related);
// "contextmenu" with button 2 and buttons 2.
int qb_window_dispatch_context_menu(qb_window *tab, qb_node *element, GdkModifierType state, double page_x,
                                    double page_y);
// A plain event ("input", "change", "focus", "invalid", "reset", ...).
int qb_window_dispatch_event(qb_window *tab, qb_node *node, const char *type);
int qb_window_dispatch_key(qb_window *tab, qb_node *target, const char *type, const char *key, const char *code,
                           int key_code, GdkModifierType state);
int qb_window_dispatch_wheel(qb_window *tab, qb_node *element, GdkModifierType state, double page_x, double page_y,
                             double delta_x, double delta_y);
int qb_window_dispatch_submit(qb_window *tab, qb_node *form, qb_node *submitter);
int qb_window_dispatch_drag(qb_window *tab, qb_node *element, const char *type, int buttons, GdkModifierType state,
                            qb_node *related, double page_x, double page_y);

// The script side of focus, dialogs, details, the selection and the fragment.
void qb_window_script_focus(qb_window *tab, qb_node *element);      // with blur/focus events
void qb_window_script_note_focus(qb_window *tab, qb_node *element); // without events
// The same for a focus the window drew without a layout (no style selects by it).
void qb_window_script_note_drawn_focus(qb_window *tab, qb_node *element);
int qb_window_script_close_modal(qb_window *tab);
void qb_window_script_close_dialog(qb_window *tab, qb_node *dialog, const char *return_value);
void qb_window_script_details_toggled(qb_window *tab, qb_node *details, int open);
// A click on a popovertarget button: 1 when it named a popover target.
int qb_window_script_popover_button(qb_window *tab, qb_node *button);
// A click at `target` (NULL: Escape) hides the open auto popovers that do not hold it.
void qb_window_script_light_dismiss(qb_window *tab, qb_node *target);
void qb_window_script_selection(qb_window *tab, const char *text, int has_range, double x, double y, double width,
                                double height);
void qb_window_script_hashchange(qb_window *tab, const char *old_url, const char *new_url);

// The data transfer of an HTML drag: NULL without a host.
qb_js_drag_session *qb_window_drag_session_new(qb_window *tab);
void qb_window_drag_session_free(qb_js_drag_session *session);
void qb_window_drag_session_set_data(qb_js_drag_session *session, const char *type, const char *data);
