/*
 * Runs the configuration and network around each test, and lays out pages for tests to inspect.
 * Both page types call qb_engine_relayout, which returns the style table and hands back the box
 * tree through a pointer. One does so once with a passing sheet cache, the other repeatedly with a
 * cache it keeps. Boxes are freed before styles, and the document, a member, goes last.
 */
#include "engine_test_env.h"

#include "qb_config.h"
#include "qb_engine.h"
#include "qb_net.h"


void EngineTest::SetUp()
{
  qb_config_init();
  qb_net_init();
}

void EngineTest::TearDown()
{
  // Reverse of the starting order, so the configuration outlasts the network.
  qb_net_shutdown();
  qb_config_shutdown();
}

LaidOutPage::LaidOutPage(const std::string &html, int width, double viewport_height, const char *base_url)
    : document(html)
{
  GHashTable *cache = qb_engine_sheet_cache_new();
  styles = qb_engine_relayout(document.root, base_url, width, nullptr, nullptr, nullptr, viewport_height, cache,
                              nullptr, 0, 0, &root, nullptr, nullptr, nullptr);
  g_hash_table_destroy(cache);
}

LaidOutPage::~LaidOutPage()
{
  qb_box_free(root);
  if (styles)
    g_hash_table_destroy(styles);
}

std::string TempFolder::write(const std::string &name, const std::string &content) const
{
  std::string file = path(name);
  write_file(file, content);
  char *uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  std::string url = uri;
  g_free(uri);
  return url;
}

RelaidPage::RelaidPage(const std::string &html, const std::string &url, int width, double height)
    : document_(html), url_(url), width_(width), height_(height), cache_(qb_engine_sheet_cache_new())
{
}

RelaidPage::~RelaidPage()
{
  drop();
  g_hash_table_destroy(cache_);
}

void RelaidPage::layout(qb_anim *anim, qb_font_doc *fonts)
{
  // The previous result goes first, as the call overwrites both pointers; boxes and styles
  // obtained earlier are invalid from here on.
  drop();
  styles_ = qb_engine_relayout(document_.root, url_.empty() ? nullptr : url_.c_str(), width_, nullptr, anim, nullptr,
                               height_, cache_, nullptr, 0, 0, &root_, fonts, nullptr, nullptr);
}

qb_node *RelaidPage::node(const char *id) const
{
  return qb_node_find_by_id(document_.root, id);
}

void RelaidPage::drop()
{
  qb_box_free(root_);
  // Cleared so that a second drop, from the next layout or the destructor, frees nothing twice.
  root_ = nullptr;
  if (styles_)
    g_hash_table_destroy(styles_);
  styles_ = nullptr;
}
