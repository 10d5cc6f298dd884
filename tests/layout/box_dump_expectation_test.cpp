// Box-tree dumps of small fixture pages against checked-in expectations.
// UPDATE_EXPECTATIONS=1 rewrites the expected files.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "fixture_style.h"

namespace {

class BoxDumpExpectation : public testing::TestWithParam<const char *> {};

// Each parameter names a pair of files, fixtures/NAME.html and expected/NAME.txt, so a new name in
// the list needs both. The ASSERT ends the test when the page reads back empty.
TEST_P(BoxDumpExpectation, MatchesExpectedDump)
{
  std::string name = GetParam();
  std::string html = read_test_file("fixtures/" + name + ".html");
  ASSERT_FALSE(html.empty()) << name;
  Fixture fixture(html);
  std::string dump = fixture.layout(800, 600);
  std::string expected_path = "expected/" + name + ".txt";
  // Only the presence of the variable counts, so even an empty value rewrites the file, and the
  // test then passes without comparing anything.
  if (getenv("UPDATE_EXPECTATIONS")) {
    std::ofstream(std::string(QB_TEST_SOURCE_DIR) + "/" + expected_path) << dump;
    return;
  }
  // A missing expectation reads as an empty string, so it shows up here as a mismatch.
  EXPECT_EQ(read_test_file(expected_path), dump) << name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BoxDumpExpectation,
                         testing::Values("margin_collapsing", "floats_clearance", "shrink_to_fit", "inline_wrapping",
                                         "white_space", "line_height", "positioned", "multi_column", "overflow",
                                         "floats_wrap", "flex_column"));

} // namespace
