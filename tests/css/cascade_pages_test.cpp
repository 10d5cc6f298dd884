// Styles for every sample page (its <style> sheets only): every element reached
// gets a style, and the computation is clean under the sanitizers.
#include "computed_dump.h"
#include "qb_tree_walk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

size_t count_elements(qb_node *root)
{
  size_t count = 0;
  qb::walk_subtree(root, qb::kUnlimitedDepth, [&](qb_node *n, int) {
    count += n->kind == QB_NODE_ELEMENT;
    return true;
  });
  return count;
}

TEST(CascadePages, EveryPageGetsStyles)
{
  fs::path dir = fs::path(QB_TESTDATA_DIR) / "pages";
  int pages = 0;
  for (const auto &entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".html")
      continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    qb_node *doc = qb_html_parse(text.str().c_str(), static_cast<gssize>(text.str().size()));
    ASSERT_TRUE(doc) << entry.path();
    std::vector<qb_css_stylesheet *> sheets;
    collect_style_element_sheets(doc, sheets);
    GHashTable *styles = qb_css_compute(doc, sheets.data(), static_cast<int>(sheets.size()));
    // A style per element (the samples nest far less than 512 levels).
    EXPECT_EQ(g_hash_table_size(styles), count_elements(doc)) << entry.path();
    g_hash_table_destroy(styles);
    for (qb_css_stylesheet *s : sheets)
      qb_css_stylesheet_free(s);
    qb_node_free(doc);
    pages++;
  }
  EXPECT_GT(pages, 0);
}

// Deep trees are styled whole: a parsed page, whose parser places what is written
// deeper than its cap at the cap, and a tree built deeper by hand.
TEST(CascadePages, DeepParsedAndBuiltTreesAreStyledWhole)
{
  std::string html = "<body>";
  for (int i = 0; i < 600; i++)
    html += "<div>";
  html += "<p id=deep></p>";
  qb_node *doc = qb_html_parse(html.c_str(), -1);
  GHashTable *styles = qb_css_compute(doc, nullptr, 0);
  EXPECT_NE(g_hash_table_lookup(styles, qb_node_find_by_id(doc, "deep")), nullptr);
  EXPECT_EQ(g_hash_table_size(styles), 2u + 600u + 1u + 1u /* html, body, the divs, p, head */);
  g_hash_table_destroy(styles);
  qb_node_free(doc);

  doc = qb_html_parse("<body>", -1);
  qb_node *parent = qb_node_find_first_element(doc, "body");
  for (int i = 0; i < 600; i++) {
    qb_node *div = qb_node_new_element(g_strdup("div"));
    qb_node_append_child(parent, div);
    parent = div;
  }
  styles = qb_css_compute(doc, nullptr, 0);
  EXPECT_NE(g_hash_table_lookup(styles, parent), nullptr);
  EXPECT_EQ(g_hash_table_size(styles), 2u + 600u + 1u /* head */);
  g_hash_table_destroy(styles);
  qb_node_free(doc);
}

} // namespace

namespace {

// More distinct style attributes than the parse cache holds: every element still
// gets both its hint and its style attribute (the cache is never emptied while an
// element's cascade reads the sheets it handed out).
TEST(CascadeStyleAttributes, CacheOverflowKeepsValuesAlive)
{
  std::string html = "<body>";
  for (int i = 0; i < 8300; i++)
    html += "<p bgcolor=red style=\"width: " + std::to_string(i) + "px\"></p>";
  qb_node *doc = qb_html_parse(html.c_str(), -1);
  GHashTable *styles = qb_css_compute(doc, nullptr, 0);
  qb_node *body = qb_node_find_first_element(doc, "body");
  int i = 0;
  for (qb_node *p = body->first_child; p; p = p->next_sibling, i++) {
    auto *style = static_cast<qb_style *>(g_hash_table_lookup(styles, p));
    ASSERT_TRUE(style && style->values[QB_CSS_PROP_WIDTH] && style->values[QB_CSS_PROP_BACKGROUND_COLOR]);
    ASSERT_EQ(style->values[QB_CSS_PROP_WIDTH]->length.number, i);
    ASSERT_EQ(style->values[QB_CSS_PROP_BACKGROUND_COLOR]->color.r, 255);
  }
  EXPECT_EQ(i, 8300);
  g_hash_table_destroy(styles);
  qb_node_free(doc);
}

} // namespace
