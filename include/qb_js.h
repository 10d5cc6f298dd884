// The JavaScript host of one page (`qb_js`): creation and tear-down, the callbacks a tab
// or the headless driver installs, document installation with the page's script phases,
// evaluation of source text under the script time budget, and the process-wide bytecode
// cache. Main thread only, except the bytecode cache, which any thread may use.
#pragma once

#include <glib.h>
#include <stddef.h>
#include <stdint.h>

#include "qb_dom.h"

G_BEGIN_DECLS

typedef struct qb_js qb_js;
typedef struct qb_csp qb_csp;
typedef struct qb_box qb_box;
typedef struct qb_image_cache qb_image_cache;
typedef struct qb_subresource_loader qb_subresource_loader;

// ---------------------------------------------------------------------------
// Host callbacks

typedef void (*qb_js_console_cb)(const char *message, void *user_data);
typedef void (*qb_js_mutated_cb)(void *user_data);
typedef void (*qb_js_navigate_cb)(const char *url, int replace, void *user_data);
typedef void (*qb_js_scroll_to_cb)(qb_node *element, void *user_data);
typedef long (*qb_js_form_submit_cb)(qb_node *form, qb_node *submitter, void *user_data);
typedef void (*qb_js_soft_nav_cb)(const char *url, int replace, void *user_data);
typedef void (*qb_js_repaint_cb)(void *user_data);
typedef void (*qb_js_layout_flush_cb)(void *user_data);
typedef int (*qb_js_clipboard_write_cb)(const char *text, void *user_data);
// The page asks the window to scroll its view to (x, y) in CSS pixels.
typedef void (*qb_js_scroll_position_cb)(double x, double y, void *user_data);
// The page has work for its next frame (an animation-frame callback, an image load
// to settle): the window runs its frame tick.
typedef void (*qb_js_frame_wanted_cb)(void *user_data);
// The page changed the text of its document's title, which is not shown in the page:
// nothing is to be laid out again, only the window's title follows.
typedef void (*qb_js_title_cb)(void *user_data);

typedef enum {
  QB_JS_READY_LOADING = 0,
  QB_JS_READY_INTERACTIVE = 1,
  QB_JS_READY_COMPLETE = 2,
} qb_js_ready_state;

// ---------------------------------------------------------------------------
// Lifetime and wiring

// A new page host, or NULL when the script engine cannot give it a realm.
qb_js *qb_js_new(qb_js_console_cb console, void *console_data, qb_js_mutated_cb mutated, void *mutated_data,
                 qb_js_navigate_cb navigate, void *navigate_data);
// Frees the host. While a script of the page is still on the stack (the host is being
// freed from inside a main-loop pump of its own script), the page is halted at once and
// freed when that script has unwound. NULL is ignored.
void qb_js_free(qb_js *js);

// The host created last; NULL once it is freed. Code that works on a node or value of a
// page finds that page through the node's wrapper, never through this.
qb_js *qb_js_current_page(void);

