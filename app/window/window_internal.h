// Internal to the browser window: the pieces the window's files share.
#pragma once

#include "qb_fetch.h"
#include "qb_window.h"

#include <optional>
#include <span>
#include <string>

// ---- Text rules without widgets (window_text.cpp, window_history.cpp) ------------

// The value of attribute `name` in the raw text of one tag, [start, end); NULL when
// absent. An unquoted value runs to white space or ">" (a "/" inside belongs to it).
char *qb_raw_html_attr_value(const char *start, const char *end, const char *name);

// A Refresh header or meta content: true when it asks for a refresh, with the delay in
// seconds (at most 600) and the target as written (NULL: the current page again).
bool qb_meta_refresh_parse(const char *content, int *delay_seconds, char **target);

// The file name a download is saved under: from Content-Disposition (filename*= or
// filename=), else the URL's last path segment, else "download"; decoded, without path
// separators, control characters or leading dots.
char *qb_download_file_name(const char *content_disposition, const char *url);

// The search URL of a text: escaped (UTF-8 included) into the first "%s" of the
// configured search template, or appended when it has none.
char *qb_window_search_url(const char *text);

// The title text as a window shows it: runs of white space as one blank, none at the
// start, one trailing blank dropped.
std::string qb_window_collapse_title(const char *text);

// The history list: adds `url` after the current entry, dropping the entries after it
// (with `skip_same`, nothing is added when the current entry equals url) and the oldest
// past QB_HISTORY_MAX_ENTRIES; the number of oldest entries dropped.
guint qb_history_add(GPtrArray *history, int *index, const char *url, bool skip_same);
// Replaces the current entry (or adds the first one).
void qb_history_replace(GPtrArray *history, int *index, const char *url);
// The tab's history list as above; the entries dropped and the one added lose the
// scroll position remembered for them.
void qb_window_history_add(qb_window *tab, const char *url, bool skip_same);
// Remembers where the view is for the current entry, before the tab moves off it within
// the page; returning to the entry within the page puts the view back there (false when
// nothing was remembered for it).
void qb_window_leave_entry(qb_window *tab);
bool qb_window_return_to_entry(qb_window *tab);
// The current entry's remembered place is forgotten (its entry now names another page).
void qb_window_forget_entry_scroll(qb_window *tab);
// A page just loaded for its entry: when a place was remembered for the entry (Back,
// Forward and Reload), the view goes back there, now or as the page grows to it, and
// true; else false (the view is the caller's to place).
bool qb_window_return_to_entry_on_load(qb_window *tab);
// The view's range changed: a place waited for is gone back to when the page reaches it.
void qb_window_continue_return(qb_window *tab);

// The name of the n-th timed screenshot: the path itself without an interval, else
// "-%03d" before the last dot, or "%s-%03d.png" without a dot.
std::string qb_screenshot_file_name(const char *path, bool repeating, int counter);

// ---- Page pipeline (window_*.cpp) -----------------------------------------------

// A load ticket: the user data of a page fetch. A completion whose tab is gone or
// whose generation is older than the tab's is stale.
struct qb_window_load_ticket {
  guint32 tab_id;
  guint32 generation;
};
// The tab of a ticket when the ticket is still current, else NULL.
qb_window *qb_window_ticket_tab(const qb_window_load_ticket &ticket);
// The page an input handler started on. The page's listeners may close the tab, or
// navigate it from a nested main loop so that its document goes: the handler then
// stops rather than act on the old page's nodes.
struct qb_window_page_ticket {
  guint32 tab_id;
  guint32 document_serial;
};
qb_window_page_ticket qb_window_page_ticket_of(const qb_window *tab);
// The tab while it still shows the ticket's document, else NULL.
qb_window *qb_window_page_ticket_tab(const qb_window_page_ticket &ticket);

void qb_window_on_fetch_done(GObject *source, GAsyncResult *result, gpointer ticket);
// A navigation to an absolute URL with the page that started it (NULL for the user or
// the browser): HSTS and the mobile rules apply, a fragment of the current document
// only moves within it.
void qb_window_navigate_from(qb_window *tab, const char *absolute_url, int mode, const char *page);
// A move to a fragment of the current document, as a new history entry.
void qb_window_navigate_to_fragment(qb_window *tab, const char *fragment);
// Back or Forward has moved the tab's index by `delta`: when the entry belongs to the
// page shown, the page takes it (popstate) and the view follows its fragment; false when
// the entry must be loaded.
bool qb_window_traverse_within_document(qb_window *tab, int delta);
// Loads the entry the tab's index points at, unless it is a fragment of `shown`, the URL
// of the document on screen.
void qb_window_load_history_entry(qb_window *tab, const char *shown);
// A form's POST as a page navigation (a new history entry), with the same HSTS and
// mobile rules as any load; `page` is the form's page, the referrer by policy.
void qb_window_post(qb_window *tab, const char *absolute_url, const char *page, const guint8 *body, gsize length,
                    const char *content_type);
