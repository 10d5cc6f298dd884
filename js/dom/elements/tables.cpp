// The table members: rows, cells, tBodies, caption, tHead and tFoot, and the methods
// that insert and delete rows, cells, captions and sections. A table's rows are its
// own (head rows first, then body rows and direct rows in order, then foot rows), never
// those of a table nested in a cell. Removed parts follow the script host's node
// lifetime: a wrapper that script still holds keeps its node.
#include "form_natives.h"
#include "dom/nodes/tree_changes.h"

#include <deque>

namespace qb::js {

namespace {

bool named_ci(const qb_node *node, const char *tag)
{
  return node && node->kind == QB_NODE_ELEMENT && node->name && g_ascii_strcasecmp(node->name, tag) == 0;
}

bool is_cell(const qb_node *node)
{
  return named_ci(node, "td") || named_ci(node, "th");
}

std::vector<qb_node *> children_named(const qb_node *parent, const char *tag)
{
  std::vector<qb_node *> found;
  for (qb_node *child = parent ? parent->first_child : nullptr; child; child = child->next_sibling)
    if (named_ci(child, tag))
      found.push_back(child);
  return found;
}

qb_node *first_child_named(const qb_node *parent, const char *tag)
{
  for (qb_node *child = parent ? parent->first_child : nullptr; child; child = child->next_sibling)
    if (named_ci(child, tag))
      return child;
  return nullptr;
}

std::vector<qb_node *> cells_of(const qb_node *row)
{
  std::vector<qb_node *> cells;
  for (qb_node *child = row ? row->first_child : nullptr; child; child = child->next_sibling)
    if (is_cell(child))
      cells.push_back(child);
  return cells;
}

void append_rows_of(const qb_node *section, std::vector<qb_node *> &rows)
{
  for (qb_node *row : children_named(section, "tr"))
    rows.push_back(row);
}

// A table's rows in table order; a section's own rows; any other element's rows are
// the first rows met breadth-first below it.
std::vector<qb_node *> rows_of(const qb_node *element)
{
  std::vector<qb_node *> rows;
  if (!element)
    return rows;
  if (named_ci(element, "table")) {
    for (qb_node *head : children_named(element, "thead"))
      append_rows_of(head, rows);
    for (qb_node *child = element->first_child; child; child = child->next_sibling) {
      if (named_ci(child, "tr"))
        rows.push_back(child);
      else if (named_ci(child, "tbody"))
        append_rows_of(child, rows);
    }
    for (qb_node *foot : children_named(element, "tfoot"))
      append_rows_of(foot, rows);
    return rows;
  }
  std::deque<qb_node *> queue;
  for (qb_node *child = element->first_child; child; child = child->next_sibling)
    queue.push_back(child);
  while (!queue.empty()) {
    qb_node *node = queue.front();
    queue.pop_front();
    if (named_ci(node, "tr")) {
      rows.push_back(node);
      continue;
    }
    for (qb_node *child = node->first_child; child; child = child->next_sibling)
      queue.push_back(child);
  }
  return rows;
}

// The index argument: ToInt32 of it, `missing` without one.
bool index_arg(JSContext *cx, const JS::CallArgs &args, int32_t missing, int32_t *out)
{
  *out = missing;
  return args.length() == 0 || JS::ToInt32(cx, args[0], out);
}

// The item at the index, the last for a negative index, none beyond the end.
qb_node *pick(const std::vector<qb_node *> &items, int32_t index)
{
  if (items.empty())
    return nullptr;
  if (index < 0)
    return items.back();
  return size_t(index) < items.size() ? items[size_t(index)] : nullptr;
}

bool remove_part(JSContext *cx, unsigned argc, JS::Value *vp, const char *tag)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  if (qb_node *part = first_child_named(this_element_of(cx, args), tag))
    detach_node(current_page(cx), part);
  return true;
}

bool get_part(JSContext *cx, unsigned argc, JS::Value *vp, const char *tag)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  return return_node(cx, args, first_child_named(this_element_of(cx, args), tag));
}

// A new part of the table, placed before `before` (NULL appends).
qb_node *make_part(qb_js *page, qb_node *table, const char *tag, qb_node *before)
{
  qb_node *part = new_script_element(page, tag);
  attach_node(page, table, part, before);
  return part;
}

} // namespace

bool get_rows(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = this_element_of(cx, args);
  if (named_ci(element, "textarea")) {
    args.rval().setInt32(qb_parse_int(qb_element_get_attr(element, "rows"), 2, INT32_MIN, INT32_MAX));
    return true;
  }
  if (named_ci(element, "frameset"))
    return return_string(cx, args, attr_or_empty(element, "rows"));
  return return_nodes(cx, args, rows_of(element));
}

