// Grid containers with named template areas (CSS Grid 1 § 7.3): items go to
// their named area, to their line numbers, or to the next cell no named area
// covers; columns and rows are sized without alignment.
#include <algorithm>
#include <string.h>

#include <vector>

#include "grid_internal.h"

namespace qb::layout {

namespace {

// One child and the cells given to it by place_item and clamp_item. The outer height from the
// first pass sizes the rows, and `laid` goes into both lay_out_or_move calls.
struct AreaItem {
  qb_box *box;
  int row_start = 0, row_end = 0, col_start = 0, col_end = 0; // inclusive
  double outer_height = 0;
  ItemLayout laid{};
};

bool in_named_area(const qb_css_value *areas, int row, int col)
{
  for (int i = 0; i < areas->areas.count; i++) {
    const qb_css_grid_area &a = areas->areas.items[i];
    if (row >= a.row_start && row <= a.row_end && col >= a.col_start && col <= a.col_end)
      return true;
  }
  return false;
}

// The first area whose name equals the item's grid-area keyword, compared case-sensitively. Null
// sends place_item on to the line numbers.
const qb_css_grid_area *named_area(const qb_css_value *areas, const qb_style *s)
{
  const qb_css_value *name = value_of(s, QB_CSS_PROP_GRID_AREA);
  if (!name || name->kind != QB_CSS_VALUE_KEYWORD || !name->text)
    return nullptr;
  for (int i = 0; i < areas->areas.count; i++)
    if (areas->areas.items[i].name && !strcmp(areas->areas.items[i].name, name->text))
      return &areas->areas.items[i];
  return nullptr;
}

// The cursor over cells outside the named areas, for items without lines.
struct FreeCells {
  const qb_css_value *areas;
  int n, row = 0, col = 0, overflow = 0;