void qb_js_set_scroll_to_cb(qb_js *js, qb_js_scroll_to_cb cb, void *user_data);
void qb_js_set_form_submit_cb(qb_js *js, qb_js_form_submit_cb cb, void *user_data);
void qb_js_set_soft_nav_cb(qb_js *js, qb_js_soft_nav_cb cb, void *user_data);
void qb_js_set_repaint_cb(qb_js *js, qb_js_repaint_cb cb, void *user_data);
void qb_js_set_layout_flush_cb(qb_js *js, qb_js_layout_flush_cb cb, void *user_data);
// The clipboard callback answers 1 when it wrote; it is asked only after a recent
// trusted user gesture of the page, and answers 0 for a tab the user is not in.
void qb_js_set_clipboard_write_cb(qb_js *js, qb_js_clipboard_write_cb cb, void *user_data);
void qb_js_set_scroll_position_cb(qb_js *js, qb_js_scroll_position_cb cb, void *user_data);
void qb_js_set_frame_wanted_cb(qb_js *js, qb_js_frame_wanted_cb cb, void *user_data);
// Without it, a change of the title counts as any other change of the document.
void qb_js_set_title_cb(qb_js *js, qb_js_title_cb cb, void *user_data);
// Borrowed; the caller keeps them alive until it replaces them (NULL clears).
// The policy is the document's header policy: the host adds, on top of it, those of
// the head's meta elements as the document's scripts reach them.
void qb_js_set_csp(qb_js *js, const qb_csp *policy);
// The policy the document enforces now: the header's and the meta policies applied so
// far (owned by the host, valid until the next qb_js_set_csp or document). NULL: none
// set.
const qb_csp *qb_js_csp(const qb_js *js);
// 1 for a meta element of a head that carries a Content-Security-Policy http-equiv.
int qb_js_is_policy_meta(const qb_node *node);
void qb_js_set_style_table(qb_js *js, GHashTable *styles);
void qb_js_set_image_cache(qb_js *js, qb_image_cache *images);
// The page load's subresource loader: the page's scripts and modules are fetched through
// it (with its time budget and its cancel); without one they go to the fetch queue.
void qb_js_set_subresource_loader(qb_js *js, qb_subresource_loader *loader);
// The box tree scripts see. Callers hand over NULL before they free a tree and the new
// root after a relayout; nodes removed by script are freed only after such a hand-over.
void qb_js_set_layout_root(qb_js *js, qb_box *root);

void qb_js_halt(qb_js *js);
int qb_js_is_halted(qb_js *js);
// 1 while one of the page's scripts runs the main loop from inside (it keeps the window
// alive); the page hears no event until the script is done.
int qb_js_is_pumping(const qb_js *js);
// The installed document's URL ("" without a host or document); owned by the host.
const char *qb_js_current_url(qb_js *js);
// The storage partition of the installed document (borrowed), NULL before any.
const char *qb_js_storage_partition(qb_js *js);
// The sessionStorage items of the partitions a host has held, for a host that follows
// it in the same browsing session (a tab gives each document a host of its own): taken
// from a host before it is freed (NULL without a host) and given to the next one before
// its first document, which takes ownership. Opaque documents' partitions are not
// handed on: they belong to their host alone.
typedef struct qb_js_session_items qb_js_session_items;
qb_js_session_items *qb_js_take_session_items(qb_js *js);
void qb_js_give_session_items(qb_js *js, qb_js_session_items *items);
void qb_js_session_items_free(qb_js_session_items *items);
// The DOM-mutated flag, cleared by the read.
int qb_js_consume_mutated(qb_js *js);
// Whether everything that changed in the shown document since the last call is attributes
// of elements whose styles can be computed again by themselves (qb_css_compute_partial):
// then 1, with those elements added to `elements`; else 0 (style the whole document).
int qb_js_take_restyle(qb_js *js, GPtrArray *elements);
void qb_js_request_repaint(qb_js *js);
// "SpiderMonkey <version> (bytecode)".
const char *qb_js_engine_name(void);

// ---------------------------------------------------------------------------
// Running scripts

// Installs a freshly parsed document and starts its scripts. Inline scripts that need
// nothing from the network run before this returns; external ones are fetched in
// parallel and run from the main loop in document order; then the ready-state events
// follow. qb_js_ready_state tells how far it got.
void qb_js_run_scripts_in_doc(qb_js *js, qb_node *document, const char *url);
qb_js_ready_state qb_js_get_ready_state(qb_js *js);
// 1 while the installed document still has script work before its load event.
int qb_js_document_loading(qb_js *js);

// Links inside frames. A frame is named by a number that stays valid across the
// documents loaded into it (and names nothing once it is gone); 0 is no frame.
//
// The frame whose document holds `link`; 0 for a link of the page's own document.
uint64_t qb_js_link_frame(qb_js *js, const qb_node *link);
// Follows a link of the frame's document. With a target naming the frame itself (none,
// "" or "_self"), `href` resolved against the frame's URL loads into the frame under
// the rules of an iframe's src (its load event fires), or moves the frame to a fragment
// of its document: answers 1, also when the frame is gone meanwhile (the link went
// with it). Else answers 0 and sets *tab_href (when given) to `href` resolved against
// the frame's URL, for the caller to follow as the tab's own link (NULL for javascript:
// and mailto: links and what does not resolve; freed with g_free).
int qb_js_follow_frame_link(qb_js *js, uint64_t frame, const char *href, const char *target, char **tab_href);
// 1 while a frame of the document is loading a document.
int qb_js_frames_loading(qb_js *js);

