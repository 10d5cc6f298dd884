// The PDF view: a PDF document's pages stacked down the page at the view's width. Only
// the pages that meet the visible part are rendered; rendered pages are kept, up to a
// memory cap, until the page size changes (a new width or zoom). Main thread only.
#pragma once

#include <cairo.h>
#include <glib.h>

G_BEGIN_DECLS

typedef struct qb_pdf qb_pdf;

// 1 when the PDF reader can be used (it is loaded on the first call), else 0.
int qb_pdf_available(void);
// The document of these bytes (copied), or NULL (after a logged warning when the PDF
// reader gave a reason).
qb_pdf *qb_pdf_new_from_bytes(const void *data, gsize length);
void qb_pdf_free(qb_pdf *pdf);
int qb_pdf_n_pages(const qb_pdf *pdf);

// Paints the pages that meet the clip of `cr`: 16 px margins, 24 px between pages, each
// page `view_width` - 32 px wide (at least 100). Writes the height all pages need to
// *out_height (when given).
void qb_pdf_paint(qb_pdf *pdf, cairo_t *cr, double *out_height, double view_width);
// The same for the pages that meet [visible_top, visible_bottom) of the stacked pages,
// whatever the clip (a drawing recorded whole and shown in part).
void qb_pdf_paint_range(qb_pdf *pdf, cairo_t *cr, double *out_height, double view_width, double visible_top,
                        double visible_bottom);

// The height the stacked pages need at this view width (0 without a document).
double qb_pdf_height(qb_pdf *pdf, double view_width);

// The rendered pages kept: at most `bytes` of pixels (default 64 MiB); for tests, how
// many page renders happened so far and how many bytes are kept.
void qb_pdf_set_cache_cap(qb_pdf *pdf, gsize bytes);
guint qb_pdf_render_count(const qb_pdf *pdf);
gsize qb_pdf_cache_bytes(const qb_pdf *pdf);

G_END_DECLS
