// Collapsed table borders (simplified CSS 2.2 § 17.6.2): where a cell meets a
// neighbour to its right or below, one border is drawn, the wider, the neighbour's
// on a tie. Layout has already placed the cells with full borders.
#include <algorithm>
#include <vector>

#include "table_internal.h"

namespace qb::layout {

namespace {

struct Placement {
  qb_box *cell;
  int row, column, colspan, rowspan;
};

// Slots of a grid of rows x columns, each holding the cell that covers it.
class BorderGrid {
public:
  BorderGrid(int rows, int columns) : rows_(rows), columns_(columns), slots_(size_t(rows) * size_t(columns)) {}
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  qb_box *at(int r, int c) const { return slots_[size_t(r) * size_t(columns_) + size_t(c)]; }
  void take(const Placement &p)
  {
    for (int r = p.row; r < std::min(p.row + p.rowspan, rows_); r++)
      for (int c = p.column; c < std::min(p.column + p.colspan, columns_); c++)
        if (!at(r, c))
          slots_[size_t(r) * size_t(columns_) + size_t(c)] = p.cell;
  }

private:
  int rows_, columns_;
  std::vector<qb_box *> slots_;
};

// Places each row's cells from the left into the slots rows above left free.
std::vector<Placement> place_cells(qb_box *table, BorderGrid &grid)
{
  std::vector<Placement> placed;
  int r = 0;
  for (qb_box *row = table->first_child; row && r < grid.rows(); row = row->next_sibling) {
    if (row->kind != QB_BOX_ROW)
      continue;
    int c = 0;
    for (qb_box *cell = row->first_child; cell; cell = cell->next_sibling) {
      while (c < grid.columns() && grid.at(r, c))
        c++;
      if (c >= grid.columns())
        break;
      Placement p{cell, r, c, span_of(cell->colspan), span_of(cell->rowspan)};
      grid.take(p);
      placed.push_back(p);
      c += p.colspan;
    }
    r++;
  }
  return placed;
}

// The cells just past the cell's area, to its right or below it, each once.
std::vector<qb_box *> neighbours(const BorderGrid &grid, const Placement &p, bool right)
{
  std::vector<qb_box *> found;
  int line = right ? p.column + p.colspan : p.row + p.rowspan;
  if (line >= (right ? grid.columns() : grid.rows()))
    return found;
  int from = right ? p.row : p.column;
  int to = std::min(from + (right ? p.rowspan : p.colspan), right ? grid.rows() : grid.columns());
  for (int i = from; i < to; i++) {
    qb_box *cell = right ? grid.at(i, line) : grid.at(line, i);
    if (cell && std::find(found.begin(), found.end(), cell) == found.end())
      found.push_back(cell);
  }
  return found;
}

// A side whose border the neighbour's draws: its width becomes padding, so the cell
// keeps its size and its background, and the borders along it run on to the
// neighbour's instead of stopping a border's width short of it.
void drop_border(qb_box *cell, int side)
{
  cell->padding[side] += cell->border[side];
  cell->border[side] = 0;
}

// Where a cell meets its neighbours one border is drawn, the wider: the neighbours'
// on a tie, the cell's own when it is wider (rows parted by the bottom borders of
// their cells alone keep them).
void collapse_side(qb_box *cell, const std::vector<qb_box *> &next, int side, int facing)
{
  if (next.empty())
    return;
  double theirs = 0;
  for (const qb_box *b : next)
    theirs = std::max(theirs, b->border[facing]);
  if (theirs >= cell->border[side]) {
    drop_border(cell, side);
    return;
  }
  for (qb_box *b : next)
    if (b->border[facing] > 0)
      drop_border(b, facing);
}

} // namespace

// The grid holds at most kMaxBorderGridCells slots; rows past it keep their
// borders.
void collapse_borders(qb_box *table, int ncols)
{
  if (ncols <= 0)
    return;
  size_t nrows = 0;
  for (qb_box *row = table->first_child; row; row = row->next_sibling)
    nrows += row->kind == QB_BOX_ROW;
  nrows = std::min(nrows, kMaxBorderGridCells / size_t(ncols));
  if (nrows == 0)
    return;
  BorderGrid grid(int(nrows), ncols);
  for (const Placement &p : place_cells(table, grid)) {
    collapse_side(p.cell, neighbours(grid, p, true), QB_SIDE_RIGHT, QB_SIDE_LEFT);
    collapse_side(p.cell, neighbours(grid, p, false), QB_SIDE_BOTTOM, QB_SIDE_TOP);
  }
}

} // namespace qb::layout
