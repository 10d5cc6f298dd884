/*
 * Supplies the style sheet benchmark with its input: one function loads the HTML files of the
 * pages folder, the other parses a page and returns the text of each style element. Results are
 * copied into strings, so they outlive the document and file buffers.
 */
#include "page_styles.h"

#include "qb_dom.h"

#include <glib.h>

#include <algorithm>

std::vector<std::string> page_style_sheets(const std::string &html)
{
  std::vector<std::string> sheets;
  qb_node *doc = qb_html_parse(html.data(), static_cast<gssize>(html.size()));
  if (!doc)
    return sheets;
  // The index has to exist before the lookup below.
  qb_doc_tag_index_build(doc);
  if (GPtrArray *styles = qb_doc_tag_index_lookup(doc, "style")) {
    for (guint i = 0; i < styles->len; i++) {
      // Joins the element's direct text children; an empty element still adds an empty string.
      std::string text;
      for (qb_node *child = static_cast<qb_node *>(g_ptr_array_index(styles, i))->first_child; child;
           child = child->next_sibling)
        if (child->kind == QB_NODE_TEXT && child->text)
          text += child->text;
      sheets.push_back(std::move(text));
    }
  }
  qb_node_free(doc);
  return sheets;
}

std::vector<std::pair<std::string, std::string>> sample_pages(const char *testdata_dir)
{
  std::vector<std::pair<std::string, std::string>> pages;
  std::string dir = std::string(testdata_dir) + "/pages";
  GDir *folder = g_dir_open(dir.c_str(), 0, nullptr);
  if (!folder)
    return pages;
  while (const char *name = g_dir_read_name(folder)) {
    if (!g_str_has_suffix(name, ".html"))
      continue;
    char *contents = nullptr;
    gsize length = 0;
    std::string path = dir + "/" + name;
    if (g_file_get_contents(path.c_str(), &contents, &length, nullptr))
      pages.emplace_back(name, std::string(contents, length));
    g_free(contents);
  }
  g_dir_close(folder);
  // Sorting by file name gives a stable order, which directory reading doesn't.
  std::sort(pages.begin(), pages.end());
  return pages;
}
