// Every sample page lays out at 1280 px without failure (run under the
// sanitizer build as well), and the tree holds a plausible number of boxes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixture_style.h"
#include "qb_box.h"

namespace {

TEST(SamplePages, EveryPageLaysOutAt1280)
{
  std::filesystem::path dir = std::filesystem::path(QB_TESTDATA_DIR) / "pages";
  int pages = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".html")
      continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    Fixture f(text.str());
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

} // namespace
