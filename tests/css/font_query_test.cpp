/*
 * Turns CSS text and values into what layout needs: a font family list into one name, a weight
 * into a number, and column properties into a count and gap. Family lookups depend on a global
 * availability callback, which is set before each group and cleared at the end.
 */
#include "qb_style.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string family(const char *list)
{
  // The caller owns the returned string, so it is copied before g_free releases it.
  char *f = qb_css_font_family_for_pango(list);
  std::string s = f;
  g_free(f);
  return s;
}

int reject_all(const char *)
{
  return 0;
}
int accept_all(const char *)
{
  return 1;
}

TEST(FontQuery, Families)
{
  qb_css_set_font_available_cb(accept_all);
  EXPECT_EQ(family("\"Helvetica Neue\", Arial"), "Helvetica Neue");
  EXPECT_EQ(family("-apple-system, BlinkMacSystemFont"), "sans-serif");
  EXPECT_EQ(family("var(--f), serif"), "serif");
  EXPECT_EQ(family("\"My\\ Font\""), "My Font");
  EXPECT_EQ(family(""), "sans-serif");
  EXPECT_EQ(family(nullptr), "sans-serif");
  EXPECT_EQ(family("Roboto Slab, serif"), "sans-serif");
  qb_css_set_font_available_cb(reject_all);
  EXPECT_EQ(family("\"Helvetica Neue\", Arial"), "sans-serif");
  EXPECT_EQ(family("'Courier New'"), "sans-serif");
  EXPECT_EQ(family("Nope, monospace"), "monospace");
  qb_css_set_font_available_cb(nullptr);
}

TEST(FontQuery, Weights)
{
  // Numbers go to the nearest hundred within 100 to 1000: 450 gives 500, 1 gives 100, 5000 gives
  // 1000. A keyword that is no weight, such as oblique, keeps the parent's 600.
  struct {
    const char *text;
    int parent, expected;
  } cases[] = {{"450", 400, 500},    {"1", 400, 100},       {"950", 400, 1000},    {"5000", 400, 1000},
               {"bolder", 300, 400}, {"lighter", 800, 700}, {"oblique", 600, 600}, {"bold", 0, 700}};
  for (const auto &c : cases) {
    qb_css_value *v = qb_css_value_new_keyword(c.text);
    EXPECT_EQ(qb_css_font_weight_number(v, c.parent), c.expected) << c.text;
    qb_css_value_release(v);
  }
}

TEST(FontQuery, Columns)
{
  double gap = 0;
  EXPECT_EQ(qb_css_used_column_count(nullptr, &gap, 600), 1);
  EXPECT_EQ(gap, 16);
  qb_style style;
  memset(&style, 0, sizeof style);
  style.values[QB_CSS_PROP_COLUMN_COUNT] = qb_css_value_new_length(3, QB_CSS_UNIT_NUMBER);
  EXPECT_EQ(qb_css_used_column_count(&style, &gap, 600), 3);
  qb_css_value_release(style.values[QB_CSS_PROP_COLUMN_COUNT]);
  // Cleared after its release, because the loop at the end releases whatever each slot still
  // holds.
  style.values[QB_CSS_PROP_COLUMN_COUNT] = nullptr;
  style.values[QB_CSS_PROP_COLUMN_WIDTH] = qb_css_value_new_length(200, QB_CSS_UNIT_PX);
  // With the 16 px gap two 200 px columns take 416 px and three would take 632, so 600 px holds
  // two.
  EXPECT_EQ(qb_css_used_column_count(&style, &gap, 600), 2);
  style.values[QB_CSS_PROP_COLUMN_WIDTH]->length.number = 700;
  EXPECT_EQ(qb_css_used_column_count(&style, &gap, 600), 1);
  style.values[QB_CSS_PROP_COLUMN_GAP] = qb_css_value_new_length(2, QB_CSS_UNIT_EM);
  qb_css_used_column_count(&style, &gap, 600);
  EXPECT_EQ(gap, 32);
  for (qb_css_value *&v : style.values)
    qb_css_value_release(v);
}

} // namespace
