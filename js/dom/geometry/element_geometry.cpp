// The element members that read the layout: client, offset and scroll metrics,
// getBoundingClientRect and getClientRects, offsetParent. Each read brings the layout
// up to date first. Rectangles are in viewport coordinates; offsets are the page's own
// (from the offset parent's padding edge, or from the page's origin).
#include "element_geometry.h"
#include "geometry.h"
#include "dom/nodes/natives.h"
#include "host/window_globals.h"

#include "qb_css.h"
#include "qb_style.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qb::js {

namespace {

// To the nearest integer, halves up (2.5 gives 3, -2.5 gives -2, -2.7 gives -3), within
// the integer range.
int32_t rounded(double value)
{
  // Infinities and NaN have no integer form, and clamping would not remove a NaN, so they become 0
  // before the cast.
  if (!std::isfinite(value))
    return 0;
  // The clamp is done on the double because casting an out-of-range value is undefined: 3e9
  // becomes 2147483647 first.
  return static_cast<int32_t>(std::clamp(std::floor(value + 0.5), double(INT32_MIN), double(INT32_MAX)));
}

// Accepts NULL and nodes that are not elements, giving false. The comparison is exact, so names
// are expected in lower case.
bool is_tag(const qb_node *node, const char *name)
{
  return node && node->kind == QB_NODE_ELEMENT && node->name && !strcmp(node->name, name);
}

// The element behind `this` with the page, after a flush; NULL without one.
qb_node *this_element(JSContext *cx, const JS::CallArgs &args, qb_js **page)
{
  // The flush comes after the receiver check, so a bad receiver costs no layout. Boxes and styles
  // must be looked up after this returns, or they would describe the layout before the flush.
  qb_node *node = geometry_receiver(cx, args, page);
  if (node)
    flush_layout(*page);
  return node;
}

bool return_int(const JS::CallArgs &args, int32_t value)
{
  args.rval().setInt32(value);
  return true;
}

using Metric = int32_t (*)(qb_js *page, qb_node *element, qb_box *box);

// A getter over one box metric: 0 for an element without a box (unless the metric
// answers for the root without one).
template <Metric metric> bool metric_getter(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = nullptr;
  qb_node *element = this_element(cx, args, &page);
  // The metric runs only with an element, and so with a page, but its box may be NULL; each metric
  // has to handle that itself.
  return return_int(args, element ? metric(page, element, box_of_node(page, element)) : 0);
}

// NULL covers both a page without a style table and a node without an entry in it.
const qb_style *style_of(const qb_js *page, const qb_node *node)
{
  return page->style_table ? static_cast<const qb_style *>(g_hash_table_lookup(page->style_table, node)) : nullptr;
}

bool position_is(const qb_js *page, const qb_node *node, const char *keyword)
{
  const char *value = qb_style_keyword(style_of(page, node), QB_CSS_PROP_POSITION);
  return value && !strcmp(value, keyword);
}

// The root and body qualify whatever their style. Other elements need one of the four listed
// positions or a table display, so a plain static block is passed over.
bool is_offset_parent(const qb_js *page, const qb_node *node)
{
  if (is_tag(node, "html") || is_tag(node, "body"))
    return true;
  for (const char *position : {"relative", "absolute", "fixed", "sticky"})
    if (position_is(page, node, position))
      return true;
  const char *display = qb_style_keyword(style_of(page, node), QB_CSS_PROP_DISPLAY);
  return display && (!strcmp(display, "table") || !strcmp(display, "table-cell") || !strcmp(display, "inline-table"));
}

double viewport_width()
{
  double width = 0, height = 0;
  viewport_size(&width, &height);
  return width;
}

double viewport_height()
{
  double width = 0, height = 0;
  viewport_size(&width, &height);
  return height;
}

// The root answers with the viewport even when it has a box; the body does so only when it has
// none. Otherwise it is content plus side padding, without borders: width 200 with padding 10 and
// 10 gives 220.
int32_t client_width(qb_js *, qb_node *element, qb_box *box)
{
  if (is_tag(element, "html") || (!box && is_tag(element, "body")))
    return rounded(viewport_width());
  return box ? rounded(std::max(0.0, box->width + box->padding[1] + box->padding[3])) : 0;
}

// As client_width, but with padding indices 0 and 2, the top and bottom sides; 1 and 3 are the
// right and left ones.
int32_t client_height(qb_js *, qb_node *element, qb_box *box)
{
  if (is_tag(element, "html") || (!box && is_tag(element, "body")))
    return rounded(viewport_height());
  return box ? rounded(std::max(0.0, box->height + box->padding[0] + box->padding[2])) : 0;
}

// The left border's thickness, at index 3 of the side arrays; the top one is at index 0.
int32_t client_left(qb_js *, qb_node *, qb_box *box)
{
  return box ? rounded(box->border[3]) : 0;
}

int32_t client_top(qb_js *, qb_node *, qb_box *box)
{
  return box ? rounded(box->border[0]) : 0;
}

// Measured on the border box, so borders count here although client_width leaves them out.
int32_t offset_width(qb_js *, qb_node *, qb_box *box)
{
  return box ? rounded(border_box(box).width) : 0;
}

int32_t offset_height(qb_js *, qb_node *, qb_box *box)
{
  return box ? rounded(border_box(box).height) : 0;
}


// CSSOM View § offsetLeft and offsetTop: the border box's distance from the offset
// parent's padding edge, or its page position when the offset parent is the body or
// there is none. Scrolling moves neither (getBoundingClientRect is the viewport's view).
Rect offset_origin(qb_js *page, qb_node *element, qb_box *box)
{
  // The caller must pass a box. With the element's border box at x 150, the parent's at 100 and a
  // left border of 5, x becomes 150 - (100 + 5) = 45. A parent without a box leaves the page
  // position as it is.
  Rect own = border_box(box);
  qb_node *parent = offset_parent(page, element);
  qb_box *parent_box = parent && !is_tag(parent, "body") ? box_of_node(page, parent) : nullptr;
  if (parent_box) {
    Rect edge = border_box(parent_box);
    own.x -= edge.x + parent_box->border[3];
    own.y -= edge.y + parent_box->border[0];
  }
  return own;
}

int32_t offset_left(qb_js *page, qb_node *element, qb_box *box)
{
  return box ? rounded(offset_origin(page, element, box).x) : 0;
}

int32_t offset_top(qb_js *page, qb_node *element, qb_box *box)
{
  return box ? rounded(offset_origin(page, element, box).y) : 0;
}

// The root's offset is the window's, kept on the page; for other elements it is kept on the box.
// Fractions are rounded for the reader, so 10.5 reads as 11 while the stored value is unchanged.
int32_t scroll_left(qb_js *page, qb_node *element, qb_box *box)
{
  if (is_tag(element, "html"))
    return rounded(page->scroll_x);
  return box ? rounded(box->scroll_x) : 0;
}

int32_t scroll_top(qb_js *page, qb_node *element, qb_box *box)
{
  if (is_tag(element, "html"))
    return rounded(page->scroll_y);
  return box ? rounded(box->scroll_y) : 0;
}

// The root's extent is the laid-out page's, at least the viewport.
int32_t scroll_width(qb_js *page, qb_node *element, qb_box *box)
{
  // Before there is a layout root, the root element falls through to the ordinary box path below.
  if (is_tag(element, "html") && page->layout_root) {
    double width = 0, height = 0;
    qb_box_content_extent(page->layout_root, &width, &height);
    return rounded(std::max(width, viewport_width()));
  }
  if (!box)
    return 0;
  // The padding box plus the distance it can scroll: 200 wide with 20 of padding and a
  // max_scroll_x of 80 gives 300. A negative scroll range counts as 0, so the result is not below
  // client width.
  return rounded(std::max(0.0, box->width + box->padding[1] + box->padding[3] + std::max(0.0, box->max_scroll_x)));
}

// The vertical twin of scroll_width; a change to one most likely belongs in the other too.
int32_t scroll_height(qb_js *page, qb_node *element, qb_box *box)
{
  if (is_tag(element, "html") && page->layout_root) {
    double width = 0, height = 0;
    qb_box_content_extent(page->layout_root, &width, &height);
    return rounded(std::max(height, viewport_height()));
  }
  if (!box)
    return 0;
  return rounded(std::max(0.0, box->height + box->padding[0] + box->padding[2] + std::max(0.0, box->max_scroll_y)));
}

} // namespace

