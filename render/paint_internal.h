// Shared helpers of the painter's files: box rectangles, style reads and the
// paint state. Main thread only.
#pragma once

#include <cairo.h>

#include "qb_anim.h"
#include "qb_paint.h"
#include "qb_style.h"
#include "qb_tree_walk.h"

namespace qb::paint {

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
};

// How far a box's ink (shadows, outlines) is taken to reach past its border box.
constexpr double kInkMargin = 400;

// How much further than kInkMargin the box's own ink may reach past its border box:
// shadows, the outline, and text of relatively positioned inline elements.
double own_ink_reach(const qb_box *box);

// The transform a box is drawn with (an animated one first), or NULL.
const qb_css_transform_list *transform_of(const qb_box *box);
// Fixed and sticky boxes: a window moves them with its view.
bool moves_with_view(const qb_box *box);
// Boxes drawn elsewhere than their layout place: transformed, fixed and sticky ones.
bool drawn_away_from_its_box(const qb_box *box);

// Measures, once per laid-out tree, how far up and down the page each subtree can be
// drawn or hit (the boxes' reach_top and reach_bottom), so that a paint through a clip
// much smaller than the page (the window's view) passes over the subtrees that cannot
// reach it and costs what the clip shows, not what the page holds (paint_reach.cpp).
void measure_reach(qb_box *root);
// The rows of the page the clip lets through (user space).
struct Rows {
  double top, bottom;
};
Rows clip_rows(cairo_t *cr);

// Where a compositing group of the box's subtree can draw: the border boxes of its
// boxes, grown by what ink may spill over them (shadows, outlines). False when the
// subtree holds a transformed, fixed or sticky box, whose ink is not where its box is.
// Answers are kept while a GroupBoundsPass lives (one per outermost paint call), so
// nested groups cost one walk of the tree in all.
bool group_bounds(const qb_box *box, Rect *out);
// Takes the area of a group clipped as `cr` is from what the pass allows its groups
// (eight times the area of its clip); false when not that much is left: the group
// is then painted straight into what lies below it, without its opacity, blend mode
// or mask.
bool take_group_area(cairo_t *cr);
struct GroupBoundsPass {
  explicit GroupBoundsPass(cairo_t *cr);
  ~GroupBoundsPass();
  GroupBoundsPass(const GroupBoundsPass &) = delete;
  GroupBoundsPass &operator=(const GroupBoundsPass &) = delete;
};

// Margin, border, padding and content boxes of a box (negative sizes become 0).
Rect margin_box(const qb_box *box);
Rect border_box(const qb_box *box);
Rect padding_box(const qb_box *box);
Rect content_box(const qb_box *box);

inline const qb_css_value *value_of(const qb_style *style, int prop)
{
  return style ? style->values[prop] : nullptr;
}
inline bool keyword_is(const qb_style *style, int prop, const char *text)
{
  return qb_css_keyword_is(value_of(style, prop), text) != 0;
}
// True and *out set when the value is a colour (bytes / 255).
bool color_of(const qb_css_value *value, qb_paint_color *out);
inline void set_source(cairo_t *cr, const qb_paint_color &c)
{
  cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}
// The colour of a 0xAABBGGRR word of a style run.
qb_paint_color color_of_word(guint32 rgba);
bool is_length(const qb_css_value *value);
// The dash pattern of a "dashed" or "dotted" line of `width`; other styles are solid.
void set_dash(cairo_t *cr, const char *style, double width);
// The outline of `style` around the border box `b` (nothing when it has none).
void stroke_outline(cairo_t *cr, const qb_style *style, const Rect &b);
// A border side's colour: its colour value, else `color`, else opaque black.
qb_paint_color border_side_color(const qb_style *style, int side);

// Pre-order walk of the subtree at `root` (a box, then its children in order),
// iterative so that deep trees cannot exhaust the stack; stops at the first box
// for which `visit` returns true and returns it, else NULL.
template <typename Visit> qb_box *walk_pre_order(qb_box *root, Visit visit)
{
  qb_box *found = nullptr;
  qb::walk_subtree(root, qb::kUnlimitedDepth, [&](qb_box *b, int) {
    if (visit(b))
      found = b;
    return found ? qb::WalkStep::stop : qb::WalkStep::descend;
  });
  return found;
}

