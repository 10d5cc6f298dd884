// Tables: construction of caption, row, cell and column records from the table
// element, and table layout (fixed and automatic column widths, row and column
// spans, captions, collapsed borders). Main thread only.
#pragma once

#include <algorithm>
#include <vector>

#include "layout_internal.h"

namespace qb::layout {

// Caps that keep a hostile table from asking for unbounded work or memory; what
// lies past them is ignored.
constexpr int kMaxTableColumns = 1000;
constexpr size_t kMaxTableRows = 100000;
constexpr size_t kMaxBorderGridCells = 100000;

// Construction.
qb_box *qb_layout_build_table_box(qb_node *table, GHashTable *styles);
// Appends the row elements at or below `node` (rows are not descended into,
// nested tables and captions end the search); nothing at depth 512 or more.
void qb_layout_collect_table_rows(qb_node *node, GHashTable *styles, std::vector<qb_node *> &rows, int depth);
// Box construction's normal-flow walk: the element's ::before, children and
// ::after become children of `container` (as for display: contents).
void append_contents_in_flow(qb_box *container, qb_node *element, GHashTable *styles);

// Layout.
void layout_table(qb_box *table, const qb_style *parent_style, double available);
// Lays out the captions on `side` (0 top, 1 bottom) among `first` and its
// following siblings from `cursor` down, advancing it.
void qb_layout_place_captions(qb_box *first, int side, const qb_style *style, double &cursor, double x, double width);

// One table layout call's column work.
struct TableSizing {
  qb_box *table = nullptr;
  const qb_style *style = nullptr; // the table's style, else the parent style
  double width = 0;                // the table's content width
  bool explicit_width = false;
  int ncols = 0;
  double hs = 0, vs = 0; // border spacing
  double columns_width = 0;
  std::vector<double> max, min, specified; // max holds the final widths
  std::vector<char> fixed;
};

inline int span_of(gint32 span)
{
  return span > 0 ? span : 1;
}
inline const qb_style *cell_style(const qb_box *cell, const TableSizing &t)
{
  return cell->style ? cell->style : t.style;
}
// Calls fn(cell, first column) for the cells of the table's rows in order: a
// cell takes the first column that no cell of a row above still spans down
// into, as the rows' layout places it. Columns stop at kMaxTableColumns.
template <typename Fn> void for_each_cell_column(const qb_box *table, Fn fn)
{
  std::vector<int> busy_until; // per column: the first row no cell above spans into
  int row_number = 0;
  for (const qb_box *row = table->first_child; row; row = row->next_sibling) {
    if (row->kind != QB_BOX_ROW)
      continue;
    int index = 0;
    for (qb_box *cell = row->first_child; cell; cell = cell->next_sibling) {
      while (size_t(index) < busy_until.size() && busy_until[size_t(index)] > row_number)
        index++;
      if (index >= kMaxTableColumns)
        break;
      int end = std::min(index + span_of(cell->colspan), kMaxTableColumns);
      if (busy_until.size() < size_t(end))
        busy_until.resize(size_t(end), 0);
      for (int c = index; c < end; c++)
        busy_until[size_t(c)] = row_number + span_of(cell->rowspan);
      fn(cell, index);
      index = end;
    }
    row_number++;
  }
}

// Column widths by the fixed or the automatic algorithm; may change t.width.
void size_columns(TableSizing &t);
// Thins the borders of a collapsed table's cells that have a neighbour to the
// right or below.
void collapse_borders(qb_box *table, int ncols);

} // namespace qb::layout
