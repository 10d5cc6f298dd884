// SVG element geometry for script: bounding boxes in user units from the elements'
// own attributes (paths through the canvas's path-data reader), text boxes from Pango,
// and the mapping of user units through the viewBox of the svg that has a layout box.
#include "svg_geometry.h"
#include "graphics/canvas_internal.h"

#include "qb_canvas.h"
#include "qb_css.h"
#include "qb_inline_text.h"
#include "qb_style.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace qb::js {

namespace {

// Deeper groups than this are not measured: their boxes count as empty.
constexpr int kMaxGroupDepth = 256;

bool named(const qb_node *node, const char *name)
{
  return node && node->kind == QB_NODE_ELEMENT && node->name && !strcmp(node->name, name);
}

bool name_in(const qb_node *node, std::initializer_list<const char *> names)
{
  for (const char *name : names)
    if (named(node, name))
      return true;
  return false;
}

// A number attribute in user units ("px" allowed); `fallback` when absent or no number.
double number_attr(const qb_node *element, const char *name, double fallback = 0)
{
  const char *text = qb_element_get_attr(element, name);
  if (!text)
    return fallback;
  char *end = nullptr;
  double value = g_ascii_strtod(text, &end);
  return end != text && std::isfinite(value) ? value : fallback;
}

// The numbers of a list attribute (points, x of text), separated by blanks or commas.
std::vector<double> number_list(const char *text)
{
  std::vector<double> numbers;
  for (const char *p = text; p && *p;) {
    while (*p && (g_ascii_isspace(*p) || *p == ','))
      p++;
    char *end = nullptr;
    double value = g_ascii_strtod(p, &end);
    if (end == p || !std::isfinite(value))
      break;
    numbers.push_back(value);
    p = end;
  }
  return numbers;
}

// Grows a box to hold a point; `empty` until the first one.
struct Bounds {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty = true;

