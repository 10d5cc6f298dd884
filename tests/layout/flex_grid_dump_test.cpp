// Box-tree dumps of the row flex and grid fixtures at 800 x 600 against their
// checked-in expectations (UPDATE_EXPECTATIONS=1 rewrites them).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "fixture_style.h"

namespace {

class FlexGridDump : public testing::TestWithParam<const char *> {};

TEST_P(FlexGridDump, LaysOutAsExpected)
{
  // The name picks both the page and its expected dump. An empty page stops the test before
  // layout.
  const std::string name = GetParam();
  const std::string html = read_test_file("fixtures/" + name + ".html");
  ASSERT_FALSE(html.empty()) << "missing fixture " << name;
  Fixture page(html);
  const std::string dump = page.layout(800, 600), expected_file = "expected/" + name + ".txt";
  // Any value, even an empty one, turns on rewriting. The test is then reported as skipped rather
  // than passed, since nothing was compared.
  if (getenv("UPDATE_EXPECTATIONS") != nullptr) {
    std::ofstream(std::string(QB_TEST_SOURCE_DIR) + "/" + expected_file) << dump;
    GTEST_SKIP() << "rewrote " << expected_file;
  }
  EXPECT_EQ(read_test_file(expected_file), dump);
}

// The last argument puts the fixture's name in the test name instead of an index, so names must be
// unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, FlexGridDump, testing::Values("flex_row", "flex_percent", "flex_sizing", "flex_nested", "grid"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

} // namespace
