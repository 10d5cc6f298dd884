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

// 0 not a row group, 1 header, 2 body, 3 footer group.
int row_group_kind(qb_node *node, GHashTable *styles)
{
  if (tag_is(node, "thead") || (is_element(node) && display_is(styles, node, "table-header-group")))
    return 1;
  if (tag_is(node, "tfoot") || (is_element(node) && display_is(styles, node, "table-footer-group")))
    return 3;
  if (tag_is(node, "tbody") || (is_element(node) && display_is(styles, node, "table-row-group")))
    return 2;
  return 0;
}

// Nodes that make nothing between table parts: blank text, comments, hidden
// elements, columns (recorded apart) and forms, which the HTML parser leaves
// empty where it meets them between table parts.
bool is_table_neutral(qb_node *node, GHashTable *styles)
{
  if (node->kind == QB_NODE_TEXT)
    return is_blank_text(node);
  if (!is_element(node))
    return true;
  if (tag_is(node, "col") || tag_is(node, "colgroup") || tag_is(node, "form") || qb_layout_class_hides(node))
    return true;
  for (const char *d : {"none", "table-column", "table-column-group"})
    if (display_is(styles, node, d))
      return true;
  return false;
}

// One row of the table: a row element, or an anonymous row around the
// siblings [first, stop), which are cells and loose content (CSS 2.2 § 17.2.1).
struct RowSource {
  qb_node *row = nullptr;
  qb_node *first = nullptr, *stop = nullptr;
};

struct RowGroups {
  std::vector<RowSource> head, body, foot;
};

// The rows among the children of `parent` go to `into`: row elements, rows
// found inside other wrappers, and one anonymous row for each run of cells and
// loose content. At the table's level (`groups` given) row groups add their
// own rows to the head, body or foot list.
void gather_rows(qb_node *parent, GHashTable *styles, RowGroups *groups, std::vector<RowSource> &into)
{
  qb_node *run = nullptr; // the first node of the open anonymous row
  auto close_run = [&](qb_node *stop) {
    if (run)
      into.push_back({nullptr, run, stop});
    run = nullptr;
  };
  for (qb_node *c = parent->first_child; c; c = c->next_sibling) {
    if (is_caption(c, styles)) {
      close_run(c);
      continue;
    }
    if (is_row(c, styles)) {
      close_run(c);
      into.push_back({c});
      continue;
    }
    if (int kind = groups ? row_group_kind(c, styles) : 0) {
      close_run(c);
      gather_rows(c, styles, nullptr, kind == 1 ? groups->head : kind == 3 ? groups->foot : groups->body);
      continue;
    }
    if (is_element(c) && !is_cell(c, styles) && !ends_row_search(c, styles)) {
      // A wrapper around rows (a form, a custom element) lends them to the table.
      std::vector<qb_node *> found;
      qb_layout_collect_table_rows(c, styles, found, 1);
      if (!found.empty()) {
        close_run(c);
        for (qb_node *r : found)
          into.push_back({r});
        continue;
      }
    }
    if (!run && !is_table_neutral(c, styles))
      run = c;
  }
  close_run(nullptr);
}

std::vector<RowSource> table_rows(qb_node *table, GHashTable *styles)
{
  RowGroups g;
  gather_rows(table, styles, &g, g.body);
  std::vector<RowSource> rows = std::move(g.head);
  rows.insert(rows.end(), g.body.begin(), g.body.end());
  rows.insert(rows.end(), g.foot.begin(), g.foot.end());
  if (rows.size() > kMaxTableRows)
    rows.resize(kMaxTableRows);
  return rows;
}

// The content of a cell, or of an anonymous cell around the siblings
// [first, stop): runs of inline-level nodes become inline boxes, other nodes
// their own boxes. Cells make no ::before or ::after boxes.
void fill_cell(qb_box *cell, qb_node *first, qb_node *stop, GHashTable *styles)
{
  for (qb_node *c = first; c != stop;) {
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
    qb_node *end = c->next_sibling;
    while (end != stop && qb_layout_is_inline_level(end, styles) &&
           !(is_element(end) && display_is(styles, end, "contents")))
      end = end->next_sibling;
    append_inline_run(cell, c, end, styles);
    c = end;
  }
}

// Cells of a row from the siblings [first, stop); every run of other
// non-blank content goes into one anonymous cell.
void fill_row(qb_box *row, qb_node *first, qb_node *stop, GHashTable *styles)
{
  for (qb_node *c = first; c != stop;) {
    if (is_table_neutral(c, styles)) {
      c = c->next_sibling;
      continue;
    }
    if (is_cell(c, styles)) {
      qb_box *cell = table_part(QB_BOX_CELL, c, styles);
      cell->colspan = qb_parse_int(qb_element_get_attr(c, "colspan"), 1, 1, 100);
      cell->rowspan = qb_parse_int(qb_element_get_attr(c, "rowspan"), 1, 1, 100);
      fill_cell(cell, c->first_child, nullptr, styles);
      qb_box_append_child(row, cell);
      c = c->next_sibling;
      continue;
    }
    qb_node *end = c->next_sibling;
    while (end != stop && !is_cell(end, styles))
      end = end->next_sibling;
    qb_box *cell = qb_box_alloc(QB_BOX_CELL);
    fill_cell(cell, c, end, styles);
    if (cell->first_child)
      qb_box_append_child(row, cell);
    else
      qb_box_free_tree(cell);
    c = end;
  }
}

qb_box *row_box(const RowSource &source, qb_node *table, GHashTable *styles)
{
  if (source.row) {
    qb_box *box = table_part(QB_BOX_ROW, source.row, styles);
    fill_row(box, source.row->first_child, nullptr, styles);
    return box;
  }
  qb_box *box = qb_box_alloc(QB_BOX_ROW);
  box->node = table;
  fill_row(box, source.first, source.stop, styles);
  if (box->first_child)
    return box;
  qb_box_free_tree(box);
  return nullptr;
}

} // namespace

qb_box *qb_layout_build_table_box(qb_node *table, GHashTable *styles)
{
  qb_box *box = qb_box_alloc(QB_BOX_TABLE);
  box->node = table;
  box->style = style_of(styles, table);
  box->columns = table_columns(table, styles);
  append_captions(box, styles);
  for (const RowSource &source : table_rows(table, styles))
    if (qb_box *row = row_box(source, table, styles))
      qb_box_append_child(box, row);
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
