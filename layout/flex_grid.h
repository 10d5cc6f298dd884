// Row flex and grid formatting contexts, called by block layout for flex and
// grid containers, and the helpers the two share.
#pragma once

#include "layout_internal.h"

namespace qb::layout {

// Row flex containers (CSS Flexbox 1 § 9 with a horizontal main axis). Both
// lay out every child of `box` under `child_style` inside the content box at
// (X, Y) of width W and return the page y at which the content ends.
double qb_layout_flex_row_nowrap(qb_box *box, const qb_style *child_style, bool reverse, double W, double X, double Y,
                                 double height_base);
double qb_layout_flex_row_wrap(qb_box *box, const qb_style *child_style, bool reverse, double W, double X, double Y);

// Grid containers (CSS Grid 1): places, sizes and aligns every child of `box`;
// returns the page y at which the content ends.
double qb_layout_grid(qb_box *box, const qb_style *child_style, double W, double X, double Y);

// Start offset and added gap of a content distribution keyword (justify-content,
// align-content) over `free` px of spare space between `n` items or tracks.
// "right" counts as "end" only when `right_is_end`.
void distribute_content(const char *keyword, double free, size_t n, bool right_is_end, double &start, double &extra);

// The gap along the main axis (columns): column-gap, else gap; percentages of
// `width` (0 when it is not positive), other units as bare px.
double main_axis_gap(const qb_style *s, double width);
// The gap between lines or rows: a non-negative row-gap, else gap, as numbers.
double cross_axis_gap(const qb_style *s);

// Where a container last laid out one of its items: the margin-box width handed to
// box layout (-1 before the first layout) and the origin the item was put at.
struct ItemLayout {
  double width = -1, x = 0, y = 0;
};

// Lays `item` out at margin-box width `width` with its origin at (x, y), unless the
// container laid it out at that width already (`last`): then the item is moved there.
// Layout does not depend on where a box sits, and laying an item out again would
// repeat the work of its whole subtree once per nesting level of flex and grid
// containers, which doubles with every level.
void lay_out_or_move(qb_box *item, const qb_style *child_style, double width, double x, double y, ItemLayout &last);

// The container's `height` as a definite content height (box-sizing applied),
// resolved against its content width W, or the height its `aspect-ratio` gives it;
// -1 when neither is there.
double definite_content_height(const qb_box *box, double W);

} // namespace qb::layout
