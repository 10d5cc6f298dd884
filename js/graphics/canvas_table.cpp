// The canvas table of a page: the 2D record and the context kind of each canvas
// element, keyed by the element. A record is dropped when its element is freed (the
// element is marked with qb_node_mark_external and the table hears of its release) or when
// the table goes with its page, so a later element at the same address never finds it.
#include "canvas_internal.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

// Gives each canvas element of a page its 2D record and remembers which kind of context it was
// claimed for. Both maps use the element's address as key, so each insertion also marks the node,
// and on_node_released clears the entries from every live table when a node goes.
// qb_canvas_table_get creates records and replaces them after a size change, while
// qb_canvas_table_peek only looks. The painter comes in through qb_js_canvas_surface, which finds
// the table by page and picks the WebGL provider or the 2D record.
struct qb_canvas_table {
  qb_js *page = nullptr;
  qb_canvas_budget *budget = nullptr;
  // The table owns these records and frees them through canvas_free.
  std::unordered_map<const qb_node *, qb_js_canvas2d_surface *> records;
  // Kept apart from the records, so a claimed kind outlasts a record that is dropped for a new
  // size.
  std::unordered_map<const qb_node *, qb_canvas_context_kind> contexts;
};

namespace {

// Every live table, for the release callback and the painter's look-up by page.
std::vector<qb_canvas_table *> &tables()
{
  static std::vector<qb_canvas_table *> list;
  return list;
}

void drop_record(qb_canvas_table *table, const qb_node *element)
{
  auto it = table->records.find(element);
  if (it == table->records.end())
    return;
  qb::canvas::canvas_free(it->second);
  table->records.erase(it);
}

// The callback receives only the node, not its page, so every table is searched; erasing an absent
// key does nothing.
void on_node_released(qb_node *node)
{
  for (qb_canvas_table *table : tables()) {
    drop_record(table, node);
    table->contexts.erase(node);
  }
}

int side_of(const qb_node *element, const char *name, int fallback)
{
  const char *text = qb_element_get_attr(element, name);
  if (!text || !*text)
    return fallback;
  int value = qb_parse_int(text, fallback, 0, QB_CANVAS_MAX_SIDE);
  // A result below 1 gives the fallback just as a missing or empty attribute does, so "0" yields
  // the default side.
  return value < 1 ? fallback : value;
}

} // namespace

qb_canvas_table *qb_canvas_table_new(qb_js *page)
{
  qb_node_add_release_cb(on_node_released);
  auto *table = new qb_canvas_table;
  table->page = page;
  table->budget = qb_canvas_budget_new(QB_CANVAS_DEFAULT_BUDGET);
  tables().push_back(table);
  return table;
}

void qb_canvas_table_free(qb_canvas_table *table)
{
  if (!table)
    return;
  // The table leaves the list first, so neither the release callback nor a look-up by page can
  // reach it while its records are freed.
  std::erase(tables(), table);
  for (auto &[element, record] : table->records)
    qb::canvas::canvas_free(record);
  // The budget reference goes after the records that were created with it.
  qb_canvas_budget_unref(table->budget);
  delete table;
}

qb_canvas_table *qb_canvas_table_for_page(qb_js *page)
{
  if (!page)
    return nullptr;
  for (qb_canvas_table *table : tables())
    if (table->page == page)
      return table;
  return nullptr;
}

qb_canvas_budget *qb_canvas_table_budget(qb_canvas_table *table)
{
  return table ? table->budget : nullptr;
}

void qb_canvas_size_of(const qb_node *element, int *width, int *height)
{
  *width = side_of(element, "width", QB_CANVAS_DEFAULT_WIDTH);
  *height = side_of(element, "height", QB_CANVAS_DEFAULT_HEIGHT);
}

// May free the element's former record, so a pointer from an earlier call is stale once the width
// or height attribute has changed. A null table or element gives OK with a null record; callers
// must test the record as well as the status.
qb_canvas_status qb_canvas_table_get(qb_canvas_table *table, qb_node *element, qb_js_canvas2d_surface **out)
{
  *out = nullptr;
  if (!table || !element)
    return QB_CANVAS_OK;
  int width, height;
  qb_canvas_size_of(element, &width, &height);
  auto it = table->records.find(element);
  if (it != table->records.end()) {
    if (it->second->width == width && it->second->height == height) {
      *out = it->second;
      return QB_CANVAS_OK;
    }
    // The old record goes before the new one is made. If canvas_new then fails, the element is
    // left with no record, and the next call tries again.
    drop_record(table, element);
  }
  qb_canvas_status status = QB_CANVAS_OK;
  qb_js_canvas2d_surface *record = qb::canvas::canvas_new(table->budget, width, height, &status);
  if (!record)
    return status;
  qb_node_mark_external(element);
  table->records.emplace(element, record);
  *out = record;
  return QB_CANVAS_OK;
}

// Neither creates a record nor compares its size with the attributes.
qb_js_canvas2d_surface *qb_canvas_table_peek(qb_canvas_table *table, const qb_node *element)
{
  if (!table || !element)
    return nullptr;
  auto it = table->records.find(element);
  return it == table->records.end() ? nullptr : it->second;
}

int qb_canvas_table_claim_context(qb_canvas_table *table, qb_node *element, qb_canvas_context_kind kind)
{
  if (!table || !element || kind == QB_CANVAS_CONTEXT_NONE)
    return 0;
  // emplace keeps an existing entry, so the first claim decides: after a 2D claim, a WebGL claim
  // returns 0 and another 2D claim returns 1.
  auto [it, added] = table->contexts.emplace(element, kind);
  if (added)
    qb_node_mark_external(element);
  return it->second == kind;
}

qb_canvas_context_kind qb_canvas_table_context(qb_canvas_table *table, const qb_node *element)
{
  if (!table || !element)
    return QB_CANVAS_CONTEXT_NONE;
  auto it = table->contexts.find(element);
  return it == table->contexts.end() ? QB_CANVAS_CONTEXT_NONE : it->second;
}

namespace {
qb_canvas_surface_provider webgl_surface = nullptr;
}

void qb_canvas_set_webgl_surface_provider(qb_canvas_surface_provider provider)
{
  webgl_surface = provider;
}

// The 2D surface is borrowed from the record and must not be destroyed by the caller. An element
// with no record gives null.
cairo_surface_t *qb_js_canvas_surface(qb_js *page, qb_node *element)
{
  if (webgl_surface && qb_canvas_table_context(qb_canvas_table_for_page(page), element) == QB_CANVAS_CONTEXT_WEBGL)
    return webgl_surface(page, element);
  qb_js_canvas2d_surface *record = qb_canvas_table_peek(qb_canvas_table_for_page(page), element);
  if (!record)
    return nullptr;
  // Drawing still pending in cairo has to reach the pixels before someone reads them directly.
  cairo_surface_flush(record->surface);
  return record->surface;
}
