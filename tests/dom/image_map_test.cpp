// Image-map shapes and resolution of a click to an area's link.
#include "form_test_tree.h"
#include "qb_image_map.h"

#include <gtest/gtest.h>

#include <string>

TEST(ImageMap, ShapeContains)
{
  struct {
    const char *shape, *coords;
    double x, y;
    bool hit;
  } cases[] = {
      // rectangles, edges included, corners in either order, blanks as separators
      {"rect", "0,0,10,10", 10, 10, true},
      {"rect", "0,0,10,10", 10.5, 3, false},
      {"rect", "10,10,0,0", 10, 10, true},
      {"rect", "10,10,0,0", 10.5, 3, false},
      {nullptr, " 0 0\t10\n10 ", 5, 5, true},
      {"rectangle", "0, 0, 10, 10", 5, 5, true},
      {"oval", "0,0,10,10", 5, 5, true}, // unknown shapes are rectangles
      {"", "0,0,10,10", 5, 5, true},
      {"rect", "0,0,10", 5, 5, false}, // too few numbers
      {"rect", nullptr, 5, 5, false},
      {"rect", "0,0,x,10,10", 5, 5, false}, // reading stops at x
      {"rect", "0,0,10,10x", 5, 5, true},   // numbers read so far
      {"rect", "nan,0,10,10", 5, 5, false},
      // circles
      {"circle", "5,5,5", 10, 5, true},
      {"circle", "5,5,5", 10, 6, false},
      {"CIRC", "5,5,5", 5, 5, true},
      {"circle", "5,5", 5, 5, false},
      // polygons, even-odd rule
      {"poly", "0,0,10,0,0,10", 1, 1, true},
      {"poly", "0,0,10,0,0,10", 6, 6, false},
      {"Polygon", "0,0,10,0,0,10,7", 1, 1, true},                   // trailing odd number ignored
      {"poly", "0,0,10,0", 1, 0, false},                            // two vertices never hit
      {"poly", "0,0,10,0,10,10,0,10,2,2,8,2,8,8,2,8", 9, 5, true},  // between the rings
      {"poly", "0,0,10,0,10,10,0,10,2,2,8,2,8,8,2,8", 5, 5, false}, // the inner ring is a hole
      // default: the image box, coordinates unread
      {"default", nullptr, 0, 0, true},
      {"DEFAULT", "junk", 100, 50, true},
      {"default", nullptr, 100.5, 50, false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(qb_area_shape_contains(c.shape, c.coords, c.x, c.y, 100, 50) != 0, c.hit)
        << (c.shape ? c.shape : "(null)") << " " << (c.coords ? c.coords : "(null)") << " @" << c.x << "," << c.y;
  }
}

TEST(ImageMap, OnlyTheFirst64CoordinatesCount)
{
  // 32 vertices on the line y = 0 enclose nothing; a 33rd vertex at (0, 10) would
  // make a triangle holding (1, 1), but it lies beyond the 64th number.
  std::string coords = "0,0";
  for (int i = 1; i < 32; i++)
    coords += ",10,0";
  EXPECT_FALSE(qb_area_shape_contains("poly", (coords + ",0,10").c_str(), 1, 1, 100, 100));
  // The same triangle within the limit holds the point.
  EXPECT_TRUE(qb_area_shape_contains("poly", "0,0,10,0,0,10", 1, 1, 100, 100));
}

namespace {

struct map_fixture {
  qb_test_tree tree{{
      qbt_el("map", {{"name", "other"}}, {qbt_el("area", {{"shape", "default"}, {"href", "/other"}})}),
      qbt_el("div", {},
             {qbt_el(
                 "map", {{"id", "nav"}},
                 {qbt_el("area", {{"coords", "0,0,10,10"}, {"href", ""}}),
                  qbt_el("p", {},
                         {qbt_el(
                             "area",
                             {{"shape", "circle"}, {"coords", "50,25,5"}, {"href", "/circle"}, {"target", "_blank"}})}),
                  qbt_el("area", {{"shape", "default"}, {"href", "/rest"}}),
                  qbt_el("area", {{"coords", "90,0,100,10"}, {"href", "/shadowed"}})})}),
  }};
};

struct resolve_case {
  const char *usemap;
  double x, y;
  const char *href;   // nullptr: no result
  const char *target; // nullptr: none
};

} // namespace

TEST(ImageMap, Resolve)
{
  map_fixture f;
  const resolve_case cases[] = {
      {"#nav", 50, 25, "/circle", "_blank"}, // found by id, area nested in a p
      {"nav", 50, 25, "/circle", "_blank"},  // the # is optional
      {"#nav", 5, 5, nullptr, nullptr},      // hit area without href shadows later ones
      {"#nav", 95, 5, "/rest", nullptr},     // default placed first shadows the rectangle
      {"#nav", 101, 5, nullptr, nullptr},    // outside the image box
      {"#nav", -1, 25, nullptr, nullptr},     {"#other", 1, 1, "/other", nullptr},
      {"#NAV", 50, 25, nullptr, nullptr}, // names compare exactly
      {"#", 50, 25, nullptr, nullptr},        {"", 50, 25, nullptr, nullptr},
      {"#missing", 50, 25, nullptr, nullptr},
  };
  for (const auto &c : cases) {
    const char *target = "stale";
    qbt_str href(qb_image_map_resolve(f.tree.doc(), c.usemap, &target, c.x, c.y, 100, 50));
    EXPECT_STREQ(href, c.href) << c.usemap << " @" << c.x << "," << c.y;
    EXPECT_STREQ(target, c.target) << c.usemap;
  }
  EXPECT_EQ(qb_image_map_resolve(nullptr, "#nav", nullptr, 1, 1, 10, 10), nullptr);
  EXPECT_EQ(qb_image_map_resolve(f.tree.doc(), nullptr, nullptr, 1, 1, 10, 10), nullptr);
  qbt_str no_target_out(qb_image_map_resolve(f.tree.doc(), "#other", nullptr, 1, 1, 10, 10));
  EXPECT_STREQ(no_target_out, "/other");
}

TEST(ImageMap, NameBeforeIdInDocumentOrder)
{
  qb_test_tree tree({
      qbt_el("map", {{"id", "m"}}, {qbt_el("area", {{"shape", "default"}, {"href", "/by-id"}})}),
      qbt_el("map", {{"name", "m"}}, {qbt_el("area", {{"shape", "default"}, {"href", "/by-name"}})}),
  });
  // The first map in document order whose name or id matches wins.
  EXPECT_STREQ(qbt_str(qb_image_map_resolve(tree.doc(), "#m", nullptr, 1, 1, 10, 10)), "/by-id");
}
