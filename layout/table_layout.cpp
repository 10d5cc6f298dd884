// Table layout: the table's width, captions above and below, rows sized from
// their cells, vertical alignment in cells, and cells that span rows.
#include <string.h>

#include <algorithm>

#include "table_internal.h"

namespace qb::layout {

namespace {

bool keyword_is_nocase(const qb_style *style, int prop, const char *text)
{
  const char *k = qb_style_keyword(style, prop);
  return k && g_ascii_strcasecmp(k, text) == 0;
}

bool is_collapsed(const qb_style *style)
{
  return keyword_is_nocase(style, QB_CSS_PROP_BORDER_COLLAPSE, "collapse");
}

int caption_side(const qb_box *caption)
{
  const char *side = qb_style_keyword(caption->style, QB_CSS_PROP_CAPTION_SIDE);
  return side && (!strcmp(side, "bottom") || !strcmp(side, "block-end")) ? 1 : 0;
}

void table_width(TableSizing &t, double available)
{
  qb_box *table = t.table;
  resolve_box_edges(table, available);
  const qb_css_value *w = value_of(table->style, QB_CSS_PROP_WIDTH);
  t.explicit_width = is_length_or_calc(w);
  double width = t.explicit_width ? qb_layout_value_px(w, available, 0)
                                  : available - (table->margin[1] + table->margin[3] + hedges(table));
  const qb_css_value *max_w = value_of(table->style, QB_CSS_PROP_MAX_WIDTH);
  if (is_length_or_calc(max_w) && qb_layout_value_px(max_w, available, -1) >= 0)
    width = std::min(width, qb_layout_value_px(max_w, available, -1));
  const qb_css_value *min_w = value_of(table->style, QB_CSS_PROP_MIN_WIDTH);
  if (is_length_or_calc(min_w) && qb_layout_value_px(min_w, available, -1) >= 0)
    width = std::max(width, qb_layout_value_px(min_w, available, -1));
  t.width = table->width = std::max(width, 0.0);
}

int column_count(const qb_box *table)
{
  int ncols = 0;
  for_each_cell_column(table, [&](const qb_box *cell, int first) {
    ncols = std::max(ncols, std::min(first + span_of(cell->colspan), kMaxTableColumns));
  });
  return ncols;
}

void border_spacing(TableSizing &t)
{
  if (!t.table->style || is_collapsed(t.table->style))
    return;
  const qb_css_value *v = value_of(t.table->style, QB_CSS_PROP_BORDER_SPACING);
  if (!v || v->kind != QB_CSS_VALUE_LENGTH_PAIR)
    return;
  t.hs = v->pair.first;
  t.vs = v->pair.second;
}

// Margins left and right of the table: auto ones take the room left over.
void place_horizontally(qb_box *table, double available)
{
  const char *left = qb_style_keyword(table->style, QB_CSS_PROP_MARGIN_LEFT);
  const char *right = qb_style_keyword(table->style, QB_CSS_PROP_MARGIN_RIGHT);
  bool left_auto = left && !strcmp(left, "auto"), right_auto = right && !strcmp(right, "auto");
  double rest = std::max(0.0, available - (table->width + hedges(table)));
  if (left_auto && right_auto)
    table->margin[3] = table->margin[1] = rest / 2;
  else if (left_auto)
    table->margin[3] = std::max(0.0, rest - table->margin[1]);
  else if (right_auto)
    table->margin[1] = std::max(0.0, rest - table->margin[3]);
}

double vertical_extras(const qb_box *b)
{
  return vedges(b) + b->margin[0] + b->margin[2];
}

double flow_extent(const qb_box *child)
{
  bool blocky = child->kind == QB_BOX_BLOCK || child->kind == QB_BOX_TABLE;
  return blocky ? margin_box_height(child) : child->height;
}

double children_extent(const qb_box *cell)
{
  double h = 0;
  for (const qb_box *c = cell->first_child; c; c = c->next_sibling)
    h += flow_extent(c);
  return h;
}

void layout_cell(qb_box *cell, const qb_style *style, double cw)
{
  resolve_box_edges(cell, cw);
  cell->width = std::max(0.0, cw - hedges(cell) - cell->margin[1] - cell->margin[3]);
  double y = content_top(cell);
  for (qb_box *c = cell->first_child; c; c = c->next_sibling) {
    c->x = content_left(cell);
    c->y = y;
    qb_layout_box(c, style, cell->width);
    y += flow_extent(c);
  }
  double h = y - content_top(cell);
  for (int prop : {QB_CSS_PROP_HEIGHT, QB_CSS_PROP_MIN_HEIGHT}) {
    const qb_css_value *v = value_of(cell->style, prop);
    if (is_length_or_calc(v))
      h = std::max(h, qb_layout_height_px(cell, v, cell->width, -1));
  }
  cell->height = h;
}

void align_cell(qb_box *cell, double row_height)
{
  double inner = row_height - vertical_extras(cell);
  double free_space = inner - children_extent(cell);
  if (free_space > 0) {
    double dy = 0;
    if (keyword_is_nocase(cell->style, QB_CSS_PROP_VERTICAL_ALIGN, "middle"))
      dy = free_space / 2;
    else if (keyword_is_nocase(cell->style, QB_CSS_PROP_VERTICAL_ALIGN, "bottom"))
      dy = free_space;
    for (qb_box *c = cell->first_child; c; c = c->next_sibling)
      qb_layout_translate_subtree(c, 0, dy);
  }
  cell->height = std::max(cell->height, inner);
}

// Row-by-row state: column positions and the cells that span down.
struct RowCursor {
  const TableSizing &t;
  double X;
  std::vector<double> column_x;
  std::vector<int> countdown;
  std::vector<qb_box *> pending;
};

// The width of n columns from `first`, with the spacing between them.
double span_width(const RowCursor &rc, int first, int n)
{
  double w = 0;
  int k = 0;
  for (int c = first; c < std::min(first + n, rc.t.ncols); c++, k++)
    w += rc.t.max[size_t(c)];
  return k > 0 ? w + (k - 1) * rc.t.hs : 0;
}

void layout_row(RowCursor &rc, qb_box *row, double &cursor)
{
  const TableSizing &t = rc.t;
  row->x = rc.X;
  row->y = cursor;
  row->width = t.width;
  double rh = 0;
  int index = 0;
  for (qb_box *cell = row->first_child; cell; cell = cell->next_sibling) {
    while (index < t.ncols && rc.countdown[size_t(index)] > 0)
      index++;
    int n = span_of(cell->colspan), rs = span_of(cell->rowspan);
    if (rs > 1)
      for (int c = index; c < std::min(index + n, t.ncols); c++) {
        rc.countdown[size_t(c)] = rs;
        rc.pending[size_t(c)] = cell;
      }
    cell->x = rc.X + (index < t.ncols ? rc.column_x[size_t(index)] : 0);
    cell->y = cursor;
    layout_cell(cell, cell_style(cell, t), span_width(rc, index, n));
    if (rs <= 1)
      rh = std::max(rh, margin_box_height(cell));
    index = std::min(index + n, kMaxTableColumns + 1);
  }
  const qb_css_value *height = value_of(row->style, QB_CSS_PROP_HEIGHT);
  if (is_length_or_calc(height))
    rh = std::max(rh, qb_layout_value_px(height, 0, -1));
  for (qb_box *cell = row->first_child; cell; cell = cell->next_sibling)
    if (span_of(cell->rowspan) <= 1)
      align_cell(cell, rh);
  row->height = rh;
  cursor = row->y + rh + t.vs;
}

// Cells spanning rows reach down to the start of the row after their last one.
void end_row_spans(RowCursor &rc, double cursor)
{
  for (size_t c = 0; c < rc.countdown.size(); c++) {
    if (rc.countdown[c] <= 0 || --rc.countdown[c] > 0 || !rc.pending[c])
      continue;
    qb_box *cell = rc.pending[c];
    cell->height = std::max(cell->height, cursor - cell->y - vertical_extras(cell));
    rc.pending[c] = nullptr;
  }
}

void layout_rows(const TableSizing &t, double X, double &cursor)
{
  RowCursor rc{t, X, std::vector<double>(size_t(t.ncols)), std::vector<int>(size_t(t.ncols), 0),
               std::vector<qb_box *>(size_t(t.ncols), nullptr)};
  double x = t.hs;
  for (int c = 0; c < t.ncols; c++) {
    rc.column_x[size_t(c)] = x;
    x += t.max[size_t(c)] + t.hs;
  }
  for (qb_box *row = t.table->first_child; row; row = row->next_sibling) {
    if (row->kind != QB_BOX_ROW)
      continue;
    layout_row(rc, row, cursor);
    end_row_spans(rc, cursor);
  }
}

// The height the table's own `height` asks of its rows and their spacing; -1
// without one.
double wanted_rows_height(const qb_box *table)
{
  const qb_css_value *v = value_of(table->style, QB_CSS_PROP_HEIGHT);
  return is_length_or_calc(v) ? qb_layout_height_px(table, v, table->width, -1) : -1;
}

// A table set taller than its rows grows its rows, each in proportion to its
// height (equally when all are empty): later rows move down, cells keep their
// vertical alignment, and cells spanning rows grow with the rows they span.
void grow_rows(qb_box *table, double extra)
{
  std::vector<qb_box *> rows;
  double total = 0;
  for (qb_box *row = table->first_child; row; row = row->next_sibling)
    if (row->kind == QB_BOX_ROW) {
      rows.push_back(row);
      total += row->height;
    }
  if (rows.empty() || extra <= 0)
    return;
  // moved[i]: how far row i moves down; moved[n]: the growth of all rows.
  std::vector<double> moved(rows.size() + 1, 0);
  for (size_t i = 0; i < rows.size(); i++) {
    double add = total > 0 ? extra * rows[i]->height / total : extra / double(rows.size());
    moved[i + 1] = moved[i] + add;
    qb_box *row = rows[i];
    qb_layout_translate_subtree(row, 0, moved[i]);
    row->height += add;
  }
  for (size_t i = 0; i < rows.size(); i++)
    for (qb_box *cell = rows[i]->first_child; cell; cell = cell->next_sibling) {
      size_t last = std::min(rows.size() - 1, i + size_t(span_of(cell->rowspan)) - 1);
      double add = moved[last + 1] - moved[i];
      cell->height += add;
      if (last > i)
        continue; // cells spanning rows stay at the top
      double dy = keyword_is_nocase(cell->style, QB_CSS_PROP_VERTICAL_ALIGN, "middle")   ? add / 2
                  : keyword_is_nocase(cell->style, QB_CSS_PROP_VERTICAL_ALIGN, "bottom") ? add
                                                                                          : 0;
      for (qb_box *c = cell->first_child; c; c = c->next_sibling)
        qb_layout_translate_subtree(c, 0, dy);
    }
}

} // namespace

void qb_layout_place_captions(qb_box *first, int side, const qb_style *style, double &cursor, double x, double width)
{
  for (qb_box *b = first; b; b = b->next_sibling) {
    if (b->kind != QB_BOX_CAPTION || caption_side(b) != side)
      continue;
    b->x = x;
    b->y = cursor;
    qb_layout_box(b, style, width);
    cursor += margin_box_height(b);
  }
}

void layout_table(qb_box *table, const qb_style *parent_style, double available)
{
  TableSizing t;
  t.table = table;
  t.style = table->style ? table->style : parent_style;
  table_width(t, available);
  t.ncols = column_count(table);
  if (t.ncols > 0) {
    border_spacing(t);
    t.columns_width = std::max(0.0, t.width - (t.ncols + 1) * t.hs);
    size_columns(t);
    table->width = t.width;
    place_horizontally(table, available);
  }
  double X = content_left(table), Y = content_top(table);
  double cursor = Y;
  qb_layout_place_captions(table->first_child, 0, t.style, cursor, X, t.width);
  double rows_top = cursor;
  if (t.ncols > 0) {
    cursor += t.vs;
    layout_rows(t, X, cursor);
  }
  double extra = wanted_rows_height(table) - (cursor - rows_top);
  if (extra > 0) {
    grow_rows(table, extra);
    cursor += extra;
  }
  qb_layout_place_captions(table->first_child, 1, t.style, cursor, X, t.width);
  if (t.ncols > 0 && is_collapsed(table->style))
    collapse_borders(table, t.ncols);
  table->height = cursor - Y;
}

} // namespace qb::layout
