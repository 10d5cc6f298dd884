// IntersectionObserver and ResizeObserver: construction with their options, observe,
// unobserve, disconnect and takeRecords. An observer with targets is kept alive by its
// page; every observer stops for good when its document goes. The passes that compute
// entries are in geometry_delivery.cpp.
#include "geometry_observers.h"
#include "dom/nodes/natives.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qb::js {

namespace {

// The single reserved slot of both classes; it holds the pointer to the object's GeometryObserver.
constexpr uint32_t kRecordSlot = 0;

// Declared early because the class hooks below call it, while its body compares against the
// classes that are built from those hooks.
GeometryObserver *record_of(JSObject *object);

void trace_observer(JSTracer *trc, JSObject *object)
{
  if (GeometryObserver *observer = record_of(object))
    observer->trace(trc);
}

// The object owns its record, which is deleted here. Its place in the page's list is set to null
// and not erased, because a collection can happen while deliver walks that list by index. After
// forget_geometry_observers the page pointer is null and the list is left alone.
void finalize_observer(JS::GCContext *, JSObject *object)
{
  GeometryObserver *observer = record_of(object);
  if (!observer)
    return;
  if (qb_js *page = observer->page)
    std::replace(geometry_of(page).observers.begin(), geometry_of(page).observers.end(), observer,
                 static_cast<GeometryObserver *>(nullptr));
  delete observer;
}

const JSClassOps kObserverOps = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 finalize_observer, nullptr, nullptr, trace_observer};

// Foreground finalisation is required because finalize_observer changes the page's observer list,
// which must not happen on a background thread.
const JSClass kIntersectionClass = {"IntersectionObserver",
                                    JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE, &kObserverOps,
                                    nullptr, nullptr, nullptr};
const JSClass kResizeClass = {"ResizeObserver", JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE,
                              &kObserverOps, nullptr, nullptr, nullptr};

// The class is checked before the slot is read, as slot 0 of another kind of object may hold
// something else. An object whose record is not stored yet also gives null.
GeometryObserver *record_of(JSObject *object)
{
  if (!object || (JS::GetClass(object) != &kIntersectionClass && JS::GetClass(object) != &kResizeClass))
    return nullptr;
  return JS::GetMaybePtrFromReservedSlot<GeometryObserver>(object, kRecordSlot);
}

// Script can call these natives with an arbitrary `this`; a null result makes them return quietly
// instead of throwing.
GeometryObserver *this_observer(const JS::CallArgs &args)
{
  return args.thisv().isObject() ? record_of(&args.thisv().toObject()) : nullptr;
}

