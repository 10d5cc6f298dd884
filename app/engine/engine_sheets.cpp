// Collection of a page's style sheets in cascade order: <style> elements and
// stylesheet <link>s in document order, each preceded by the sheets it imports.
#include "engine_internal.h"
#include "qb_css_media.h"
#include "qb_dom_state.h"
#include "qb_engine.h"
#include "qb_tree_walk.h"
#include "qb_url.h"

#include <cstring>

#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

using VisitedSet = std::unordered_set<std::string>;

// One collection run: where sheets go, the page's fetch cache and the page itself
// (the referrer of every sheet fetch).
struct Collection {
  GPtrArray *sheets;
  GHashTable *fetch_cache;
  const char *page_url;
};

// The sheet at an absolute URL, fetched through the page's cache, parsed through the
// memo, confined to `host` and moved into `layer` (when given); NULL when the fetch
// fails.
qb_css_stylesheet *load_sheet(const Collection &run, const char *url, const qb_node *host, const char *layer)
{
  GBytes *bytes = qb_engine_fetch_sheet_bytes(url, run.page_url, run.fetch_cache);
  if (!bytes)
    return nullptr;
  gsize size = 0;
  const auto *data = static_cast<const char *>(g_bytes_get_data(bytes, &size));
  qb_css_stylesheet *sheet = qb::engine::memo_sheet(std::string_view(data ? data : "", size), url, host, layer);
  g_bytes_unref(bytes);
  return sheet;
}

// Loads the imports of `sheet` (depth 0 for a top-level sheet) before appending the
// sheet itself, so that imported rules come first in the cascade. Takes the sheet.
void qb_engine_load_imports(const Collection &run, qb_css_stylesheet *sheet, const char *base_url, VisitedSet &visited,
                            int depth, const qb_node *host)
{
  if (depth < qb::engine::kMaxImportDepth) {
    for (const qb::engine::SheetImport &entry : qb::engine::sheet_imports(sheet, base_url)) {
      if (!visited.insert(entry.url).second)
        continue;
      if (qb_css_stylesheet *imported = load_sheet(run, entry.url.c_str(), host, entry.layer))
        qb_engine_load_imports(run, imported, entry.url.c_str(), visited, depth + 1, host);
    }
  }
  g_ptr_array_add(run.sheets, sheet);
}

bool is_link_separator(char c)
{
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// Whether a rel value names a persistent stylesheet: a "stylesheet" token and no
// "alternate" token, both ASCII case-insensitive.
bool rel_is_stylesheet(const char *rel)
{
  bool stylesheet = false;
  bool alternate = false;
  std::string_view rest = rel ? rel : "";
  while (!rest.empty()) {
    size_t start = 0;
    while (start < rest.size() && is_link_separator(rest[start]))
      start++;
    size_t end = start;
    while (end < rest.size() && !is_link_separator(rest[end]))
      end++;
    std::string_view token = rest.substr(start, end - start);
    auto is = [token](std::string_view word) {
      return token.size() == word.size() && g_ascii_strncasecmp(token.data(), word.data(), word.size()) == 0;
    };
    stylesheet = stylesheet || is("stylesheet");
    alternate = alternate || is("alternate");
    rest.remove_prefix(end);
  }
  return stylesheet && !alternate;
}

// The resolved URL of a stylesheet <link> that counts, else "".
std::string link_sheet_url(qb_node *element, const char *base_url)
{
  const char *href = qb_element_get_attr(element, "href");
  if (!href || !*href || !rel_is_stylesheet(qb_element_get_attr(element, "rel")) ||
      !qb_css_media_query_matches(qb_element_get_attr(element, "media")))
    return {};
  char *url = qb_url_resolve(base_url, href);
  std::string resolved = url ? url : "";
  g_free(url);
  return resolved;
}

// The parsed sheet of a <style> element, or the resolved URL of a stylesheet <link>.
struct ParsedSource {
  qb_css_stylesheet *inline_sheet = nullptr;
  std::string link_url;
  const qb_node *host = nullptr;
};

} // namespace