  void add(double x, double y)
  {
    if (empty) {
      x0 = x1 = x;
      y0 = y1 = y;
      empty = false;
      return;
    }
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
  void add(const Rect &r)
  {
    add(r.x, r.y);
    add(r.x + r.width, r.y + r.height);
  }
  Rect rect() const { return {x0, y0, x1 - x0, y1 - y0}; }
};

bool points_box(const qb_node *element, Rect *box)
{
  std::vector<double> numbers = number_list(qb_element_get_attr(element, "points"));
  Bounds bounds;
  for (size_t i = 0; i + 1 < numbers.size(); i += 2)
    bounds.add(numbers[i], numbers[i + 1]);
  *box = bounds.rect();
  return !bounds.empty;
}

// Path data read the way a Path2D reads it; the extents of the path cairo built.
bool path_box(const qb_node *element, Rect *box)
{
  const char *data = qb_element_get_attr(element, "d");
  if (!data || !*data)
    return false;
  qb_js_path2d *path = qb_js_path2d_new();
  if (!path)
    return false;
  qb_js_path2d_parse_svg(path, data);
  cairo_t *cr = qb_js_path2d_path(path)->cr;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool drawn = cr && cairo_has_current_point(cr);
  if (drawn)
    cairo_path_extents(cr, &x0, &y0, &x1, &y1);
  qb_js_path2d_free(path);
  *box = {x0, y0, x1 - x0, y1 - y0};
  return drawn;
}

const qb_style *style_of(const qb_js *page, const qb_node *node)
{
  if (!page->style_table)
    return nullptr;
  for (; node; node = node->parent)
    if (auto *style = static_cast<const qb_style *>(g_hash_table_lookup(page->style_table, node)))
      return style;
  return nullptr;
}

void append_text(const qb_node *node, std::string &out, int depth)
{
  for (const qb_node *child = node->first_child; child && depth < kMaxGroupDepth; child = child->next_sibling) {
    if (child->kind == QB_NODE_TEXT && child->text)
      out += child->text;
    else if (child->kind == QB_NODE_ELEMENT)
      append_text(child, out, depth + 1);
  }
}

// A presentation value set on the element or an ancestor, as an attribute or in its
// style attribute; NULL when none says.
char *inherited_presentation(const qb_node *element, const char *name)
{
  for (const qb_node *node = element; node && node->kind == QB_NODE_ELEMENT; node = node->parent) {
    if (const char *style = qb_element_get_attr(node, "style"))
      if (char *value = qb_inline_style_get(style, name))
        return value;
    if (const char *value = qb_element_get_attr(node, name))
      return g_strdup(value);
    if (svg_is_root(node))
      break;
  }
  return nullptr;
}

// How far text-anchor moves the text's start to the left, as a share of its width.
double anchor_share(const qb_node *element)
{
  g_autofree char *anchor = inherited_presentation(element, "text-anchor");
  if (anchor && !strcmp(g_strstrip(anchor), "middle"))
    return 0.5;
  if (anchor && !strcmp(anchor, "end"))
    return 1;
  return 0;
}

// Text stands on its baseline at (x, y): the box runs from the font's ascent above it
// to its descent below, as wide as the text advances.
bool text_box(qb_js *page, const qb_node *element, Rect *box)
{
  std::string text;
  append_text(element, text, 0);
  static PangoContext *context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  PangoLayout *layout = pango_layout_new(context);
  qb_paint_apply_inline_font(layout, style_of(page, element));
  pango_layout_set_text(layout, text.c_str(), -1);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  double ascent = double(pango_layout_get_baseline(layout)) / PANGO_SCALE;
  double height = double(logical.height) / PANGO_SCALE;
  double width = text.empty() ? 0 : double(logical.width) / PANGO_SCALE;
  g_object_unref(layout);
  std::vector<double> xs = number_list(qb_element_get_attr(element, "x"));
  std::vector<double> ys = number_list(qb_element_get_attr(element, "y"));
  double x = xs.empty() ? 0 : xs[0], y = ys.empty() ? 0 : ys[0];
  *box = {x - width * anchor_share(element), y - ascent, width, height};
  return true;
}

bool group_box(qb_js *page, const qb_node *element, Rect *box, int depth);

bool element_box(qb_js *page, const qb_node *element, Rect *box, int depth)
{
  if (named(element, "rect"))
    *box = {number_attr(element, "x"), number_attr(element, "y"), std::max(0.0, number_attr(element, "width")),
            std::max(0.0, number_attr(element, "height"))};
  else if (named(element, "circle") || named(element, "ellipse")) {
    double r = number_attr(element, "r");
    double rx = std::max(0.0, named(element, "circle") ? r : number_attr(element, "rx"));
    double ry = std::max(0.0, named(element, "circle") ? r : number_attr(element, "ry"));
    *box = {number_attr(element, "cx") - rx, number_attr(element, "cy") - ry, 2 * rx, 2 * ry};
  } else if (named(element, "line")) {
    Bounds bounds;
    bounds.add(number_attr(element, "x1"), number_attr(element, "y1"));
    bounds.add(number_attr(element, "x2"), number_attr(element, "y2"));
    *box = bounds.rect();
  } else if (name_in(element, {"polyline", "polygon"}))
    return points_box(element, box);
  else if (named(element, "path"))
    return path_box(element, box);
  else if (name_in(element, {"text", "tspan", "textPath"}))
    return text_box(page, element, box);
  else if (named(element, "image") || named(element, "use") || named(element, "foreignObject"))
    *box = {number_attr(element, "x"), number_attr(element, "y"), std::max(0.0, number_attr(element, "width")),
            std::max(0.0, number_attr(element, "height"))};
  else
    return group_box(page, element, box, depth);
  return true;
}

// Definitions and metadata draw nothing of their own.
bool draws_nothing(const qb_node *node)
{
  return name_in(node, {"defs", "linearGradient", "radialGradient", "clipPath", "mask", "pattern", "filter", "symbol",
                        "marker", "title", "desc", "metadata", "style", "script", "stop"});
}

bool group_box(qb_js *page, const qb_node *element, Rect *box, int depth)
{
  if (depth >= kMaxGroupDepth || draws_nothing(element))
    return false;
  Bounds bounds;
  for (const qb_node *child = element->first_child; child; child = child->next_sibling) {
    Rect part;
    if (child->kind == QB_NODE_ELEMENT && element_box(page, child, &part, depth + 1))
      bounds.add(part);
  }
  *box = bounds.rect();
  return !bounds.empty;
}

// The nearest svg around an element (the element itself when it is one) that layout
// gave a box.
const qb_node *laid_out_svg(qb_js *page, const qb_node *element, qb_box **box)
{
  for (const qb_node *node = element; node; node = node->parent)
    if (named(node, "svg") && (*box = box_of_node(page, node)))
      return node;
  return nullptr;
}

bool viewbox_of(const qb_node *svg, Rect *view)
{
  std::vector<double> v = number_list(qb_element_get_attr(svg, "viewBox"));
  if (v.size() < 4 || !(v[2] > 0) || !(v[3] > 0))
    return false;
  *view = {v[0], v[1], v[2], v[3]};
  return true;
}

// The content box of the svg's layout box, in page coordinates.
Rect content_rect(qb_js *page, const qb_node *svg, const qb_box *box)
{
  std::vector<Rect> rects = element_rects(page, svg);
  Rect outer = rects.empty() ? border_box(box) : rects[0];
  double left = box->border[3] + box->padding[3], top = box->border[0] + box->padding[0];
  return {outer.x + left, outer.y + top, box->width, box->height};
}

} // namespace

bool svg_is_root(const qb_node *node)
{
  return named(node, "svg");
}

bool svg_is_element(const qb_node *node)
{
  return name_in(
      node, {"svg",     "g",      "path",           "rect",           "circle", "ellipse", "line",          "polyline",
             "polygon", "text",   "tspan",          "textPath",       "use",    "image",   "foreignObject", "defs",
             "symbol",  "marker", "linearGradient", "radialGradient", "stop",   "pattern", "clipPath",      "mask",
             "filter",  "switch", "desc",           "metadata"});
}

bool svg_bbox(qb_js *page, const qb_node *element, Rect *box)
{
  *box = {};
  return element && element_box(page, element, box, 0);
}

bool svg_page_rect(qb_js *page, const qb_node *element, Rect *rect)
{
  if (!svg_bbox(page, element, rect))
    return false;
  qb_box *box = nullptr;
  const qb_node *svg = laid_out_svg(page, element, &box);
  if (!svg)
    return true;
  Rect port = content_rect(page, svg, box), view;
  if (!viewbox_of(svg, &view)) {
    rect->x += port.x;
    rect->y += port.y;
    return true;
  }
  // The default preserveAspectRatio: scaled uniformly to fit, centred.
  double scale = std::min(port.width / view.width, port.height / view.height);
  double dx = port.x + (port.width - view.width * scale) / 2 - view.x * scale;
  double dy = port.y + (port.height - view.height * scale) / 2 - view.y * scale;
  *rect = {rect->x * scale + dx, rect->y * scale + dy, rect->width * scale, rect->height * scale};
  return true;
}

} // namespace qb::js
