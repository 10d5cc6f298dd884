// Every sample page lays out at 1280 px without failure (run under the
// sanitizer build as well), and the tree holds a plausible number of boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixture_style.h"
#include "qb_box.h"
#include "qb_layout.h"

namespace {

std::string read_page(const std::filesystem::path &path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The boxes' kinds and texts in tree order (children, then inline items' boxes), and
// the highest inline box.
void collect_texts(const qb_box *box, std::string &out, double &tallest_inline)
{
  for (; box; box = box->next_sibling) {
    out += qb_box_kind_name(box->kind);
    out += box->text ? box->text : "";
    out += '\n';
    if (box->kind == QB_BOX_INLINE)
      tallest_inline = std::max(tallest_inline, box->height);
    collect_texts(box->first_child, out, tallest_inline);
    if (box->items)
      for (guint i = 0; i < box->items->len; i++)
        collect_texts(g_array_index(box->items, qb_box_inline_item, i).child, out, tallest_inline);
  }
}

TEST(SamplePages, EveryPageLaysOutAt1280)
{
  std::filesystem::path dir = std::filesystem::path(QB_TESTDATA_DIR) / "pages";
  int pages = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".html")
      continue;
    Fixture f(read_page(entry.path()));
    std::string dump = f.layout(1280, 800);
    ASSERT_NE(nullptr, f.root) << entry.path();
    EXPECT_GT(dump.size(), 100u) << entry.path();
    double w = 0, h = 0;
    qb_box_content_extent(f.root, &w, &h);
    EXPECT_GE(w, 1280) << entry.path();
    pages++;
  }
  EXPECT_GT(pages, 0);
}

// A build that skips measuring lines (for text output) makes the same boxes with the
// same texts as a full layout, only without line heights.
TEST(SamplePages, BuildWithoutLinesHasTheSameBoxesAndTexts)
{
  std::filesystem::path dir = std::filesystem::path(QB_TESTDATA_DIR) / "pages";
  int pages_with_lines = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".html")
      continue;
    Fixture f(read_page(entry.path()));
    f.layout(1280, 800);
    std::string full, unmeasured;
    double tallest = 0, tallest_unmeasured = 0;
    collect_texts(f.root, full, tallest);
    qb_layout_set_without_lines(TRUE);
    f.layout(1280, 800);
    collect_texts(f.root, unmeasured, tallest_unmeasured);
    EXPECT_EQ(full, unmeasured) << entry.path();
    EXPECT_EQ(tallest_unmeasured, 0) << entry.path();
    pages_with_lines += tallest > 0;
  }
  EXPECT_GT(pages_with_lines, 0);
}

} // namespace