// Sets *page even when it returns NULL, and a non-NULL result implies a page. It does not flush
// the layout, so callers that go on to read boxes must do that themselves.
qb_node *geometry_receiver(JSContext *cx, const JS::CallArgs &args, qb_js **page)
{
  *page = current_page(cx);
  qb_node *node = *page ? this_node(cx, args) : nullptr;
  return node && node->kind == QB_NODE_ELEMENT ? node : nullptr;
}

// Reads computed styles, so the layout should be flushed first. Climbs the parents and stops at
// the first that qualifies.
qb_node *offset_parent(qb_js *page, qb_node *element)
{
  if (!element || element->kind != QB_NODE_ELEMENT || position_is(page, element, "fixed"))
    return nullptr;
  qb_node *first = nullptr;
  for (qb_node *node = element->parent; node; node = node->parent) {
    if (node->kind != QB_NODE_ELEMENT)
      continue;
    // The nearest element ancestor is remembered as a fallback for a tree in which nothing
    // qualifies, such as a detached one without html or body. With no element ancestor the result
    // is NULL.
    if (!first)
      first = node;
    if (is_offset_parent(page, node))
      return node;
  }
  return first;
}

// This and the getters below give the metrics, which are local to this file, the external names
// declared in the header. The work is done in metric_getter.
bool get_client_width(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return metric_getter<client_width>(cx, argc, vp);
}
bool get_client_height(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return metric_getter<client_height>(cx, argc, vp);
}
bool get_client_left(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return metric_getter<client_left>(cx, argc, vp);
}
bool get_client_top(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return metric_getter<client_top>(cx, argc, vp);
}
bool get_offset_width(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return metric_getter<offset_width>(cx, argc, vp);
}
bool get_offset_height(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return metric_getter<offset_height>(cx, argc, vp);
}
bool get_offset_left(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return metric_getter<offset_left>(cx, argc, vp);
}
bool get_offset_top(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return metric_getter<offset_top>(cx, argc, vp);
}
bool get_scroll_left(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return metric_getter<scroll_left>(cx, argc, vp);
}
bool get_scroll_top(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return metric_getter<scroll_top>(cx, argc, vp);
}
bool get_scroll_width(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return metric_getter<scroll_width>(cx, argc, vp);
}
bool get_scroll_height(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return metric_getter<scroll_height>(cx, argc, vp);
}

