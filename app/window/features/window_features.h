// Internal to the browser window: the feature windows and actions around the page
// (bookmarks, About and Settings, saving and printing, the restored session).
#pragma once

#include "qb_fetch.h"
#include "qb_window.h"

#include <string>
#include <vector>

// ---- Toolbar (window_feature_buttons.cpp) -----------------------------------------

// Appends the Bookmarks, console, Settings and About buttons to a tab's toolbar.
void qb_window_build_feature_buttons(qb_window *tab, GtkWidget *toolbar);
// The logo button opens the product's home page in the tab.
void on_logo_clicked(GtkButton *button, gpointer tab);
void on_bookmarks_clicked(GtkButton *button, gpointer tab);
void on_about_clicked(GtkButton *button, gpointer tab);
void on_settings_clicked(GtkButton *button, gpointer tab);

// The logo's animation frames shared by the toolbars and About (NULL without an
// animation), and how long a frame shows.
GArray *qb_logo_anim_frames(void);
guint qb_logo_frame_delay(int duration_ms);

// The product's home page, opened by the logo button.
#define QB_PRODUCT_HOME_URL "https://quillembrook.org/"

// ---- Settings (dialog_settings.cpp) ---------------------------------------------

struct qb_settings_dialog {
  guint32 tab_id; // the tab that opened it, found again by id
  GtkWidget *window;
  GtkWidget *proxy_entry, *home_entry, *search_entry;
  char *proxy_shown; // the proxy as the entry first showed it (password masked)
};

// Opens the Settings window over the tab's window; its record is the window's
// "qb-settings" data.
GtkWidget *qb_settings_window_open(qb_window *tab);
void on_settings_save_clicked(GtkButton *button, gpointer dialog);
void on_settings_cancel_clicked(GtkButton *button, gpointer dialog);
void on_settings_clear_clicked(GtkButton *button, gpointer dialog);
// The proxy to store for what the entry holds: the configured value itself while the
// entry still shows it masked, else the entry's text. New string.
char *qb_settings_proxy_to_store(const char *entry_text, const char *shown, const char *configured);
// Cuts the tab's history to its current entry.
void qb_window_keep_current_history_only(qb_window *tab);

// ---- Bookmarks file monitor (shell_bookmarks.cpp) ---------------------------------

// Reloads the application's bookmark list when the file is changed or created.
void qb_shell_watch_bookmarks(void);
void qb_shell_unwatch_bookmarks(void);

// ---- Window actions of these features (window_feature_actions.cpp) ---------------

// Adds "print", "save-pdf", "save-html", "screenshot" and "ctx-bookmark-page" to the
// window's actions, bound to the tab; and their accelerators.
void qb_window_install_feature_actions(GtkWidget *window, qb_window *tab);
void qb_shell_set_feature_accelerators(GtkApplication *app);
// Adds the page's URL to the bookmarks, or removes it when it is there.
void on_win_ctx_bookmark_page(qb_window *tab);

// ---- Saving and printing (export_save.cpp, export_print.cpp) ---------------------

void on_win_save_pdf(qb_window *tab);
void on_win_save_html(qb_window *tab);
void on_win_screenshot(qb_window *tab);
void on_win_print(qb_window *tab);
// Where saves are proposed (the downloads folder, created when missing), and the name
// proposed for the tab's page: `name_format` with the page's title ("page" without
// one) for its "%s", slashes made underscores.
char *qb_window_save_folder(void);
char *qb_window_proposed_name(qb_window *tab, const char *name_format);
// The laid-out page (at the configured viewport width) as one PDF page: 1 when the
// file was completely written.
int qb_window_save_pdf_to(qb_window *tab, const char *path);
// The page's bytes as they arrived, or the document as script changed it: 1 when the
// file was completely written; 0 with `error` set when writing failed, without it when
// there was nothing to save.
int qb_window_save_html_to(qb_window *tab, const char *path, GError **error);
// Where the printed pages begin, in layout px: 0 first, then each next start at the
// lowest block edge within the last fifth of a page, else a page's height further on.
std::vector<double> qb_print_page_starts(const qb_box *root, double page_height, double total);
// A print operation over the tab's page with its pagination and drawing connected.
GtkPrintOperation *qb_window_print_operation_new(qb_window *tab);
// The same for an export of the pages as a PDF file at `path` (run with
// GTK_PRINT_OPERATION_ACTION_EXPORT).
GtkPrintOperation *qb_window_print_export_new(qb_window *tab, const char *path);
// Prints to a file with what the user chose in the print dialog for the file printer:
// the pages are exported to a private file, then copied into the file the user
// confirms through the file broker (export_print_file.cpp).
void qb_window_print_to_file(qb_window *tab, GtkPrintSettings *settings, GtkPageSetup *page_setup);

// ---- The restored session (shell_session.cpp) -------------------------------------

// The session file's text: the URL of every tab (a restored tab's pending one), one
// a line, http, https and file URLs only.
std::string qb_session_text(GtkApplication *app);
// The URLs a session text restores, in order.
std::vector<std::string> qb_session_urls(const char *text);
// One session save (the 3-second timer's callback).
gboolean qb_app_session_save(gpointer app);
void qb_shell_start_session_saves(GtkApplication *app);
void qb_shell_stop_session_saves(void);
// In a restarted browser, once: the saved tabs in a new window, each loading when its
// tab is clicked; true when that window opened.
bool qb_shell_restore_session(GtkApplication *app);

// ---- PDF view and video posters (window_media_view.cpp) ---------------------------

// Gives every video box of the layout its entry in the tab's poster cache (asking for
// the posters the gate lets through).
void qb_window_attach_videos(qb_window *tab);
// Shows a PDF response in the PDF view; false when it is no PDF the reader opens.
bool qb_window_show_pdf(qb_window *tab, const qb_response *response);
// The name a PDF tab is titled by: the URL's file name.
char *qb_window_pdf_name(qb_window *tab);
// An image response as the page that shows it (a new HTML text titled by the file's
// name and the image's size), its bytes decoded into the tab's image cache under the
// response's URL, where the page's image finds them; NULL for a response that is no
// image or does not decode.
char *qb_window_image_document(qb_window *tab, const qb_response *response);
// The width the PDF's pages are laid out at: the view's width (else `fallback`) zoomed.
double qb_window_pdf_width(qb_window *tab, double fallback);
// Draws the pages in view and asks for the height all of them need.
void qb_window_draw_pdf(qb_window *tab, cairo_t *cr, int width, int height);
// Every page (up to the PNG height limit) as a PNG: 1 when written.
int qb_window_pdf_screenshot_to(qb_window *tab, const char *path);

// Says a failure in a dialog over the tab's window (and to the status sink).
void qb_window_report_failure(qb_window *tab, const char *heading, const char *text);