// Evaluates `source` as a global script under `name` ("console" for NULL): a new text
// (freed with g_free) of the value, "error: <text>" on an exception, NULL when the host
// is missing, halted or busy pumping.
char *qb_js_eval_source(qb_js *js, const char *source, const char *name);
// Runs pending promise jobs of the page (at most 100,000).
void qb_js_drain_jobs(qb_js *js);

// ---------------------------------------------------------------------------
// Events from the window
//
// Each export builds the event, dispatches it at the node (capture, target, bubble),
// then runs the promise jobs. It answers 1 when a handler was reached, and sets
// *out_prevented (when given; cleared first) when the page cancelled the event, so
// that the window skips the default action. Nothing is dispatched (answer 0) while the
// page is halted, pumps the main loop from its own script, or has script on the stack.
// Events bubble and are cancelable unless said otherwise.

typedef struct qb_js_drag_session qb_js_drag_session;

// A plain event; "invalid" does not bubble.
int qb_js_dispatch_event(qb_js *js, qb_node *node, const char *type, int *out_prevented);
int qb_js_dispatch_submit_event(qb_js *js, qb_node *form, qb_node *submitter, int *out_prevented);
int qb_js_dispatch_key_event(qb_js *js, qb_node *node, const char *type, const char *key, const char *code,
                             int key_code, int shift, int ctrl, int alt, int meta, int *out_prevented);
// Mouse and pointer events; types ending in "enter" or "leave" neither bubble nor can
// be cancelled; "pointer..." types carry the pointer fields of a mouse.
int qb_js_dispatch_mouse_event(qb_js *js, qb_node *node, const char *type, int button, int buttons, int shift,
                               double client_x, double client_y, double page_x, double page_y, int ctrl, int alt,
                               int meta, qb_node *related, int *out_prevented);
// Drag events carry the session's DataTransfer; only "dragstart", "dragenter",
// "dragover" and "drop" can be cancelled. A session of another page is refused.
int qb_js_dispatch_drag_event(qb_js *js, qb_js_drag_session *session, qb_node *node, const char *type, int button,
                              int buttons, double client_x, double client_y, double page_x, double page_y, int shift,
                              int ctrl, int alt, int meta, qb_node *related, int *out_prevented);
int qb_js_dispatch_wheel_event(qb_js *js, qb_node *node, int shift, int ctrl, int alt, int meta, double client_x,
                               double client_y, double page_x, double page_y, double delta_x, double delta_y,
                               int *out_prevented);
// "hashchange" at the window, with oldURL and newURL.
void qb_js_dispatch_hashchange(qb_js *js, const char *old_url, const char *new_url);
// A tab's session history holds at most this many entries, and a page's own entries
// at most as many: the oldest go first. A page pushing entries in a loop (each with a
// URL of up to megabytes) would otherwise hold memory without end.
#define QB_HISTORY_MAX_ENTRIES 50

// Back or Forward moved the tab `delta` entries, to `url`. When that entry is one of the
// current document's own (its load, a pushState or a fragment change), the page takes
// the entry's URL and state, "popstate" fires (then "hashchange" when only the fragment
// differs) and the answer is 1; 0 means the tab loads the URL.
int qb_js_history_traverse(qb_js *js, int delta, const char *url);
// The tab moved to another fragment of the document by itself (a link, a typed URL):
// the page's URL becomes `url`, a new entry without state.
void qb_js_history_fragment(qb_js *js, const char *url);

// One DataTransfer for a whole drag gesture; NULL without a usable page.
qb_js_drag_session *qb_js_drag_session_new(qb_js *js);
void qb_js_drag_session_free(qb_js_drag_session *session);
// DataTransfer.setData(type, data); answers 0.
int qb_js_drag_session_set_data(qb_js_drag_session *session, const char *type, const char *data);