void qb_window_show_error_page(qb_window *tab, const char *page);
// Starts the save dialog of a download response (the page shown stays).
void qb_window_start_download(qb_window *tab, qb_response *response);
void qb_window_apply_meta_refresh(qb_window *tab, const qb_response *response);
void qb_window_request_favicon(qb_window *tab);
void qb_window_load_visible_images(qb_window *tab);
void qb_window_arm_relayout(qb_window *tab, guint delay_ms);
// The deferred relayout now: a pending one is cancelled, the layout dropped and a
// redraw queued, so that the next draw shows a change at once.
void qb_window_relayout_now(qb_window *tab);
void qb_window_drop_layout(qb_window *tab);
void qb_window_queue_draw(qb_window *tab);
// Runs `fn` (a GSourceFunc) once the frame being drawn is done and before the next:
// GTK allows no widget changes while it draws, and an idle of the default priority
// waits for good behind a page that animates without a pause on a slow machine.
guint qb_window_after_frame(GSourceFunc fn, gpointer data);
// The window title shown for the tab when it is its window's active tab.
void qb_window_set_toplevel_title(qb_window *tab, const char *title);
bool qb_window_is_active(qb_window *tab);
// The configured layout width: layout_viewport_px when positive, else 1000.
double qb_window_layout_width(void);
// The width the page is shown at: the visible width of its scrolled window, 0 before
// the window has one; and that width, else the configured one.
double qb_window_view_width(qb_window *tab);
double qb_window_page_width(qb_window *tab);
// The tab's box tree for input and searching, laid out first when an edit or a focus
// change dropped it and no frame has drawn it since; NULL when the tab shows no page.
qb_box *qb_window_input_layout(qb_window *tab);
// The developer console of a tab (window_console*.cpp). The browser's own lines and
// the page's messages go to the debug log and, while the console is open, to its
// Console page, the page's after a "page" mark that the browser's own never carry.
void qb_window_console_append(qb_window *tab, const char *format, ...) G_GNUC_PRINTF(2, 3);
void qb_window_console_page_line(qb_window *tab, const char *text);
void qb_window_open_console(qb_window *tab);
void on_win_open_console(qb_window *tab);
// Closes the console window of a closing tab (its debug-log subscription first).
void qb_window_console_close(qb_window *tab);
// Calls `row` with each (label, value) of the environment report.
void qb_env_each(void (*row)(const char *label, const char *value, void *user_data), void *user_data);
bool qb_content_type_is_html_like(const char *content_type);

// The drawing area's frame tick (window_frames.cpp): requested by whatever needs
// frames, it removes itself once nothing does; the page's host asks for it too.
void qb_window_request_frames(qb_window *tab);
void qb_window_stop_frames(qb_window *tab);
// Frames wanted while the page was out of sight start when it is shown.
void qb_window_resume_frames_when_shown(qb_window *tab);
void qb_window_wire_frames(qb_window *tab);
// The page's title changes reach the window's title without a layout.
void qb_window_wire_title(qb_window *tab);
// Whether the layout shows an animated image (the frame tick then runs).
void qb_window_note_animated_images(qb_window *tab);

// Animations and web fonts of the tab's document (window_anim.cpp): made on first
// use; the frame tick runs while something animates; both go with the document.
qb_anim *qb_window_anim(qb_window *tab);
qb_font_doc *qb_window_fonts(qb_window *tab);
void qb_window_anim_start_clock(qb_window *tab);
void qb_window_anim_stop(qb_window *tab);
void qb_window_fonts_forget(qb_window *tab);

// Style sheets: the early scan of the page text, the link walk of a layout, and the
// sheets of one layout in cascade order (to be freed by the caller).
void qb_window_scan_early_stylesheets(qb_window *tab, const char *text, gsize length);
void qb_window_fetch_linked_stylesheets(qb_window *tab);
void qb_window_collect_stylesheets(qb_window *tab, GPtrArray *sheets);
// The style sheets of the tab's layout when that layout is current, no change of the
// page waiting for the next; none else. The built-in sheet is not among them (the
// qb_css_cascade_* questions ask it too).
std::optional<std::span<qb_css_stylesheet *>> qb_window_current_layout_sheets(const qb_window *tab);
void qb_window_drop_stylesheets(qb_window *tab);
// The document's base: the <base href> when it resolves to an http(s) URL, else the
// current history entry. NULL without one. New string.
char *qb_window_document_base(qb_window *tab);

