// What the page's document, layout and script host need of the input: the focus,
// selection, drag, form submission and clipboard that scripts and teardown touch.
#pragma once

#include "window/window_internal.h"

// The element is in the tab's current document (the limited test).
bool qb_window_in_document(qb_window *tab, const qb_node *node);
// The element drawn as focused: the field that takes the typing, else a Tab stop
// reached by the keyboard (its ring), else NULL.
qb_node *qb_window_ringed_focus(qb_window *tab);
// Takes over the focus the page's script moved, without firing its events again.
void qb_window_follow_script_focus(qb_window *tab);
// The page's selection (made or changed by script) becomes the tab's drawn selection.
void qb_window_selection_from_js(qb_window *tab);
// Ends an HTML drag in progress (its session freed, its elements forgotten).
void qb_window_end_drag(qb_window *tab);
// The script host's form submission and clipboard writer.
long qb_window_on_js_form_submit(qb_node *form, qb_node *submitter, void *tab);
int qb_window_page_clipboard_write(qb_window *tab, const char *text);
