// Client-side image maps (HTML § image maps): finding the map of a usemap, and the
// first area whose shape holds the point.
#include "qb_tree_walk.h"
#include "qb_image_map.h"

#include <algorithm>
#include <cstring>
#include <vector>

// For a polygon this means at most 32 vertices; later ones are dropped and the shape closes from
// the 32nd back to the first.
static constexpr size_t max_coords = 64;

enum class area_shape { rect, circle, poly, default_ };

// Only the first four letters count for circles and polygons, so "circ" and "circle" are alike, as
// are "poly" and "polygon". A missing or unknown shape is a rectangle.
static area_shape classify_shape(const char *shape)
{
  if (!shape)
    return area_shape::rect;
  if (g_ascii_strcasecmp(shape, "default") == 0)
    return area_shape::default_;
  if (g_ascii_strncasecmp(shape, "circ", 4) == 0)
    return area_shape::circle;
  if (g_ascii_strncasecmp(shape, "poly", 4) == 0)
    return area_shape::poly;
  return area_shape::rect;
}

// Numbers separated by runs of blanks and commas, up to the first text that is not
// a number or the 64th number.
static std::vector<double> read_coords(const char *text)
{
  std::vector<double> numbers;
  const char *p = text;
  while (numbers.size() < max_coords) {
    p += strspn(p, "\t\n\r ,");
    if (!*p)
      break;
    char *end = nullptr;
    const double number = g_ascii_strtod(p, &end);
    // No progress means no number: "10, 20, abc, 30" gives just 10 and 20.
    if (end == p)
      break;
    numbers.push_back(number);
    p = end;
  }
  return numbers;
}

// Takes centre x, centre y and radius, and compares squares to spare a root. With "50,50,10" the
// point (56, 58) gives 36 + 64 = 100, which is on the edge and counts as inside.
static bool circle_contains(const std::vector<double> &c, double x, double y)
{
  const double dx = x - c[0], dy = y - c[1];
  return dx * dx + dy * dy <= c[2] * c[2];
}

static bool rect_contains(const std::vector<double> &c, double x, double y)
{
  return std::min(c[0], c[2]) <= x && x <= std::max(c[0], c[2]) && std::min(c[1], c[3]) <= y &&
         y <= std::max(c[1], c[3]);
}

// Even-odd crossing test over the vertex pairs; a trailing odd number is ignored.
static bool poly_contains(const std::vector<double> &c, double x, double y)
{
  const size_t count = c.size() / 2;
  bool inside = false;
  // Starting from the last vertex makes the closing edge part of the loop. The caller must pass at
  // least three pairs, as a count of zero would wrap around here.
  double xp = c[2 * (count - 1)], yp = c[2 * (count - 1) + 1];
  for (size_t i = 0; i < count; i++) {
    const double xi = c[2 * i], yi = c[2 * i + 1];
    // The first test holds only for edges that cross the point's horizontal line, so it also keeps
    // the division from a zero height. For "0,0,10,0,0,10" and (2, 2), crossings lie at x = 0 and
    // x = 8; only the second is to the right, so the point is inside.
    if ((yi > y) != (yp > y) && (xp - xi) * (y - yi) / (yp - yi) + xi > x)
      inside = !inside;
    xp = xi;
    yp = yi;
  }
  return inside;
}

int qb_area_shape_contains(const char *shape, const char *coords, double x, double y, double width, double height)
{
  const area_shape kind = classify_shape(shape);
  // The default shape covers the whole image and needs no coords, so it is settled before they are
  // looked at.
  if (kind == area_shape::default_)
    return 0 <= x && x <= width && 0 <= y && y <= height;
  if (!coords)
    return 0;
  const std::vector<double> c = read_coords(coords);
  // Each size check must come before its test, which indexes without checking; too few numbers
  // simply mean no hit.
  switch (kind) {
  case area_shape::circle:
    return c.size() >= 3 && circle_contains(c, x, y);
  case area_shape::rect:
    return c.size() >= 4 && rect_contains(c, x, y);
  case area_shape::poly:
    return c.size() >= 6 && poly_contains(c, x, y);
  case area_shape::default_:
    break;
  }
  return 0;
}

// Takes the first map in the walk whose name or id equals map_name, case included.
static qb_node *find_map(qb_node *root, const char *map_name)
{
  qb_node *found = nullptr;
  qb::walk_subtree(root, qb::kUnlimitedDepth, [&](qb_node *node, int) {
    if (qb_node_is_element_named(node, "map")) {
      const char *name = qb_element_get_attr(node, "name");
      const char *id = qb_element_get_attr(node, "id");
      if ((name && strcmp(name, map_name) == 0) || (id && strcmp(id, map_name) == 0)) {
        found = node;
        return qb::WalkStep::stop;
      }
    }
    return qb::WalkStep::descend;
  });
  return found;
}

static qb_node *find_hit_area(qb_node *map, double x, double y, double width, double height)
{
  qb_node *hit = nullptr;
  qb::walk_subtree(map, qb::kUnlimitedDepth, [&](qb_node *node, int depth) {
    if (depth > 0 && qb_node_is_element_named(node, "area") &&
        qb_area_shape_contains(qb_element_get_attr(node, "shape"), qb_element_get_attr(node, "coords"), x, y, width,
                               height)) {
      hit = node;
      return qb::WalkStep::stop;
    }
    return qb::WalkStep::descend;
  });
  return hit;
}

// The caller frees the returned link with g_free; the target is passed on as the attribute lookup
// gave it, without a copy. It is cleared first so that every null return leaves it null.
char *qb_image_map_resolve(qb_node *root, const char *usemap, const char **target_out, double x, double y, double width,
                           double height)
{
  if (target_out)
    *target_out = nullptr;
  if (!root || !usemap || x < 0 || y < 0)
    return nullptr;
  // "#nav" and "nav" both look for "nav"; a lone "#" names no map.
  const char *map_name = usemap[0] == '#' ? usemap + 1 : usemap;
  if (!*map_name)
    return nullptr;
  qb_node *map = find_map(root, map_name);
  qb_node *area = map ? find_hit_area(map, x, y, width, height) : nullptr;
  // The first hit decides: an area without a link shadows later ones.
  const char *href = area ? qb_element_get_attr(area, "href") : nullptr;
  if (!href || !*href)
    return nullptr;
  if (target_out)
    *target_out = qb_element_get_attr(area, "target");
  return g_strdup(href);
}
