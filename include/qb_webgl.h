// WebGL contexts of canvas elements: the process-wide table of live contexts (keyed by
// page and canvas element, at most 32), the per-origin decisions of the user, and the
// read-back of a context's drawing buffer for the painter. Main thread only.
#pragma once

#include <cairo.h>

#include "qb_dom.h"

G_BEGIN_DECLS

typedef struct qb_js qb_js;

#define QB_WEBGL_MAX_CONTEXTS 32

typedef enum qb_webgl_decision {
  QB_WEBGL_UNDECIDED = 0,
  QB_WEBGL_ALLOWED = 1,
  QB_WEBGL_BLOCKED = 2,
} qb_webgl_decision;

// The current picture of the canvas's WebGL drawing buffer (premultiplied ARGB32),
// borrowed until the canvas's next size change or the end of its context; NULL when the
// canvas of that page has no WebGL context.
cairo_surface_t *qb_webgl_canvas_surface(qb_js *page, qb_node *canvas);

// Live contexts in the process.
int qb_webgl_context_count(void);

// The decision recorded for an origin label ("scheme://host[:port]", or the document
// URL of other schemes, or "this page").
qb_webgl_decision qb_webgl_decision_for(const char *label);
// Records a decision as if the user had given it (QB_WEBGL_UNDECIDED forgets it). The
// environment variable QB_WEBGL_DECISIONS ("label=allow,label=block") seeds the table
// the same way when it is first made.
void qb_webgl_seed_decision(const char *label, qb_webgl_decision decision);

// The question asked of the user: one modal dialog with a title, a detail text and a
// NULL-terminated list of button labels; the index of the chosen button (0 when the
// dialog was dismissed or failed). Replaceable for tests; NULL restores the dialog.
typedef int (*qb_webgl_confirm_fn)(const char *title, const char *detail, const char *const *labels);
void qb_webgl_set_confirm(qb_webgl_confirm_fn confirm);

G_END_DECLS
