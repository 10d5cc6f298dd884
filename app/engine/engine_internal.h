// Internal to the page engine functions.
#pragma once

#include "qb_css_sheet.h"
#include "qb_dom.h"
#include "qb_fetch.h"

#include <glib.h>

#include <string>
#include <string_view>

// New reference to the body of a stylesheet: from the page's fetch cache, else
// fetched and its outcome stored in the cache. NULL for an empty URL or a failed
// fetch (now or earlier). `referrer` is the page that asks for the sheet.
GBytes *qb_engine_fetch_sheet_bytes(const char *url, const char *referrer, GHashTable *fetch_cache);
// Stores the outcome of one sheet fetch in the cache (when given): the body of a
// success, an empty body for a failure. Returns a new reference to the body, or NULL.
GBytes *qb_engine_store_sheet_outcome(GHashTable *fetch_cache, const char *url, const qb_response *response);

#include "qb_box.h"

#include <utility>
#include <vector>

typedef struct qb_engine_png_job qb_engine_png_job;

namespace qb::engine {

// Imports nested deeper than this are not loaded (the deepest sheet keeps its rules).
constexpr int kMaxImportDepth = 8;

// One import of a sheet that counts (a URL, a matching media list): the URL resolved
// against the sheet's base, and the cascade layer it names (borrowed from the sheet).
struct SheetImport {
  std::string url;
  const char *layer;
};
std::vector<SheetImport> sheet_imports(const qb_css_stylesheet *sheet, const char *base_url);

// One sheet source of a document, in cascade order: a <style> element, the resolved
// URL of a stylesheet <link> that counts (links only with a base URL), or the sheets
// that script adopted for a document (after all of that document's own). Pre-order;
// noscript subtrees are skipped.
struct SheetSource {
  qb_node *style = nullptr;
  std::string link_url;
  qb_node *host = nullptr;            // of a source inside a shadow root or a frame (compared only)
  const char *adopted_text = nullptr; // borrowed from the document, valid until it changes
};
std::vector<SheetSource> find_sheet_sources(qb_node *root, const char *base_url);

// New reference to the sheet parsed from `text`, confined to `host` (when given), moved
// into `layer` (when named) and with its URLs resolved against `base_url`: shared with
// every earlier request for the same four, which the sheet must therefore not change.
qb_css_stylesheet *memo_sheet(std::string_view text, const char *base_url, const qb_node *host, const char *layer);

// Writes (creates or truncates) a whole file; false with the reason in `error`.
bool write_whole_file(const char *path, std::string_view bytes, std::string &error);

// The PNG writer with bands of `band_rows` rows (a multiple of 128 gives the same file
// as any other; at least the page's height paints it whole).
qb_engine_png_job *write_png_in_bands(qb_box *root, const char *path, int band_rows);

// Pre-order over a box tree with an explicit stack (no tree is too deep): a box, the
// subtrees of its children in order, then those of its inline items (atomic inlines
// such as images in a line, which layout keeps outside the child list).
// visit(box, level) gets level 0 for the root.
template <typename Visit> void walk_boxes(qb_box *root, Visit &&visit)
{
  std::vector<std::pair<qb_box *, int>> stack;
  if (root)
    stack.emplace_back(root, 0);
  std::vector<qb_box *> next;
  while (!stack.empty()) {
    auto [box, level] = stack.back();
    stack.pop_back();
    visit(box, level);
    next.clear();
    for (qb_box *c = box->first_child; c; c = c->next_sibling)
      next.push_back(c);
    for (guint i = 0; box->items && i < box->items->len; i++)
      if (qb_box *child = g_array_index(box->items, qb_box_inline_item, i).child)
        next.push_back(child);
    for (auto it = next.rbegin(); it != next.rend(); ++it)
      stack.emplace_back(*it, level + 1);
  }
}

} // namespace qb::engine
