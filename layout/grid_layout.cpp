// Grid containers (CSS Grid 1 § 8 and § 11): line-based and automatic
// placement on an occupancy grid of at most 24 x 24 cells, implicit rows,
// content distribution, self alignment, and subgrid tracks handed down from the
// parent grid. Items are stored at their margin-box origin.
#include <algorithm>
#include <string.h>

#include <vector>

#include "grid_internal.h"

namespace qb::layout {

namespace {

// Tracks handed to the grid laid out as the current item (grids nest strictly).
const GridHandover *column_slot = nullptr;
// hand_over points both slots at locals of lay_out_item just before the child is laid out.
// qb_layout_grid takes and clears them on entry, and lay_out_item clears them again afterwards.
const GridHandover *row_slot = nullptr;

// place_items and lay_out_item clamp copies of col_span, while qb_layout_grid cuts row_span itself
// down to the rows in use.
struct GridItem {
  qb_box *box;
  int col = -1, col_span = 1, row = -1, row_span = 1; // from the style; -1 is auto
  int placed_row = 0, placed_col = 0;
  double outer_height = 0;
};

// lines[j] is the left edge of column j. There are n + 1 lines, and the last one lies past the
// right edge of the last column by the gap.
struct Columns {
  int n = 1;
  double gap = 0;
  double sizes[kMaxGridTracks] = {};
  double lines[kMaxGridLines] = {};
};

// `base` holds only the heights known from the tracks before an item is laid out; grow_rows works
// out the real ones in a separate array.
struct Rows {
  int R = 0;
  double gap = 0;
  double base[kMaxGridTracks] = {};
  double fr[kMaxGridTracks] = {};   // flex factors of the rows' tracks
  double lines[kMaxGridLines] = {}; // first-pass lines
  double start = 0;                 // line 0
};

// ---- Columns ---------------------------------------------------------------

// The container's column tracks, auto-repeat expanded; one fr track without a list.
GridTrackList column_tracks(const qb_style *s, double W, double gap)
{
  const qb_css_value *tc = value_of(s, QB_CSS_PROP_GRID_TEMPLATE_COLUMNS);
  if (is_track_list(tc) && !tc->tracks.subgrid)
    return qb_layout_grid_expand_tracks(tc, W, gap);
  GridTrackList list;
  list.count = 1;
  list.items[0] = {QB_CSS_TRACK_FR, 1, QB_CSS_TRACK_PX, 0, 0};
  return list;
}

// Sizes the columns of placed items: an auto column is as wide as the widest item
// placed in it alone.
void size_columns(Columns &c, const qb_style *s, const qb_style *child_style, const GridTrackList &list,
                  const std::vector<GridItem> &items, double W, double X)
{
  double space = list.count > 1 ? std::max(W - double(c.n - 1) * c.gap, 0.0) : std::max(W, 0.0);
  double measured[kMaxGridTracks] = {};
  for (const GridItem &it : items) {
    int col = it.placed_col;
    // An item over several columns does not widen them. The cap at `space` keeps one long text
    // from asking for a column wider than the container.
    if (col >= 0 && col < list.count && it.col_span == 1 && list.items[col].kind == QB_CSS_TRACK_AUTO)
      measured[col] = std::max(measured[col], std::min(grid_item_max_content(it.box, child_style, space), space));
  }
  qb_layout_grid_size_tracks(list, measured, c.sizes, space);

  double used = double(c.n - 1) * c.gap, start = 0, extra = 0;
  for (int j = 0; j < c.n; j++)
    used += c.sizes[j];
  if (W - used > 0.5)
    distribute_content(qb_style_keyword(s, QB_CSS_PROP_JUSTIFY_CONTENT), W - used, size_t(c.n), true, start, extra);
  c.lines[0] = X + start;
  for (int j = 0; j < c.n; j++)
    c.lines[j + 1] = c.lines[j] + c.sizes[j] + c.gap + extra;
}

// The lines are copied as they stand, so the subgrid's columns sit on the parent's, and its own X
// and column gap play no part.
void take_over_columns(Columns &c, const GridHandover &h)
{
  c.n = h.count;
  c.gap = h.gap;
  for (int j = 0; j < c.n; j++)
    c.sizes[j] = h.sizes[j];
  for (int j = 0; j <= c.n; j++)
    c.lines[j] = h.lines[j];
}

// ---- Placement ---------------------------------------------------------------

struct Occupancy {
  bool cells[kMaxGridTracks][kMaxGridTracks] = {};
  int n;
  int cursor_row = 0, cursor_col = 0;

