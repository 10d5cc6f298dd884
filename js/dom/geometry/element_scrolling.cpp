// Scrolling from script: an element's scrollLeft and scrollTop, its scrollTo, scroll and
// scrollBy, and scrollIntoView, which moves the scrolling boxes around the element and
// then the window. The root element's offsets are the window's.
#include "element_geometry.h"
#include "events/events.h"
#include "geometry.h"
#include "dom/nodes/natives.h"
#include "engine/engine.h"
#include "host/window_globals.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace qb::js {

namespace {

bool is_root(const qb_node *node)
{
  return node->name && !strcmp(node->name, "html");
}

enum class Axis { X, Y };

// Moves one axis of an element's scroll offset to `value` (clamped); a change repaints,
// tells the observers and fires "scroll" at the element.
void scroll_element_axis(JSContext *cx, qb_js *page, qb_node *element, Axis axis, double value)
{
  if (!std::isfinite(value))
    return;
  if (is_root(element)) {
    double x = axis == Axis::X ? value : page->scroll_x, y = axis == Axis::Y ? value : page->scroll_y;
    if (!scroll_window_to(cx, page, x, y))
      JS_ClearPendingException(cx);
    return;
  }
  flush_layout(page);
  qb_box *box = box_of_node(page, element);
  if (!box)
    return;
  double limit = std::max(0.0, axis == Axis::X ? box->max_scroll_x : box->max_scroll_y);
  value = std::clamp(value, 0.0, limit);
  double x = axis == Axis::X ? value : box->scroll_x, y = axis == Axis::Y ? value : box->scroll_y;
  if (x == box->scroll_x && y == box->scroll_y)
    return;
  set_element_scroll(page, element, box, x, y);
  qb_js_request_repaint(page);
  queue_geometry_delivery(page);
  fire_simple_event(page, element, "scroll");
}

// A number argument, or nothing for undefined and values that do not convert.
std::optional<double> number_of(JSContext *cx, JS::HandleValue value)
{
  double number = 0;
  if (value.isUndefined() || !JS::ToNumber(cx, value, &number)) {
    JS_ClearPendingException(cx);
    return std::nullopt;
  }
  return number;
}

// The (left, top) of scrollTo and scrollBy: an options object's members or one or two
// numbers; an axis without a value is left alone.
void scroll_arguments(JSContext *cx, const JS::CallArgs &args, std::optional<double> *x, std::optional<double> *y)
{
  if (args.length() == 0)
    return;
  if (args[0].isObject()) {
    JS::RootedObject options(cx, &args[0].toObject());
    JS::RootedValue left(cx), top(cx);
    if (JS_GetProperty(cx, options, "left", &left))
      *x = number_of(cx, left);
    if (JS_GetProperty(cx, options, "top", &top))
      *y = number_of(cx, top);
    JS_ClearPendingException(cx);
    return;
  }
  *x = number_of(cx, args[0]);
  if (args.length() > 1)
    *y = number_of(cx, args[1]);
}

double current_offset(qb_js *page, qb_node *element, Axis axis)
{
  if (is_root(element))
    return axis == Axis::X ? page->scroll_x : page->scroll_y;
  qb_box *box = box_of_node(page, element);
  return !box ? 0 : std::trunc((axis == Axis::X ? box->scroll_x : box->scroll_y) + 0.5);
}

bool element_scroll(JSContext *cx, unsigned argc, JS::Value *vp, bool by)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = nullptr;
  qb_node *element = geometry_receiver(cx, args, &page);
  if (!element)
    return true;
  std::optional<double> x, y;
  scroll_arguments(cx, args, &x, &y);
  flush_layout(page);
  if (x)
    scroll_element_axis(cx, page, element, Axis::X, *x + (by ? current_offset(page, element, Axis::X) : 0));
  if (y)
    scroll_element_axis(cx, page, element, Axis::Y, *y + (by ? current_offset(page, element, Axis::Y) : 0));
  return true;
}

bool scroll_setter(JSContext *cx, unsigned argc, JS::Value *vp, Axis axis)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = nullptr;
  qb_node *element = geometry_receiver(cx, args, &page);
  if (!element)
    return true;
  if (std::optional<double> value = number_of(cx, args.get(0)))
    scroll_element_axis(cx, page, element, axis, *value);
  return true;
}

enum class Align { Start, Center, End, Nearest };

// scrollIntoView(alignToTop) or scrollIntoView({block}); the inline direction is
// always "nearest".
Align block_alignment(JSContext *cx, const JS::CallArgs &args)
{
  if (args.length() == 0 || args[0].isUndefined())
    return Align::Start;
  if (!args[0].isObject())
    return JS::ToBoolean(args[0]) ? Align::Start : Align::End;
  JS::RootedObject options(cx, &args[0].toObject());
  JS::RootedValue block(cx);
  Utf8Text text;
  if (!JS_GetProperty(cx, options, "block", &block) || block.isUndefined() || !text.convert(cx, block)) {
    JS_ClearPendingException(cx);
    return Align::Start;
  }
  if (text.view() == "center")
    return Align::Center;
  if (text.view() == "end")
    return Align::End;
  return text.view() == "nearest" ? Align::Nearest : Align::Start;
}