// Paint state (see paint_entry.cpp).
qb_anim *state_anim();
qb_js *state_js();
int state_case_sensitive();
const qb_box *state_current_match();
int state_caret_visible();
// Whether this paint passes over the subtrees that miss the clip (their reach is
// measured and no animation moves boxes away from it).
bool state_skips_unseen();
// What the box gate lets through: not hidden by visibility, not the held-back
// modal dialog. A gated box hides its whole subtree.
bool passes_gate(const qb_box *box);
// The principal box of an element shown as a popover (painted above the rest).
bool is_open_popover(const qb_box *box);

// Decoration steps (decor_*.cpp).
void paint_outer_shadows(cairo_t *cr, const qb_box *box, const Rect &border, const double radii[4]);
void paint_inset_shadows(cairo_t *cr, const qb_box *box, const Rect &border, const double radii[4]);
void paint_borders(cairo_t *cr, const qb_box *box, const Rect &border, const double radii[4]);
void paint_outline(cairo_t *cr, const qb_box *box, const Rect &border);
void paint_background(cairo_t *cr, const qb_box *box, const Rect &border, const double radii[4]);
// A loaded image placed by the background-* properties of `style` over the
// rectangle `b`, clipped to the rounded `clip`.
// A cairo surface of a texture's pixels (a new reference): without a filter the
// pixels read in place, kept on the texture for later paints; with one a filtered copy
// for this paint alone. NULL when no surface can be made.
cairo_surface_t *texture_surface(qb_texture *texture, const char *filter);

// Sets `pattern` (placed by its matrix in the current user space) as the source, with
// its device-to-pixels transform rounded to the fixed point pixman samples in, and
// the user space made the device's. Left to cairo, the rounding is adjusted
// around the middle of the area drawn, so a scaled picture cut by a clip or moved by
// whole pixels (a page painted in bands of rows) samples a little differently; rounded
// here, its pixels are the same wherever it is cut or moved. The path must be built
// before: the CTM is changed (callers restore it).
void set_source_on_pixel_grid(cairo_t *cr, cairo_pattern_t *pattern);

// The gradient over the rectangle `b`, its points set near its pattern's origin and
// moved into place by whole pixels: cairo refits a gradient whose points lie far out
// (past 16k px) with a transform of its own, which the same gradient moved up by whole
// rows (in a lower band of a page's picture) would not get, and would be drawn a
// little differently.
cairo_pattern_t *gradient_over(const qb_css_gradient *gradient, const Rect &b);

void paint_background_image(cairo_t *cr, qb_image_entry *entry, const qb_style *style, const Rect &b, const Rect &clip,
                            const double radii[4]);

// The page y of the first line's baseline of an inline box with text, as the
// inline painter draws it (text_paint.cpp).
bool inline_first_baseline(const qb_box *box, double *out_y);

// Box painter steps (paint_*.cpp).
void paint_list_marker(cairo_t *cr, const qb_box *box);
void paint_hr_rule(cairo_t *cr, const qb_box *box);
void paint_audio_player_bar(cairo_t *cr, const qb_box *box);
void paint_image_box(cairo_t *cr, const qb_box *box);
void paint_video_box(cairo_t *cr, const qb_box *box);
// The pixels of a canvas element from the page host (nothing without them).
void paint_canvas_surface(cairo_t *cr, const qb_box *box);
// Whether the box clips its content to its padding box (on both axes), and sets that
// clip (save included), returning whether it did.
bool has_overflow_clip(const qb_box *box);
bool push_overflow_clip(cairo_t *cr, const qb_box *box);
void paint_scrollbars(cairo_t *cr, const qb_box *box);
void paint_column_rules(cairo_t *cr, const qb_box *box);

} // namespace qb::paint
