/*
 * Evaluates media queries, ratios, resolutions and the sizes attribute against a viewport and user
 * preferences held in global state. The fixture sets that state before each test, and a test that
 * needs other values sets them before it asks. Answers are 1 or 0 for queries, numbers for the
 * parsers.
 */
#include "qb_css.h"
#include "qb_css_media.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class MediaQuery : public ::testing::Test {
protected:
  // Runs before each test, so a viewport or preference changed in one test does not reach the
  // next.
  void SetUp() override
  {
    qb_css_set_viewport(1000, 800);
    qb_css_set_color_scheme(0);
    qb_css_set_reduced_motion(0);
  }
};

struct Case {
  const char *query;
  int expected;
};

TEST_F(MediaQuery, ListsAndQueriesAt1000x800)
{
  // A missing or empty single query matches, but an empty list holds no query that could match.
  EXPECT_EQ(qb_css_media_query_matches(nullptr), 1);
  EXPECT_EQ(qb_css_media_query_matches(""), 1);
  EXPECT_EQ(qb_css_media_list_matches(""), 0);
  // An em is 16 px here, so 50em is 800 px and a max-width of 50em fails at 1000. The aspect ratio
  // is 1000 / 800 = 5/4. Keywords work in any case, and an unknown feature does not match.
  const Case cases[] = {
      {"screen, print", 1},
      {"print", 0},
      {"not print", 1},
      {"NOT print", 1},
      {"Not print", 1},
      {"only screen and (min-width: 500px)", 1},
      {"ONLY screen AND (min-width: 500px)", 1},
      {"all", 1},
      {"tv, , speech", 0},
      {"(min-width: 50%)", 1},
      {"(max-width: 50em)", 0},
      {"(min-width)", 1},
      {"(max-width)", 0},
      {"(width: 1000px)", 0},
      {"(min-width: 1001px)", 0},
      {"(min-width: -5px)", 0},
      {"(min-width: bogus)", 0},
      {"(width >= 600px)", 1},
      {"(600px <= width)", 1},
      {"(400px < width < 900px)", 0},
      {"(400px < width <= 1000px)", 1},
      {"(width = 1000.4px)", 1},
      {"(bogus > 3px)", 0},
      {"(min-width: 100px) or (max-width: 50px)", 1},
      {"not (min-width: 100px) or (max-width: 50px)", 0},
      {"(max-width: 50px) OR (min-width: 100px)", 1},
      {"(max-width: 50px) or not (max-width: 50px)", 1},
      {"(min-width: 100px", 0},
      {"not (min-width: 100px", 1},
      {"(aspect-ratio: 5/4)", 1},
      {"(aspect-ratio: 5 / 4)", 1},
      {"(min-aspect-ratio: 16/9)", 0},
      {"(aspect-ratio > 1)", 1},
      {"(aspect-ratio: 0/4)", 0},
      {"(min-resolution: 2dppx)", 0},
      {"(resolution: 96dpi)", 1},
      {"(resolution: 1x)", 1},
      {"(resolution: 2)", 0},
      {"(orientation: landscape)", 1},
      {"(orientation: portrait)", 0},
      {"(hover: hover) and (pointer: fine)", 1},
      {"(pointer: coarse)", 0},
      {"(forced-colors)", 0},
      {"(monochrome)", 0},
      {"(grid)", 0},
      {"(grid: 0)", 1},
      {"(color)", 1},
      {"(prefers-contrast)", 0},
      {"(prefers-contrast: no-preference)", 1},
      {"(scripting: enabled)", 1},
      {"(frobnicate)", 0},
      {"(height)", 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(qb_css_media_list_matches(c.query), c.expected) << c.query;
}

TEST_F(MediaQuery, FollowsViewportAndPreferences)
{
  qb_css_set_viewport(800, 800);
  // The bound is inclusive: 50em is exactly the new width of 800 px.
  EXPECT_EQ(qb_css_media_list_matches("(max-width: 50em)"), 1);
  EXPECT_EQ(qb_css_media_list_matches("(orientation: landscape)"), 1);
  qb_css_set_viewport(600, 800);
  EXPECT_EQ(qb_css_media_list_matches("(orientation: portrait)"), 1);

  EXPECT_EQ(qb_css_media_list_matches("(prefers-color-scheme: light)"), 1);
  EXPECT_EQ(qb_css_media_list_matches("(prefers-color-scheme: dark)"), 0);
  qb_css_set_color_scheme(1);
  EXPECT_EQ(qb_css_media_list_matches("(prefers-color-scheme: dark)"), 1);

  // Without a value the feature asks whether any reduction is wanted, so it is false under
  // no-preference.
  EXPECT_EQ(qb_css_media_list_matches("(prefers-reduced-motion)"), 0);
  EXPECT_EQ(qb_css_media_list_matches("(prefers-reduced-motion: no-preference)"), 1);
  qb_css_set_reduced_motion(1);
  EXPECT_EQ(qb_css_media_list_matches("(prefers-reduced-motion)"), 1);
  EXPECT_EQ(qb_css_media_list_matches("(prefers-reduced-motion: reduce)"), 1);
}

TEST_F(MediaQuery, LongOrChainsAreIterative)
{
  // All 200001 conditions are false, so evaluation has to reach the end. One level of recursion
  // per "or" could exhaust the stack at this length.
  std::string query = "(max-width: 1px)";
  for (int i = 0; i < 200000; i++)
    query += " or (max-width: 1px)";
  EXPECT_EQ(qb_css_media_list_matches(query.c_str()), 0);
  // Only the last condition is true, which shows that the tail of the chain is really evaluated.
  EXPECT_EQ(qb_css_media_list_matches((query + " or (min-width: 1px)").c_str()), 1);
}

TEST_F(MediaQuery, RatiosAndResolutions)
{
  EXPECT_DOUBLE_EQ(qb_css_parse_ratio(" 16/9 "), 16.0 / 9);
  EXPECT_DOUBLE_EQ(qb_css_parse_ratio("2"), 2);
  // A zero on either side gives -1, the same answer as text that is no ratio.
  EXPECT_EQ(qb_css_parse_ratio("0/1"), -1);
  EXPECT_EQ(qb_css_parse_ratio("1/0"), -1);
  EXPECT_EQ(qb_css_parse_ratio("x"), -1);
  EXPECT_DOUBLE_EQ(qb_css_parse_resolution("192dpi"), 2);
  EXPECT_DOUBLE_EQ(qb_css_parse_resolution("2 DPPX"), 2);
  // One dppx is 96 dots per inch and an inch is 2.54 cm, so 96dpcm is 96 * 2.54 / 96 = 2.54.
  EXPECT_NEAR(qb_css_parse_resolution("96dpcm"), 2.54, 1e-9);
  EXPECT_EQ(qb_css_parse_resolution("2"), -1);
  EXPECT_EQ(qb_css_parse_resolution("-1x"), -1);
  // "=<" is not an operator, so the answer is 0 although 1 is less than 2.
  EXPECT_EQ(qb_css_media_range_compare("=<", 1, 2), 0);
}

TEST_F(MediaQuery, Sizes)
{
  // Entries are tried in order. At 1000 px the first condition fails, so 50vw applies and gives
  // 500.
  EXPECT_DOUBLE_EQ(qb_css_sizes_resolve("(max-width: 600px) 100vw, 50vw"), 500);
  EXPECT_DOUBLE_EQ(qb_css_sizes_resolve("300px"), 300);
  // With auto, an empty string or null the result is the full viewport width.
  EXPECT_DOUBLE_EQ(qb_css_sizes_resolve("auto"), 1000);
  EXPECT_DOUBLE_EQ(qb_css_sizes_resolve(""), 1000);
  EXPECT_DOUBLE_EQ(qb_css_sizes_resolve(nullptr), 1000);
  // Percentages refer to the viewport width: 50% of 1000 plus 10 is 510.
  EXPECT_DOUBLE_EQ(qb_css_sizes_resolve("(min-width: 500px) calc(50% + 10px), 100vw"), 510);
  EXPECT_DOUBLE_EQ(qb_css_sizes_resolve("(min-width: 2000px) 10px, (min-width: 10px) 20px"), 20);
  EXPECT_DOUBLE_EQ(qb_css_sizes_resolve("0px, 40px"), 40);
}

} // namespace