// Where a span [start, start + size) goes in a view [view, view + extent): the new view
// start.
double aligned(Align align, double start, double size, double view, double extent)
{
  switch (align) {
  case Align::Start:
    return start;
  case Align::Center:
    return start + size / 2 - extent / 2;
  case Align::End:
    return start + size - extent;
  case Align::Nearest:
    break;
  }
  if (start >= view && start + size <= view + extent)
    return view;
  return start < view || size > extent ? start : start + size - extent;
}

// The box the element's rectangles hang from: its own, or that of its first line.
qb_box *anchor_box(qb_js *page, const qb_node *element)
{
  if (qb_box *box = box_of_node(page, element))
    return box;
  const std::vector<InlinePiece> *pieces = inline_pieces_of(page, element);
  return pieces && !pieces->empty() ? pieces->front().box : nullptr;
}

void scroll_into_view(JSContext *cx, qb_js *page, qb_node *element, Align block, bool only_if_needed)
{
  flush_layout(page);
  qb_box *anchor = anchor_box(page, element);
  if (!anchor)
    return;
  // Each scrolling box around the element shows it, innermost first. A "scroll" listener
  // may change the page, so the boxes are found again after each move.
  std::vector<qb_node *> scrollers;
  for (qb_box *a = anchor->parent; a; a = a->parent)
    if (a->scroll_container && a->node && (a->max_scroll_x > 0 || a->max_scroll_y > 0))
      scrollers.push_back(a->node);
  for (qb_node *scroller : scrollers) {
    flush_layout(page);
    qb_box *a = box_of_node(page, scroller);
    std::vector<Rect> placed = element_rects(page, scroller);
    if (!a || placed.empty())
      continue;
    Rect target = union_of(element_rects(page, element));
    Rect view = placed[0];
    view.x += a->border[3];
    view.y += a->border[0];
    double view_w = a->width + a->padding[1] + a->padding[3], view_h = a->height + a->padding[0] + a->padding[2];
    double y = a->scroll_y + aligned(block, target.y, target.height, view.y, view_h) - view.y;
    double x = a->scroll_x + aligned(Align::Nearest, target.x, target.width, view.x, view_w) - view.x;
    scroll_element_axis(cx, page, scroller, Axis::X, x);
    scroll_element_axis(cx, page, scroller, Axis::Y, y);
  }
  flush_layout(page);
  Rect target = union_of(element_rects(page, element));
  double view_w = 0, view_h = 0;
  viewport_size(&view_w, &view_h);
  bool visible = target.y >= page->scroll_y && target.y + target.height <= page->scroll_y + view_h &&
                 target.x >= page->scroll_x && target.x + target.width <= page->scroll_x + view_w;
  if (only_if_needed && visible)
    return;
  double y = aligned(only_if_needed ? Align::Center : block, target.y, target.height, page->scroll_y, view_h);
  double x = aligned(Align::Nearest, target.x, target.width, page->scroll_x, view_w);
  if (!scroll_window_to(cx, page, x, y))
    JS_ClearPendingException(cx);
}

bool scroll_into_view_native(JSContext *cx, unsigned argc, JS::Value *vp, bool only_if_needed)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = nullptr;
  if (qb_node *element = geometry_receiver(cx, args, &page))
    scroll_into_view(cx, page, element, only_if_needed ? Align::Center : block_alignment(cx, args), only_if_needed);
  return true;
}

} // namespace

bool set_scroll_left(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return scroll_setter(cx, argc, vp, Axis::X);
}
bool set_scroll_top(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return scroll_setter(cx, argc, vp, Axis::Y);
}
bool element_scroll_to(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return element_scroll(cx, argc, vp, false);
}
bool element_scroll_by(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return element_scroll(cx, argc, vp, true);
}
bool element_scroll_into_view(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return scroll_into_view_native(cx, argc, vp, false);
}
bool element_scroll_into_view_if_needed(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return scroll_into_view_native(cx, argc, vp, true);
}

} // namespace qb::js

void qb_js_scroll_into_view_if_needed(qb_js *js, qb_node *element)
{
  JSContext *cx = js && element && js->global && !js->free_pending ? qb::js::context_if_started() : nullptr;
  if (!cx)
    return;
  JSAutoRealm realm(cx, js->global.get());
  qb::js::scroll_into_view(cx, js, element, qb::js::Align::Center, true);
}
