// The layout box tree: box records and their companion records, the kinds of
// box, the style-run kinds that paint reads, the process-wide box pool, the
// box-tree dump and the read-only lookups over a laid-out tree. Main thread only.
//
// Coordinates are page pixels (CSS px). A box's x and y are the top-left corner
// of its margin box; width and height are its content size, so its content
// starts at x + margin-left + border-left + padding-left.
#pragma once

#include <glib.h>
#include <stdint.h>

#include "qb_dom.h"

G_BEGIN_DECLS

typedef struct qb_style qb_style;
typedef struct qb_image_entry qb_image_entry;

typedef enum qb_box_kind {
  QB_BOX_BLOCK = 0,
  QB_BOX_INLINE = 1,
  QB_BOX_TEXT = 2,
  QB_BOX_IMAGE = 3,
  QB_BOX_TABLE = 4,
  QB_BOX_CAPTION = 5,
  QB_BOX_ROW = 6,
  QB_BOX_CELL = 7,
  QB_BOX_VIDEO = 8
} qb_box_kind;

// One style run of an inline box. These numbers are shared with paint.
typedef enum qb_box_run_type {
  QB_RUN_BOLD = 0,
  QB_RUN_ITALIC = 1,
  QB_RUN_MONOSPACE = 2,
  QB_RUN_UNDERLINE = 3,
  QB_RUN_OVERLINE = 4,
  QB_RUN_LINE_THROUGH = 5,
  QB_RUN_FIELD = 6,
  QB_RUN_FIELD_FOCUSED = 7,
  QB_RUN_BUTTON = 8,
  QB_RUN_CHECKBOX = 9,
  QB_RUN_CHECKBOX_CHECKED = 10,
  QB_RUN_RADIO = 11,
  QB_RUN_RADIO_CHECKED = 12,
  QB_RUN_PROGRESS = 13,
  QB_RUN_METER = 14,
  QB_RUN_FONT_SIZE = 15,
  QB_RUN_FONT_WEIGHT = 16,
  QB_RUN_COLOR = 17,
  QB_RUN_FONT_FAMILY = 18,
  QB_RUN_BACKGROUND = 19,
  QB_RUN_SUPERSCRIPT = 20, // value: the scale of its text, 0 for none
  QB_RUN_SUBSCRIPT = 21,
  QB_RUN_SMALL_CAPS = 22,
  QB_RUN_CARET = 23,
  QB_RUN_SELECTION = 24,
  // The text of a positioned inline element (`element`), the containing block
  // of its absolutely positioned descendants; it may be empty and draws nothing.
  QB_RUN_POSITIONED = 25,
  // The text of any other inline element (`element`) without a box of its own: where
  // script geometry finds it. Nothing is drawn for it.
  QB_RUN_ELEMENT = 26
} qb_box_run_type;

// One link range of an inline box; element of qb_box.links.
typedef struct qb_box_link {
  guint64 start;
  guint64 length;
  char *href;   // owned
  char *target; // owned or NULL
  qb_node *anchor;
} qb_box_link;

// One atomic inline of an inline box; element of qb_box.items. The child box
// is owned by the inline box through this item and is not in its child list.
typedef struct qb_box_inline_item {
  guint64 offset; // byte offset of the U+FFFC placeholder
  struct qb_box *child;
} qb_box_inline_item;

// One column of a table box; element of qb_box.columns.
typedef struct qb_box_table_column {
  qb_style *style;
  gint32 span;
} qb_box_table_column;

// Poster image a driver may attach to a video box (released by that driver): its own
// texture, or an entry of the page's image cache, which the painter prefers.
typedef struct qb_box_poster {
  char *url;
  gint32 width, height;
  void *texture;
  qb_image_entry *entry; // borrowed
} qb_box_poster;

typedef struct qb_box_media {
  char *image_url; // owned
  qb_image_entry *image_entry;
  char *background_url; // owned
  qb_image_entry *background_entry;
  char *video_src;  // owned
  char *poster_url; // owned
  char *audio_src;  // owned
  qb_box_poster *poster;
  gint32 size_fixed;
  // An image that has no picture to show and stands for its alt text instead: the box
  // is as large as that text, which paint draws in place of the picture.
  gint32 shows_alt;
} qb_box_media;

// One style run; element of qb_box.runs. Fields a kind does not use are 0.
typedef struct qb_box_style_run {
  gint32 kind; // a qb_box_run_type
  guint64 start;
  guint64 length;
  double value;
  gint32 weight;
  double control_width;
  double control_height;
  gint32 native_look;
  guint32 color; // red in the lowest byte, alpha in the highest
  const char *family;
  qb_node *element;
  qb_style *style;
  const char *background_url;
  qb_image_entry *background_entry;
  // QB_RUN_POSITIONED: how far the element's text is drawn moved, the relative
  // offsets of the element and of the positioned elements around it in the line.
  double offset_x, offset_y;
} qb_box_style_run;

