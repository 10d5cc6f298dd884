// Table box construction (CSS 2.2 § 17.2, simplified): a table box holding its
// caption boxes, then its rows in head, body, foot order, each row holding its
// cells; col and colgroup children become column records.
#include <string.h>

#include <algorithm>

#include "media_sources.h"
#include "table_internal.h"

namespace qb::layout {

namespace {

bool display_is(GHashTable *styles, const qb_node *node, const char *keyword)
{
  return keyword_is(style_of(styles, node), QB_CSS_PROP_DISPLAY, keyword);
}

bool is_caption(qb_node *node, GHashTable *styles)
{
  return tag_is(node, "caption") || (is_element(node) && display_is(styles, node, "table-caption"));
}

bool is_row(qb_node *node, GHashTable *styles)
{
  return tag_is(node, "tr") || display_is(styles, node, "table-row");
}

bool is_cell(qb_node *node, GHashTable *styles)
{
  return is_element(node) && (tag_is(node, "td") || tag_is(node, "th") || display_is(styles, node, "table-cell"));
}

// Nested tables and captions keep their rows to themselves.
bool ends_row_search(qb_node *node, GHashTable *styles)
{
  return tag_is(node, "table") || display_is(styles, node, "table-caption") || display_is(styles, node, "table") ||
         display_is(styles, node, "inline-table");
}

void add_column(GArray *&columns, qb_style *style, const qb_node *spanning)
{
  if (!columns)
    columns = g_array_new(FALSE, TRUE, sizeof(qb_box_table_column));
  qb_box_table_column column{style, qb_parse_int(qb_element_get_attr(spanning, "span"), 1, 1, 1000)};
  g_array_append_val(columns, column);
}

// Only col and colgroup children of the table itself count.
GArray *table_columns(qb_node *table, GHashTable *styles)
{
  GArray *columns = nullptr;
  for (qb_node *c = table->first_child; c; c = c->next_sibling) {
    if (tag_is(c, "col")) {
      add_column(columns, style_of(styles, c), c);
      continue;
    }
    if (!tag_is(c, "colgroup"))
      continue;
    qb_style *group_style = style_of(styles, c);
    bool has_col = false;
    for (qb_node *col = c->first_child; col; col = col->next_sibling) {
      if (!tag_is(col, "col"))
        continue;
      has_col = true;
      qb_style *s = style_of(styles, col);
      add_column(columns, s ? s : group_style, col);
    }
    if (!has_col)
      add_column(columns, group_style, c);
  }
  return columns;
}

qb_box *table_part(qb_box_kind kind, qb_node *node, GHashTable *styles)
{
  qb_box *box = qb_box_alloc(kind);
  box->node = node;
  box->style = style_of(styles, node);
  if (kind != QB_BOX_ROW)
    qb_layout_background_image(box, box->style);
  return box;
}

void append_captions(qb_box *table, GHashTable *styles)
{
  for (qb_node *c = table->node->first_child; c; c = c->next_sibling) {
    if (!is_caption(c, styles))
      continue;
    qb_box *caption = table_part(QB_BOX_CAPTION, c, styles);
    append_contents_in_flow(caption, c, styles);
    qb_box_append_child(table, caption);
  }
}

std::vector<qb_node *> table_rows(qb_node *table, GHashTable *styles)
{
  std::vector<qb_node *> head, body, foot;
  for (qb_node *c = table->first_child; c; c = c->next_sibling) {
    std::vector<qb_node *> *group = &body;
    if (tag_is(c, "thead"))
      group = &head;
    else if (tag_is(c, "tfoot"))
      group = &foot;
    else if (is_element(c) && display_is(styles, c, "table-header-group"))
      group = &head;
    else if (is_element(c) && display_is(styles, c, "table-footer-group"))
      group = &foot;
    qb_layout_collect_table_rows(c, styles, *group, 0);
  }
  head.insert(head.end(), body.begin(), body.end());
  head.insert(head.end(), foot.begin(), foot.end());
  if (head.size() > kMaxTableRows)
    head.resize(kMaxTableRows);
  return head;
}

void append_built(qb_box *parent, qb_node *node, GHashTable *styles)
{
  if (qb_box *child = build_element_box_guarded(node, styles))
    qb_box_append_child(parent, child);
}

void append_inline_run(qb_box *parent, qb_node *first, qb_node *stop, GHashTable *styles)
{
  qb_box *run = qb_layout_build_inline_box(first, stop, styles, parent->style);
  if (run->text && *run->text)
    qb_box_append_child(parent, run);
  else
    qb_box_free_tree(run);
}

// A cell's content: runs of inline-level children become inline boxes, other
// children their own boxes. Cells make no ::before or ::after boxes.
void fill_cell(qb_box *cell, GHashTable *styles)
{
  for (qb_node *c = cell->node->first_child; c;) {
    if (!qb_layout_is_inline_level(c, styles)) {
      append_built(cell, c, styles);
      c = c->next_sibling;
      continue;
    }
    qb_node *stop = c->next_sibling;
    while (stop && qb_layout_is_inline_level(stop, styles))
      stop = stop->next_sibling;
    append_inline_run(cell, c, stop, styles);
    c = stop;
  }
}

qb_box *row_box(qb_node *row, GHashTable *styles)
{
  qb_box *box = table_part(QB_BOX_ROW, row, styles);
  for (qb_node *c = row->first_child; c; c = c->next_sibling) {
    if (!is_cell(c, styles))
      continue;
    qb_box *cell = table_part(QB_BOX_CELL, c, styles);
    cell->colspan = qb_parse_int(qb_element_get_attr(c, "colspan"), 1, 1, 100);
    cell->rowspan = qb_parse_int(qb_element_get_attr(c, "rowspan"), 1, 1, 100);
    fill_cell(cell, styles);
    qb_box_append_child(box, cell);
  }
  return box;
}

bool is_blank_text(const qb_node *node)
{
  if (node->kind != QB_NODE_TEXT)
    return false;
  for (const char *p = node->text; p && *p; p++)
    if (!strchr(" \t\n\f\r", *p))
      return false;
  return true;
}

bool ends_loose_run(qb_node *node, GHashTable *styles)
{
  return is_caption(node, styles) || (is_element(node) && display_is(styles, node, "contents")) ||
         !qb_layout_is_inline_level(node, styles);
}

// A table without rows shows its other content in one anonymous cell.
void fill_loose_cell(qb_box *cell, qb_node *table, GHashTable *styles)
{
  for (qb_node *c = table->first_child; c;) {
    if (is_caption(c, styles) || (is_element(c) && display_is(styles, c, "none")) || is_blank_text(c)) {
      c = c->next_sibling;
      continue;
    }
    if (is_element(c) && display_is(styles, c, "contents")) {
      append_contents_in_flow(cell, c, styles);
      c = c->next_sibling;
      continue;
    }
    if (!qb_layout_is_inline_level(c, styles)) {
      append_built(cell, c, styles);
      c = c->next_sibling;
      continue;
    }
    qb_node *stop = c->next_sibling;
    while (stop && !ends_loose_run(stop, styles))
      stop = stop->next_sibling;
    append_inline_run(cell, c, stop, styles);
    c = stop;
  }
}

void append_anonymous_row(qb_box *table, GHashTable *styles)
{
  qb_box *cell = qb_box_alloc(QB_BOX_CELL);
  cell->colspan = cell->rowspan = 1;
  fill_loose_cell(cell, table->node, styles);
  if (!cell->first_child) {
    qb_box_free_tree(cell);
    return;
  }
  qb_box *row = qb_box_alloc(QB_BOX_ROW);
  row->node = table->node;
  qb_box_append_child(row, cell);
  qb_box_append_child(table, row);
}

} // namespace

qb_box *qb_layout_build_table_box(qb_node *table, GHashTable *styles)
{
  qb_box *box = qb_box_alloc(QB_BOX_TABLE);
  box->node = table;
  box->style = style_of(styles, table);
  box->columns = table_columns(table, styles);
  append_captions(box, styles);
  std::vector<qb_node *> rows = table_rows(table, styles);
  if (rows.empty()) {
    append_anonymous_row(box, styles);
    return box;
  }
  for (qb_node *row : rows)
    qb_box_append_child(box, row_box(row, styles));
  return box;
}

// NB: iterative, with an explicit stack of (node, depth).
void qb_layout_collect_table_rows(qb_node *node, GHashTable *styles, std::vector<qb_node *> &rows, int depth)
{
  std::vector<std::pair<qb_node *, int>> stack{{node, depth}};
  while (!stack.empty()) {
    auto [n, d] = stack.back();
    stack.pop_back();
    if (d >= kMaxTreeDepth)
      continue;
    if (is_element(n)) {
      if (is_row(n, styles)) {
        rows.push_back(n);
        continue;
      }
      if (ends_row_search(n, styles))
        continue;
    }
    size_t mark = stack.size();
    for (qb_node *c = n->first_child; c; c = c->next_sibling)
      stack.emplace_back(c, d + 1);
    std::reverse(stack.begin() + std::ptrdiff_t(mark), stack.end());
  }
}

} // namespace qb::layout
