// Live boundary points of script ranges (see live_ranges.h).
#include "live_ranges.h"

#include "dom/nodes/natives.h"
#include "dom/nodes/tree_changes.h"

namespace qb::js {

// Keeps the start and end points of script ranges correct while the tree and its texts change.
// Script holds a boundaries object whose reserved slot owns one LiveRange, and the page's
// live_ranges set lists the same records so that the update functions can reach them. Each update
// walks that set, resolves a point's container object to a node, and rewrites container or offset
// in place. Containers are kept as traced script objects. An update that may need a new wrapper
// makes it before the rewriting walk, because garbage collection can finalize a range and erase it
// from the set being walked.
struct LiveRange {
  qb_js *page = nullptr;
  JS::Heap<JSObject *> start, end; // container objects (node wrappers or `document`)
  uint32_t start_offset = 0, end_offset = 0;
};

namespace {

constexpr uint32_t kRangeSlot = 0; // the LiveRange
constexpr uint32_t kOwnerSlot = 1; // the Range object the points belong to

LiveRange *range_of(JSObject *object);

void trace_boundaries(JSTracer *trc, JSObject *object)
{
  // The object exists before make_boundaries fills its slot, so a trace in between finds no range.
  // TraceEdge keeps the containers alive and updates the pointers if the collector moves them.
  if (LiveRange *range = range_of(object)) {
    JS::TraceEdge(trc, &range->start, "range start");
    JS::TraceEdge(trc, &range->end, "range end");
  }
}

void finalize_boundaries(JS::GCContext *, JSObject *object)
{
  LiveRange *range = range_of(object);
  if (!range)
    return;
  // The page pointer is null once forget_live_ranges has run. The record must leave the set before
  // it is deleted, or the next walk would read freed memory.
  if (range->page)
    range->page->live_ranges.erase(range);
  delete range;
}

const JSClassOps kBoundaryOps = {nullptr, nullptr, nullptr,         nullptr, nullptr, nullptr, finalize_boundaries,
                                 nullptr, nullptr, trace_boundaries};
// Foreground finalization is needed because the finalizer edits the page's set, which the main
// thread also walks and changes.
const JSClass kBoundaryClass = {"RangeBoundaries", JSCLASS_HAS_RESERVED_SLOTS(2) | JSCLASS_FOREGROUND_FINALIZE,
                                &kBoundaryOps,     nullptr,
                                nullptr,           nullptr};

LiveRange *range_of(JSObject *object)
{
  // The class check comes first because slot 0 of an object of another class may hold something
  // unrelated. Callers can therefore pass any object, null included, and get NULL back.
  if (!object || JS::GetClass(object) != &kBoundaryClass)
    return nullptr;
  return JS::GetMaybePtrFromReservedSlot<LiveRange>(object, kRangeSlot);
}

LiveRange *this_range(const JS::CallArgs &args)
{
  return args.thisv().isObject() ? range_of(&args.thisv().toObject()) : nullptr;
}

// Accessors: sc and ec hold a node's object, so and eo an unsigned offset.
template <bool Start> bool get_container(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  LiveRange *range = this_range(args);
  JSObject *container = range ? (Start ? range->start : range->end).get() : nullptr;
  args.rval().setObjectOrNull(container);
  return true;
}

template <bool Start> bool set_container(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  LiveRange *range = this_range(args);
  if (!range || !args.get(0).isObject())
    return throw_error(cx, JSEXN_TYPEERR, "a boundary point needs a node");
  (Start ? range->start : range->end) = &args[0].toObject();
  return true;
}

template <bool Start> bool get_offset(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  LiveRange *range = this_range(args);
  args.rval().setNumber(range ? (Start ? range->start_offset : range->end_offset) : 0u);
  return true;
}

template <bool Start> bool set_offset(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  LiveRange *range = this_range(args);
  uint32_t offset = 0;
  // ToUint32 can run script through valueOf and so can throw. It also wraps: -1 becomes
  // 4294967295. The offset is not compared with the container's length here.
  if (!range || !JS::ToUint32(cx, args.get(0), &offset))
    return !JS_IsExceptionPending(cx);
  (Start ? range->start_offset : range->end_offset) = offset;
  return true;
}

const JSPropertySpec kBoundaryAccessors[] = {
    JS_PSGS("sc", get_container<true>, set_container<true>, 0),
    JS_PSGS("so", get_offset<true>, set_offset<true>, 0),
    JS_PSGS("ec", get_container<false>, set_container<false>, 0),
    JS_PSGS("eo", get_offset<false>, set_offset<false>, 0),
    JS_PS_END,
};

// make(range): new boundaries at (document, 0) for the Range object `range`.
bool make_boundaries(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  JS::RootedObject callee(cx, &args.callee());
  // install_range_boundaries stored the accessor prototype in this function's reserved slot, which
  // spares a lookup that script could influence.
  JS::RootedValue proto_value(cx, ::js::GetFunctionNativeReserved(callee, 0));
  JS::RootedObject proto(cx, proto_value.isObject() ? &proto_value.toObject() : nullptr);
  JS::RootedObject object(cx, JS_NewObjectWithGivenProto(cx, &kBoundaryClass, proto));
  if (!page || !object || !page->document_object)
    return page && object ? throw_error(cx, JSEXN_TYPEERR, "no document") : false;
  // The record belongs to the object from the moment the slot is set, and finalize_boundaries
  // deletes it. Nothing between this allocation and the slot write can fail.
  auto *range = new LiveRange;
  range->page = page;
  range->start = range->end = page->document_object.get();
  JS::SetReservedSlot(object, kRangeSlot, JS::PrivateValue(range));
  // The slot is traced, so the boundaries object keeps its Range alive. The library maps Range to
  // boundaries in a WeakMap, so this back reference does not by itself keep the pair from being
  // collected.
  JS::SetReservedSlot(object, kOwnerSlot, args.get(0));
  page->live_ranges.insert(range);
  args.rval().setObject(*object);
  return true;
}

// The object of a node for a boundary, made before a walk that moves points to it:
// making it may collect garbage, which may finalize ranges, and nothing in the walk
// collects. NULL on failure.
JSObject *container_object(qb_js *page, qb_node *node)
{
  JSContext *cx = context();
  // The callers are tree updates with no realm of their own to offer, so the wrapper is made in
  // the realm of the page's global.
  JSAutoRealm realm(cx, page->global.get());
  JS::RootedValue value(cx);
  if (!wrap_node(cx, page, node, &value) || !value.isObject()) {
    // The update functions return nothing and cannot report an exception, so it is dropped and the
    // caller leaves the points as they are.
    JS_ClearPendingException(cx);
    return nullptr;
  }
  return &value.toObject();
}

qb_node *node_at(qb_js *page, const JS::Heap<JSObject *> &container)
{
  return node_of_object(page, container.get());
}

size_t index_in_parent(const qb_node *node)
{
  // Counts the siblings in front, so a first child gives 0. The cost grows with the position,
  // which is why callers compute it once per update.
  size_t index = 0;
  for (const qb_node *at = node->prev_sibling; at; at = at->prev_sibling)
    index++;
  return index;
}

// One boundary point of a range, for the updates that treat start and end alike.
struct Point {
  JS::Heap<JSObject *> &container;
  uint32_t &offset;
};

template <class Fn> void for_each_point(qb_js *page, Fn &&fn)
{
  for (LiveRange *range : page->live_ranges) {
    fn(Point{range->start, range->start_offset});
    fn(Point{range->end, range->end_offset});
  }
}

} // namespace

bool install_range_boundaries(JSContext *cx, JS::HandleObject global)
{
  JS::RootedObject holder(cx, JS_NewPlainObject(cx));
  JS::RootedObject proto(cx, JS_NewPlainObject(cx));
  if (!holder || !proto || !JS_DefineProperties(cx, proto, kBoundaryAccessors))
    return false;
  JSFunction *make = ::js::DefineFunctionWithReserved(cx, holder, "make", make_boundaries, 1, 0);
  if (!make)
    return false;
  ::js::SetFunctionNativeReserved(JS_GetFunctionObject(make), 0, JS::ObjectValue(*proto));
  return install_selection_state(cx, holder) && JS_DefineProperty(cx, global, "__qb_range_boundaries", holder, 0);
}

LiveRange *live_range_of(JSObject *boundaries)
{
  return range_of(boundaries);
}

bool live_range_points(qb_js *page, JSObject *boundaries, qb_node **start, size_t *start_offset, qb_node **end,
                       size_t *end_offset)
{
  LiveRange *range = range_of(boundaries);
  if (!range || range->page != page)
    return false;
  *start = node_at(page, range->start);
  *end = node_at(page, range->end);
  *start_offset = range->start_offset;
  *end_offset = range->end_offset;
  return *start && *end;
}

void forget_live_ranges(qb_js *page)
{
  // Boundaries objects can outlive the page. With the pointer cleared, their finalizers no longer
  // touch its set.
  for (LiveRange *range : page->live_ranges)
    range->page = nullptr;
  page->live_ranges.clear();
}

void ranges_node_inserted(qb_js *page, qb_node *node)
{
  qb_node *parent = node->parent;
  if (!has_live_ranges(page) || !parent)
    return;
  // SIZE_MAX means not computed yet: the siblings are counted only when some point actually lies
  // in the parent.
  size_t index = SIZE_MAX;
  for_each_point(page, [&](Point point) {
    if (node_at(page, point.container) != parent)
      return;
    if (index == SIZE_MAX)
      index = index_in_parent(node);
    // The node is already linked, so its index is the place of insertion. For an insertion at
    // index 1, offset 1 stays in front of the new node and offset 2 becomes 3.
    if (point.offset > index)
      point.offset++;
  });
}

void ranges_node_removing(qb_js *page, qb_node *node)
{
  qb_node *parent = node->parent;
  if (!has_live_ranges(page) || !parent)
    return;
  // The first walk only finds out whether a point lies in the leaving subtree, so the parent's
  // wrapper is made only when a point must move to it.
  bool inside = false;
  for_each_point(page, [&](Point point) {
    qb_node *container = node_at(page, point.container);
    inside |= container && is_inclusive_ancestor(node, container);
  });
  JSObject *parent_object = inside ? container_object(page, parent) : nullptr;
  if (inside && !parent_object)
    return;
  // This must be read while the node is still linked. With the node at index 2, points inside its
  // subtree go to (parent, 2), a parent offset of 4 becomes 3, and an offset of 2 stays.
  uint32_t index = static_cast<uint32_t>(index_in_parent(node));
  for_each_point(page, [&](Point point) {
    qb_node *container = node_at(page, point.container);
    if (inside && container && is_inclusive_ancestor(node, container)) {
      point.container = parent_object;
      point.offset = index;
    } else if (container == parent && point.offset > index) {
      point.offset--;
    }
  });
}

void ranges_text_replaced(qb_js *page, qb_node *node, size_t offset, size_t removed, size_t added)
{
  if (!has_live_ranges(page))
    return;
  for_each_point(page, [&](Point point) {
    if (node_at(page, point.container) != node || point.offset <= offset)
      return;
    // Replacing 3 units at offset 2 by 1 unit pulls a point at 4 back to 2, since its text is
    // gone, and moves a point at 7 to 5. A point at 2 or before was already left alone above.
    if (point.offset <= offset + removed)
      point.offset = static_cast<uint32_t>(offset);
    else
      point.offset = static_cast<uint32_t>(point.offset + added - removed);
  });
}

void ranges_text_split(qb_js *page, qb_node *node, qb_node *rest, size_t offset)
{
  if (!has_live_ranges(page))
    return;
  JSObject *rest_object = container_object(page, rest);
  if (!rest_object)
    return;
  qb_node *parent = node->parent;
  // The insertion of the new node leaves a parent point exactly between the two halves in front of
  // it, so that one is moved here. With the node at index 1, parent offset 2 becomes 3.
  size_t after = parent ? index_in_parent(node) + 1 : 0;
  for_each_point(page, [&](Point point) {
    qb_node *container = node_at(page, point.container);
    // With a split at 4, a point at 6 becomes offset 2 of the new node, while a point at 4 stays
    // at the end of the old one. If the cut were reported as a text replacement first, the point
    // at 6 would already have been pulled back to 4.
    if (container == node && point.offset > offset) {
      point.container = rest_object;
      point.offset = static_cast<uint32_t>(point.offset - offset);
    } else if (parent && container == parent && point.offset == after) {
      point.offset++;
    }
  });
}

void ranges_text_merged(qb_js *page, qb_node *into, qb_node *from, size_t into_length)
{
  if (!has_live_ranges(page))
    return;
  JSObject *into_object = container_object(page, into);
  if (!into_object)
    return;
  qb_node *parent = from->parent;
  // The node must still be in its place: its removal would move its points to the parent and lose
  // their offsets in the text.
  size_t from_index = parent ? index_in_parent(from) : 0;
  for_each_point(page, [&](Point point) {
    qb_node *container = node_at(page, point.container);
    // With 5 units already in the target, offset 2 of the merged node becomes 7. A parent point
    // just in front of the merged node becomes offset 5, the seam between the two texts.
    if (container == from) {
      point.container = into_object;
      point.offset = static_cast<uint32_t>(point.offset + into_length);
    } else if (parent && container == parent && point.offset == from_index) {
      point.container = into_object;
      point.offset = static_cast<uint32_t>(into_length);
    }
  });
}

} // namespace qb::js