bool get_t_bodies(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  return return_nodes(cx, args, children_named(this_element_of(cx, args), "tbody"));
}

bool get_caption(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return get_part(cx, argc, vp, "caption");
}

bool get_t_head(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return get_part(cx, argc, vp, "thead");
}

bool get_t_foot(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return get_part(cx, argc, vp, "tfoot");
}

bool get_cells(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  return return_nodes(cx, args, cells_of(this_element_of(cx, args)));
}

// insertCell(index): a new td before the cell at the index; -1, the cell count or an
// index beyond it append.
bool insert_cell(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *row = this_element_of(cx, args);
  int32_t index = -1;
  if (!row)
    return return_node(cx, args, nullptr);
  if (!index_arg(cx, args, -1, &index))
    return false;
  std::vector<qb_node *> cells = cells_of(row);
  qb_node *before = index >= 0 && size_t(index) < cells.size() ? cells[size_t(index)] : nullptr;
  qb_js *page = current_page(cx);
  qb_node *cell = new_script_element(page, "td");
  attach_node(page, row, cell, before);
  return return_node(cx, args, cell);
}

bool delete_cell(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *row = this_element_of(cx, args);
  int32_t index = 0;
  if (!row || args.length() == 0)
    return true;
  if (!index_arg(cx, args, 0, &index))
    return false;
  if (qb_node *cell = pick(cells_of(row), index))
    detach_node(current_page(cx), cell);
  return true;
}

// insertRow(index) on a table or a section: a new tr before the row at the index; -1,
// the row count or beyond append it after the last row (in that row's section), to an
// empty table's first body or to the element itself.
bool insert_row(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = this_element_of(cx, args);
  int32_t index = -1;
  if (!element)
    return return_node(cx, args, nullptr);
  if (!index_arg(cx, args, -1, &index))
    return false;
  std::vector<qb_node *> rows = named_ci(element, "table") ? rows_of(element) : children_named(element, "tr");
  qb_js *page = current_page(cx);
  qb_node *row = new_script_element(page, "tr");
  if (index >= 0 && size_t(index) < rows.size()) {
    qb_node *before = rows[size_t(index)];
    attach_node(page, before->parent, row, before);
  } else if (!rows.empty()) {
    qb_node *last = rows.back();
    attach_node(page, last->parent, row, last->next_sibling);
  } else {
    qb_node *body = first_child_named(element, "tbody");
    attach_node(page, body ? body : element, row, nullptr);
  }
  return return_node(cx, args, row);
}

bool delete_row(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *element = this_element_of(cx, args);
  int32_t index = 0;
  if (!element || args.length() == 0)
    return true;
  if (!index_arg(cx, args, 0, &index))
    return false;
  std::vector<qb_node *> rows = named_ci(element, "table") ? rows_of(element) : children_named(element, "tr");
  if (qb_node *row = pick(rows, index))
    detach_node(current_page(cx), row);
  return true;
}

bool create_caption(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *table = this_element_of(cx, args);
  if (!table)
    return return_node(cx, args, nullptr);
  qb_node *caption = first_child_named(table, "caption");
  return return_node(cx, args, caption ? caption : make_part(current_page(cx), table, "caption", table->first_child));
}

// A new head goes before the first child that is neither a caption nor a colgroup.
bool create_t_head(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *table = this_element_of(cx, args);
  if (!table)
    return return_node(cx, args, nullptr);
  if (qb_node *head = first_child_named(table, "thead"))
    return return_node(cx, args, head);
  qb_node *before = table->first_child;
  while (before && (named_ci(before, "caption") || named_ci(before, "colgroup") || before->kind != QB_NODE_ELEMENT))
    before = before->next_sibling;
  return return_node(cx, args, make_part(current_page(cx), table, "thead", before));
}

bool create_t_foot(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *table = this_element_of(cx, args);
  if (!table)
    return return_node(cx, args, nullptr);
  qb_node *foot = first_child_named(table, "tfoot");
  return return_node(cx, args, foot ? foot : make_part(current_page(cx), table, "tfoot", nullptr));
}

// A new body always, after the last body (at the end when there is none).
bool create_t_body(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *table = this_element_of(cx, args);
  if (!table)
    return return_node(cx, args, nullptr);
  std::vector<qb_node *> bodies = children_named(table, "tbody");
  qb_node *before = bodies.empty() ? nullptr : bodies.back()->next_sibling;
  return return_node(cx, args, make_part(current_page(cx), table, "tbody", before));
}

bool delete_caption(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return remove_part(cx, argc, vp, "caption");
}

bool delete_t_head(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return remove_part(cx, argc, vp, "thead");
}

bool delete_t_foot(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return remove_part(cx, argc, vp, "tfoot");
}

} // namespace qb::js
