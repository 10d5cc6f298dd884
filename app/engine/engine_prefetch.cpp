// Concurrent fetching of a page's style sheets ahead of the collection: every linked
// sheet at once, and each sheet's imports as soon as the sheet has arrived, so that
// the collections of the page find every sheet (or its failure) in the fetch cache
// and never wait for the network.
#include "engine_internal.h"
#include "qb_engine.h"

#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>

namespace {

// One prefetch run, shared by its fetches (the last one to end frees it).
struct Prefetch {
  int refs = 1;
  GHashTable *fetch_cache;       // one reference held
  qb_subresource_loader *loader; // borrowed: alive while any of its callbacks runs
  std::unordered_set<std::string> requested;

  Prefetch(GHashTable *cache, qb_subresource_loader *owner) : fetch_cache(g_hash_table_ref(cache)), loader(owner) {}
  ~Prefetch() { g_hash_table_unref(fetch_cache); }
  Prefetch(const Prefetch &) = delete;
  Prefetch &operator=(const Prefetch &) = delete;
};

void prefetch_unref(Prefetch *run)
{
  if (--run->refs == 0)
    std::unique_ptr<Prefetch> owner(run);
}

struct SheetFetch {
  Prefetch *run; // one reference held
  std::string url;
  int depth; // 0 for a linked sheet
};

void request_sheet(Prefetch *run, const std::string &url, int depth);

// Only a sheet that mentions an import is parsed here; the collection parses every
// sheet anyway.
bool may_import(const char *text, size_t length)
{
  static constexpr char kImport[] = "@import";
  size_t word = strlen(kImport);
  for (size_t i = 0; i + word <= length; i++)
    if (text[i] == '@' && g_ascii_strncasecmp(text + i, kImport, word) == 0)
      return true;
  return false;
}

void request_imports(Prefetch *run, const qb_css_stylesheet *sheet, const char *base_url, int depth)
{
  if (depth >= qb::engine::kMaxImportDepth)
    return;
  for (const qb::engine::SheetImport &entry : qb::engine::sheet_imports(sheet, base_url))
    request_sheet(run, entry.url, depth + 1);
}

void on_sheet_fetched(qb_response *response, const GError *, gpointer data)
{
  std::unique_ptr<SheetFetch> fetch(static_cast<SheetFetch *>(data));
  GBytes *bytes = qb_engine_store_sheet_outcome(fetch->run->fetch_cache, fetch->url.c_str(), response);
  qb_response_free(response);
  if (bytes) {
    gsize size = 0;
    const auto *text = static_cast<const char *>(g_bytes_get_data(bytes, &size));
    if (fetch->depth < qb::engine::kMaxImportDepth && may_import(text, size))
      if (qb_css_stylesheet *sheet = qb_css_stylesheet_parse(text, static_cast<gssize>(size))) {
        request_imports(fetch->run, sheet, fetch->url.c_str(), fetch->depth);
        qb_css_stylesheet_free(sheet);
      }
    g_bytes_unref(bytes);
  }
  prefetch_unref(fetch->run);
}

void request_sheet(Prefetch *run, const std::string &url, int depth)
{
  if (url.empty() || g_hash_table_contains(run->fetch_cache, url.c_str()) || !run->requested.insert(url).second)
    return;
  run->refs++;
  auto fetch = std::make_unique<SheetFetch>(SheetFetch{run, url, depth});
  qb_subresource_loader_fetch(run->loader, url.c_str(), on_sheet_fetched, fetch.release());
}

bool style_text_may_import(const qb_node *style)
{
  for (const qb_node *child = style->first_child; child; child = child->next_sibling)
    if (child->kind == QB_NODE_TEXT && child->text && may_import(child->text, strlen(child->text)))
      return true;
  return false;
}

} // namespace

void qb_engine_prefetch_stylesheets(qb_node *root, const char *base_url, GHashTable *fetch_cache,
                                    qb_subresource_loader *loader)
{
  if (!root || !fetch_cache || !loader)
    return;
  Prefetch *run = std::make_unique<Prefetch>(fetch_cache, loader).release();
  for (const qb::engine::SheetSource &source : qb::engine::find_sheet_sources(root, base_url)) {
    if (source.adopted_text) {
      continue; // imports are left out of adopted sheets
    } else if (!source.style) {
      request_sheet(run, source.link_url, 0);
    } else if (base_url && style_text_may_import(source.style)) {
      if (qb_css_stylesheet *sheet = qb_css_stylesheet_from_style_element(source.style)) {
        request_imports(run, sheet, base_url, 0);
        qb_css_stylesheet_free(sheet);
      }
    }
  }
  prefetch_unref(run);
}
