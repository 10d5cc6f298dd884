// Collapsed table borders (simplified CSS 2.2 § 17.6.2): a cell with a
// neighbour to its right draws no right border, one with a neighbour below no
// bottom border. Layout has already placed the cells with full borders.
#include <algorithm>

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

// Whether a slot just past the cell's area, to its right or below it, holds a cell.
bool has_neighbour(const BorderGrid &grid, const Placement &p, bool right)
{
  int line = right ? p.column + p.colspan : p.row + p.rowspan;
  if (line >= (right ? grid.columns() : grid.rows()))
    return false;
  int from = right ? p.row : p.column;
  int to = std::min(from + (right ? p.rowspan : p.colspan), right ? grid.rows() : grid.columns());
  for (int i = from; i < to; i++)
    if (right ? grid.at(i, line) : grid.at(line, i))
      return true;
  return false;
}

// A side whose border the neighbour's draws: its width becomes padding, so the cell
// keeps its size and its background, and the borders along it run on to the
// neighbour's instead of stopping a border's width short of it.
void drop_border(qb_box *cell, int side)
{
  cell->padding[side] += cell->border[side];
  cell->border[side] = 0;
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
    if (has_neighbour(grid, p, true))
      drop_border(p.cell, QB_SIDE_RIGHT);
    if (has_neighbour(grid, p, false))
      drop_border(p.cell, QB_SIDE_BOTTOM);
  }
}

} // namespace qb::layout
