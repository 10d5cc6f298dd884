// The browser window: top-level windows holding a strip of tabs, and the tab record
// (the API calls a tab a window) with everything its page owns. Main thread only;
// asynchronous work refers to a tab by its id and finds it again with qb_window_for_id.
#pragma once

#include <gtk/gtk.h>

#include "qb_box.h"
#include "qb_csp.h"
#include "qb_dom.h"
#include "qb_image.h"
#include "qb_paint.h"
#include "qb_subresource.h"

G_BEGIN_DECLS

typedef struct qb_js qb_js;
typedef struct qb_js_session_items qb_js_session_items;
typedef struct qb_anim qb_anim;
typedef struct qb_font_doc qb_font_doc;
typedef struct qb_pdf qb_pdf;
typedef struct qb_video_cache qb_video_cache;

// What the tab's load-stage indicator shows.
typedef enum qb_load_stage {
  QB_STAGE_IDLE = 0,
  QB_STAGE_CONNECTING = 1,
  QB_STAGE_FETCHING = 2,
  QB_STAGE_PARSING = 3,
  QB_STAGE_STYLING = 4,
  QB_STAGE_SCRIPTING = 5,
  QB_STAGE_RENDERING = 6,
  QB_STAGE_DONE = 7,
} qb_load_stage;

// How a page is shown: rendered, or as text (source, document dump, box dump).
enum { QB_VIEW_RENDERED = 0, QB_VIEW_SOURCE = 1, QB_VIEW_DOM_DUMP = 2, QB_VIEW_BOX_DUMP = 3 };

// Load modes of qb_window_load_url: a new entry, the entry shown (reload, Back and
// Forward), or the new URL in place of the current entry (a page's location.replace).
enum { QB_LOAD_NEW = 0, QB_LOAD_HISTORY = 1, QB_LOAD_REPLACE = 2 };

// Who started a navigation. Address-bar text is read as the user's words (a bare word
// becomes a search, a host gets a scheme); everything else navigates to the URL as
// written, and a page-started load names the page as its initiator.
typedef enum qb_nav_initiator {
  QB_NAV_USER_TYPED = 0, // address entry, Go
  QB_NAV_BROWSER = 1,    // home, back, forward, reload, reopen, command line
  QB_NAV_PAGE = 2,       // link, meta refresh, form
} qb_nav_initiator;

