// Layout: the entry that turns a styled document into a laid-out box tree, the
// positioned-box helpers, and the attribute builders paint shares with inline
// layout. Main thread only.
#pragma once

#include <glib.h>
#include <pango/pango.h>

#include "qb_box.h"
#include "qb_css.h"
#include "qb_dom.h"

G_BEGIN_DECLS

typedef struct qb_image_cache qb_image_cache;

// Builds and lays out the box tree of `root` (normally the document node) at
// `width` CSS px. `styles` maps each element to its qb_style. NULL when the root
// gives no box. The caller frees the tree with qb_box_free.
qb_box *qb_layout_build(qb_node *root, GHashTable *styles, qb_node *focused, guint64 caret_start, guint64 caret_end,
                        qb_image_cache *images, double width, const char *base_url);
// The text field `field` (an input or a textarea) of a laid-out tree, its text laid out
// again after an edit, a caret move or a move of the focus (`focused`, which holds the
// caret, is the field itself or another element or NULL) with the styles, images and
// base address of that layout: 1 when done, every box in its place and size; 0 when
// the tree was left as it was (the field's text cannot be built again alone, or now
// takes another height) and the page must be laid out again.
int qb_layout_refresh_field(qb_box *root, GHashTable *styles, qb_node *field, qb_node *focused, guint64 caret_start,
                            guint64 caret_end, qb_image_cache *images, const char *base_url);
// The checkboxes and radio buttons of a laid-out tree drawn otherwise than their
// elements' "checked" attributes now say, laid out again in their lines in the same
// way (no style may select them by that state). 1 when done, also when none was;
// 0 when a line cannot be laid out alone and the page must be laid out again (lines
// done before it keep their new contents).
int qb_layout_refresh_toggles(qb_box *root, GHashTable *styles, qb_node *focused, guint64 caret_start,
                              guint64 caret_end, qb_image_cache *images, const char *base_url);

// The text node of an editable host that holds the caret, for the next
// qb_layout_build only: its caret offsets then count in that node (NULL: in each of
// the host's own text children).
void qb_layout_set_caret_node(const qb_node *text_node);

// For the next qb_layout_build only: the page zoom, by which images' natural sizes
// grow as the styles' lengths did (qb_render_relayout scales those).
void qb_layout_set_zoom(double zoom);

// For the next qb_layout_build only: lines are not measured, so every inline box
// keeps its text but is 0 px high. For outputs that read the boxes' text alone
// (a text dump): measuring lines is most of a layout's cost.
void qb_layout_set_without_lines(gboolean without);

// First box of a pre-order walk (children, then inline items' boxes) whose node
// is `node`.
qb_box *qb_layout_find_box(qb_box *box, const qb_node *node);
// The legend box that stands over a fieldset box's top border, or NULL.
const qb_box *qb_layout_fieldset_legend(const qb_box *box);
// Non-zero for the box of a checkbox or radio button of the native look: it is
// drawn at its own size, without the padding, border and background of its style.
int qb_layout_box_is_check_control(const qb_box *box);

// The text-indent of a style against a line width, in px.
double qb_text_indent_px(const qb_style *style, double width);

// Adds the shape attributes of the box's atomic inline items to `attrs`.
void qb_inline_apply_atomic_shapes(PangoAttrList *attrs, const qb_box *box);

// The inline layout builder that layout measures with and paint draws with:
// font, width and wrapping, indent, ellipsis and line clamp, language and
// direction, atomic shapes, letter and word spacing, and every style run that
// changes metrics. `style` is the inline style (the containing block's), `width`
// the line width in px. Returns a new layout on the shared Pango context, or NULL
// for a box without text. A negative text-indent is not part of the layout: the
// caller draws the layout *out_shift_x px further left (never positive).
PangoLayout *qb_inline_layout_build(const qb_box *box, const qb_style *style, double width, double *out_shift_x);

// The shared Pango context layout measures on (made on first use).
PangoContext *qb_layout_pango_context(void);
// Layout keeps shaped text across builds, so texts met again (a relayout) are
// not shaped anew; this drops what it keeps (boxes keep their own layouts).
void qb_layout_shape_cache_clear(void);

// Appends `n` bytes of an inline box's text with its line breaks as line feeds.
void qb_layout_append_plain_text(GString *out, const char *text, gsize n);

// A length number in px: em and rem count 16 px, percentages refer to base, viewport
// and container units use the current viewport (and query container).
double qb_layout_unit_px(int unit, double number, double base);
// A length or calc value in px: em against `font_size`, percentages against a
// positive `base` only (else 0), calc never below 0; NULL and other kinds give 0.
double qb_layout_styled_length_px(const qb_css_value *value, double font_size, double base);
// The width a form-control run is drawn at: the one its style fixes (width clamped
// by min-width and max-width, max last; percentages against `base`), else the one
// layout gave it (a textarea's columns); 0 when neither fixes one.
double qb_layout_control_run_width(const qb_box_style_run *run, double base);
// The side of the square (or circle) a checkbox or radio run is drawn in: the smaller
// of the width and height its style gives, the one given alone, else 0 (drawn at the
// size of its text).
double qb_layout_toggle_side(const qb_box_style_run *run);

// Generated content (CSS Generated Content 3). The text of a content value
// (quoted strings, attr(), counter(), counters(), quote keywords, other words as
// written) for `element` (NULL allowed); counters read what the counter
// pre-pass of the running build saw at the element's ::before, else 0. Never NULL.
char *qb_layout_content_text(const char *text, const qb_node *element);
// As qb_layout_content_text, but NULL for an empty text, none, normal,
// no-open-quote and no-close-quote.
char *qb_layout_marker_text(const char *text, const qb_node *element);
// The inline box of a ::before or ::after style of `element`, or NULL when it
// makes none (content none or normal, display none, a bare no-open-quote or
// no-close-quote). The box has no node; its style is the pseudo-element style.
qb_box *qb_layout_generated_content(const qb_style *pseudo, qb_node *element);

G_END_DECLS