namespace qb::engine {

std::vector<SheetImport> sheet_imports(const qb_css_stylesheet *sheet, const char *base_url)
{
  std::vector<SheetImport> imports;
  for (guint i = 0; sheet->imports && i < sheet->imports->len; i++) {
    const auto &entry = g_array_index(sheet->imports, qb_css_import, i);
    if (!entry.url || !*entry.url || !qb_css_media_query_matches(entry.media))
      continue;
    if (char *url = qb_url_resolve(base_url, entry.url)) {
      imports.push_back({url, entry.layer});
      g_free(url);
    }
  }
  return imports;
}

std::vector<SheetSource> find_sheet_sources(qb_node *root, const char *base_url)
{
  std::vector<SheetSource> sources;
  bool links = base_url && *base_url;
  // A document's adopted sheets follow its subtree, so they come after its own sheets.
  auto add_adopted = [&](qb_node *node, int) {
    if (node->kind != QB_NODE_DOCUMENT)
      return;
    if (const char *text = qb_doc_adopted_sheets(node))
      sources.push_back({nullptr, {}, qb_css_scope_host_of(node), text});
  };
  // NB: every relayout walks the whole tree here; the names are told apart by their
  // first letter before any comparison.
  auto add_source = [&](qb_node *node, int) {
    if (node->kind != QB_NODE_ELEMENT || !node->name)
      return true;
    char first = node->name[0];
    if (first == 'n')
      return strcmp(node->name, "noscript") != 0;
    if (first == 's' && strcmp(node->name, "style") == 0) {
      sources.push_back({node, {}, qb_css_scope_host_of(node)});
    } else if (first == 'l' && links && strcmp(node->name, "link") == 0) {
      if (std::string url = link_sheet_url(node, base_url); !url.empty())
        sources.push_back({nullptr, std::move(url), qb_css_scope_host_of(node)});
    }
    return true;
  };
  qb::walk_subtree(root, qb::kUnlimitedDepth, add_source, add_adopted);
  return sources;
}

} // namespace qb::engine

void qb_engine_collect_stylesheets(qb_node *root, const char *base_url, GPtrArray *sheets, GHashTable *fetch_cache)
{
  if (!root || !sheets)
    return;
  // NB: every <style> element is parsed before the first fetch: a fetch's nested main
  // loop may run page events that change the tree.
  std::vector<ParsedSource> sources;
  GString *text = g_string_new(nullptr);
  for (qb::engine::SheetSource &source : qb::engine::find_sheet_sources(root, base_url)) {
    g_string_truncate(text, 0);
    if (source.adopted_text)
      sources.push_back({qb::engine::memo_sheet(source.adopted_text, base_url, source.host, nullptr), {}, source.host});
    else if (!source.style)
      sources.push_back({nullptr, std::move(source.link_url), source.host});
    else if (qb_css_style_element_text(source.style, text))
      sources.push_back({qb::engine::memo_sheet(std::string_view(text->str, text->len), base_url, source.host, nullptr),
                         {},
                         source.host});
  }
  g_string_free(text, TRUE);
  Collection run{sheets, fetch_cache, base_url};
  for (ParsedSource &source : sources) {
    if (source.inline_sheet) {
      VisitedSet visited;
      qb_engine_load_imports(run, source.inline_sheet, base_url, visited, 0, source.host);
    } else if (qb_css_stylesheet *sheet = load_sheet(run, source.link_url.c_str(), source.host, nullptr)) {
      VisitedSet visited{source.link_url};
      qb_engine_load_imports(run, sheet, source.link_url.c_str(), visited, 0, source.host);
    }
  }
}

int qb_rel_is_stylesheet(const char *rel)
{
  return rel_is_stylesheet(rel) ? 1 : 0;
}
