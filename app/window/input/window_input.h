// Internal to the page's input: focus and activation, pointer and keys, editing,
// forms, selection and drag, the context menu, the find bar, hover and zoom. The
// pure rules (key names, editing steps, cursor choice, menu model) are in
// window_input_rules.h.
#pragma once

#include "window/page/window_links.h"
#include "window_events.h"
#include "window_input_rules.h"
#include "window_page_input.h"
#include "window_tab_input.h"

#include <functional>

// ---- Focus (window_focus.cpp) -----------------------------------------------------

// Moves the tab's focus (NULL: none) with its events, input method and caret.
void qb_window_set_focus(qb_window *tab, qb_node *element);
// 1 when the focused element is still enabled, not inert and in the document; an
// invalid one is dropped (with events when it became disabled or inert).
int qb_window_focus_valid(qb_window *tab);
// The focused element after the check of qb_window_focus_valid, or NULL.
qb_node *qb_window_checked_focus(qb_window *tab);
// Focuses an editable element and gives the page the keyboard.
void qb_window_focus_for_typing(qb_window *tab, qb_node *element);
// A link, button or other stop that takes no typing, reached by Tab: the next Tab goes
// on from it, keys go to it and it is drawn with the focus ring until the next click.
void qb_window_focus_by_keyboard(qb_window *tab, qb_node *element);
// Activates the element the way a click on it would (Enter on a link or button).
void qb_window_activate_by_key(qb_window *tab, qb_node *element, GdkModifierType state);
// Whether `target` is `node` or below it (the limited form stops 512 levels down).
int qb_node_contains(const qb_node *node, const qb_node *target);
int qb_node_contains_limited(const qb_node *node, const qb_node *target);
// The input-method context of the drawing area, made on first need.
GtkIMContext *qb_window_im_context(qb_window *tab);

// ---- Pointer (window_pointer.cpp, window_activate.cpp, window_select_popup.cpp) ----

void qb_window_attach_keys(qb_window *tab);
// A "click" the page did not cancel on something that is not a link in text: the
// default action for the element under the point in the box there (and the form
// control there, when one was hit).
void qb_window_click_default(qb_window *tab, qb_node *control, qb_node *element, qb_box *box, GdkModifierType state,
                             double x, double y);
// Toggles a checkbox or checks a radio button, with "input" and "change".
void qb_window_toggle_check(qb_window *tab, qb_node *input);
// After a checkbox or radio button changed: "input" and "change" to it, then the tick
// shown (in place where it can be).
void qb_window_check_changed(qb_window *tab, qb_node *input);
void qb_window_open_select_popup(qb_window *tab, qb_node *select, double x, double y);
// The modifier state of the event a controller is handling.
GdkModifierType qb_window_event_state(GtkEventController *controller);
// The mutation check and relayout of a change the tab made to the document itself.
void qb_window_document_changed(qb_window *tab);

// ---- Input held for a busy page (window_held_input.cpp) --------------------------

// While one of the page's scripts runs the main loop from inside, and while earlier
// input still waits for it, `act` waits: it runs once the script is done, in the order
// the input came, and only while the tab shows the same page. True when it was held.
bool qb_window_hold_input(qb_window *tab, std::function<void(qb_window *)> act);

// ---- Late answers (window_node_ref.cpp, window_popover.cpp) -----------------------

// A node that an answer coming later acts on: it reads as NULL once the node is freed
// (by a script, or with its whole document at the teardown).
struct qb_window_node_ref;
qb_window_node_ref *qb_window_node_ref_new(qb_node *node);
qb_node *qb_window_node_ref_get(const qb_window_node_ref *ref);
void qb_window_node_ref_free(qb_window_node_ref *ref);

// ---- Files (window_file_choose.cpp) -----------------------------------------------

void qb_window_choose_file(qb_window *tab, qb_node *input);
// A new descriptor of a file the user chose for an upload (read from its start), or
// -1 when that path was not chosen here.
int qb_window_open_chosen_file(const char *path);

// ---- Keys and editing (window_keys.cpp, window_editing.cpp, window_clipboard.cpp) --

int qb_window_key_input(qb_window *tab, const char *type, guint keyval, GdkModifierType state, GdkEvent *event);
// The editing keys of the focused control: 1 when handled.
int qb_window_edit_key(qb_window *tab, guint keyval, GdkModifierType state);
void qb_window_insert_text(qb_window *tab, guint64 start, guint64 end, const char *text, gsize length);
void qb_window_insert_text_focused(qb_window *tab, guint64 start, guint64 end, const char *text, gsize length);
gboolean qb_window_caret_blink(gpointer tab);
// Text committed by the input method, inserted in place of the selection.
void qb_window_commit_text(qb_window *tab, const char *text);
void qb_window_restart_caret(qb_window *tab);
// Clipboard of the page: copy a text, read one for a paste.
void qb_window_copy_text(qb_window *tab, const char *text);
void qb_window_paste(qb_window *tab);
// A press of a key or button on the page: for a few seconds after one, the page may
// write the clipboard (qb_window_page_clipboard_write, the host's clipboard writer).
void qb_window_note_user_gesture(qb_window *tab);

// ---- Forms (window_forms.cpp) ------------------------------------------------------

int qb_window_activate_form_control(qb_window *tab, qb_node *element);
void qb_window_submit_form(qb_window *tab, qb_node *submitter);

// ---- Selection, drag, context menu, find, hover, zoom -----------------------------

void qb_window_selection_to_js(qb_window *tab);
void qb_window_attach_drag(qb_window *tab);
void qb_window_attach_context_menu(qb_window *tab);
void qb_install_ctx_actions(qb_window *tab);
void qb_window_install_find_actions(GtkWidget *window, qb_window *tab);
void qb_window_attach_hover(qb_window *tab);
void qb_window_attach_wheel_and_zoom(qb_window *tab);
void qb_window_install_zoom_actions(GtkWidget *window, qb_window *tab);
// The find bar's state after a change of the layout or the search.
void qb_window_find_label_update(qb_window *tab);
// Sets the tab's zoom; the page is laid out at it before the next frame is drawn.
void qb_window_set_zoom(qb_window *tab, double zoom);
