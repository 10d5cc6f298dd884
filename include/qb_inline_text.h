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
// the box's content width). `cr` may be NULL. The caller releases the layout and
// does not change it.
PangoLayout *qb_paint_build_inline_layout(cairo_t *cr, const qb_box *box);
// The alt text of an img box in its own font on one line; NULL without alt text.
// The caller releases it.
PangoLayout *qb_layout_alt_text_layout(const qb_box *box);
// A new layout of an inline box at its width with the attributes and alignment
// paint draws with (find highlights are drawn under it). `style` is the inline
// style. The caller releases it.
PangoLayout *qb_paint_inline_layout_new(const qb_box *box, const qb_style *style, double *out_shift_x);
// The painted layout that layout shaped for the box, when it still fits: made
// for `style` at the box's width with its atomic inlines at their present sizes.
// NULL otherwise. A new reference that the caller releases and must not change.
PangoLayout *qb_paint_inline_layout_kept(const qb_box *box, const qb_style *style, double *out_shift_x);
// The attributes only paint needs (colours, decorations, background, control
// looks, selection), added to `attrs` as qb_inline_attrs_add does, last run first.
void qb_paint_add_text_attrs(GPtrArray *attrs, const qb_box *box, const qb_style *style);

// Sets the range of `attr` and appends it to `attrs` (an array of attributes
// gathered in the order they take effect: of two of one kind over one byte the
// later one wins).
void qb_inline_attrs_add(GPtrArray *attrs, PangoAttribute *attr, guint start, guint end);
// A font size in px as a Pango absolute size, clamped to a size fonts can have.
int qb_inline_font_size_units(double px);
// A numeric font weight rounded up to a multiple of 100 (900 and above kept).
int qb_inline_weight_rounded(int weight);
// The positions of byte indices (any order, repeats allowed) as
// pango_layout_index_to_pos gives them, found in one walk over the layout.
void qb_inline_index_positions(PangoLayout *layout, const int *indices, int count, PangoRectangle *out);
// The same with the baseline of each index's line (layout coordinates).
void qb_inline_index_positions_on_lines(PangoLayout *layout, const int *indices, int count, PangoRectangle *out,
                                        int *baselines);
// The same for the placeholders of atomic inlines, whose top and height are
// those of the inline's own box (its shape's ink), not of the line room it
// takes.
void qb_inline_item_positions(PangoLayout *layout, const int *indices, int count, PangoRectangle *out);
double qb_paint_inline_y_offset_for_layout(const qb_box *box, PangoLayout *layout);
// The byte under a point (relative to the box's x and y) as paint draws the
// text, the nearest one when the point is beside it; text that relative inline
// elements move is found where it is drawn, the place it left gives the byte
// after it. 0 without text.
int qb_paint_inline_xy_to_byte(const qb_box *box, int *out_byte, double x, double y);
// The byte at which the character under a point (relative to the box's x and y) starts,
// as paint draws the text; 0 when the point is on no character.
int qb_paint_inline_char_at(const qb_box *box, int *out_byte, double x, double y);
// Like qb_paint_inline_xy_to_byte, but only text that relative inline elements
// move counts, and only when the point lies on it: 0 otherwise.
int qb_paint_inline_moved_byte_at(const qb_box *box, int *out_byte, double x, double y);
// The rectangle (x, y, width, height, relative to the box's x and y) of the
// text between the byte offsets [start, end) as paint draws it: from its first
// glyph to its last, or the caret position of an empty range. 0 without text.
int qb_paint_inline_range_rect(const qb_box *box, guint64 start, guint64 end, double out[4]);
// The same text as one rectangle per line (and per direction run), appended to `out`
// as four doubles each; the number of rectangles.
int qb_paint_inline_range_line_rects(const qb_box *box, guint64 start, guint64 end, GArray *out);
// The rectangle of the last line of an inline box's text as paint draws it (x,
// y, width, height relative to the box's x and y): the line's whole logical
// extent, from its first character to its last. 0 without text.
int qb_paint_inline_last_line_rect(const qb_box *box, double out[4]);
// A piece [start, end) of an inline box's text drawn moved by (dx, dy), the
// relative offsets of the positioned inline elements that hold it.
typedef struct qb_inline_shift {
  guint64 start, end;
  double dx, dy;
} qb_inline_shift;
// The moved pieces of an inline box in text order, none with a zero move; NULL
// when nothing moves. The caller releases the array with g_array_unref.
GArray *qb_inline_shifts(const qb_box *box);
// The move of the byte at `offset` (0, 0 outside every piece); `shifts` may be NULL.
void qb_inline_shift_at(const GArray *shifts, guint64 offset, double *dx, double *dy);
// Where an element that stands at byte `offset` of an inline box would start:
// the caret's x there, the top and bottom of its line, and whether it starts
// the line (relative to the box's x and y, as paint draws the text, moves of
// relative inline elements left out). 0 without text.
int qb_paint_inline_line_at(const qb_box *box, guint64 offset, double *x, double *top, double *bottom,
                            int *starts_line);
// Where paint draws the atomic inline children of an inline box: for item i of
// box->items, the page position of its child's origin in origins[2i], origins[2i+1]
// (the child's coordinates are relative to it). 0 when the box draws no text.
int qb_paint_inline_item_origins(const qb_box *box, double *origins);
// Where the atomic inline item `item` of the inline box `owner` stands: 1 and its
// origin, or 0 when it is not one of the box's items or the box draws no text.
int qb_paint_inline_item_origin(const qb_box *owner, const qb_box *item, double *x, double *y);
int qb_paint_li_is_inside(const qb_style *style);
// Whether an li of this style has a marker at all (its display keeps it a list item).
int qb_paint_li_shows_marker(const qb_style *style);
int qb_paint_li_marker_text(const qb_node *li, const qb_style *style, char *buffer, gsize size);

G_END_DECLS
