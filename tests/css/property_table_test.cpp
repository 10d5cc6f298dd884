// The property table: ids, aliases, value grammars, inheritance, initial values.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "qb_css.h"

namespace {

// Lookup ignores letter case, and several names can share one id: "-webkit-line-clamp" and
// "Line-Clamp" both give 124. A name without an id gives -1, whether it is a custom property, a
// shorthand, empty, or longer than the names in the table.
TEST(CssPropertyTable, IdsOfNamesAndAliases)
{
  struct id_case {
    const char *name;
    int id;
  };
  // The ids are written as plain numbers, so inserting or reordering table entries shifts them and
  // these rows must change too.
  const id_case cases[] = {
      {"display", 0},
      {"COLOR", 1},
      {"grid-auto-rows", 100},
      {"unicode-bidi", 144},
      {"-webkit-line-clamp", 124},
      {"margin-inline-start", 11},
      {"margin-inline-end", 9},
      {"inset-block-end", 39},
      {"border-end-start-radius", 60},
      {"max-inline-size", 30},
      {"word-wrap", 107},
      {"Line-Clamp", 124},
      {"text-wrap-mode", 47},
      {"mask", 128},
      {"-moz-appearance", 131},
      {"--x", -1},
      {"margin", -1}, // shorthands have no id
      {"", -1},
      {"displayx", -1},
      {"a-name-much-longer-than-any-property-in-the-table", -1},
  };
  for (const id_case &c : cases)
    EXPECT_EQ(qb_css_prop_id(c.name), c.id) << c.name;
  EXPECT_EQ(qb_css_prop_id(nullptr), -1);
  // The length bounds the name: the first 5 bytes of "colorful" are "color", so the answer is id 1
  // and the bytes after them must play no part.
  EXPECT_EQ(qb_css_prop_lookup_n("colorful", 5), 1);
}

// Round trip from id to name and back. An alias resolves to an id but must not be that id's own
// name, and the set catches two ids that report the same name.
TEST(CssPropertyTable, EveryNameMapsBackToItsId)
{
  std::set<std::string> names;
  for (int id = 0; id < QB_CSS_PROP_COUNT; id++) {
    const char *name = qb_css_prop_name(id);
    // Must be an ASSERT: the insert below builds a std::string from the name, which is undefined
    // for null.
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(qb_css_prop_id(name), id) << name;
    EXPECT_TRUE(names.insert(name).second) << "duplicate " << name;
    EXPECT_NE(qb_css_prop_initial(id), nullptr) << name;
  }
  // Valid ids run from 0 to QB_CSS_PROP_COUNT - 1, and the neighbours on both sides give null.
  EXPECT_EQ(qb_css_prop_name(-1), nullptr);
  EXPECT_EQ(qb_css_prop_name(QB_CSS_PROP_COUNT), nullptr);
}

// Compares the flag of each id with membership in the set, so both a missing flag and a surplus
// one fail under the property's name.
TEST(CssPropertyTable, InheritedProperties)
{
  const std::set<std::string> inherited = {
      "color",        "font-size",       "font-weight",     "font-style",      "font-family",
      "text-align",   "line-height",     "cursor",          "pointer-events",  "letter-spacing",
      "word-spacing", "white-space",     "text-indent",     "text-transform",  "list-style-type",
      "visibility",   "font-variant",    "scrollbar-color", "image-rendering", "list-style-position",
      "caption-side", "border-collapse", "border-spacing",  "direction",       "quotes"};
  int count = 0;
  for (int id = 0; id < QB_CSS_PROP_COUNT; id++) {
    const bool expected = inherited.count(qb_css_prop_name(id)) > 0;
    EXPECT_EQ(qb_css_prop_inherited(id) != 0, expected) << qb_css_prop_name(id);
    count += qb_css_prop_inherited(id) != 0;
  }
  // The loop only looks up names the table has, so a misspelt name in the set could go unnoticed.
  // The total guards against an entry lost on both sides.
  EXPECT_EQ(count, 25);
  EXPECT_EQ(qb_css_prop_inherited(QB_CSS_PROP_COUNT), 0);
}

// The family and the initial value are independent columns: margin-left and flex-shrink share the
// length family, yet start at "0" and "1". Initial values are compared as text, so "0" and "0px"
// would differ.
TEST(CssPropertyTable, FamiliesAndInitialValues)
{
  struct row_case {
    int id;
    qb_css_family family;
    const char *initial;
  };
  const row_case cases[] = {
      {QB_CSS_PROP_DISPLAY, QB_CSS_FAMILY_KEYWORD, "inline"},
      {QB_CSS_PROP_COLOR, QB_CSS_FAMILY_COLOR, "canvastext"},
      {QB_CSS_PROP_FONT_SIZE, QB_CSS_FAMILY_FONT_SIZE, "medium"},
      {QB_CSS_PROP_MARGIN_LEFT, QB_CSS_FAMILY_LENGTH, "0"},
      {QB_CSS_PROP_BORDER_TOP_WIDTH, QB_CSS_FAMILY_BORDER_WIDTH, "medium"},
      {QB_CSS_PROP_WIDTH, QB_CSS_FAMILY_SIZE, "auto"},
      {QB_CSS_PROP_MAX_WIDTH, QB_CSS_FAMILY_MAX_SIZE, "none"},
      {QB_CSS_PROP_LINE_HEIGHT, QB_CSS_FAMILY_LINE_HEIGHT, "normal"},
      {QB_CSS_PROP_BACKGROUND_POSITION_Y, QB_CSS_FAMILY_POSITION_Y, "0%"},
      {QB_CSS_PROP_OBJECT_POSITION_X, QB_CSS_FAMILY_POSITION_X, "50%"},
      {QB_CSS_PROP_COUNTER_RESET, QB_CSS_FAMILY_VERBATIM, "none"},
      {QB_CSS_PROP_COUNTER_SET, QB_CSS_FAMILY_VERBATIM, "none"},
      {QB_CSS_PROP_QUOTES, QB_CSS_FAMILY_VERBATIM, "auto"},
      {QB_CSS_PROP_BOX_SHADOW, QB_CSS_FAMILY_SHADOW_LIST, "none"},
      {QB_CSS_PROP_GRID_TEMPLATE_AREAS, QB_CSS_FAMILY_GRID_AREAS, "none"},
      {QB_CSS_PROP_TRANSFORM_ORIGIN, QB_CSS_FAMILY_TRANSFORM_ORIGIN, "50% 50%"},
      {QB_CSS_PROP_TAB_SIZE, QB_CSS_FAMILY_TAB_SIZE, "8"},
      {QB_CSS_PROP_CONTENT, QB_CSS_FAMILY_CONTENT, "normal"},
      {QB_CSS_PROP_FLEX_SHRINK, QB_CSS_FAMILY_LENGTH, "1"},
  };
  for (const row_case &c : cases) {
    EXPECT_EQ(qb_css_prop_family(c.id), c.family) << qb_css_prop_name(c.id);
    EXPECT_STREQ(qb_css_prop_initial(c.id), c.initial) << qb_css_prop_name(c.id);
  }
}

} // namespace
