// What the inline painter's files share: where one inline box's layout is drawn.
#pragma once

#include <pango/pango.h>

#include <utility>
#include <vector>

#include "paint_internal.h"

namespace qb::paint {

// The layout positions of the bytes the control looks are drawn from (the
// first and last byte of every control run and the caret), found together.
class ControlPositions {
public:
  ControlPositions(const qb_box *box, PangoLayout *layout);
  // As pango_layout_index_to_pos gives it.
  PangoRectangle at(guint64 index) const;

private:
  PangoLayout *layout_;
  std::vector<int> indices_; // ascending, unique
  std::vector<PangoRectangle> rects_;
};

// The lines of a layout, where each is drawn (Pango units from the layout's top
// left) and how far up and down it and its neighbours reach, kept on the layout
// while it is unchanged: a frame finds the lines in view of a long text by a
// search, not by a walk over all of them.
struct LayoutLines {
  guint serial = 0;
  std::vector<PangoLayoutLine *> lines;
  std::vector<int> x, top, height, baseline; // of each line's room
  std::vector<int> reach_down;               // the lowest bottom of this line and all before it
  std::vector<int> reach_up;                 // the highest top of this line and all after it
  // The lines [first, end) whose ink or room reaches into the clip when the
  // layout's top is at y.
  std::pair<size_t, size_t> in_clip(cairo_t *cr, double y) const;
  // The horizontal extent (layout units) of the bytes [from, to) on line i: false
  // when the line holds none of them. Costs the runs it covers, not the line's.
  bool x_extent(size_t i, int from, int to, int *left, int *right) const;

private:
  // A line's runs in logical order, with their x extents: made on first use.
  struct RunSpan {
    int start, end, x0, x1;
    PangoGlyphItem *item;
    std::vector<int> advance; // per byte of the run, the width of the text before it; made when cut
  };
  int x_in_run(RunSpan &span, int byte) const;
  std::vector<RunSpan> &runs_of(size_t i) const;
  mutable std::vector<std::vector<RunSpan>> run_spans_;
};
const LayoutLines &layout_lines(PangoLayout *layout);
// Draws the lines of `layout` that reach into the clip, with the layout's top
// left at (x, y), as pango_cairo_show_layout draws all of them.
void show_layout_in_clip(cairo_t *cr, PangoLayout *layout, double x, double y);

struct TextPlacement {
  const qb_box *box;
  const qb_style *style; // the inline style (nearest ancestor's)
  PangoLayout *layout;
  double x, y; // where the layout is drawn
  const ControlPositions &positions;
  const GArray *shifts; // pieces moved by relative inline elements, or NULL
};

// Form controls inside text (text_paint_controls.cpp).
void paint_control_fields(cairo_t *cr, const TextPlacement &at);
void paint_caret(cairo_t *cr, const TextPlacement &at);
void paint_toggles(cairo_t *cr, const TextPlacement &at);
void paint_bars(cairo_t *cr, const TextPlacement &at);
void paint_control_outlines(cairo_t *cr, const TextPlacement &at);
// Backgrounds, borders and outlines of the inline elements in the text
// (text_paint_outline.cpp): the backgrounds go under the text, the rest over it.
void paint_inline_backgrounds(cairo_t *cr, const TextPlacement &at);
void paint_inline_outlines(cairo_t *cr, const TextPlacement &at);
// A colour run's colour: its element's animated one while the runtime has one.
guint32 live_run_colour(const qb_box_style_run &run, int channel);
// Whether the style draws an outline (its style neither none nor hidden).
bool has_outline(const qb_style *style);

} // namespace qb::paint