typedef struct qb_window {
  guint32 id;
  GtkWidget *toplevel;
  GtkWidget *page_box;
  GtkWidget *tab_button;
  GtkWidget *tab_icon;
  GtkWidget *tab_label;
  int favicon_set;
  GtkWidget *url_entry;
  GtkWidget *back_button, *forward_button, *home_button, *reload_button, *about_button, *console_button,
      *bookmarks_button, *settings_button, *go_button, *stop_button;
  GtkWidget *stage_stack, *spinner, *stage_detail_stack;
  guint32 stage;
  guint stage_timer;
  GtkWidget *logo_image;
  guint logo_timer;
  guint32 logo_frame;
  GtkWidget *content_stack;
  GtkWidget *text_view;
  GtkWidget *drawing_area;
  GtkAdjustment *vadjustment;

  qb_box *box_root;
  GHashTable *style_table;
  GPtrArray *layout_sheets; // the style sheets of the last layout (references)
  qb_node *dom;
  // Pointers into the current document tree, all borrowed; cleared whenever the tree
  // or its layout goes (qb_window_forget_tree_pointers).
  qb_node *focused;
  qb_node *hover_element;
  qb_node *drag_source, *drop_target;
  qb_node *active_modal; // this document's modal dialog, shown to paint
  qb_box *find_current;
  char *focus_value;
  guint64 caret_start, caret_end;

  guint refresh_timer;
  guint image_retry_timer;
  GCancellable *load_cancellable;
  guint32 load_generation;
  int view_mode;
  GPtrArray *history; // owned URL strings, oldest first
  int history_index;  // -1 exactly when the history is empty
  int shown_index;    // the entry whose page is on screen, -1 for none
  GArray *entry_scroll; // doubles by history index: where the page was when its entry was left (NAN: not known)
  // Where the view goes back to on the page loaded for a history move, once the page is
  // tall enough, and where it was put last (a move since then is the user's or the
  // page's own, and ends the wait); NAN when nothing is waited for.
  double return_y, return_set_y;
  int has_fixed;           // the layout has fixed boxes: the page is drawn again as it scrolls
  int has_sticky;          // the layout has sticky boxes: likewise, they stick to the view
  double fixed_x, fixed_y; // how far the fixed boxes are moved from where the layout put them
  int load_added_entry; // the load in flight added the current entry
  char *doc_bytes;
  gsize doc_len;
  GBytes *doc_received; // the body as it arrived, before charset decoding
  char *content_type;
  int mutated;
  int error_page; // the document is the browser's own error page
  char *fragment;
  char *restore_url;
  qb_csp *csp; // the response header's policy
  // The parsed head's meta policies, each standing on the one before (owned): what the
  // page enforces until its script host takes over.
  GPtrArray *head_policies;
  double zoom;
  // A zoom waiting for its layout: zoom steps that come together are laid out once.
  // The source, the zoom the page is laid out at and the view's top then.
  guint zoom_relayout;
  double zoom_shown, zoom_top;
  GtkWidget *find_revealer, *find_entry, *find_label, *find_case_toggle;
  char *find_text;
  qb_image_cache *image_cache;
  qb_video_cache *video_cache;
  qb_pdf *pdf; // the PDF document shown, else NULL
  qb_js *js; // the page's script host; absent (NULL) while no host is wired in
  // The tab's sessionStorage items between one document's host and the next's (owned).
  qb_js_session_items *session_items;
  qb_selection selection;

  // Style sheets: absolute URL -> body bytes (an empty body for a failed, blocked or
  // mismatched sheet, and while its fetch runs); the URLs asked for; the document's
  // subresource loader they are fetched through (Stop cancels it).
  GHashTable *sheet_cache;
  GHashTable *sheets_requested;
  qb_subresource_loader *sheet_loader;
  int sheets_pending;
  guint32 document_serial; // bumped by every document teardown; sheet fetches carry it
  guint32 loading;
  int first_paint_done;
  gint64 layout_us;
  guint relayout_timer;
  int needs_relayout;
  double last_layout_width;
  // Set while GTK draws the page: a layout made then leaves the widgets (title, size,
  // videos) to an idle source after the frame, as GTK allows no changes while it draws.
  int drawing;
  guint widgets_after_layout;
  guint title_update; // the window's title follows the page's at the next idle
  guint entry_update; // the address bar and Back/Forward follow the page's pushed entries at the next idle
  // Hosts whose certificate failure the user chose to accept for this tab, and the
  // host whose failure the shown error page offers to accept.
  GHashTable *insecure_hosts;
  char *tls_error_host;

  // Input: the focused control's input method and caret blink, the last Tab stop
  // (borrowed, also when it takes no typing), the pointer, drags, the context menu's
  // targets (owned texts, NULL when absent) and the find bar's case rule.
  GtkIMContext *im_context;
  guint caret_timer;
  int caret_phase;
  gint64 caret_blink_end; // monotonic µs: the caret stops blinking (shown) from then on
  qb_node *tab_stop;
  int focus_ring;   // the Tab stop was reached by the keyboard: it is drawn with its ring
  int moving_focus; // the window is moving the focus and firing its events itself
  double pointer_x, pointer_y;
  double zoom_gesture_start;
  double drag_start_x, drag_start_y;
  struct qb_js_drag_session *drag_session;
  int dragging, drop_accepted;
  char *ctx_link_url, *ctx_image_url, *ctx_selection_text, *ctx_media_url;
  int ctx_media_is_video, ctx_media_is_page;
  int find_match_case;
  double find_y; // where the current match was, kept across relayouts (NAN: none)
  gint64 gesture_time; // the last press of a key or button on the page (monotonic us)

  // The document's transitions and animations, and its web fonts; the drawing area's
  // frame tick, installed only while something needs frames (animations, animated
  // images shown, the page's frame work), and whether the layout shows an animated image.
  qb_anim *anim;
  guint frame_tick;
  int animated_images;
  qb_font_doc *fonts;

  // The tab's developer console, all NULL or 0 while it is closed: its window (a weak
  // pointer), the notebook, the Console page's buffer and evaluation entry, the
  // Profiler page's buffer, controls and status, whether a profile runs, the Debug
  // Log page's buffer and its debug-log subscription.
  GtkWidget *console_window;
  GtkWidget *console_notebook;
  GtkTextBuffer *console_buffer;
  GtkWidget *console_entry;
  GtkTextBuffer *profile_buffer;
  GtkWidget *profile_start_button;
  GtkWidget *profile_samples_spin;
  GtkWidget *profile_interval_spin;
  GtkWidget *profile_status_label;
  int profiling;
  GtkTextBuffer *log_buffer;
  guint32 log_subscription;
} qb_window;

// ---- Windows and tabs ----------------------------------------------------------