// "10px 5%": one to four lengths in CSS margin order; a percentage is of the viewport's
// width (left, right) or height (top, bottom).
void parse_margins(const std::string &text, double margins[4])
{
  std::vector<double> values;
  std::vector<bool> percent;
  gchar **pieces = g_strsplit_set(text.c_str(), " \t\r\n", -1);
  for (gchar **piece = pieces; *piece && values.size() < 4; piece++) {
    // Two separators in a row produce an empty piece, which must not count as one of the four
    // lengths.
    if (!**piece)
      continue;
    char *end = nullptr;
    double value = g_ascii_strtod(*piece, &end);
    // A piece that does not begin with a finite number counts as 0 but still takes its place, so
    // the lengths after it keep their sides. Only a % right after the number matters; another
    // suffix is ignored.
    values.push_back(end == *piece || !std::isfinite(value) ? 0 : value);
    percent.push_back(end && *end == '%');
  }
  g_strfreev(pieces);
  if (values.empty())
    return;
  // Which piece gives top, right, bottom, left.
  static constexpr int kPick[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
  double width = 0, height = 0;
  viewport_size(&width, &height);
  for (int side = 0; side < 4; side++) {
    int i = kPick[values.size() - 1][side];
    // Sides 1 and 3 are right and left, so odd sides take their percentage from the width. On an
    // 800 by 600 viewport, "10px 5%" gives 10, 40, 10, 40. The result is fixed at construction and
    // does not follow a later resize.
    margins[side] = percent[i] ? values[i] / 100 * (side % 2 ? width : height) : values[i];
  }
}

// The options of an IntersectionObserver: root (an element, else the viewport) and
// rootMargin. Thresholds are not read: an entry comes whenever visibility flips.
bool read_intersection_options(JSContext *cx, qb_js *page, JS::HandleValue value, GeometryObserver *observer)
{
  if (!value.isObject())
    return true;
  JS::RootedObject options(cx, &value.toObject());
  JS::RootedValue root(cx), margin(cx);
  // Reading the options can run script getters, so either read may fail and end the construction
  // with that exception.
  if (!JS_GetProperty(cx, options, "root", &root) || !JS_GetProperty(cx, options, "rootMargin", &margin))
    return false;
  qb_node *node = page ? node_of_value(page, root) : nullptr;
  // Other values are not rejected: the root stays null and root_bounds uses the viewport.
  if (node && node->kind == QB_NODE_ELEMENT)
    observer->root = root;
  observer->root_margin = "0px";
  if (margin.isString()) {
    Utf8Text text;
    if (!text.convert(cx, margin))
      return false;
    if (!text.empty()) {
      observer->root_margin = std::string(text.view());
      parse_margins(observer->root_margin, observer->margin);
    }
  }
  return true;
}

bool observe(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  GeometryObserver *observer = this_observer(args);
  qb_js *page = current_page(cx);
  // An observer works only with the page it was constructed in, and one that was stopped takes no
  // new targets.
  if (!observer || !page || observer->page != page || observer->stopped)
    return true;
  qb_node *node = node_of_value(page, args.get(0));
  if (!node || node->kind != QB_NODE_ELEMENT)
    return true;
  // This raw pointer is not rooted, so nothing that can start a garbage collection may come
  // between here and its storing in targets.
  JSObject *target = &args[0].toObject();
  auto &targets = observer->targets;
  // Observing the same element twice keeps the existing record and with it the last reported
  // state, so the second call alone does not cause a repeated entry.
  if (std::none_of(targets.begin(), targets.end(), [target](const auto &t) { return t->target.get() == target; })) {
    targets.push_back(std::make_unique<ObservedTarget>());
    targets.back()->target = target;
  }
  // Queued from here because a new target is owed its first entry even if the layout does not
  // change.
  queue_geometry_delivery(page);
  return true;
}

bool unobserve(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  GeometryObserver *observer = this_observer(args);
  if (!observer || !args.get(0).isObject())
    return true;
  JSObject *target = &args[0].toObject();
  // The last reported state goes with the record, so observing the element again later starts
  // afresh.
  std::erase_if(observer->targets, [target](const auto &t) { return t->target.get() == target; });
  return true;
}

// Unlike stopping, this leaves the observer usable: observe can add targets again. With no targets
// left, the page no longer keeps it alive.
bool disconnect(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  if (GeometryObserver *observer = this_observer(args))
    observer->targets.clear();
  return true;
}

// Entries are never held back between passes: there is nothing to take.
bool take_records(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JSObject *list = JS::NewArrayObject(cx, 0);
  if (!list)
    return false;
  args.rval().setObject(*list);
  return true;
}

const JSFunctionSpec kIntersectionMethods[] = {
    JS_FN("observe", observe, 1, 0),
    JS_FN("unobserve", unobserve, 1, 0),
    JS_FN("disconnect", disconnect, 0, 0),
    JS_FN("takeRecords", take_records, 0, 0),
    JS_FS_END,
};

const JSFunctionSpec kResizeMethods[] = {
    JS_FN("observe", observe, 1, 0),
    JS_FN("unobserve", unobserve, 1, 0),
    JS_FN("disconnect", disconnect, 0, 0),
    JS_FS_END,
};

// The new object of either class (callable without `new`), registered with the page.
JSObject *construct_observer(JSContext *cx, const JS::CallArgs &args, ObserverKind kind)
{
  // With `new`, the prototype comes from newTarget, so a subclass gets its own; a plain call uses
  // the function itself.
  JS::RootedObject constructor(cx, args.isConstructing() ? &args.newTarget().toObject() : &args.callee());
  JS::RootedValue proto_value(cx);
  if (!JS_GetProperty(cx, constructor, "prototype", &proto_value))
    return nullptr;
  JS::RootedObject proto(cx, proto_value.isObject() ? &proto_value.toObject() : nullptr);
  bool intersection = kind == ObserverKind::Intersection;
  JS::RootedObject object(cx, JS_NewObjectWithGivenProto(cx, intersection ? &kIntersectionClass : &kResizeClass, proto));
  if (!object)
    return nullptr;
  auto *observer = new GeometryObserver;
  observer->kind = kind;
  observer->object = object;
  observer->root = JS::NullValue();
  // From here the finaliser frees the record, so the failure returns further down need no cleanup
  // of their own.
  JS::SetReservedSlot(object, kRecordSlot, JS::PrivateValue(observer));
  // Something that cannot be called is not stored and raises no error; deliver_to checks the
  // callback before calling it.
  if (args.get(0).isObject() && JS::IsCallable(&args[0].toObject()))
    observer->callback = args[0];
  qb_js *page = current_page(cx);
  if (page) {
    observer->page = page;
    // Null places left by finalised observers are swept out here, which keeps the list from
    // growing with dead entries.
    std::erase(geometry_of(page).observers, nullptr);
    geometry_of(page).observers.push_back(observer);
  }
  // Without a prototype object the methods would be out of reach, so they are defined on the new
  // object itself.
  if (!proto && !JS_DefineFunctions(cx, object, intersection ? kIntersectionMethods : kResizeMethods))
    return nullptr;
  return object;
}

bool construct_intersection(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject object(cx, construct_observer(cx, args, ObserverKind::Intersection));
  if (!object)
    return false;
  GeometryObserver *observer = record_of(object);
  // A failure here leaves the observer in the page's list until it is collected. It has no
  // targets, so the passes skip it.
  if (!read_intersection_options(cx, observer->page, args.get(1), observer))
    return false;
  JS::RootedValue root(cx, observer->root);
  JS::RootedValue margin(cx);
  JS::RootedObject thresholds(cx, JS::NewArrayObject(cx, 0));
  // These properties are for script to read; the passes use the record's own root and margins. A
  // null root stands for the viewport.
  if (!thresholds || !set_string(cx, &margin, observer->root_margin) ||
      !JS_DefineProperty(cx, object, "root", root, JSPROP_ENUMERATE | JSPROP_READONLY) ||
      !JS_DefineProperty(cx, object, "rootMargin", margin, JSPROP_ENUMERATE | JSPROP_READONLY) ||
      !JS_DefineProperty(cx, object, "thresholds", thresholds, JSPROP_ENUMERATE | JSPROP_READONLY))
    return false;
  args.rval().setObject(*object);
  return true;
}

bool construct_resize(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JSObject *object = construct_observer(cx, args, ObserverKind::Resize);
  if (!object)
    return false;
  args.rval().setObject(*object);
  return true;
}

bool install_constructor(JSContext *cx, JS::HandleObject global, const char *name, JSNative native,
                         const JSFunctionSpec *methods)
{
  JS::RootedObject constructor(cx, define_constructor(cx, global, name, native, 1, 0));
  JS::RootedValue proto(cx);
  // The methods go on the same prototype that construct_observer later reads from the constructor,
  // so instances share them.
  if (!constructor || !JS_GetProperty(cx, constructor, "prototype", &proto) || !proto.isObject())
    return false;
  JS::RootedObject proto_object(cx, &proto.toObject());
  return JS_DefineFunctions(cx, proto_object, methods);
}

} // namespace

