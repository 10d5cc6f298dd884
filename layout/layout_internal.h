// Shared state and internal entry points of the layout module.
#pragma once

#include <glib.h>
#include <pango/pango.h>

#include <unordered_set>
#include <utility>
#include <vector>

#include "qb_box.h"
#include "qb_dom.h"
#include "qb_layout.h"
#include "style_api.h"

// What an inline box's text was built from: the arguments of qb_layout_build_inline_box,
// kept so that a field's text can be built again after an edit (field_refresh.cpp).
struct qb_inline_source {
  qb_node *first, *stop;
  const qb_style *base;
  const qb_node *own_control;
  const qb_node *own_block;
};

namespace qb::layout {

constexpr int kMaxBuildDepth = 511; // box construction nesting
constexpr int kMaxTreeDepth = 512;  // DOM searches during layout

// A float of auto width is as wide as its content; one whose content measures nothing
// keeps a small box of its own. Measures of a container and the float's own layout agree.
constexpr double kEmptyFloatWidth = 60;
inline double float_content_width(double content)
{
  return content > 0 ? content : kEmptyFloatWidth;
}

// Whether a box that shrinks to fit `room` is measured (its text shaped at its
// max-content width) or just takes the room, from a character-count estimate of its
// width. A box estimated narrower than the room is measured, and so is any box of a few
// lines of text at most, whose shaping costs little: the estimate is rough for short
// texts (wide or narrow letters) and the room may be small. A box of more text that
// would fill the room anyway is not shaped twice. A build without lines measures no
// text: it keeps the estimate.
constexpr double kCheapMeasureWidth = 1200;
bool worth_measuring(double estimate, double room);

struct CounterPrepass; // generated_content.h

struct OutOfFlowEntry {
  qb_node *element;
  int is_fixed;
};

// The absolutely and fixed positioned elements construction set aside, each
// listed once, in the order met.
struct OutOfFlowList {
  std::vector<OutOfFlowEntry> entries;
  std::unordered_set<const qb_node *> listed;
};

// Process-wide state of one qb_layout_build call (main thread, never re-entered).
struct qb_layout_context {
  qb_node *focused = nullptr;
  int focus_is_editable = 0;
  guint64 caret_start = 0, caret_end = 0;
  const qb_node *caret_node = nullptr; // an editable host's text node with the caret
  qb_image_cache *images = nullptr;
  const char *base_url = nullptr;
  GHashTable *styles = nullptr;
  OutOfFlowList *out_of_flow = nullptr;
  const qb_node *building_out_of_flow = nullptr; // built in place, not set aside again
  int depth = 0;
  // An element whose box is built without its children: past the depth cap they follow
  // it flat (construct.cpp). The element's block takes it, leaving nullptr.
  const qb_node *flat_element = nullptr;
  GHashTable *block_descendants = nullptr; // element -> 1 (none) or 2 (has one)
  GHashTable *white_space = nullptr;       // element -> 1 + the white-space handling its text has
  CounterPrepass *counters = nullptr;      // texts of ::before and ::after, counters they saw
  int quirks = 0;                          // the document was parsed in quirks mode
  // Bytes of text one layout still lays out (see append_text): shaped text
  // costs about a hundred bytes of memory per character.
  gsize inline_text_budget = 16u << 20;
  // Lines are not measured: inline boxes keep their text but no height (the
  // build is for outputs that read only the boxes' text).
  int without_lines = 0;
  double zoom = 1; // page zoom: natural sizes of images grow by it
  // The float being laid out at the width its placement gave it, and the width of
  // its containing block, which its own percentages refer to.
  const qb_box *float_box = nullptr;
  double float_base = 0;
  // A positioned box laid out again at the height its offsets give it (`inset: 0`):
  // its content height, definite for its own grid or flex layout.
  const qb_box *offsets_box = nullptr;
  double offsets_height = 0;
};

qb_layout_context &context();
// The context of one build for the scope's span, from the given inputs and the pending
// settings (caret node, lines, zoom), which it takes; cleared when the scope ends.
class BuildScope {
public:
  BuildScope(qb_node *root, GHashTable *styles, qb_node *focused, guint64 caret_start, guint64 caret_end,
             qb_image_cache *images, const char *base_url);
  ~BuildScope();
  BuildScope(const BuildScope &) = delete;
  BuildScope &operator=(const BuildScope &) = delete;

private:
  OutOfFlowList out_of_flow_;
};
// Scales the lengths of every style of the table by the page zoom (zoom_styles.cpp).
void apply_zoom(GHashTable *styles, double zoom);
// Thread-local: set by box layout when a query container is met.
int &container_query_flag();

inline qb_style *style_of(GHashTable *styles, const qb_node *node)
{
  return styles && node ? static_cast<qb_style *>(g_hash_table_lookup(styles, node)) : nullptr;
}
inline const qb_css_value *value_of(const qb_style *style, int prop)
{
  return style ? style->values[prop] : nullptr;
}
inline bool keyword_is(const qb_style *style, int prop, const char *text)
{
  return qb_css_keyword_is(value_of(style, prop), text);
}
inline bool is_length_or_calc(const qb_css_value *v)
{
  return v && (v->kind == QB_CSS_VALUE_LENGTH || v->kind == QB_CSS_VALUE_CALC);
}
inline bool is_element(const qb_node *node)
{
  return node && node->kind == QB_NODE_ELEMENT && node->name;
}
bool tag_is(const qb_node *node, const char *name);
bool position_is_out_of_flow(const qb_style *style);
bool floats_as_box(const qb_style *style);
// A text node of HTML white space only (or none).
bool is_blank_text(const qb_node *node);
// An inline element whose content is nothing but floats (a link around a floated
// picture): it is a box that holds them, and its flow places them as its own.
bool holds_only_floats(const qb_node *element, GHashTable *styles);
// position is relative, absolute, fixed or sticky.
bool is_positioned(const qb_style *style);

// Length resolution and box edges.
double qb_layout_length_px(const qb_css_value *value, double base, double fallback);
double qb_layout_value_px(const qb_css_value *value, double base, double fallback);
double qb_layout_percent_height_base(const qb_box *box);
double qb_layout_height_px(const qb_box *box, const qb_css_value *value, double base, double fallback);
// The content height an `aspect-ratio` gives a box of content width W whose height
// is auto; -1 without one.
double qb_layout_ratio_height(const qb_style *style, double W);
// The width-to-height ratio `aspect-ratio` gives, or 0.
double qb_layout_aspect_ratio(const qb_style *style);
// A content height h held between the box's min-height and max-height (min-height wins).
double qb_layout_clamp_height(const qb_box *box, double h, double available);
// A button's or an input's content sits in the middle of a box made `added` px taller
// than it (by its height or min-height, or stretched), as browsers draw controls.
void qb_layout_center_control_content(qb_box *box, double added);
// What a box does with the height a stretch adds to it after its layout: a control
// centres its content, a column flex container grows its items.
void qb_layout_stretched(qb_box *box, double added);
void qb_layout_resolve_edges(const qb_style *style, double margins[4], double paddings[4], double borders[4],
                             double base);
inline void resolve_box_edges(qb_box *box, double base)
{
  qb_layout_resolve_edges(box->style, box->margin, box->padding, box->border, base);
  if (qb_layout_box_is_check_control(box))
    for (int side = 0; side < 4; side++)
      box->padding[side] = box->border[side] = 0;
}
inline double hedges(const qb_box *b)
{
  return b->padding[1] + b->padding[3] + b->border[1] + b->border[3];
}
inline double vedges(const qb_box *b)
{
  return b->padding[0] + b->padding[2] + b->border[0] + b->border[2];
}
inline double margin_box_width(const qb_box *b)
{
  return b->width + hedges(b) + b->margin[1] + b->margin[3];
}
inline double margin_box_height(const qb_box *b)
{
  return b->height + vedges(b) + b->margin[0] + b->margin[2];
}
inline double content_left(const qb_box *b)
{
  return b->x + b->margin[3] + b->border[3] + b->padding[3];
}
inline double content_top(const qb_box *b)
{
  return b->y + b->margin[0] + b->border[0] + b->padding[0];
}

// Construction.
qb_box *qb_layout_build_element_box(qb_node *node, GHashTable *styles);
qb_box *build_element_box_guarded(qb_node *node, GHashTable *styles);
bool qb_layout_is_inline_level(qb_node *node, GHashTable *styles);
bool qb_layout_is_atomic_inline(qb_node *element, GHashTable *styles);
bool has_box_descendant_cached(qb_node *element, GHashTable *styles);
bool qb_layout_class_hides(const qb_node *element);
bool qb_layout_is_box_display(const qb_style *style);
bool qb_layout_is_block_level_display(const qb_style *style);
bool qb_layout_is_decorated(const qb_style *style);
// Some side has a positive border width and a style other than none and hidden.
bool draws_any_border(const qb_style *style);
bool is_content_less_tag(const char *name);
qb_box *qb_layout_merge_inline_boxes(qb_box *first, qb_box *second);

// Inline boxes.
// `base` is the style the box's text is laid out with (its container's) when
// known: runs that repeat its font and colour are left out. `own_block` is the
// element among the nodes whose own block box holds the text (a flex or grid item):
// that box draws its background, padding and border, the text does not again.
qb_box *qb_layout_build_inline_box(qb_node *first, qb_node *stop, GHashTable *styles, const qb_style *base = nullptr,
                                   const qb_node *own_control = nullptr, const qb_node *own_block = nullptr);

// Box layout.
void qb_layout_box(qb_box *box, const qb_style *parent_style, double available);
void qb_layout_block(qb_box *box, const qb_style *parent_style, double available);
// Moves a laid-out fieldset's legend over its top border and what follows up
// under it; the new bottom of the content.
double place_fieldset_legend(qb_box *box, double bottom);
bool qb_layout_is_textarea_box(const qb_box *box);
// Built-in look: the frame and inner padding as padding where the style has less.
void qb_layout_textarea_edges(qb_box *box);
// The content size from the rows and columns, for a width or height left auto.
double qb_layout_textarea_auto_width(const qb_box *box);
double qb_layout_textarea_auto_height(const qb_box *box);
// Its width in a row of flex items and the like, with the built-in frame.
double qb_layout_textarea_intrinsic_width(const qb_box *box);
// Scrolls a laid-out textarea so that the line of its caret shows.
void qb_layout_textarea_reveal_caret(qb_box *box);
void layout_inline(qb_box *box, const qb_style *style, double available);
void qb_layout_translate_subtree(qb_box *box, double dx, double dy);
double layout_flex_column(qb_box *box, const qb_style *child_style, double available, double W, double X, double Y,
                          bool reverse);
void sort_by_order(qb_box *box);
// A column flex container made `added` px taller after its layout (stretched in a row
// or a grid area) hands the height to its growing items, or else places its items
// by its justify-content, as it would have at that height.
void grow_flex_column(qb_box *box, double added, int depth = 0);
void grow_flex_row(qb_box *box, double added, int depth = 0);
// Attribute gatherers: they add to an array that attr_list_from turns into a
// list (see inline_attrs.cpp).
// The room every line keeps about its baseline whatever it holds: the ascent
// and descent of the block's font, each with half the leading its line-height
// adds (px; the leading may be negative).
struct LineStrut {
  double above = 0, below = 0;
};
// The line height by line-height against the font size (1.2 em for normal).
double line_height_px(const qb_style *style);
// The strut of lines shaped in `layout` (its font set) under `style`.
LineStrut line_strut(PangoLayout *layout, const qb_style *style);
// One shape per atomic inline: its margin box placed on the baseline by its
// vertical-align (the ink rectangle), joined with the strut (the logical one).
void qb_layout_add_atomic_shapes(GPtrArray *attrs, const qb_box *box, LineStrut strut);
// On a line beside atomic inlines, text takes the room line-height gives it,
// as the strut does: the line-height over the text between the placeholders.
void qb_layout_add_item_line_heights(GPtrArray *attrs, const qb_box *box, const qb_style *style);
// The line height `lh` raised by the native-look controls of the box (every line of
// the box takes the tallest control's room).
double control_line_height(const qb_box *box, double lh);
// The line heights of a box without atomic inlines: lines beside controls are
// laid out and drawn as tall as the tallest control's room, so that the controls'
// frames keep within their lines; otherwise lines take the line height the style
// gives, larger text its own.
void qb_layout_add_text_line_heights(GPtrArray *attrs, const qb_box *box, const qb_style *style);
// How far below the top of a laid-out atomic inline's margin box its baseline lies.
double qb_layout_atomic_baseline(const qb_box *box);
void qb_layout_add_spacing_attrs(GPtrArray *attrs, const qb_css_value *letter, const qb_css_value *word,
                                 const char *text);
void add_metric_runs(GPtrArray *attrs, const qb_box *box);
// An empty array of attributes that frees what it still holds.
GPtrArray *new_attr_array();
// The attributes as a list, sorted by start with their order kept among equal
// starts; takes the array.
PangoAttrList *attr_list_from(GPtrArray *attrs);
// px in Pango units, clamped to what an int holds.
inline int pango_units_of(double px)
{
  double u = px * PANGO_SCALE;
  if (!(u == u))
    return 0;
  return u >= G_MAXINT ? G_MAXINT : u <= -G_MAXINT ? -G_MAXINT : int(u);
}

// The one inline Pango layout builder: lines at a width, the same with the
// attributes and alignment paint draws with, or
// one of the two intrinsic measures (no wrapping; every breakable piece on its
// own line).
enum class InlineMeasure { Lines, Painted, MaxContent, MinContent };
PangoLayout *build_inline_layout(const qb_box *box, const qb_style *style, double width, double *out_shift_x,
                                 InlineMeasure measure);
// The builder in two steps: the configured layout with its attributes
// gathered (empty for a box without text), then the layout taking them.
struct InlineLayoutParts {
  PangoLayout *layout = nullptr;
  GPtrArray *attrs = nullptr;
  std::vector<const qb_box_style_run *> fields; // of fixed width, measured after a first layout
  double base = 0;                              // what their percentages refer to
  InlineLayoutParts() = default;
  InlineLayoutParts(PangoLayout *l, GPtrArray *a, std::vector<const qb_box_style_run *> f, double b)
      : layout(l), attrs(a), fields(std::move(f)), base(b)
  {
  }
  InlineLayoutParts(InlineLayoutParts &&other) noexcept
      : layout(std::exchange(other.layout, nullptr)), attrs(std::exchange(other.attrs, nullptr)),
        fields(std::move(other.fields)), base(other.base)
  {
  }
  InlineLayoutParts &operator=(InlineLayoutParts &&) = delete;
  ~InlineLayoutParts()
  {
    if (layout)
      g_object_unref(layout);
    if (attrs)
      g_ptr_array_free(attrs, TRUE);
  }
};
InlineLayoutParts prepare_inline_layout(const qb_box *box, const qb_style *style, double width, double *out_shift_x,
                                        InlineMeasure measure);
PangoLayout *finish_inline_layout(InlineLayoutParts &&parts);

// Intrinsic widths.
double qb_layout_intrinsic_max(qb_box *box, const qb_style *style);
double qb_layout_intrinsic_min(qb_box *box, const qb_style *style);
double qb_layout_estimate_width(qb_box *box, double available);

// Positioned boxes.
void qb_layout_apply_relative(qb_box *box, double cw, double ch);
// The move a position: relative style asks for in a containing block of cw x ch
// (0, 0 for other positions).
void relative_move(const qb_style *s, double cw, double ch, double *dx, double *dy);
// Gives the positioned runs of an inline box the moves of their elements and of
// the positioned elements around them (relative_inline.cpp).
void offset_positioned_runs(qb_box *box, double cw, double ch);
void place_out_of_flow(qb_box *root, double layout_width);
// True when construction sets `element` aside for the out-of-flow phase (it
// is absolutely or fixed positioned and not the element that phase is
// building now); lists it unless it is listed already.
bool set_aside_out_of_flow(qb_node *element, const qb_style *style);

} // namespace qb::layout