GtkWidget *qb_browser_window_new(GtkApplication *application);
qb_window *qb_window_new(GtkWidget *window);
qb_window *qb_window_new_lazy(GtkWidget *window, const char *url);
void qb_window_free(qb_window *tab);
qb_window *qb_window_for_id(guint32 id);
GtkWidget *qb_spawn_window(GtkApplication *application, const char *url);
qb_window *qb_browser_add_tab(GtkWidget *window, GtkApplication *application, const char *url);
void qb_browser_set_active(GtkWidget *window, qb_window *tab);
// The active tab of a browser window ("qb-window"), or NULL.
qb_window *qb_browser_active_tab(GtkWidget *window);
// Scrolls the window's tab strip so that the active tab's entry is in view.
void qb_browser_reveal_active_tab(GtkWidget *window);
// The window's tabs in strip order (borrowed), or NULL.
GPtrArray *qb_browser_tabs(GtkWidget *window);

// ---- Navigation ----------------------------------------------------------------

// A new URL for address-bar text, or NULL for a missing or blank text.
char *qb_window_url_from_input(const char *text);
void qb_window_load_url(qb_window *tab, const char *text, int mode);
// The same with the navigation's origin: page-started loads name the current page as
// their initiator (for the referrer policy and the local-file rule).
void qb_window_navigate(qb_window *tab, const char *text, int mode, qb_nav_initiator initiator);
void qb_window_history_push(const char *url, int replace, qb_window *tab);
void qb_window_set_loading(qb_window *tab, int loading);
void qb_window_update_nav_state(qb_window *tab);
void qb_window_stop(qb_window *tab);
char *qb_resolve_url(qb_window *tab, const char *url);
char *qb_window_resolve_url_cb(const char *url, gpointer tab);
const char *qb_window_current_url(qb_window *tab);
char *qb_window_current_title(qb_window *tab);
// The script host's navigate and soft-navigation (pushState, replaceState) callbacks.
void qb_window_on_js_navigate(const char *url, int replace, gpointer tab);
void qb_window_on_js_soft_nav(const char *url, int replace, gpointer tab);

// ---- Page pipeline -------------------------------------------------------------

void qb_window_reset_document(qb_window *tab);
void qb_window_forget_tree_pointers(qb_window *tab);
void qb_window_ensure_layout(qb_window *tab, double width);
void qb_window_render(qb_window *tab);
void qb_window_js_mutated(qb_window *tab);
double qb_layout_viewport(void);
void qb_window_set_status(qb_window *tab, const char *format, ...) G_GNUC_PRINTF(2, 3);
// The policy the page enforces now: its header's (csp) and its head's meta policies;
// once its scripts started, the policies its script host applied. NULL: none.
const qb_csp *qb_window_page_policy(qb_window *tab);
// Puts the policies of the parsed document's head in force on top of the header's.
void qb_window_adopt_head_policies(qb_window *tab);
void qb_window_forget_head_policies(qb_window *tab);
// 1 when the load is BLOCKED (mixed content, then the page's policy), 0 when it may go.
int qb_window_subresource_allowed(qb_window *tab, const char *url, unsigned directive, const char *label);
// 1 when a web font may load (the same rules).
int qb_window_font_allowed(const char *url, gpointer tab);
void qb_window_update_title(qb_window *tab);
void qb_window_update_tab_label(qb_window *tab);
void qb_window_scroll_to_fragment(qb_window *tab);
void qb_window_set_stage(qb_window *tab, guint32 stage);
// Writes the laid-out page as a PNG: 1 when written.
int qb_window_screenshot_to(qb_window *tab, const char *path);

// ---- Tabs and actions ----------------------------------------------------------

void qb_window_activate(GtkWidget *window, qb_window *tab);
void qb_window_close_tab(qb_window *tab);
// A new tab of the window loading the URL (the home page for an empty one), left in
// the background.
void qb_app_open_uri_in_tab(GtkWidget *window, const char *url);

// ---- The interactive application ----------------------------------------------

// Forks the file broker, which shows file choosers and opens what the user picks for
// the confined browser; start-up calls it before the sandbox. 0 when it could not.
int qb_file_broker_start(void);
// Connects to the display; 0 (after saying so on standard error) when there is none.
int qb_shell_open_display(void);
// Runs the GTK application over the process's command line; its exit status.
int qb_shell_run(int argc, char **argv);
// The session file of a supervised browser (NULL or "" for none): saved every 3 s
// while the application runs, and read back when the browser was restarted.
void qb_shell_set_session_path(const char *path);

G_END_DECLS