  bool fits(int r, int c, int rspan, int cspan) const
  {
    if (c < 0 || r < 0 || c + cspan > n || r + rspan > kMaxGridTracks)
      return false;
    for (int i = r; i < r + rspan; i++)
      for (int j = c; j < c + cspan; j++)
        if (cells[i][j])
          return false;
    return true;
  }

  // Tries at least `from` itself, even when the span no longer fits there; fits() then turns it
  // down. With n 4, span 2 and from 3, column 3 is tried and fails. out_col keeps its value on
  // failure.
  bool scan_row(int r, int from, int rspan, int cspan, int &out_col) const
  {
    for (int c = from; c <= std::max(n - cspan, from); c++)
      if (fits(r, c, rspan, cspan)) {
        out_col = c;
        return true;
      }
    return false;
  }

  void mark(int r, int c, int rspan, int cspan)
  {
    for (int i = r; i < std::min(r + rspan, kMaxGridTracks); i++)
      for (int j = c; j < std::min(c + cspan, n); j++)
        cells[i][j] = true;
  }

  // Puts the cursor behind the item just placed, even if that is further up than before, then
  // moves it on to the next empty cell. A row span needs no step of its own, as its lower cells
  // are found occupied. The cursor may end at row kMaxGridTracks, where the searches that start
  // from it have nothing to try.
  void advance(int r, int c, int cspan)
  {
    cursor_row = r;
    cursor_col = c + cspan;
    if (cursor_col >= n) {
      cursor_row++;
      cursor_col = 0;
    }
    while (cursor_row < kMaxGridTracks && cells[cursor_row][cursor_col]) {
      if (++cursor_col >= n) {
        cursor_row++;
        cursor_col = 0;
      }
    }
  }
};

// Finds the item's cell; returns false when it falls back to (row, col).
bool find_cell(const Occupancy &g, const GridItem &it, int rspan, int cspan, int &row, int &col)
{
  // A start line whose span runs over the right edge counts as auto: start 2 with span 2 in three
  // columns would need a column 3.
  bool col_definite = it.col >= 0 && it.col + cspan <= g.n;
  // Items with both lines set may overlap others, so the occupancy is not asked.
  if (it.row >= 0 && col_definite) {
    row = it.row;
    col = it.col;
    return true;
  }
  // Only the row is fixed: the search starts at column 0, not at the cursor. If nothing is free,
  // the item lies over the cells from column 0 on.
  if (it.row >= 0) {
    row = it.row;
    col = 0;
    return g.scan_row(it.row, 0, rspan, cspan, col);
  }
  // Only the column is fixed: the search goes down from the cursor's row and may land left of the
  // cursor.
  if (col_definite) {
    col = it.col;
    row = g.cursor_row;
    for (int r = g.cursor_row; r < kMaxGridTracks; r++)
      if (g.fits(r, it.col, rspan, cspan)) {
        row = r;
        return true;
      }
    return false;
  }
  for (int r = g.cursor_row; r < kMaxGridTracks; r++)
    if (g.scan_row(r, r == g.cursor_row ? g.cursor_col : 0, rspan, cspan, col)) {
      row = r;
      return true;
    }
  row = g.cursor_row;
  col = 0;
  return false;
}

// Places every item on the occupancy grid; returns the used-row count.
int place_items(std::vector<GridItem> &items, int n, int explicit_rows)
{
  Occupancy g;
  g.n = n;
  // Starts at the explicit rows, so that empty ones still count as rows.
  int used = explicit_rows;
  for (GridItem &it : items) {
    int cspan = CLAMP(it.col_span, 1, n), rspan = CLAMP(it.row_span, 1, kMaxGridTracks);
    int row = 0, col = 0;
    // A failed search may name a row past the grid, as when the cursor stands at kMaxGridTracks.
    // The item is pulled back inside and may cover others: with a row span of 2 it lands on row
    // kMaxGridTracks - 2.
    if (!find_cell(g, it, rspan, cspan, row, col)) {
      if (col + cspan > n)
        col = n - cspan;
      if (row + rspan > kMaxGridTracks)
        row = kMaxGridTracks - rspan;
      if (row < 0)
        row = 0;
    }
    g.mark(row, col, rspan, cspan);
    it.placed_row = row;
    it.placed_col = col;
    used = std::max(used, row + rspan);
    g.advance(row, col, cspan);
  }
  return used;
}

// ---- Rows --------------------------------------------------------------------

double track_px(const qb_css_track &t, double W)
{
  if (t.kind == QB_CSS_TRACK_PX)
    return t.value;
  if (t.kind == QB_CSS_TRACK_PERCENT)
    return t.value * W / 100;
  return 0;
}

double track_fr(const qb_css_track &t)
{
  return t.kind == QB_CSS_TRACK_FR && t.value > 0 ? t.value : 0;
}

// Picks the track of each row: the parent's size in a subgrid, else the row template, else the
// auto-rows list, repeated from the first implicit row. With ER 2 and two auto tracks, rows 2, 3
// and 4 use tracks 0, 1 and 0. In a subgrid, rows past the handed-over ones start at 0.
void base_rows(Rows &r, const qb_css_value *E, const qb_css_value *A, int ER, const GridHandover *taken, double W)
{
  for (int k = 0; k < r.R; k++) {
    const qb_css_track *track = nullptr;
    if (taken) {
      r.base[k] = k < taken->count ? taken->sizes[k] : 0;
    } else if (E && k < E->tracks.count) {
      track = &E->tracks.items[k];
    } else if (A) {
      int i = (k - ER) % A->tracks.count;
      track = &A->tracks.items[i < 0 ? 0 : i];
    }
    if (track) {
      r.base[k] = track_px(*track, W);
      r.fr[k] = track_fr(*track);
    }
  }
  r.lines[0] = r.start;
  for (int k = 0; k < kMaxGridTracks; k++)
    r.lines[k + 1] = r.lines[k] + r.base[k] + r.gap;
}

// ---- Items -------------------------------------------------------------------

bool is_grid_display(const qb_style *s)
{
  return keyword_is(s, QB_CSS_PROP_DISPLAY, "grid") || keyword_is(s, QB_CSS_PROP_DISPLAY, "inline-grid");
}

const char *justification(const qb_box *item, const qb_style *s)
{
  const char *j = qb_style_keyword(item->style, QB_CSS_PROP_JUSTIFY_SELF);
  if (!j || !strcmp(j, "auto"))
    j = qb_style_keyword(s, QB_CSS_PROP_JUSTIFY_ITEMS);
  return j ? j : "stretch";
}

// Offers this item's tracks to it when it is a subgrid.
void hand_over(const GridItem &it, int span, const Columns &c, const Rows &r, GridHandover &cols, GridHandover &rows)
{
  const qb_style *is = it.box->style;
  if (!is_grid_display(is))
    return;
  if (is_subgrid(value_of(is, QB_CSS_PROP_GRID_TEMPLATE_COLUMNS))) {
    cols.count = span;
    cols.gap = c.gap;
    for (int k = 0; k <= span; k++)
      cols.lines[k] = c.lines[it.placed_col + k];
    for (int k = 0; k < span; k++)
      cols.sizes[k] = c.sizes[it.placed_col + k];
    column_slot = &cols;
  }
  if (!is_subgrid(value_of(is, QB_CSS_PROP_GRID_TEMPLATE_ROWS)))
    return;
  int row = it.placed_row, rspan = it.row_span;
  // Row tracks are handed over only when each has a known size. The items are not all measured
  // yet, so an auto or fr row still has base 0, and the subgrid then sizes its rows itself.
  for (int k = 0; k < rspan; k++)
    if (!(r.base[row + k] > 0))
      return;
  qb_box *b = it.box;
  // The item stands at Y in this pass whatever its row, so the row lines are shifted to start at
  // its content top.
  double content = b->y + b->margin[0] + b->border[0] + b->padding[0];
  rows.count = rspan;
  rows.gap = r.gap;
  for (int k = 0; k <= rspan; k++)
    rows.lines[k] = r.lines[row + k] - r.lines[row] + content;
  for (int k = 0; k < rspan; k++)
    rows.sizes[k] = r.base[row + k];
  row_slot = &rows;
}

// First pass: the item in its column area at the content top.
void lay_out_item(GridItem &it, const qb_style *s, const qb_style *child_style, const Columns &c, const Rows &r,
                  double Y)
{
  // The order matters: the edges are resolved before the margins are read, position and edges are
  // set before hand_over reads them, and the slots are filled before qb_layout_box lays out the
  // child.
  qb_box *b = it.box;
  int span = CLAMP(it.col_span, 1, c.n);
  it.placed_col = std::min(it.placed_col, c.n - span);
  double area = grid_area_width(c.sizes, it.placed_col, span, c.gap);
  resolve_box_edges(b, area);
  double margins = b->margin[1] + b->margin[3];
  double room = std::max(area - margins, 0.0); // for the border box
  b->x = c.lines[it.placed_col];
  b->y = Y;
  GridHandover cols, rows;
  hand_over(it, span, c, r, cols, rows);
  const char *j = justification(b, s);
  bool stretch = !strcmp(j, "stretch") || !strcmp(j, "normal") || !strcmp(j, "legacy");
  // A stretched item or one with its own width gets the whole area; the others shrink to their
  // max-content width, at most the room. Content of 80 with edges of 20 takes 100 of a room of
  // 300, and center then shifts it by 100.
  if (stretch || is_length_or_calc(value_of(b->style, QB_CSS_PROP_WIDTH))) {
    qb_layout_box(b, child_style, room + margins);
  } else {
    double max_content = qb_layout_intrinsic_max(b, child_style);
    double border_box = max_content < 0 ? room : std::min(max_content + hedges(b), room);
    qb_layout_box(b, child_style, border_box + margins);
  }
  // The slots point at locals of this call and would dangle after it returns.
  column_slot = row_slot = nullptr;
  double free = room - (b->width + hedges(b));
  if (!stretch && free > 0) {
    if (!strcmp(j, "center"))
      qb_layout_translate_subtree(b, free / 2, 0);
    else if (!strcmp(j, "end") || !strcmp(j, "right") || !strcmp(j, "flex-end"))
      qb_layout_translate_subtree(b, free, 0);
  }
  it.outer_height = margin_box_height(b);
}

// Final row sizes: items raise the rows they span.
void grow_rows(double *sizes, const Rows &r, std::vector<GridItem> &items)
{
  for (int k = 0; k < r.R; k++)
    sizes[k] = std::max(r.base[k], 0.0);
  for (GridItem &it : items) {
    if (it.placed_row < 0 || it.placed_row >= r.R)
      continue;
    int span = it.row_span;
    if (span == 1) {
      sizes[it.placed_row] = std::max(sizes[it.placed_row], it.outer_height);
      continue;
    }
    // The height a spanning item lacks is shared evenly among its rows: two rows of 30 with a gap
    // of 10 make 70, so an item 100 high adds 15 to each. Rows already raised by earlier items
    // count at their new size.
    double sum = double(span - 1) * r.gap;
    for (int k = it.placed_row; k < it.placed_row + span; k++)
      sum += sizes[k];
    if (it.outer_height > sum)
      for (int k = it.placed_row; k < it.placed_row + span; k++)
        sizes[k] += (it.outer_height - sum) / span;
  }
}

// Block-axis alignment of one item in its rows; returns its offset.
double align_in_rows(qb_box *b, const qb_style *s, double area_height, double outer_height)
{
  const char *a = qb_style_keyword(b->style, QB_CSS_PROP_ALIGN_SELF);
  if (!a || !strcmp(a, "auto"))
    a = qb_style_keyword(s, QB_CSS_PROP_ALIGN_ITEMS);
  double free = area_height - outer_height;
  if (!a || !strcmp(a, "stretch") || !strcmp(a, "normal")) {
    // Stretching grows only block boxes without a set height. The box stays at the top of its
    // area, so the offset is 0.
    if (!is_length_or_calc(value_of(b->style, QB_CSS_PROP_HEIGHT)) && b->kind == QB_BOX_BLOCK && free > 0.5) {
      qb_layout_stretched(b, free);
      b->height += free;
    }
    return 0;
  }
  if (free <= 0.5)
    return 0;
  if (!strcmp(a, "center"))
    return free / 2;
  if (!strcmp(a, "end") || !strcmp(a, "flex-end"))
    return free;
  return 0;
}

// Either `grow` is filled, when align-content stretches, or `start` and `extra`, the space before
// the first row and between rows. `free` is the height they share out.
struct RowDistribution {
  double grow[kMaxGridTracks] = {}; // added to each row's size
  double start = 0, extra = 0, free = 0;
};

// The content height the container's rows fill: its height, raised to its min-height
// (a section of min-height 100vh that centres its content is the common case).
double filled_height(const qb_box *box, double W)
{
  double H = definite_content_height(box, W);
  double min = qb_layout_height_px(box, value_of(box->style, QB_CSS_PROP_MIN_HEIGHT), W, -1);
  // H is a content height, so a border-box minimum loses the vertical edges first: 600 with edges
  // of 40 counts as 560.
  if (min > 0 && keyword_is(box->style, QB_CSS_PROP_BOX_SIZING, "border-box"))
    min = std::max(0.0, min - vedges(box));
  return std::max(H, min);
}

// The free height goes to the flexible rows (header, 1fr content, footer), which
// are sized as their factors share the height the other rows leave, but never below
// their content (such a row counts as not flexible); without flexible rows every row
// grows alike.
void grow_rows_into(RowDistribution &d, const Rows &r, const double *sizes)
{
  bool flexible[kMaxGridTracks] = {};
  double total_fr = 0, flexible_sizes = 0;
  for (int k = 0; k < r.R; k++) {
    flexible[k] = r.fr[k] > 0;
    total_fr += r.fr[k];
    flexible_sizes += flexible[k] ? sizes[k] : 0;
  }
  if (total_fr <= 0) {
    for (int k = 0; k < r.R; k++)
      d.grow[k] = d.free / r.R;
    return;
  }
  double space = flexible_sizes + d.free; // what the flexible rows share
  // Each pass takes out the rows whose content exceeds their share, which changes the share of the
  // others, so it repeats until none drops out. Two 1fr rows of 100 and 20 with 60 free share 180:
  // the first exceeds 90 and is taken out, and the second gets the remaining 80, a growth of 60.
  for (bool changed = true; changed && total_fr > 0;) {
    changed = false;
    for (int k = 0; k < r.R; k++)
      if (flexible[k] && sizes[k] > r.fr[k] * space / total_fr) {
        flexible[k] = false;
        total_fr -= r.fr[k];
        space -= sizes[k];
        changed = true;
      }
  }
  for (int k = 0; k < r.R; k++)
    d.grow[k] = flexible[k] && total_fr > 0 ? r.fr[k] * space / total_fr - sizes[k] : 0;
}

RowDistribution distribute_rows(const qb_box *box, double W, double height, const Rows &r, const double *sizes)
{
  RowDistribution d;
  int R = r.R;
  double H = filled_height(box, W);
  if (R >= 1 && H - height > 0)
    d.free = H - height;
  const qb_css_value *ac = value_of(box->style, QB_CSS_PROP_ALIGN_CONTENT);
  if (!ac || ac->kind != QB_CSS_VALUE_KEYWORD || qb_css_keyword_is(ac, "stretch") || qb_css_keyword_is(ac, "normal")) {
    if (R > 0)
      grow_rows_into(d, r, sizes);
  } else if (d.free > 0) {
    distribute_content(ac->text, d.free, size_t(R), false, d.start, d.extra);
  }
  return d;
}

std::vector<GridItem> read_items(qb_box *box)
{
  std::vector<GridItem> items;
  for (qb_box *c = box->first_child; c; c = c->next_sibling) {
    GridItem it{c};
    if (c->style) {
      int start = 0, span = 1;
      if (qb_layout_grid_placement(c->style, QB_CSS_PROP_GRID_COLUMN, QB_CSS_PROP_GRID_COLUMN_START,
                                   QB_CSS_PROP_GRID_COLUMN_END, start, span))
        it.col = start;
      // The span is kept even without a start line, since "span 2" alone still widens an
      // auto-placed item.
      it.col_span = span;
      if (qb_layout_grid_placement(c->style, QB_CSS_PROP_GRID_ROW, QB_CSS_PROP_GRID_ROW_START, QB_CSS_PROP_GRID_ROW_END,
                                   start, span))
        it.row = start;
      it.row_span = std::max(span, 1);
    }
    items.push_back(it);
  }
  return items;
}

// The parent's record when this grid's template for the axis says subgrid.
const GridHandover *taken_over(const GridHandover *record, const qb_style *s, int template_prop)
{
  return record && record->count >= 1 && is_subgrid(value_of(s, template_prop)) ? record : nullptr;
}

const qb_css_value *own_track_list(const qb_style *s, int prop)
{
  const qb_css_value *v = value_of(s, prop);
  return is_track_list(v) && !v->tracks.subgrid ? v : nullptr;
}

} // namespace

double qb_layout_grid(qb_box *box, const qb_style *child_style, double W, double X, double Y)
{
  // The slots are read and cleared before a child is laid out; otherwise a grid further down could
  // take tracks meant for this one.
  const GridHandover *cols_in = column_slot, *rows_in = row_slot;
  column_slot = row_slot = nullptr;
  const qb_style *s = box->style;
  double bottom = Y;
  if (layout_grid_areas(box, child_style, W, X, Y, bottom))
    return bottom;
  cols_in = taken_over(cols_in, s, QB_CSS_PROP_GRID_TEMPLATE_COLUMNS);
  rows_in = taken_over(rows_in, s, QB_CSS_PROP_GRID_TEMPLATE_ROWS);

  std::vector<GridItem> items = read_items(box);
  Columns c;
  GridTrackList list;
  if (cols_in) {
    take_over_columns(c, *cols_in);
  } else {
    c.gap = main_axis_gap(s, W);
    list = column_tracks(s, W, c.gap);
    c.n = std::max(list.count, 1);
  }

  const qb_css_value *E = rows_in ? nullptr : own_track_list(s, QB_CSS_PROP_GRID_TEMPLATE_ROWS);
  const qb_css_value *A = own_track_list(s, QB_CSS_PROP_GRID_AUTO_ROWS);
  // base_rows takes a remainder by this count, so an empty list must not reach it.
  if (A && A->tracks.count < 1)
    A = nullptr;
  int ER = rows_in ? rows_in->count : E ? E->tracks.count : 0;
  Rows r;
  // Items are placed first: an auto column is sized by the items placed in it.
  r.R = std::min(place_items(items, c.n, ER), kMaxGridTracks);
  if (!cols_in)
    size_columns(c, s, child_style, list, items, W, X);
  r.gap = rows_in ? rows_in->gap : cross_axis_gap(s);
  r.start = rows_in ? rows_in->lines[0] : Y;
  base_rows(r, E, A, ER, rows_in, W);

  for (GridItem &it : items) {
    // hand_over and grow_rows index the rows up to the end of the span, so it must end within R
    // before they run.
    if (it.placed_row < r.R)
      it.row_span = std::min(CLAMP(it.row_span, 1, kMaxGridTracks), r.R - it.placed_row);
    lay_out_item(it, s, child_style, c, r, Y);
  }

  double sizes[kMaxGridTracks] = {}, starts[kMaxGridTracks] = {};
  grow_rows(sizes, r, items);
  double pos = r.start;
  for (int k = 0; k < r.R; k++) {
    starts[k] = pos;
    pos += sizes[k] + r.gap;
  }
  double end = r.R > 0 ? starts[r.R - 1] + sizes[r.R - 1] : r.start;
  RowDistribution d = distribute_rows(box, W, end - Y, r, sizes);
  double grown_before[kMaxGridTracks] = {}; // growth of the rows above each row
  // Growth of 10, 20 and 5 moves the three rows down by 0, 10 and 30.
  for (int k = 1; k < r.R; k++)
    grown_before[k] = grown_before[k - 1] + d.grow[k - 1];

  for (GridItem &it : items) {
    int row = it.placed_row;
    if (row < 0 || row >= r.R)
      continue;
    double area = sizes[row] + d.grow[row];
    for (int k = row + 1; k < row + it.row_span && k < r.R; k++)
      area += sizes[k] + d.grow[k] + r.gap + d.extra;
    double offset = align_in_rows(it.box, s, area, it.outer_height);
    double target = starts[row] + grown_before[row] + row * d.extra + d.start + offset;
    // The item still stands where the first pass put it, at Y, so its whole subtree is moved by
    // the difference to the final row position, without a second layout.
    qb_layout_translate_subtree(it.box, 0, target - it.box->y);
  }
  return end + (d.free > 0 ? d.free : 0);
}

} // namespace qb::layout
