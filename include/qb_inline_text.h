// Inline layout services shared by layout, paint, selection and hit testing:
// fonts, wrap mode, language and direction of inline text, the Pango layout of
// an inline box, its vertical offset and the byte under a point, and the text of
// inside list markers. Main thread only.
#pragma once

#include <cairo.h>
#include <glib.h>
#include <pango/pango.h>

#include "qb_box.h"

G_BEGIN_DECLS

void qb_paint_apply_inline_font(PangoLayout *layout, const qb_style *style);
PangoWrapMode qb_paint_wrap_mode_for(const qb_style *style);
// Alignment and justification by text-align against the layout's base direction.
void qb_paint_apply_text_align(PangoLayout *layout, const qb_style *style);
void qb_paint_apply_i18n(PangoLayout *layout, PangoAttrList *attrs, const qb_box *box);
// The layout paint draws for an inline box (the layout builder of qb_layout.h at
// the box's content width). `cr` may be NULL. The caller releases the layout.
PangoLayout *qb_paint_build_inline_layout(cairo_t *cr, const qb_box *box);
double qb_paint_inline_y_offset_for_layout(const qb_box *box, PangoLayout *layout);
int qb_paint_inline_xy_to_byte(const qb_box *box, int *out_byte, double x, double y);
// The rectangle (x, y, width, height, relative to the box's x and y) of the
// text between the byte offsets [start, end) as paint draws it: from its first
// glyph to its last, or the caret position of an empty range. 0 without text.
int qb_paint_inline_range_rect(const qb_box *box, guint64 start, guint64 end, double out[4]);
int qb_paint_li_is_inside(const qb_style *style);
int qb_paint_li_marker_text(const qb_node *li, const qb_style *style, char *buffer, gsize size);

G_END_DECLS
