// The painter: draws a laid-out box tree onto a cairo context in document px
// (callers set up zoom, page scroll and clip first), with the process-wide paint
// state it reads besides the tree, the decoration and list-marker services its
// parts share, and the text selection. Main thread only.
#pragma once

#include <cairo.h>
#include <glib.h>
#include <pango/pango.h>

#include "qb_box.h"
#include "qb_css.h"
#include "qb_inline_text.h"
#include "qb_list_marker.h"
#include "qb_texture.h"

G_BEGIN_DECLS

typedef struct qb_js qb_js;
typedef struct qb_anim qb_anim;

/* ---- Entry and paint state ------------------------------------------------ */

// A tab's text selection: anchor and focus as inline box and byte offset. The
// boxes are borrowed from the tab's current tree; clear it when the tree goes.
typedef struct qb_selection {
  qb_box *anchor_box;
  gsize anchor_offset;
  qb_box *focus_box;
  gsize focus_offset;
  int active;
} qb_selection;

// Canvas colour, the tree (without the active modal dialog), then the top layer.
void qb_paint(cairo_t *cr, qb_box *root, const char *find_text);
// qb_paint, then the selection's highlight when `selection` is given.
void qb_paint_with_selection(cairo_t *cr, qb_box *root, const char *find_text, const qb_selection *selection);
void qb_paint_set_search(int case_sensitive, const qb_box *current_match);
void qb_paint_set_caret_visible(int visible);
// The page host and animation runtime stay borrowed until others are set.
void qb_paint_set_js(qb_js *js);
void qb_paint_set_anim(qb_anim *anim);
// The gate every box of the tree is painted through (visibility, held-back modal).
void qb_paint_box_if_visible(cairo_t *cr, qb_box *box, const char *find_text);
void qb_paint_top_layer(cairo_t *cr, qb_box *root, const char *find_text);
// One box and its subtree; called through qb_paint_box_if_visible.
void qb_paint_box(cairo_t *cr, qb_box *box, const char *find_text);
// The matrix that a box's CSS transform applies as paint draws it (page coordinates
// to page coordinates); 0 when the box is not transformed.
int qb_paint_box_transform(const qb_box *box, cairo_matrix_t *out);
// One inline box: its text, controls and atomic inline children.
void qb_paint_inline_box(cairo_t *cr, qb_box *box, const char *find_text);

/* ---- Decorations ---------------------------------------------------------- */

typedef struct qb_paint_color {
  double r, g, b, a;
} qb_paint_color;

void qb_paint_box_decorations(cairo_t *cr, const qb_box *box);
// Top-left, top-right, bottom-right, bottom-left, in px.
void qb_paint_resolve_border_radii(const qb_style *style, double radii[4]);
void qb_paint_rounded_rect_path(cairo_t *cr, double x, double y, double width, double height, const double radii[4]);
int qb_paint_uniform_border(const qb_style *style, double *out_width, qb_paint_color *out_color);
// Animated colour (channel 4 text, 5 background), else the value's colour, else the default.
qb_paint_color qb_paint_resolve_color(const qb_box *box, int channel, const qb_css_value *value, double r, double g,
                                      double b, double a);
int qb_paint_has_box_decoration(const qb_style *style);
// Overwrites *color with the html box's, else the body box's visible background colour.
void qb_paint_canvas_color(const qb_box *root, qb_paint_color *color);
// A cairo pattern of a linear or radial gradient over a border box, or NULL
// (conic gradients and gradients without stops).
cairo_pattern_t *qb_paint_gradient_pattern(const qb_css_gradient *gradient, double left, double top, double width,
                                           double height);

/* ---- Clip paths, replaced images, lengths --------------------------------- */

int qb_paint_clip_path(cairo_t *cr, const qb_box *box);
void qb_paint_replaced_image(cairo_t *cr, const qb_box *box, qb_texture *texture);
// The size in device pixels (scale device pixels a CSS pixel) at which an image or
// video box draws its image, for keeping no more pixels than that: 1 with a side set
// to 0 where the box does not fix it, 0 when the image may be drawn at its natural
// size (the box takes its size from the image, object-fit none, pixelated rendering
// or a filter).
int qb_paint_replaced_draw_size(const qb_box *box, double scale, uint32_t *width, uint32_t *height);
void qb_paint_apply_filters(guint8 *pixels, int stride, int width, int height, const char *filter);
double qb_paint_resolve_unit(int unit, double number, double base);
double qb_paint_resolve_length(const qb_css_value *value, double font_size, double base);

/* ---- List markers and shared small services ------------------------------- */

// One child of a box in paint order (see qb_box_zorder_entry).
typedef qb_box_zorder_entry qb_paint_child_entry;

int qb_paint_element_has_class(const qb_node *element, const char *name);
int qb_paint_zorder_compare(const void *a, const void *b);
int qb_paint_font_available(const char *family);
void qb_paint_register_font_oracle(void);
qb_box *qb_paint_find_box_for_node(qb_box *box, const qb_node *node);
qb_box *qb_paint_find_box_by_tag(qb_box *box, const char *tag);

/* ---- Text selection ------------------------------------------------------- */

void qb_selection_clear(qb_selection *selection);
int qb_selection_has_range(const qb_selection *selection);
int qb_selection_anchor_at(qb_selection *selection, qb_box *root, double x, double y);
int qb_selection_extend_to(qb_selection *selection, qb_box *root, double x, double y);
int qb_selection_select_all(qb_selection *selection, qb_box *root);
char *qb_selection_collect_text(qb_box *root, const qb_selection *selection);
int qb_selection_bounds(qb_box *root, const qb_selection *selection, double *out_x, double *out_y, double *out_width,
                        double *out_height);
void qb_selection_paint(cairo_t *cr, qb_box *root, const qb_selection *selection);

G_END_DECLS
