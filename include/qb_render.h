// The relayout driver: one request in, the page's style table and laid-out box
// tree out. Main thread only.
#pragma once

#include <glib.h>

#include "qb_box.h"
#include "qb_css_sheet.h"
#include "qb_dom.h"

G_BEGIN_DECLS

typedef struct qb_image_cache qb_image_cache;
typedef struct qb_anim qb_anim;
typedef struct qb_js qb_js;
typedef struct qb_font_doc qb_font_doc;

typedef char *(*qb_render_font_rewrite_cb)(const char *url, gpointer user_data);
typedef int (*qb_render_font_filter_cb)(const char *resolved_url, gpointer user_data);

// What one relayout needs; filled by the caller, read only.
typedef struct qb_render_request {
  qb_node *root;
  qb_css_stylesheet **sheets;
  guint32 sheet_count;
  double layout_width;    // CSS px, before the meta viewport rule
  double viewport_height; // CSS px
  double zoom;            // 1.0: none
  qb_image_cache *images;
  const char *base_url;
  qb_anim *anim;
  qb_js *js;
  qb_node *focused;
  guint64 caret_start, caret_end;
  const qb_node *caret_node; // an editable host's text node the caret offsets count in
  qb_render_font_rewrite_cb font_rewrite;
  qb_render_font_filter_cb font_filter;
  gpointer user_data;
  qb_font_doc *fonts; // the document's web fonts, or NULL: none are requested
  // Styles already computed for this tree at layout_width x viewport_height with no
  // focused element, or NULL. The relayout takes them over: it lays out with them when
  // the page's meta viewport and focus leave that viewport as it is, else frees them.
  GHashTable *styles;
} qb_render_request;

// Computes styles and lays the page out; writes the root box (or NULL) through
// out_root and returns the style table. The caller owns both. A NULL out_root
// returns NULL at once; a NULL request stores NULL and returns NULL.
GHashTable *qb_render_relayout(const qb_render_request *request, qb_box **out_root);
// First meta element named "viewport" in pre-order of the subtree at `node`.
qb_node *qb_render_find_meta_viewport(qb_node *node);
// The width of a meta viewport content text: 0 for none or device-width.
double qb_render_meta_viewport_width(const char *content);
// Once per relayout, on the style table that survives it: the animation runtime
// loads the sheets' @keyframes and observes every style, and the @font-face
// sources are requested.
void qb_render_apply_fonts_and_animations(const qb_render_request *request, GHashTable *styles);
void qb_render_collect_containers(qb_box *root, GHashTable *map);

G_END_DECLS