typedef struct qb_box {
  qb_box_kind kind;
  qb_node *node;
  qb_style *style;
  double x, y;
  double width, height;
  double margin[4];  // top, right, bottom, left
  double padding[4]; // top, right, bottom, left
  double border[4];  // top, right, bottom, left
  double scroll_x, scroll_y;
  double max_scroll_x, max_scroll_y;
  gint32 scroll_container;
  char *text;
  GArray *links;   // of qb_box_link
  GArray *runs;    // of qb_box_style_run
  GArray *items;   // of qb_box_inline_item
  GArray *columns; // of qb_box_table_column
  qb_box_media *media;
  gint32 colspan, rowspan;
  gint32 column_count;
  struct qb_box *parent, *first_child, *last_child, *next_sibling;
  struct qb_inline_shape *shape; // inline boxes: what layout keeps of the shaped text (layout), owned
  struct qb_inline_source *source; // inline boxes: what their text was built from (layout), owned
  double sticky_dx, sticky_dy;   // sticky boxes: how far a view moved them from their laid-out place
  // How far up and down the page the box and its subtree can be drawn or hit (px, in
  // the coordinates of the box's own layout), measured by the painter once per
  // laid-out tree while reach_known is 0.
  double reach_top, reach_bottom;
  gint32 reach_known;
  // Inline text that runs on below floats is cut where its first line below them
  // starts: a continuation carries on the lines of the inline box before it, as one
  // paragraph. The first box of the text keeps the runs and links of the whole
  // (layout), owned.
  gint32 continues;
  struct qb_inline_whole *whole;
} qb_box;

enum { QB_SIDE_TOP = 0, QB_SIDE_RIGHT = 1, QB_SIDE_BOTTOM = 2, QB_SIDE_LEFT = 3 };

// Pool and tree.
qb_box *qb_box_alloc(qb_box_kind kind);
void qb_box_append_child(qb_box *parent, qb_box *child);
// Releases a whole tree (iteratively), items' boxes included. NULL is allowed.
void qb_box_free(qb_box *root);
void qb_box_free_tree(qb_box *root);
const char *qb_box_kind_name(int kind);
void qb_box_link_clear(gpointer link);
// Number of records waiting in the pool (for tests and benchmarks).
guint qb_box_pool_count(void);

// Style runs over [start, end), appended only when start < end.
void qb_box_add_run(GArray *runs, int kind, guint64 start, guint64 end);
void qb_box_add_color_run(GArray *runs, guint64 start, guint64 end, guint8 r, guint8 g, guint8 b, guint8 a);

// One line per box, indented two blanks per level (see box_dump.cpp).
GString *qb_box_dump(const qb_box *root);

// Lookups and collections over a laid-out tree.
qb_box *qb_box_find_by_id(qb_box *root, const char *id);
qb_box *qb_box_find_by_id_or_name(qb_box *root, const char *text);
void qb_box_content_extent(const qb_box *root, double *out_width, double *out_height);
void qb_layout_collect_videos(qb_box *root, GPtrArray *out);
void qb_layout_collect_images(qb_box *root, GPtrArray *out);

// Stacking order of a box's children: z-index of positioned children (0 for
// the others), ties in tree order. Paint draws in this order; hit tests take
// the last child that answers, so what is drawn on top is found first.
typedef struct qb_box_zorder_entry {
  qb_box *box;
  gint32 z;
  gint32 index; // position in the child list
} qb_box_zorder_entry;

// qsort comparator over qb_box_zorder_entry: z ascending, then index ascending.
int qb_box_zorder_cmp(const void *a, const void *b);
// The children sorted by stacking order, or NULL (and *out_count 0) when no
// positioned child has a non-zero z-index, so tree order holds. g_free the array.
qb_box **qb_box_positioned_children(qb_box *box, guint *out_count);
// Stacking contexts. A positioned box is lifted: it is painted (and hit tests
// take it) after the in-flow content of its stacking context, in z-order among
// the other lifted boxes there, instead of by its parent in tree order.
int qb_box_is_lifted(const qb_box *box);
// 1 for the boxes that start a stacking context: the root, positioned boxes
// with a z-index, fixed and sticky boxes, and boxes painted through a group,
// a transform or a clip path (opacity, blend mode, mask, transform, clip-path).
// Lifted boxes never escape one.
int qb_box_starts_stacking_context(const qb_box *box);
// The lifted boxes that `box` paints after its children, in paint order: z
// ascending, ties in tree order. A stacking context paints those below it that
// nested contexts do not keep, except the ones of z 0 below a lifted box without
// a context of its own (z-index auto): that box paints them itself. The first
// *out_negative of them (z below 0) go before the box's children, the others
// after them. NULL (counts 0) when there are none. g_free the array.
// With `rows` ([top, bottom], or NULL for all), the subtrees out of reach of those
// rows are left out: what a paint or a hit test of them can meet. The lifted boxes
// inside atomic inline items (an inline-block's dropdown) are layers of the stacking
// context around their line, and *owners (made when the walk enters an item; the
// caller unrefs it) maps each item root the walk entered to the inline box whose
// item it is. `owners` may be NULL.
qb_box **qb_box_stacking_layers(qb_box *box, const double *rows, guint *out_count, guint *out_negative,
                                GHashTable **owners);
