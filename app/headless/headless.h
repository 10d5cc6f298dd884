// Internal to the headless driver: the context of the page being driven and the
// steps that share it.
#pragma once

#include "qb_anim.h"
#include "qb_box.h"
#include "qb_css.h"
#include "qb_dom.h"
#include "qb_fetch.h"
#include "qb_headless.h"
#include "qb_font.h"
#include "qb_image.h"
#include "qb_js.h"
#include "qb_subresource.h"

#include <glib.h>

#include <string>

// The page of one run. Everything except base_url is owned by the run of the page
// and freed by headless_page_teardown.
struct qb_headless_page {
  qb_node *document = nullptr;
  const char *base_url = nullptr; // borrowed from the response or the page URL
  int layout_width = 1000;
  double viewport_height = 750;
  qb_image_cache *images = nullptr;  // picture modes only
  GHashTable *sheet_cache = nullptr; // absolute stylesheet URL -> fetched bytes
  GHashTable *style_table = nullptr; // element -> qb_style of the current layout
  GPtrArray *styled_sheets = nullptr; // the sheets style_table came from (a relayout's)
  qb_node *styled_focus = nullptr;    // the focus style_table was computed with (compared only)
  bool host_changed = false;          // the driver changed the document (played input) since
  qb_box *box_root = nullptr;
  qb_subresource_loader *loader = nullptr; // every subresource fetch of the page
  // Absolute poster URL -> its qb_box_poster record (NULL while loading or after a
  // failure); the records are attached to video boxes, which only borrow them.
  GHashTable *posters = nullptr;
  guint arrivals = 0;          // images stored since the last layout
  bool frames_changed = false; // an animated image moved on to another frame
  qb_js *js = nullptr;         // the page's script host; NULL when it could not be made
  // The style table is the early cascade, and neither scripts nor played input changed
  // the tree since: the first layout uses it instead of styling the page again.
  bool early_styles_current = false;
  qb_csp *csp = nullptr;       // the response's Content-Security-Policy
  char *follow_url = nullptr;  // where the page's own navigation asked to go
  qb_anim *anim = nullptr;     // the page's transitions and animations
  qb_font_doc *fonts = nullptr; // the page's web fonts
  // The output reads only the boxes' text, so layouts skip measuring lines until a
  // script reads geometry; lines_unmeasured tells the current tree was built so.
  bool text_output = false;
  // A picture run lays the page out with its lines once its images are in: the layouts
  // before only find the images (and script) until a script reads geometry.
  bool lines_deferred = false;
  bool geometry_read = false;
  bool lines_unmeasured = false;
  // The element typed text and keys go to, and the caret (and the other end of the
  // selection) as byte offsets into its editable text.
  qb_node *focused = nullptr;
  guint64 caret_start = 0, caret_end = 0;
  char *focus_value = nullptr; // the focused field's value when it took the focus
  qb_node *tab_stop = nullptr;  // where the next Tab goes on from when no field has the focus
};

// Styles and lays the page out again, replacing its box tree and style table.
void headless_relayout(qb_headless_page *page);
// The same, only when an image arrived since the last layout: true when it ran.
bool headless_relayout_if_changed(qb_headless_page *page);

// With QB_PROFILE set: "[profile] headless.<phase>=<ms>ms" on standard error, the
// time since `start_us` (monotonic). Returns the time now, the next phase's start.
gint64 headless_profile(const char *phase, gint64 start_us);

// Runs the default main context for `ms` milliseconds with the 16 ms frame tick.
void headless_period(qb_headless_page *page, int ms);

// The png or pdf pictures of the page: its exit code (0, or 2 when a writer failed).
int headless_picture_sequence(qb_headless_page *page, const qb_headless_options *options);
// Frees the poster records of the page (after its box tree).
void headless_posters_free(qb_headless_page *page);

// Frees what the page owns (the base URL excepted) and clears its fields.
void headless_page_teardown(qb_headless_page *page);

// The inspection report of the options' selector and point ("" when neither is set).
std::string headless_inspection_report(qb_headless_page *page, const qb_headless_options *options);

