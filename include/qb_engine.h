// Page engine functions: fetch, style, layout, dump and draw one page outside any
// window. Main thread only; the fetching calls block by running a private main loop,
// during which every other source of the default main context runs.
#pragma once

#include <glib.h>

#include "qb_box.h"
#include "qb_css_sheet.h"
#include "qb_dom.h"
#include "qb_fetch.h"
#include "qb_subresource.h"

G_BEGIN_DECLS

typedef struct qb_image_cache qb_image_cache;
typedef struct qb_anim qb_anim;
typedef struct qb_js qb_js;
typedef struct qb_font_doc qb_font_doc;

// Fetches `url` and waits for the outcome. NULL with *error set (when asked for) when
// no response came; the caller frees the response with qb_response_free.
qb_response *qb_engine_fetch_blocking(const char *url, const char *referrer, GError **error);

// A stylesheet fetch cache: absolute URL (owned) -> body GBytes (one reference owned).
// One per page, shared by every collection of that page. A failed fetch is stored as
// an empty body, so that the page asks for it once, not at every relayout.
GHashTable *qb_engine_sheet_cache_new(void);

// Starts fetching, through the page's loader, every sheet the page links (the links
// that count, as the collection below reads them) and, as they arrive, the sheets they
// import, up to the import depth the collection follows; each outcome lands in the
// fetch cache. Returns at once; qb_subresource_loader_wait waits for them. Sheets the
// cache already holds are not fetched again. The cache is kept alive by the fetches.
void qb_engine_prefetch_stylesheets(qb_node *root, const char *base_url, GHashTable *fetch_cache,
                                    qb_subresource_loader *loader);

// Appends the page's sheets (style elements, stylesheet links, their imports) to
// `sheets` in cascade order; the caller frees each with qb_css_stylesheet_free.
// Sheets missing from the cache are fetched with `base_url` as the referrer (so a
// page from the web reads no local file); links count only with a base URL. The
// document is read before the first fetch, so page events run by the fetch's main
// loop may change it without harm.
void qb_engine_collect_stylesheets(qb_node *root, const char *base_url, GPtrArray *sheets, GHashTable *fetch_cache);

// 1 when a link's rel value names a persistent stylesheet: a "stylesheet" token and no
// "alternate" token, both ASCII case-insensitive.
int qb_rel_is_stylesheet(const char *rel);

// The cascade of the page: a new style table (element -> qb_style).
GHashTable *qb_engine_compute_cascade(qb_node *root, const char *base_url, GHashTable *fetch_cache,
                                      GPtrArray *kept_sheets);

// Styles and lays out the page; returns the new style table and stores the new box
// tree through out_root. A viewport height of 0 or less means 0.75 x the width.
// What a relayout may keep of the styles of the one before.
typedef struct qb_engine_restyle {
  GHashTable *previous; // the last relayout's styles (still the caller's), or NULL
  GPtrArray *changed;   // qb_node*: the elements whose attributes alone changed since; NULL: anything may have
  GPtrArray *sheets;    // the sheets the last styles came from, held; each relayout puts its own here
} qb_engine_restyle;

// The page's web fonts are requested for `fonts` (none when NULL). `early_styles`,
// when not NULL, is a style table the page computed for this tree and viewport since
// its last change (see qb_render_request.styles); the relayout takes it over. Without
// them, `restyle` (when not NULL) lets the relayout style again only what changed.
GHashTable *qb_engine_relayout(qb_node *root, const char *base_url, int layout_width, qb_image_cache *images,
                               qb_anim *anim, qb_js *js, double viewport_height, GHashTable *fetch_cache,
                               qb_node *focused, guint64 caret_start, guint64 caret_end, qb_box **out_root,
                               qb_font_doc *fonts, GHashTable *early_styles, qb_engine_restyle *restyle);
// A sheet list for qb_engine_restyle.sheets.
GPtrArray *qb_engine_sheet_list_new(void);

// The @keyframes of every sheet of the page go to the animation runtime.
void qb_engine_load_keyframes(qb_anim *anim, qb_node *root, const char *base_url, GHashTable *fetch_cache);
// The runtime observes every style of the table at `now` (monotonic µs), then drops
// the elements that are gone.
void qb_engine_anim_observe(qb_anim *anim, GHashTable *styles, gint64 now);

// Fetches and decodes every image of the layout that the cache does not hold yet,
// storing each under its URL resolved against `base_url`. The fetches run at once,
// within a time budget; the call returns when all have ended.
void qb_engine_fetch_images(qb_box *root, const char *base_url, qb_image_cache *images);
// The same through a page's loader, without waiting: returns the number of fetches
// started. Each decoded arrival is stored in the cache and adds 1 to *arrived (when
// given). The cache and the counter must stay valid until the fetches have ended, or
// the loader must be cancelled before they go. Every image is kept at the largest
// size the layout draws it at (scale: device pixels a CSS pixel; see
// qb_image_cache_want_size), and images the cache holds take that size wish.
guint qb_engine_request_images(qb_box *root, const char *base_url, qb_image_cache *images,
                               qb_subresource_loader *loader, guint *arrived, double scale);

// The size a page draws one image at, in device pixels: 0 for a side the page does not
// fix, 0 × 0 when some use may show it at its natural size.
typedef struct qb_engine_image_use {
  uint32_t want_width, want_height;
} qb_engine_image_use;
// The size an image or video box draws its image at.
qb_engine_image_use qb_engine_image_use_of(const qb_box *box, double scale);
// Widens use to cover other too.
void qb_engine_image_use_add(qb_engine_image_use *use, const qb_engine_image_use *other);
// One image through a page's loader, as qb_engine_request_images does: 1 when a
// fetch started; an image the cache holds only takes the size wish.
int qb_engine_request_image(const char *url, const qb_engine_image_use *use, qb_image_cache *images,
                             qb_subresource_loader *loader, guint *arrived);

// Pictures of the laid-out page: 0 on success, 2 on failure (reported on stderr).
int qb_engine_write_png(qb_box *root, const char *path);
// The PNG writer in two halves: start paints the page at once and leaves encoding and
// writing the file to a worker thread (NULL when there is no root or path, or the
// surface could not be made, reported); finish waits for the file, reports a failure
// and frees the job: 0, or 2 (also for NULL).
typedef struct qb_engine_png_job qb_engine_png_job;
qb_engine_png_job *qb_engine_write_png_start(qb_box *root, const char *path);
int qb_engine_write_png_finish(qb_engine_png_job *job);
int qb_engine_write_pdf(qb_box *root, const char *path);

// The text of the box tree, one run a line; images as "[image: alt]".
void qb_engine_dump_text(qb_box *root, GString *out);
// The box tree, one box a line, children indented by two more spaces.
void qb_engine_dump_layout(qb_box *root, int indent, GString *out);

// "shot.png" + "-initial" -> "shot-initial.png"; "out/shot" -> "out/shot-initial".
// NULL for a NULL path.
char *qb_engine_suffix_before_ext(const char *path, const char *suffix);

G_END_DECLS
