// Shared pieces of the page-engine tests: a started network layer, parsed documents
// and laid-out pages that free themselves.
#pragma once

#include "program_run.h"

#include "qb_box.h"
#include "qb_dom.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <string>

// The network layer (with its configuration) runs for each test.
class EngineTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
};

// Owns a parsed document.
struct Document {
  qb_node *root;
  explicit Document(const std::string &html) : root(qb_html_parse(html.c_str(), static_cast<gssize>(html.size()))) {}
  ~Document() { qb_node_free(root); }
  Document(const Document &) = delete;
  Document &operator=(const Document &) = delete;
};

// A laid-out page: its document, style table and box tree.
struct LaidOutPage {
  Document document;
  GHashTable *styles = nullptr;
  qb_box *root = nullptr;
  LaidOutPage(const std::string &html, int width, double viewport_height = 0, const char *base_url = nullptr);
  ~LaidOutPage();
  LaidOutPage(const LaidOutPage &) = delete;
  LaidOutPage &operator=(const LaidOutPage &) = delete;
};

typedef struct qb_anim qb_anim;
typedef struct qb_font_doc qb_font_doc;

// A page laid out again and again through the page engine, as a tab does: with its
// own sheet cache, and an animation runtime and web fonts when given.
class RelaidPage {
public:
  RelaidPage(const std::string &html, const std::string &url, int width, double height);
  ~RelaidPage();
  RelaidPage(const RelaidPage &) = delete;
  RelaidPage &operator=(const RelaidPage &) = delete;
  void layout(qb_anim *anim, qb_font_doc *fonts);
  qb_node *node(const char *id) const;
  GHashTable *styles() const { return styles_; }
  qb_box *box_root() const { return root_; }

private:
  void drop();
  Document document_;
  std::string url_;
  int width_;
  double height_;
  GHashTable *cache_;
  GHashTable *styles_ = nullptr;
  qb_box *root_ = nullptr;
};

// A private folder removed with its files when the test ends.
class TempFolder {
public:
  std::string path(const std::string &name) const { return dir_.path() + "/" + name; }
  // Writes a file and returns its file: URL.
  std::string write(const std::string &name, const std::string &content) const;

private:
  TempDir dir_;
};