// "tag#id.class1.class2", "#text" or "(anonymous)", at most 319 characters.
std::string headless_node_label(const qb_node *node);

// printf into a std::string.
std::string headless_printf(const char *format, ...) G_GNUC_PRINTF(1, 2);

// A computed value as the inspection report prints it.
std::string headless_format_value(const qb_css_value *value);

// The driver for one page: fetch, parse, style, lay out, wait, write the result. A page
// that navigates itself is followed (depth counts the pages before it).
int qb_headless_run_page(const qb_headless_options *options, const char *page_url, int depth);

// The script steps of a page: the host made with the headless callbacks (before the
// document is there; page->js stays NULL on failure), the early cascade it sees, the
// page's scripts run until its load event (bounded), and at the end the evaluation of
// --eval=.
void headless_script_host_new(qb_headless_page *page);
void headless_script_start(qb_headless_page *page, const qb_response *response);
void headless_script_eval(qb_headless_page *page, const qb_headless_options *options);
// Runs the main loop until the frames loading a document have it (bounded).
void headless_wait_for_frames(qb_headless_page *page);
// Takes the follow URL the page's own navigation left, resolved (NULL when none).
char *headless_take_follow_url(qb_headless_page *page, const char *page_url);
void headless_script_teardown(qb_headless_page *page);

// ---- Scripted input (--act=) ------------------------------------------------------

// Plays the actions text against the page: a layout first and after each action, and
// no further action once the page is to be left for another.
void headless_run_actions(qb_headless_page *page, const char *actions);
void headless_click(qb_headless_page *page, double x, double y);
void headless_drag(qb_headless_page *page, double x1, double y1, double x2, double y2);
// Replaces bytes [from, to) of the focused control's text (NULL or "" deletes).
void headless_type_text(qb_headless_page *page, guint64 from, guint64 to, const char *text);
// A named key; Tab moves the focus in the page's order whatever has it.
void headless_key(qb_headless_page *page, const char *name);
// Moves the focus (NULL: none) with its events; the caret goes to the end of the text.
void headless_set_focus(qb_headless_page *page, qb_node *element);
// A submission by a form, a submit button or (implicitly) a text field: a valid GET
// form becomes the URL to follow.
void headless_submit(qb_headless_page *page, qb_node *submitter);
// The script host's form submission.
long headless_on_form_submit(qb_node *form, qb_node *submitter, void *page);
// A change the driver made to the document itself: the host's flag is taken (the
// next layout follows every action anyway).
void headless_document_changed(qb_headless_page *page);

// ---- Events to the page (headless_events.cpp) ----------------------------------------
// Each answers 1 when the page cancelled the event; without a host nothing is sent.

int headless_dispatch(qb_headless_page *page, qb_node *node, const char *type);
int headless_dispatch_click(qb_headless_page *page, qb_node *node, double x, double y);
// "pointerdown" and "mousedown" (down) or "pointerup" and "mouseup" at the element.
void headless_dispatch_press(qb_headless_page *page, qb_node *node, double x, double y, bool down);
int headless_dispatch_key(qb_headless_page *page, qb_node *node, const char *type, const char *key, const char *code,
                          int key_code);
int headless_dispatch_submit(qb_headless_page *page, qb_node *form, qb_node *submitter);
// "blur"/"focusout" at the old element, "focus"/"focusin" at the new one.
void headless_script_focus(qb_headless_page *page, qb_node *element);
// The events of a drag of `source` from (x1, y1) to the element under (x2, y2).
void headless_dispatch_drag(qb_headless_page *page, qb_node *source, double x1, double y1, double x2, double y2);
void headless_script_details_toggled(qb_headless_page *page, qb_node *details, int open);
void headless_script_close_dialog(qb_headless_page *page, qb_node *dialog, const char *return_value);

// The page's response as the run uses it: in the picture modes a failed or short
// error response is replaced by the error page; NULL (after the message on standard
// error) when the text modes have nothing to show.
qb_response *headless_fetch_page(const char *page_url, bool picture_mode);
