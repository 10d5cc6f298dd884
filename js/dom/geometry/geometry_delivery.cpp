// The observer passes after a layout or a scroll: an IntersectionObserver entry when a
// target is seen for the first time or its visibility flips, a ResizeObserver entry
// when a target's content size changes. Rectangles are in viewport coordinates.
#include "geometry_observers.h"
#include "engine/jobs.h"
#include "dom/nodes/natives.h"

#include <algorithm>

namespace qb::js {

namespace {

bool define_number(JSContext *cx, JS::HandleObject object, const char *name, double value)
{
  JS::RootedValue number(cx, JS::NumberValue(value));
  return JS_DefineProperty(cx, object, name, number, JSPROP_ENUMERATE);
}

// Takes a null value as the failure of the call that made it, so results of new_dom_rect and
// size_list can be passed in directly. The raw pointer is rooted before the define, which may
// allocate.
bool define_object(JSContext *cx, JS::HandleObject object, const char *name, JSObject *value)
{
  if (!value)
    return false;
  JS::RootedValue v(cx, JS::ObjectValue(*value));
  return JS_DefineProperty(cx, object, name, v, JSPROP_ENUMERATE);
}

// The rectangle an IntersectionObserver tests against, its margins added.
Rect root_bounds(qb_js *page, GeometryObserver *observer)
{
  Rect root;
  JS::RootedValue value(context(), observer->root);
  qb_node *node = node_of_value(page, value);
  std::vector<Rect> rects = node ? element_rects(page, node) : std::vector<Rect>();
  // The viewport stands in both when no root element is set and when the root element has no
  // rectangle in the current layout.
  if (!rects.empty()) {
    root = to_viewport(page, rects[0]);
  } else {
    viewport_size(&root.width, &root.height);
  }
  const double *m = observer->margin;
  // Margins are in the order top, right, bottom, left and grow the rectangle outward. An 800 by
  // 600 viewport with 10 on every side becomes x -10, y -10, 820 by 620; negative margins shrink
  // it.
  return {root.x - m[3], root.y - m[0], root.width + m[1] + m[3], root.height + m[0] + m[2]};
}

// The defaults describe a target without a box: empty rectangles, not intersecting, ratio 0.
// intersection_pass relies on them when an element has no rectangles.
struct Intersection {
  Rect target, overlap;
  bool intersecting = false;
  double ratio = 0;
};

// Edges that touch count as intersecting; a target with no area inside the root has
// ratio 1.
Intersection intersect(const Rect &t, const Rect &root)
{
  Intersection i;
  i.target = t;
  i.intersecting = !(t.x > root.x + root.width || t.x + t.width < root.x || t.y > root.y + root.height ||
                     t.y + t.height < root.y);
  double left = std::max(t.x, root.x), right = std::min(t.x + t.width, root.x + root.width);
  double top = std::max(t.y, root.y), bottom = std::min(t.y + t.height, root.y + root.height);
  // Strict comparisons, so a shared edge leaves the overlap empty although the test above counts
  // it as intersecting. A 100 by 100 target at y 550 in an 800 by 600 root overlaps by 100 by 50,
  // a ratio of 5000 / 10000 = 0.5.
  if (right > left && bottom > top) {
    i.overlap = {left, top, right - left, bottom - top};
    double area = t.width * t.height;
    i.ratio = area > 0 ? i.overlap.width * i.overlap.height / area : 0;
  }
  if (i.intersecting && i.ratio <= 0 && (i.overlap.width <= 0 || i.overlap.height <= 0))
    i.ratio = 1.0;
  return i;
}

JSObject *intersection_entry(JSContext *cx, qb_js *page, JS::HandleObject target, const Intersection &i,
                             const Rect &root)
{
  JS::RootedObject entry(cx, JS_NewPlainObject(cx));
  JS::RootedValue target_value(cx, JS::ObjectValue(*target));
  JS::RootedValue flag(cx, JS::BooleanValue(i.intersecting));
  // The monotonic clock counts microseconds; dividing by 1000 gives milliseconds since the page's
  // time origin.
  double time = static_cast<double>(g_get_monotonic_time() - page->time_origin_mono) / 1000.0;
  // The chain stops at the first failure and returns null with the exception still pending. That
  // is how deliver_to tells a failure from a target with nothing to report.
  if (!entry || !JS_DefineProperty(cx, entry, "target", target_value, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, entry, "isIntersecting", flag, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, entry, "isVisible", flag, JSPROP_ENUMERATE) ||
      !define_number(cx, entry, "intersectionRatio", i.ratio) || !define_number(cx, entry, "time", time) ||
      !define_object(cx, entry, "boundingClientRect", new_dom_rect(cx, i.target)) ||
      !define_object(cx, entry, "intersectionRect", new_dom_rect(cx, i.overlap)) ||
      !define_object(cx, entry, "rootBounds", new_dom_rect(cx, root)))
    return nullptr;
  return entry;
}

// The entry of one IntersectionObserver target, or none when nothing changed.
JSObject *intersection_pass(JSContext *cx, qb_js *page, ObservedTarget &observed, const Rect &root)
{
  JS::RootedObject target(cx, observed.target);
  JS::RootedValue value(cx, JS::ObjectValue(*target));
  qb_node *node = node_of_value(page, value);
  std::vector<Rect> rects = node ? element_rects(page, node) : std::vector<Rect>();
  Intersection i;
  // A target that loses its box keeps the default result, so one last reported as intersecting
  // gets a closing entry with empty rectangles. One already reported as not intersecting stays
  // silent.
  if (!rects.empty())
    i = intersect(to_viewport(page, union_of(rects)), root);
  else if (observed.reported && !observed.intersecting)
    return nullptr;
  // The first pass gets past this test whatever the result, so a newly observed target is reported
  // even when it is out of view.
  if (observed.reported && observed.intersecting == i.intersecting)
    return nullptr;
  observed.reported = true;
  observed.intersecting = i.intersecting;
  return intersection_entry(cx, page, target, i, root);
}

// Builds an array holding one size object, the shape script expects of the box size members. Width
// is passed as the inline size and height as the block size.
JSObject *size_list(JSContext *cx, double inline_size, double block_size)
{
  JS::RootedObject size(cx, JS_NewPlainObject(cx));
  if (!size || !define_number(cx, size, "inlineSize", inline_size) || !define_number(cx, size, "blockSize", block_size))
    return nullptr;
  JS::RootedValue item(cx, JS::ObjectValue(*size));
  return JS::NewArrayObject(cx, JS::HandleValueArray(item));
}

// The entry of one ResizeObserver target, or none when its content size is unchanged.
JSObject *resize_pass(JSContext *cx, qb_js *page, ObservedTarget &observed)
{
  JS::RootedObject target(cx, observed.target);
  JS::RootedValue value(cx, JS::ObjectValue(*target));
  qb_node *node = node_of_value(page, value);
  qb_box *box = node ? box_of_node(page, node) : nullptr;
  // No box counts as size 0 by 0. An element of 200 by 100 that loses its box therefore yields one
  // entry with zeros, and then none until it has a size again.
  double w = box ? std::max(0.0, box->width) : 0, h = box ? std::max(0.0, box->height) : 0;
  if (observed.width == w && observed.height == h)
    return nullptr;
  observed.width = w;
  observed.height = h;
  Rect border = box ? border_box(box) : Rect{};
  JS::RootedObject entry(cx, JS_NewPlainObject(cx));
  JS::RootedObject content(cx, size_list(cx, w, h));
  // The position is the left and top padding, which is where the content starts inside the padding
  // box; it is not a place on the page or in the viewport.
  Rect content_rect{box ? box->padding[3] : 0, box ? box->padding[0] : 0, w, h};
  if (!entry || !content || !JS_DefineProperty(cx, entry, "target", value, JSPROP_ENUMERATE) ||
      !define_object(cx, entry, "contentRect", new_dom_rect(cx, content_rect)) ||
      !define_object(cx, entry, "borderBoxSize", size_list(cx, border.width, border.height)) ||
      !define_object(cx, entry, "contentBoxSize", content) ||
      !define_object(cx, entry, "devicePixelContentBoxSize", content))
    return nullptr;
  return entry;
}

void call_observer(JSContext *cx, qb_js *page, GeometryObserver *observer, JS::HandleObject entries)
{
  JS::RootedObject self(cx, observer->object);
  JS::RootedValue callback(cx, observer->callback);
  JS::RootedValueArray<2> arguments(cx);
  arguments[0].setObject(*entries);
  arguments[1].setObject(*self);
  JS::RootedValue receiver(cx, JS::ObjectValue(*self)), ignored(cx);
  // The deadline is set anew for each callback, so time used by one observer is not taken from the
  // next.
  page->soft_deadline = g_get_monotonic_time() + script_budget_us();
  if (JS::Call(cx, receiver, callback, arguments, &ignored)) {
    // Jobs the callback queued run here, before the next observer's pass.
    drain_jobs(page);
    return;
  }
  ExceptionText error = take_exception(cx);
  const char *name = observer->kind == ObserverKind::Intersection ? "IntersectionObserver" : "ResizeObserver";
  // A failed call without an exception means the script was stopped, so the reason for the stop is
  // printed in place of a message. The error ends here and the remaining observers still get their
  // turn.
  console_printf(page, "JS error in %s: %s", name, !error.present ? stop_reason(page) : error.message.c_str());
}

// One observer's pass; false on an engine failure.
bool deliver_to(JSContext *cx, qb_js *page, GeometryObserver *observer)
{
  JS::RootedObject keep(cx, observer->object); // the callback may drop the last reference
  JS::RootedObject entries(cx, JS::NewArrayObject(cx, 0));
  if (!entries)
    return false;
  // Computed once, so the observer's targets are tested against the same rectangle in this pass.
  Rect root = observer->kind == ObserverKind::Intersection ? root_bounds(page, observer) : Rect{};
  uint32_t count = 0;
  JS::RootedObject entry(cx);
  for (size_t i = 0; i < observer->targets.size(); i++) {
    ObservedTarget &target = *observer->targets[i];
    entry = observer->kind == ObserverKind::Intersection ? intersection_pass(cx, page, target, root)
                                                         : resize_pass(cx, page, target);
    // A null entry usually means no change; only a pending exception marks a failure.
    if (JS_IsExceptionPending(cx))
      return false;
    if (entry && !JS_DefineElement(cx, entries, count++, entry, JSPROP_ENUMERATE))
      return false;
  }
  // The callback runs once, after the loop, with the collected entries. It may then observe or
  // disconnect without disturbing the walk over the targets.
  if (count > 0 && observer->callback.get().isObject())
    call_observer(cx, page, observer, entries);
  return true;
}

void deliver(qb_js *page)
{
  GeometryState &state = geometry_of(page);
  flush_layout(page);
  // Cleared after the flush, so a request made during the flush adds no second pass: the one
  // running already sees the new layout. A request from a callback further down does queue
  // another.
  state.delivery_queued = false;
  if (!page->layout_root)
    return;
  JSContext *cx = context();
  BudgetScope budget(page);
  // Observers made by a callback wait for the next pass; finalised ones are skipped.
  size_t count = state.observers.size();
  // The current size is checked again on each turn because a callback can shrink the list:
  // constructing an observer removes the null places left by finalised ones.
  for (size_t i = 0; i < count && i < state.observers.size() && may_run_script(page); i++) {
    GeometryObserver *observer = state.observers[i];
    if (!observer || observer->stopped || observer->targets.empty())
      continue;
    // A failure costs this observer its pass and no more; the exception is cleared so that the
    // next one starts without it.
    if (!deliver_to(cx, page, observer))
      JS_ClearPendingException(cx);
  }
}

} // namespace

// Layouts and scrolls that come before the pass runs share it, as the flag admits one queued pass
// at a time. A page that has no observers queues nothing.
void queue_geometry_delivery(qb_js *page)
{
  if (!page || !page->geometry || page->geometry->observers.empty() || page->geometry->delivery_queued)
    return;
  page->geometry->delivery_queued = true;
  defer_script_work(page, deliver);
}

} // namespace qb::js