// Uses this_element rather than the bare receiver because offset_parent depends on up-to-date
// styles. A bad receiver gives null.
bool get_offset_parent(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = nullptr;
  qb_node *element = this_element(cx, args, &page);
  return return_node(cx, args, element ? offset_parent(page, element) : nullptr);
}

bool get_bounding_client_rect(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = nullptr;
  qb_node *element = this_element(cx, args, &page);
  Rect rect;
  if (element) {
    // The rectangles are joined in page coordinates and converted once. Inline text with lines of
    // 100x20 and 40x20, one under the other from the same left edge, gives one rectangle of
    // 100x40.
    std::vector<Rect> rects = element_rects(page, element);
    if (!rects.empty())
      rect = to_viewport(page, union_of(rects));
  }
  return return_dom_rect(cx, args, rect);
}

// One rectangle per box or line; none for an element that is not rendered.
bool get_client_rects(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = nullptr;
  qb_node *element = this_element(cx, args, &page);
  // All rectangles are gathered before any script object is made. A bad receiver yields an empty
  // list, not an exception.
  std::vector<Rect> rects = element ? element_rects(page, element) : std::vector<Rect>();
  // The list and the current item are rooted, because each new rectangle object allocates and may
  // trigger a garbage collection.
  JS::RootedObject list(cx, JS::NewArrayObject(cx, 0));
  if (!list)
    return false;
  JS::RootedObject item(cx);
  for (size_t i = 0; i < rects.size(); i++) {
    item = new_dom_rect(cx, to_viewport(page, rects[i]));
    // Returning false passes the failure on to the engine; the partly filled list is dropped, as
    // the return value is set only at the end.
    if (!item || !JS_DefineElement(cx, list, static_cast<uint32_t>(i), item, JSPROP_ENUMERATE))
      return false;
  }
  args.rval().setObject(*list);
  return true;
}

} // namespace qb::js