// Widgets of a tab's page (window_toolbar.cpp, window_content.cpp).
void qb_window_build_toolbar(qb_window *tab, GtkWidget *toolbar, const char *home_url);
void qb_window_build_search_bar(qb_window *tab, GtkWidget *page_box);
void qb_window_build_content(qb_window *tab, GtkWidget *page_box);
void qb_window_update_logo_loading(qb_window *tab, int loading);
void qb_window_stop_indicator_timers(qb_window *tab);
void qb_window_free_logo_frames(void);
void qb_draw_render(GtkDrawingArea *area, cairo_t *cr, int width, int height, gpointer tab);
void qb_window_render_vadjustment_changed(GtkAdjustment *adjustment, gpointer tab);
// Pointer and keys of the drawing area: links are followed, keys scroll.
void qb_window_attach_page_input(qb_window *tab);

// Actions and handlers (window_actions.cpp, window_tabs.cpp).
void qb_window_install_actions(GtkWidget *window, qb_window *tab);
// Escape in the address bar when it has the keyboard: the current URL back in it and
// the keyboard to the page; false when the address bar does not have the keyboard.
bool qb_window_url_entry_escape(qb_window *tab);
// Escape for the page when it has the keyboard and a focused field or an open modal
// dialog; false when Escape is not the page's.
bool qb_window_escape_to_page(qb_window *tab);
// One window action (no parameter) acting on the tab; replaces one of that name.
void qb_window_add_tab_action(GtkWidget *window, const char *name, void (*handler)(qb_window *tab), qb_window *tab);
// The actions of the page's input: find, zoom and the context menu's entries.
void qb_window_install_input_actions(GtkWidget *window, qb_window *tab);
void qb_window_go_back(qb_window *tab);
void qb_window_go_forward(qb_window *tab);
void qb_window_reload(qb_window *tab, int mode);
void qb_window_go_home(qb_window *tab);
void qb_window_reopen_tab(qb_window *tab);
// Makes the tab active as the person's choice: a tab restored after a crash loads.
void qb_window_select(GtkWidget *window, qb_window *tab);
void qb_window_select_relative(GtkWidget *window, int step);
void qb_window_select_number(GtkWidget *window, int n);
void qb_window_focus_url(qb_window *tab);
void qb_window_attach_alt_menu(GtkWidget *window);
// Shows a popover without arrow at a point of its parent (whole pixels); it is taken
// down after it closes.
void qb_window_popup_at(GtkWidget *popover, GtkWidget *parent, double x, double y);
// Shows the popover under a rectangle of its parent (x, y, width, height), its left
// edge on the rectangle's.
void qb_window_popup_under(GtkWidget *popover, GtkWidget *parent, const double rect[4]);
// Closes the menus and option lists shown over the tab's page: what they point at goes
// with the document.
void qb_window_close_page_popups(qb_window *tab);
// A new tab in the window loading the home URL, activated.
qb_window *qb_window_open_home_tab(GtkWidget *window);
// The closed-tab list (most recent last, at most 32).
void qb_closed_urls_push(const char *url);
char *qb_closed_urls_pop(void);
void qb_closed_urls_free(void);

// Before a tab's page leaves its window: no widget calls back into the record.
void qb_window_detach_widgets(qb_window *tab);
// Forgets the tab's widgets once they have been taken down.
void qb_window_forget_widgets(qb_window *tab);

// The tab's script host (window_script.cpp). ensure_js makes the host on first need and
// returns the tab, or NULL when the tab closed meanwhile (making a host runs script,
// and a script may run the main loop). run_page_scripts runs the installed
// document's scripts after the first paint: false when the tab or its load went away
// meanwhile (the caller must not touch the tab then).
qb_window *qb_window_ensure_js(qb_window *tab);
bool qb_window_run_page_scripts(qb_window *tab);
// Before a box tree or style table is freed, and after a new one is made.
void qb_window_forget_js_layout(qb_window *tab);
void qb_window_give_js_layout(qb_window *tab);
void qb_window_free_js(qb_window *tab);
// The horizontal adjustment of the scrolled window that holds the page, or NULL.
GtkAdjustment *qb_window_hadjustment(qb_window *tab);
// The view scrolled: the page's scroll position follows.
void qb_window_on_page_scrolled(GtkAdjustment *adjustment, gpointer tab);

// The view on the page (window_fixed_boxes.cpp): the page is drawn only where it is in
// view, so a scroll step or a view of another size draws it again, with its fixed and
// sticky boxes moved with the view; a new layout is noted; the page's size leaves those
// boxes out.
void qb_window_note_fixed_boxes(qb_window *tab);
// Where on the page the view's top left corner is drawn: the scroll position in whole pixels.
void qb_window_view_origin(qb_window *tab, double *x, double *y);
void qb_window_view_moved(qb_window *tab);
void qb_window_page_extent(qb_window *tab, double *width, double *height);
void qb_window_clip_to_view(qb_window *tab, cairo_t *cr);

// The tab-id table (window_tab_table.cpp).
guint32 qb_window_table_add(qb_window *tab);
void qb_window_table_remove(guint32 id);
void qb_window_table_free(void);
