/*
 * Checks container queries at three levels: one condition against one container, the map that
 * assigns containers to nodes, and a cascade that consults that map. The map is handed to the
 * cascade through a setter and not as an argument, so it has to be installed before the
 * computation and taken out afterwards.
 */
#include "computed_dump.h"
#include "match_fixture.h"
#include "qb_style.h"

#include <gtest/gtest.h>

namespace {

TEST(ContainerQuery, Features)
{
  // A container of type 1, which is what "inline-size" gives, answers only width questions:
  // (min-height: 10px) is false although the height is 300. The type 2 container below has the
  // same size and matches it.
  qb_css_container c{nullptr, 500, 300, 1};
  struct {
    const char *condition;
    bool expected;
  } cases[] = {
      {"(min-width: 400px)", true},
      {"(max-width: 400px)", false},
      {"(width: 500.7px)", true},
      {"(min-height: 10px)", false},
      {"(width > 400px)", true},
      {"(400px < width)", true},
      {"(300px < width <= 500px)", true},
      {"(width = 500px)", false},
      {"(width>=50%)", true},
      {"(min-width: 2em)", true},
      {"(min-width: 10vw)", false},
      {"not (min-width: 600px)", true},
      {"(min-width: 600px) or (max-width: 550px)", true},
      {"(min-width: 600px) and (max-width: 550px)", false},
      {"((min-width: 400px))", true},
      {"", true},
  };
  for (const auto &k : cases)
    EXPECT_EQ(qb_css_container_query_matches(k.condition, &c, 0), k.expected) << k.condition;
  // An empty condition matches with 0 as the last argument, yet no longer at 65.
  EXPECT_FALSE(qb_css_container_query_matches("", &c, 65));
  qb_css_container sized{nullptr, 500, 300, 2};
  EXPECT_TRUE(qb_css_container_query_matches("(min-height: 10px)", &sized, 0));
  EXPECT_TRUE(qb_css_container_query_matches("(height < 400px)", &sized, 0));
}

TEST(ContainerQuery, MapAdd)
{
  GHashTable *map = qb_css_container_map_new();
  qb_node *a = qb_node_new_element(g_strdup("div"));
  qb_css_container_map_add(map, a, "inline-size", "x", 1, 1);
  // Adding the same node again replaces its entry. The type keyword is read without regard to
  // case, and the name "none" is stored as null.
  qb_css_container_map_add(map, a, "SIZE", "none", 5, 6);
  auto *c = static_cast<qb_css_container *>(g_hash_table_lookup(map, a));
  EXPECT_EQ(g_hash_table_size(map), 1u);
  EXPECT_EQ(c->type, 2);
  EXPECT_EQ(c->name, nullptr);
  EXPECT_EQ(c->width, 5);
  g_hash_table_destroy(map);
  qb_node_free(a);
}

// The second style pass with a container map installed.
TEST(ContainerQuery, CascadeUsesAncestorContainers)
{
  DocPtr doc = parse_html("<div id=outer><div id=inner><p id=t></p></div></div><p id=bare></p>");
  // For #t the unnamed query asks the nearest container, 500px wide, and the colour applies. The
  // nested rule needs both conditions: side is the outer one at 50px, card the inner one at 500px.
  const char *css = "@container (min-width: 400px) { p { color: red; } }"
                    "@container card (max-width: 100px) { p { width: 1px; } }"
                    "@container side (min-width: 10px) { @container card (min-width: 10px) { p { height: 2px; } } }";
  qb_css_stylesheet *sheet = qb_css_stylesheet_parse(css, -1);
  GHashTable *map = qb_css_container_map_new();
  qb_css_container_map_add(map, by_id(doc, "outer"), "inline-size", "side", 50, 0);
  // The name is a list, so this container answers to "card" as well as "main".
  qb_css_container_map_add(map, by_id(doc, "inner"), "inline-size", "card main", 500, 0);
  qb_css_set_container_map(map);
  GHashTable *styles = qb_css_compute(doc.get(), &sheet, 1);
  // Cleared straight after the computation, so that a fatal assertion further down cannot leave
  // the map installed for later tests.
  qb_css_set_container_map(nullptr);
  auto *t = static_cast<qb_style *>(g_hash_table_lookup(styles, by_id(doc, "t")));
  auto *bare = static_cast<qb_style *>(g_hash_table_lookup(styles, by_id(doc, "bare")));
  ASSERT_TRUE(t && bare);
  ASSERT_TRUE(t->values[QB_CSS_PROP_COLOR]);
  EXPECT_EQ(t->values[QB_CSS_PROP_COLOR]->color.r, 255); // nearest container is 500px wide
  EXPECT_EQ(t->values[QB_CSS_PROP_WIDTH], nullptr);      // card is 500px, not <= 100px
  ASSERT_TRUE(t->values[QB_CSS_PROP_HEIGHT]);            // side and card, each by its own name
  EXPECT_EQ(t->values[QB_CSS_PROP_HEIGHT]->length.number, 2);
  // Without an ancestor container no query matches, whatever its condition.
  EXPECT_EQ(bare->values[QB_CSS_PROP_HEIGHT], nullptr);
  EXPECT_NE(bare->values[QB_CSS_PROP_COLOR]->color.r, 255);
  g_hash_table_destroy(styles);
  g_hash_table_destroy(map);
  qb_css_stylesheet_free(sheet);
}

} // namespace