// 1 when the box's reach was measured and lies wholly above `top` or below `bottom`:
// nothing of its subtree is drawn or hit in those rows.
static inline int qb_box_out_of_reach(const qb_box *box, double top, double bottom)
{
  return box->reach_known && (box->reach_bottom < top || box->reach_top > bottom);
}
// The root box of an atomic inline item: it hangs from an inline box's items, not
// from a parent, and its subtree is laid out in coordinates of its own.
int qb_box_is_item_root(const qb_box *box);
// The boxes from a stacking context (left out) down to one of its layers (the last
// element): parents, and for an item root the inline box that holds it (`owners`)
// before it. Empty when the context is not above the layer. g_ptr_array_free it.
GPtrArray *qb_box_layer_path(const qb_box *context, qb_box *layer, GHashTable *owners);
// 1 when a block, caption or cell clips what overflows its padding box.
int qb_box_clips_overflow(const qb_box *box);
// Fixed positioned boxes (they hang from the root): 1 when the tree has one; moving
// them all, with what they hold, by (dx, dy) keeps them in a window's view as the
// page scrolls.
int qb_box_has_fixed(const qb_box *root);
void qb_box_move_fixed(qb_box *root, double dx, double dy);
// Whether any box of the tree is position: sticky (a walk of the whole tree).
int qb_box_has_sticky(const qb_box *root);
// How far a sticky box stands from its laid-out place when shown in the rectangle
// (x1, y1)-(x2, y2) of the page: stuck within it, kept inside its parent's content box.
void qb_box_sticky_offset(const qb_box *box, double x1, double y1, double x2, double y2, double *dx, double *dy);
// Moves the sticky boxes of the tree to where they stick in a view of the page (x, y,
// width, height; NULL: back to their laid-out places), so that they are drawn, hit
// and measured where they are seen. Boxes inside a transformed, clip-path'd or
// scrolled box stay in place (the painter sticks them to its clip).
void qb_box_place_sticky(qb_box *root, const double *view);

// Hit tests over a laid-out tree; points are page px. A box's scroll offset
// moves the point for its children. Results are borrowed from the tree (or the
// document, for elements) and stay valid while they do.
// The deepest box with a node under the point (text gives its block).
qb_box *qb_box_hit_test(qb_box *box, double x, double y);
// The element under the point, as pointer events target it: over a glyph of text the
// innermost inline element holding it that takes the pointer, else the element of
// qb_box_hit_test's box. NULL when no element is there.
qb_node *qb_box_hit_element(qb_box *box, double x, double y);
// The same, with what one walk finds on the way, each only when asked for: the box of
// qb_box_hit_test and the element's style (an inline element's own, else its box's).
qb_node *qb_box_hit_element_at(qb_box *box, double x, double y, qb_box **hit_box, const qb_style **style);
// The same, with the point in the found box's own coordinates (which differ from the
// page's inside scroll containers and atomic inlines).
qb_box *qb_box_hit_test_local(qb_box *box, double x, double y, double *local_x, double *local_y);
// The innermost scroll container with room to scroll whose padding box holds the point.
qb_box *qb_box_hit_scrollable(qb_box *box, double x, double y);
// The element of the form control (button, input, select, textarea) under the point.
qb_node *qb_box_hit_form_dom(qb_box *box, double x, double y);
// The same, with where the control is drawn (x, y, width, height in the point's space;
// a control in a run of text: its first line).
qb_node *qb_box_hit_form_dom_rect(qb_box *box, double x, double y, double rect[4]);
// The body of qb_box_hit_form_dom; `inherited` is the text style for boxes without one.
qb_node *qb_box_hit_inline(qb_box *box, const qb_style *inherited, double x, double y);
// The link range of the inline text under the point, or NULL.
qb_box_link *qb_box_hit_link_range(qb_box *box, double x, double y);
// The href of qb_box_hit_link_range's result, or NULL.
const char *qb_box_hit_link(qb_box *box, double x, double y);

// Find in page over the text of inline boxes, in pre-order; a match never
// spans two boxes. `case_sensitive` 0 folds ASCII letters only.
// Non-overlapping occurrences of `search` in `text`.
int qb_box_count_text_matches(const char *text, const char *search, int case_sensitive);
guint qb_box_count_matches(qb_box *root, const char *search, int case_sensitive);
// The first inline box in tree order below `y` (its y greater) that holds a match.
qb_box *qb_box_first_match_below(qb_box *root, const char *search, int case_sensitive, double y);
// The inline box above `y` (its y smaller) holding a match with the greatest y,
// the earliest in tree order among equals.
qb_box *qb_box_first_match_above(qb_box *root, const char *search, int case_sensitive, double y);
// The 1-based number over the whole tree of the first match in `target`; 0
// when the target holds none or is not in the tree.
guint qb_box_match_ordinal(qb_box *root, const char *search, const qb_box *target, int case_sensitive);

G_END_DECLS