// Moves the page's focus: "blur" and "focusout" at the old element, "focus" and
// "focusin" at the new one (focus and blur do not bubble; none can be cancelled).
void qb_js_set_focus(qb_js *js, qb_node *node);
// Records the focused element without events.
void qb_js_set_focused_node(qb_js *js, qb_node *node);
qb_node *qb_js_focused_node(qb_js *js);
// Scrolls the boxes around the element and the window so that it is in view, centred
// where it was not; nothing when it is in view already.
void qb_js_scroll_into_view_if_needed(qb_js *js, qb_node *element);

// Dialogs and the top layer. Recomputes the active modal dialog of the page's document
// (after the document changed).
void qb_js_refresh_top_layer(qb_js *js);
// Closes a dialog (a form of method "dialog"): the return value when given, then its
// "close" event, and focus goes back where it was before the first modal dialog.
void qb_js_dialog_close(qb_js *js, qb_node *dialog, const char *return_value);
// Escape: "cancel" at the topmost modal dialog, which closes unless the page cancelled
// it. 1 when there was a modal dialog to handle, else 0.
int qb_js_close_topmost_modal_dialog(qb_js *js);
// The window opened or closed a details element (it changed `open` itself): its
// "beforetoggle" and "toggle" events, and the closing of its name group's others.
void qb_js_details_toggle_open(qb_js *js, qb_node *details, int open);
// A click on a button with popovertarget: shows, hides or toggles its popover with the
// popover's events. 0 when the element names no target.
int qb_js_activate_popover_button(qb_js *js, qb_node *button);
// Light dismiss: hides the open auto popovers that `target` (NULL: none) is not inside.
void qb_js_popover_light_dismiss(qb_js *js, qb_node *target);

// The window's view scrolled to (x, y): scrollX and scrollY follow at once, and the
// page gets one "scroll" event with its next frame.
void qb_js_set_scroll_position(qb_js *js, double x, double y);

// ---------------------------------------------------------------------------
// Frame tick

// Once per frame of the tab's frame clock: owed image load and error events, a
// pending scroll event, promise jobs, then the animation-frame callbacks requested
// before the frame. Answers 1 when callbacks ran, else the DOM-mutated flag (left set);
// 0 for a page that may not run script now.
int qb_js_run_animation_frame(qb_js *js);
// 1 while the page has work for a next frame: animation-frame callbacks, a scroll
// event, script-started image loads, or owed image events whose images have settled.
int qb_js_wants_frame(qb_js *js);
// The owed load and error events of the images of the page's current box tree.
void qb_js_fire_media_load_events(qb_js *js, qb_box *root);

// Stops the script engine at the end of the process (after the last host is freed).
void qb_js_engine_shutdown(void);

// ---------------------------------------------------------------------------
// The page's selection: one for the window and for script (getSelection()). Offsets are
// byte offsets into the text of text and comment nodes, child indexes elsewhere.

// Told whenever script changes the selection (also by changing its range).
typedef void (*qb_js_selection_cb)(void *user_data);
void qb_js_set_selection_cb(qb_js *js, qb_js_selection_cb cb, void *user_data);
// 1 with the anchor and focus of the selection, 0 when there is none.
int qb_js_get_selection(qb_js *js, qb_node **anchor, size_t *anchor_offset, qb_node **focus, size_t *focus_offset);
// The user selected from anchor to focus (a NULL anchor clears the selection); script
// sees it at once and hears "selectionchange" from the task queue.
void qb_js_set_selection(qb_js *js, qb_node *anchor, size_t anchor_offset, qb_node *focus, size_t focus_offset);

// ---------------------------------------------------------------------------
// Bytecode cache (process-wide; any thread)

void qb_bcache_init(void);
void qb_bcache_shutdown(void);
// A copy of the cached bytecode of `source` compiled under `name` (freed with g_free), or
// NULL. A file that fails its integrity check is removed and counts as a miss.
guint8 *qb_bcache_get(const char *source, size_t length, const char *name, size_t *out_length);
void qb_bcache_put(const char *source, size_t length, const char *name, const guint8 *bytes, size_t byte_length);

G_END_DECLS
