// Grid layout internals: track lists, track sizing, placement reading and the
// hand-over of tracks to subgrids.
#pragma once

#include "flex_grid.h"

namespace qb::layout {

constexpr int kMaxGridTracks = QB_CSS_MAX_TRACKS; // per axis, also rows and lines
constexpr int kMaxGridLines = kMaxGridTracks + 1;

struct GridTrackList {
  int count = 0;
  qb_css_track items[kMaxGridTracks] = {};
};

// Tracks a grid passes to a child grid whose template says subgrid.
struct GridHandover {
  int count = 0;
  double lines[kMaxGridLines] = {};
  double sizes[kMaxGridTracks] = {};
  double gap = 0;
};

// The track list of a track-list value with its auto-repeat expanded for
// `available` px and `gap` (CSS Grid 1 § 7.2.3.2).
GridTrackList qb_layout_grid_expand_tracks(const qb_css_value *list, double available, double gap);
// Sizes of every track of an expanded list; `measured` holds the content
// sizes of auto tracks, or is NULL.
void qb_layout_grid_size_tracks(const GridTrackList &list, const double *measured, double *sizes, double available);
// The margin-box width an item asks of the one auto column it sits in: its own width,
// else its max-content width.
double grid_item_max_content(qb_box *item, const qb_style *child_style, double space);
// An item's placement on one axis from a shorthand and its two longhands;
// true when a definite start line was found. `start` is 0-based.
bool qb_layout_grid_placement(const qb_style *style, int shorthand, int start_prop, int end_prop, int &start,
                              int &span);
// The shorthand-only reading of grid-column or grid-row.
bool qb_layout_grid_parse_line(const qb_css_value *value, int &start, int &span);

// A track-list value; one that was the keyword subgrid.
bool is_track_list(const qb_css_value *v);
bool is_subgrid(const qb_css_value *v);

// The width of `span` tracks from `first` with the gaps between them.
double grid_area_width(const double *sizes, int first, int span, double gap);

// The template-areas algorithm: true when the container has named areas and
// was laid out by it; `bottom` receives the content end.
bool layout_grid_areas(qb_box *box, const qb_style *child_style, double W, double X, double Y, double &bottom);

} // namespace qb::layout