  // Takes the next free cell row by row and never steps back. Only named areas block a cell; items
  // placed by line numbers do not, so they can share a cell with a cursor item. With two columns
  // and row 0 covered by areas, the first call gives row 1, column 0 and the next row 1, column 1.
  void take(AreaItem &it)
  {
    for (;;) {
      if (col >= n) {
        row++;
        col = 0;
      }
      // Past the last row items get row kMaxGridTracks, which is no real row. clamp_item lowers
      // only row_end, so row_end < row_start and the row sizing skips them. `overflow` spreads
      // them over the columns until clamp_item holds the rest in the last one.
      if (row >= kMaxGridTracks) {
        it.row_start = it.row_end = kMaxGridTracks;
        it.col_start = it.col_end = overflow++;
        return;
      }
      if (!in_named_area(areas, row, col))
        break;
      col++;
    }
    it.row_start = it.row_end = row;
    it.col_start = it.col_end = col++;
  }
};

void place_item(AreaItem &it, const qb_css_value *areas, FreeCells &cells)
{
  const qb_style *s = it.box->style;
  if (const qb_css_grid_area *a = s ? named_area(areas, s) : nullptr) {
    it.row_start = a->row_start;
    it.row_end = a->row_end;
    it.col_start = a->col_start;
    it.col_end = a->col_end;
    return;
  }
  int cs = 0, cspan = 1, rs = 0, rspan = 1;
  // Both axes need a definite start line; with only one, the cursor decides and that line is
  // dropped.
  if (!s || !qb_layout_grid_parse_line(value_of(s, QB_CSS_PROP_GRID_COLUMN), cs, cspan) ||
      !qb_layout_grid_parse_line(value_of(s, QB_CSS_PROP_GRID_ROW), rs, rspan)) {
    cells.take(it);
    return;
  }
  // The ends are inclusive: "2 / 4" reads as start 1, span 2 and fills columns 1 to 2.
  it.col_start = cs;
  it.col_end = cs + cspan - 1;
  it.row_start = rs;
  it.row_end = rs + rspan - 1;
}

// Keeps the columns inside 0 to n - 1, since they index the size and line arrays: columns 3 to 5
// of a three-column grid become 2 to 2. row_start is left alone, so the overflow row survives.
void clamp_item(AreaItem &it, int n)
{
  if (it.col_start >= n)
    it.col_start = n - 1;
  if (it.col_end >= n)
    it.col_end = std::max(n - 1, it.col_start);
  if (it.col_end < it.col_start)
    it.col_end = it.col_start;
  it.row_end = std::min(std::max(it.row_end, it.row_start), kMaxGridTracks - 1);
}

} // namespace

bool layout_grid_areas(qb_box *box, const qb_style *child_style, double W, double X, double Y, double &bottom)
{
  const qb_style *s = box->style;
  const qb_css_value *areas = value_of(s, QB_CSS_PROP_GRID_TEMPLATE_AREAS);
  if (!areas || areas->kind != QB_CSS_VALUE_GRID_AREAS || areas->areas.count < 1)
    return false;
  double col_gap = main_axis_gap(s, W), row_gap = cross_axis_gap(s);
  const qb_css_value *template_columns = value_of(s, QB_CSS_PROP_GRID_TEMPLATE_COLUMNS);
  GridTrackList columns;
  if (is_track_list(template_columns)) {
    columns = qb_layout_grid_expand_tracks(template_columns, W, col_gap);
  } else {
    columns.count = CLAMP(areas->areas.columns, 0, kMaxGridTracks);
    for (int j = 0; j < columns.count; j++)
      columns.items[j] = {QB_CSS_TRACK_FR, 1, QB_CSS_TRACK_PX, 0, 0};
  }
  int n = std::max(columns.count, 1);
  // The gaps come off before the tracks are sized: a W of 320 with three columns and a gap of 10
  // leaves 300.
  double space = columns.count > 1 ? std::max(W - double(n - 1) * col_gap, 0.0) : std::max(W, 0.0);

  std::vector<AreaItem> items;
  FreeCells cells{areas, n};
  int R = areas->areas.rows;
  for (qb_box *c = box->first_child; c; c = c->next_sibling) {
    AreaItem it{c};
    place_item(it, areas, cells);
    clamp_item(it, n);
    R = std::max(R, it.row_end + 1);
    items.push_back(it);
  }
  R = CLAMP(R, 0, kMaxGridTracks);

  double measured[kMaxGridTracks] = {}, sizes[kMaxGridTracks] = {};
  for (const AreaItem &it : items)
    if (it.col_start == it.col_end && it.col_start < columns.count &&
        columns.items[it.col_start].kind == QB_CSS_TRACK_AUTO)
      measured[it.col_start] = std::max(measured[it.col_start], grid_item_max_content(it.box, child_style, space));
  qb_layout_grid_size_tracks(columns, measured, sizes, space);
  double col_line[kMaxGridLines] = {X};
  for (int j = 0; j < n; j++)
    col_line[j + 1] = col_line[j] + sizes[j] + col_gap;

  // First pass: widths and heights of the items.
  for (AreaItem &it : items) {
    // Items stand at Y for now, as the row positions depend on the heights measured here.
    int span = it.col_end - it.col_start + 1;
    double area = grid_area_width(sizes, it.col_start, span, col_gap);
    resolve_box_edges(it.box, area);
    lay_out_or_move(it.box, child_style, area, col_line[it.col_start], Y, it.laid);
    it.outer_height = margin_box_height(it.box);
  }

  double rows[kMaxGridTracks] = {};
  const qb_css_value *template_rows = value_of(s, QB_CSS_PROP_GRID_TEMPLATE_ROWS);
  if (is_track_list(template_rows))
    for (int k = 0; k < std::min(template_rows->tracks.count, R); k++) {
      const qb_css_track &t = template_rows->tracks.items[k];
      rows[k] = t.kind == QB_CSS_TRACK_PX ? t.value : t.kind == QB_CSS_TRACK_PERCENT ? t.value * W / 100 : 0;
    }
  // Items raise rows in child order. An item over several rows puts what is missing into its last
  // row: rows of 40 and 0 with a gap of 10 make 50, so an item 100 high adds 50 to the second.
  for (const AreaItem &it : items) {
    if (it.row_start >= R || it.row_end < it.row_start)
      continue;
    if (it.row_start == it.row_end) {
      rows[it.row_start] = std::max(rows[it.row_start], it.outer_height);
      continue;
    }
    double sum = double(it.row_end - it.row_start) * row_gap;
    for (int k = it.row_start; k <= it.row_end && k < R; k++)
      sum += rows[k];
    if (it.outer_height > sum)
      rows[std::min(it.row_end, R - 1)] += it.outer_height - sum;
  }
  double row_line[kMaxGridLines] = {Y};
  for (int k = 0; k < kMaxGridTracks; k++)
    row_line[k + 1] = row_line[k] + (k < R ? rows[k] : 0) + row_gap;

  // Second pass at the final row positions.
  for (AreaItem &it : items) {
    int span = it.col_end - it.col_start + 1;
    lay_out_or_move(it.box, child_style, grid_area_width(sizes, it.col_start, span, col_gap), col_line[it.col_start],
                    row_line[std::min(it.row_start, kMaxGridTracks)], it.laid);
  }
  // row_line[R] lies one gap below the last row: rows of 40 and 60 with a gap of 10 from Y 0 give
  // 120, and the content ends at 110.
  bottom = row_line[R] - row_gap;
  return true;
}

} // namespace qb::layout