// The edge to the observer's own object lets a moving collector update the pointer. It does not
// keep the object alive by itself, since this trace is reached through that object.
void GeometryObserver::trace(JSTracer *trc)
{
  JS::TraceEdge(trc, &object, "geometry observer");
  JS::TraceEdge(trc, &callback, "geometry observer callback");
  JS::TraceEdge(trc, &root, "intersection root");
  for (auto &target : targets)
    JS::TraceEdge(trc, &target->target, "observed element");
}

// Keeps an observer alive while it has targets, even when script dropped its last reference;
// without this its callbacks would end at some garbage collection. One without targets is left to
// script's own references.
void trace_geometry_observers(qb_js *page, JSTracer *trc)
{
  if (!page->geometry)
    return;
  for (GeometryObserver *observer : page->geometry->observers)
    if (observer && !observer->targets.empty())
      JS::TraceEdge(trc, &observer->object, "observing geometry observer");
}

// The flag makes this final, as observe refuses a stopped observer. The list itself stays, because
// forget_geometry_observers still needs it to reach the records.
void stop_geometry_observers(qb_js *page)
{
  if (!page->geometry)
    return;
  for (GeometryObserver *observer : page->geometry->observers) {
    if (observer) {
      observer->stopped = true;
      observer->targets.clear();
    }
  }
}

void forget_geometry_observers(qb_js *page)
{
  stop_geometry_observers(page);
  if (!page->geometry)
    return;
  // Script objects can outlive the page, so their link to it is cut before the list is emptied. A
  // later finalize_observer then does not touch the page.
  for (GeometryObserver *observer : page->geometry->observers)
    if (observer)
      observer->page = nullptr;
  page->geometry->observers.clear();
}

bool install_geometry_observers(JSContext *cx, JS::HandleObject global)
{
  return install_constructor(cx, global, "IntersectionObserver", construct_intersection, kIntersectionMethods) &&
         install_constructor(cx, global, "ResizeObserver", construct_resize, kResizeMethods);
}

} // namespace qb::js
