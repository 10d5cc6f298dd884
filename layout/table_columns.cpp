// Table column widths (CSS 2.2 § 17.5.2, simplified): the fixed algorithm from
// column records and the first row, and the automatic one from the cells'
// min- and max-content widths.
#include <algorithm>
#include <numeric>

#include "table_internal.h"

namespace qb::layout {

namespace {

double sum(const std::vector<double> &v)
{
  return std::accumulate(v.begin(), v.end(), 0.0);
}

double horizontal_edges(const double m[4], const double p[4], const double b[4])
{
  return m[1] + m[3] + p[1] + p[3] + b[1] + b[3];
}

// A length or calc `width` resolved against the columns' width; −1 otherwise.
double specified_width(const qb_style *style, double base)
{
  const qb_css_value *w = value_of(style, QB_CSS_PROP_WIDTH);
  return is_length_or_calc(w) ? qb_layout_value_px(w, base, -1) : -1;
}

// Calls fn(first column, span) for each column record, columns in order.
template <typename Fn> void for_each_column_record(const TableSizing &t, Fn fn)
{
  GArray *records = t.table->columns;
  if (!records)
    return;
  int index = 0;
  for (guint i = 0; i < records->len && index < t.ncols; i++) {
    const auto &record = g_array_index(records, qb_box_table_column, i);
    int span = span_of(record.span);
    fn(record.style, index, span);
    index += span;
  }
}

void fixed_layout(TableSizing &t)
{
  double wc = t.columns_width;
  for_each_column_record(t, [&](const qb_style *style, int first, int span) {
    double w = specified_width(style, wc);
    if (w < 0)
      return;
    for (int c = first; c < std::min(first + span, t.ncols); c++) {
      t.max[c] = std::max(t.max[c], std::max(0.0, w / span));
      t.fixed[c] = 1;
    }
  });
  qb_box *first_row = t.table->first_child;
  while (first_row && first_row->kind != QB_BOX_ROW)
    first_row = first_row->next_sibling;
  int index = 0;
  for (qb_box *cell = first_row ? first_row->first_child : nullptr; cell && index < t.ncols;
       cell = cell->next_sibling) {
    int n = span_of(cell->colspan);
    double w = specified_width(cell->style, wc);
    if (w >= 0) {
      resolve_box_edges(cell, wc);
      double share = std::max(0.0, (w + horizontal_edges(cell->margin, cell->padding, cell->border)) / n);
      for (int c = index; c < std::min(index + n, t.ncols); c++) {
        t.max[c] = std::max(t.max[c], share);
        t.fixed[c] = 1;
      }
    }
    index += n;
  }
  double rest = std::max(0.0, wc - sum(t.max));
  int unfixed = int(std::count(t.fixed.begin(), t.fixed.end(), 0));
  for (int c = 0; c < t.ncols; c++) {
    if (unfixed > 0 && !t.fixed[c])
      t.max[c] = rest / unfixed;
    if (unfixed == 0 && rest > 0)
      t.max[c] += rest / t.ncols;
  }
  double total = sum(t.max);
  if (total > wc)
    t.width = total + (t.ncols + 1) * t.hs;
}

// Raises the widths of columns [first, end) so that together, with the spacing
// between them, they reach `need`: the shortfall goes to them in proportion to
// what they already have, or equally when they have nothing.
void widen_span(std::vector<double> &widths, int first, int end, double spacing, double need)
{
  double have = spacing, weight = 0;
  for (int c = first; c < end; c++) {
    have += widths[size_t(c)];
    weight += widths[size_t(c)];
  }
  double extra = need - have;
  if (extra <= 0)
    return;
  for (int c = first; c < end; c++)
    widths[size_t(c)] += weight > 0 ? extra * widths[size_t(c)] / weight : extra / (end - first);
}

// A cell measured: its min- and max-content widths with its horizontal edges.
struct CellMeasure {
  double min, max, edges;
};

CellMeasure measure(const TableSizing &t, qb_box *cell, double edge_base)
{
  double m[4], p[4], b[4];
  qb_layout_resolve_edges(cell->style, m, p, b, edge_base);
  double edges = horizontal_edges(m, p, b);
  const qb_style *style = cell_style(cell, t);
  double min = qb_layout_intrinsic_min(cell, style) + edges;
  // Content never fits in less than its minimum, whatever it measures at most.
  return {min, std::max(qb_layout_intrinsic_max(cell, style) + edges, min), edges};
}

// A cell spanning several columns only widens them by what they lack for it, once
// the single-column cells have had their say (CSS 2.2 § 17.5.2.2).
void measure_spanning_cell(TableSizing &t, qb_box *cell, int index, double edge_base)
{
  int end = std::min(index + span_of(cell->colspan), t.ncols);
  CellMeasure cm = measure(t, cell, edge_base);
  double spacing = (end - index - 1) * t.hs;
  widen_span(t.min, index, end, spacing, cm.min);
  widen_span(t.max, index, end, spacing, cm.max);
  for (int c = index; c < end; c++)
    t.max[size_t(c)] = std::max(t.max[size_t(c)], t.min[size_t(c)]);
}

void measure_cell(TableSizing &t, qb_box *cell, int index, double edge_base)
{
  CellMeasure cm = measure(t, cell, edge_base);
  double min = cm.min, max = cm.max, edges = cm.edges;
  t.max[index] = std::max(t.max[index], max);
  t.min[index] = std::max(t.min[index], min);
  if (!is_length_or_calc(value_of(cell->style, QB_CSS_PROP_WIDTH)))
    return;
  t.fixed[index] = 1;
  double s = specified_width(cell->style, t.columns_width);
  if (s >= 0)
    t.specified[index] = std::max(t.specified[index], s + edges);
}

// Spreads `extra` over the columns selected by `take`, in proportion to their
// widths, or equally when those add up to 0.
template <typename Pred> void share_extra(TableSizing &t, double extra, Pred take)
{
  double weight = 0;
  int count = 0;
  for (int c = 0; c < t.ncols; c++)
    if (take(c)) {
      weight += t.max[c];
      count++;
    }
  if (count == 0)
    return;
  for (int c = 0; c < t.ncols; c++)
    if (take(c))
      t.max[c] += weight > 0 ? extra * t.max[c] / weight : extra / count;
}

void distribute(TableSizing &t)
{
  double wc = t.columns_width;
  double total = sum(t.max);
  if (total > wc && wc > 0) {
    double summin = sum(t.min);
    if (summin >= wc) {
      // No column goes below its minimum, or its content would overlap the
      // next column: the table grows past its width instead.
      t.max = t.min;
      t.width = summin + (t.ncols + 1) * t.hs;
      return;
    }
    for (int c = 0; c < t.ncols; c++) {
      if (total - summin > 0)
        t.max[c] = t.min[c] + (t.max[c] - t.min[c]) * (wc - summin) / (total - summin);
      else
        t.max[c] = t.min[c];
    }
    return;
  }
  if (total == 0) {
    std::fill(t.max.begin(), t.max.end(), wc / t.ncols);
    return;
  }
  if (!t.explicit_width) {
    t.width = total + (t.ncols + 1) * t.hs;
    return;
  }
  double extra = wc - total;
  if (extra <= 0)
    return;
  bool all_fixed = std::find(t.fixed.begin(), t.fixed.end(), 0) == t.fixed.end();
  share_extra(t, extra, [&](int c) { return all_fixed || !t.fixed[c]; });
}

void auto_layout(TableSizing &t)
{
  double edge_base = t.width > 0 ? t.width : 1000;
  for (bool spanning : {false, true})
    for_each_cell_column(t.table, [&](qb_box *cell, int index) {
      bool spans = span_of(cell->colspan) > 1;
      if (index >= t.ncols)
        return;
      if (spans && spanning)
        measure_spanning_cell(t, cell, index, edge_base);
      else if (!spans && !spanning)
        measure_cell(t, cell, index, edge_base);
    });
  for_each_column_record(t, [&](const qb_style *style, int first, int span) {
    double w = specified_width(style, t.columns_width);
    if (w < 0)
      return;
    for (int c = first; c < std::min(first + span, t.ncols); c++)
      t.specified[c] = std::max(t.specified[c], w / span);
  });
  for (int c = 0; c < t.ncols; c++)
    if (t.specified[c] >= 0) {
      t.fixed[c] = 1;
      t.max[c] = std::max(t.min[c], t.specified[c]);
    }
  distribute(t);
}

} // namespace

void size_columns(TableSizing &t)
{
  t.max.assign(size_t(t.ncols), 0);
  t.min.assign(size_t(t.ncols), 0);
  t.specified.assign(size_t(t.ncols), -1);
  t.fixed.assign(size_t(t.ncols), 0);
  bool fixed = t.explicit_width && t.table->style && keyword_is(t.table->style, QB_CSS_PROP_TABLE_LAYOUT, "fixed");
  if (fixed)
    fixed_layout(t);
  else
    auto_layout(t);
}

} // namespace qb::layout
