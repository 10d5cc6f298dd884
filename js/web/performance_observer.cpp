// PerformanceObserver: observers of chosen entry types get the page's new marks and
// measures in one script job after the script that recorded them. An observer that
// observes is kept alive by its page until it disconnects or its document goes.
#include "page_state.h"

#include <algorithm>

namespace qb::js::web {

// Bounds the undelivered entries of one observer. It is counted separately from the timeline's own
// limit, so clearing or dropping timeline entries does not change what an observer has waiting.
constexpr size_t kMaxPending = 256;

// The script object owns this record through reserved slot 0, and finalize_observer deletes it.
// The page's timeline holds only a raw pointer, so whichever side goes first must clear the
// other's link: the finalizer nulls the list slot, and forget_performance_observers nulls `page`.
struct PerfObserver {
  qb_js *page = nullptr; // NULL once the page ended
  JS::Heap<JS::Value> callback;
  // The record's own script object. The page traces this edge while the observer observes, which
  // is what keeps an observer alive when script holds no reference to it.
  JS::Heap<JSObject *> object;
  std::vector<std::string> types;
  std::vector<PerfEntry> pending;
  bool observing = false;

  // The record stays in the page's list with its page pointer, so a later observe() can start it
  // again. Entries not yet delivered are lost.
  void disconnect()
  {
    observing = false;
    types.clear();
    pending.clear();
  }
  bool watches(const std::string &type) const { return std::find(types.begin(), types.end(), type) != types.end(); }
  void add(const PerfEntry &entry)
  {
    if (pending.size() >= kMaxPending)
      pending.erase(pending.begin());
    pending.push_back(entry);
  }
};

namespace {

PerfObserver *record_of(JSObject *object);

void trace_observer(JSTracer *trc, JSObject *object)
{
  if (PerfObserver *observer = record_of(object)) {
    // An edge from the object to itself adds no lifetime, but lets the collector update the stored
    // pointer when it moves the object.
    JS::TraceEdge(trc, &observer->object, "performance observer");
    JS::TraceEdge(trc, &observer->callback, "performance observer callback");
  }
}

void finalize_observer(JS::GCContext *, JSObject *object)
{
  PerfObserver *observer = record_of(object);
  if (!observer)
    return;
  // A null page means the state has already forgotten this record, so there is no list to correct.
  if (observer->page) {
    auto &list = web_state(observer->page).timeline.observers;
    // The slot is nulled, not erased, because a collection can happen while deliver_job walks the
    // list, and erasing would shift the elements under it. Readers skip nulls and a later
    // construction removes them.
    std::replace(list.begin(), list.end(), observer, static_cast<PerfObserver *>(nullptr));
  }
  delete observer;
}

const JSClassOps kObserverOps = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 finalize_observer, nullptr, nullptr, trace_observer};
// Finalizing in the foreground is required because the finalizer edits the page's observer list,
// which script on the main thread also uses.
const JSClass kObserverClass = {"PerformanceObserver", JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE,
                                &kObserverOps, nullptr, nullptr, nullptr};

PerfObserver *record_of(JSObject *object)
{
  // Script can call the methods on any receiver, so the class is checked before the slot is read
  // as a record pointer.
  if (!object || JS::GetClass(object) != &kObserverClass)
    return nullptr;
  // The slot is still unset between the object's creation and the store in construct(). A
  // collection in that gap gets null here, which the trace and finalize hooks accept.
  return JS::GetMaybePtrFromReservedSlot<PerfObserver>(object, 0);
}

PerfObserver *this_observer(const JS::CallArgs &args)
{
  return args.thisv().isObject() ? record_of(&args.thisv().toObject()) : nullptr;
}

JSObject *entry_array(JSContext *cx, const std::vector<PerfEntry> &entries)
{
  JS::RootedObject array(cx, JS::NewArrayObject(cx, 0));
  JS::RootedObject item(cx);
  for (uint32_t i = 0; array && i < entries.size(); i++) {
    item = perf_entry_object(cx, entries[i]);
    if (!item || !JS_DefineElement(cx, array, i, item, JSPROP_ENUMERATE))
      return nullptr;
  }
  return array;
}

// The entries of an entry list (its `_entries`) that match a name and a type.
bool list_select(JSContext *cx, unsigned argc, JS::Value *vp, bool by_name)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject result(cx, JS::NewArrayObject(cx, 0));
  JS::RootedValue list(cx);
  if (!result)
    return false;
  args.rval().setObject(*result);
  if (!args.thisv().isObject())
    return true;
  JS::RootedObject self(cx, &args.thisv().toObject());
  if (!JS_GetProperty(cx, self, "_entries", &list))
    return false;
  std::string name, type;
  // By name, argument 0 is the name and argument 1 filters by type only if it is a string;
  // otherwise argument 0 is the type. So getEntriesByName("a", "mark") needs both to match, while
  // getEntriesByName("a", 5) ignores the 5.
  bool want_name = by_name && args.length() > 0, want_type = by_name ? args.get(1).isString() : args.length() > 0;
  if ((want_name && !value_to_string(cx, args[0], &name)) ||
      (want_type && !value_to_string(cx, args.get(by_name ? 1 : 0), &type)))
    return false;
  uint32_t length = 0, count = 0;
  JS::RootedObject entries(cx, list.isObject() ? &list.toObject() : nullptr);
  if (entries && !JS::GetArrayLength(cx, entries, &length))
    return false;
  JS::RootedValue item(cx), field(cx);
  for (uint32_t i = 0; i < length; i++) {
    if (!JS_GetElement(cx, entries, i, &item) || !item.isObject())
      return false;
    JS::RootedObject entry(cx, &item.toObject());
    std::string text;
    if (want_name && (!JS_GetProperty(cx, entry, "name", &field) || !value_to_string(cx, field, &text) || text != name))
      continue;
    if (want_type &&
        (!JS_GetProperty(cx, entry, "entryType", &field) || !value_to_string(cx, field, &text) || text != type))
      continue;
    // `count` advances only on a match, which keeps the result dense: matches at 0 and 3 land at 0
    // and 1.
    if (!JS_DefineElement(cx, result, count++, item, JSPROP_ENUMERATE))
      return false;
  }
  args.rval().setObject(*result);
  return true;
}

bool list_get_entries(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // The argument count is passed as 0, so anything script did pass is ignored instead of being
  // taken as a type filter.
  return list_select(cx, 0, args.base(), false); // no filter: every entry
}
bool list_get_entries_by_type(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // list_select reads a missing type as no filter and would return everything, so the call without
  // arguments is answered here with an empty array.
  if (args.length() > 0)
    return list_select(cx, argc, vp, false);
  JSObject *empty = JS::NewArrayObject(cx, 0);
  if (!empty)
    return false;
  args.rval().setObject(*empty);
  return true;
}
bool list_get_entries_by_name(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return list_select(cx, argc, vp, true);
}

const JSFunctionSpec kListMethods[] = {
    JS_FN("getEntries", list_get_entries, 0, 0),
    JS_FN("getEntriesByName", list_get_entries_by_name, 2, 0),
    JS_FN("getEntriesByType", list_get_entries_by_type, 1, 0),
    JS_FS_END,
};

void deliver_to(JSContext *cx, qb_js *page, PerfObserver *observer)
{
  // Rooted locally because the callback may disconnect its observer, after which the page no
  // longer keeps the object alive.
  JS::RootedObject self(cx, observer->object);
  JS::RootedValue callback(cx, observer->callback);
  // The entries are taken before the callback runs. Those it records itself gather in the emptied
  // list for another job, and takeRecords() inside it does not return the current batch again.
  std::vector<PerfEntry> entries = std::move(observer->pending);
  observer->pending.clear();
  JS::RootedObject list(cx, JS_NewPlainObject(cx));
  JS::RootedObject array(cx, entry_array(cx, entries));
  if (!list || !array || !JS_DefineProperty(cx, list, "_entries", array, 0) ||
      !JS_DefineFunctions(cx, list, kListMethods)) {
    // This batch is dropped, and the exception is cleared so that the remaining observers still
    // get theirs.
    JS_ClearPendingException(cx);
    return;
  }
  JS::RootedValueArray<2> arguments(cx);
  arguments[0].setObject(*list);
  arguments[1].setObject(*self);
  JS::RootedValue receiver(cx, JS::ObjectValue(*self)), ignored(cx);
  if (JS::Call(cx, receiver, callback, arguments, &ignored))
    return;
  // A throwing callback is reported on the console and goes no further, so the loop in deliver_job
  // carries on.
  ExceptionText error = take_exception(cx);
  console_line(page, "JS error in PerformanceObserver: " + (error.readable ? error.message : std::string()));
}

bool deliver_job(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  if (!page)
    return true;
  PerfTimeline &line = web_state(page).timeline;
  // Reset before any callback runs: with the flag still set, schedule_delivery would queue nothing
  // for entries recorded by a callback, and they would be left waiting.
  line.delivery_queued = false;
  // Indexing and rereading the size matter here, since a callback may construct an observer and
  // make the vector reallocate. `halted` is also checked again after each callback.
  for (size_t i = 0; i < line.observers.size() && !page->halted; i++) {
    PerfObserver *observer = line.observers[i];
    // An earlier callback may have disconnected this observer or emptied its list since the job
    // was queued. The callback is not an object when the constructor was given something that
    // cannot be called.
    if (observer && observer->observing && !observer->pending.empty() && observer->callback.get().isObject())
      deliver_to(cx, page, observer);
  }
  return true;
}

void schedule_delivery(JSContext *cx, qb_js *page)
{
  PerfTimeline &line = web_state(page).timeline;
  // One job serves all observers: ten marks made in one script queue one job, and a matching
  // observer is called once with ten entries.
  if (line.delivery_queued)
    return;
  JSFunction *job = JS_NewFunction(cx, deliver_job, 0, 0, "deliverPerformanceEntries");
  if (!job) {
    JS_ClearPendingException(cx);
    return;
  }
  // Set only once the job exists. After a failure above, the entries stay pending and the next
  // matching one tries again.
  line.delivery_queued = true;
  page->jobs.emplace_back(JS_GetFunctionObject(job));
}

// observe({type}) or observe({entryTypes: [...]}), each call replacing the types before;
// `buffered` hands over the entries recorded already.
bool observe(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  PerfObserver *observer = this_observer(args);
  if (!observer || !args.get(0).isObject())
    return throw_error(cx, JSEXN_TYPEERR, "PerformanceObserver.observe: options required");
  JS::RootedObject options(cx, &args[0].toObject());
  JS::RootedValue type(cx), list(cx), buffered(cx);
  if (!JS_GetProperty(cx, options, "type", &type) || !JS_GetProperty(cx, options, "entryTypes", &list) ||
      !JS_GetProperty(cx, options, "buffered", &buffered))
    return false;
  // Names are gathered in a local list, so a failed conversion leaves the observer's earlier types
  // in force. `type` and `entryTypes` are combined without duplicates: "mark" with ["mark",
  // "measure"] gives mark and measure.
  std::vector<std::string> types;
  auto add = [&types](std::string name) {
    if (!name.empty() && std::find(types.begin(), types.end(), name) == types.end())
      types.push_back(std::move(name));
  };
  if (type.isString()) {
    std::string name;
    if (!value_to_string(cx, type, &name))
      return false;
    add(std::move(name));
  }
  if (list.isObject()) {
    JS::RootedObject array(cx, &list.toObject());
    JS::RootedValue item(cx);
    uint32_t length = 0;
    if (!JS::GetArrayLength(cx, array, &length))
      return false;
    for (uint32_t i = 0; i < length; i++) {
      std::string name;
      if (!JS_GetElement(cx, array, i, &item) || !value_to_string(cx, item, &name))
        return false;
      add(std::move(name));
    }
  }
  if (types.empty())
    return throw_error(cx, JSEXN_TYPEERR, "PerformanceObserver.observe: type or entryTypes required");
  observer->types = std::move(types);
  observer->observing = true;
  qb_js *page = current_page(cx);
  // The types are already set at this point. An observer belonging to another page, or to none,
  // gets no buffered entries from this one.
  if (!page || observer->page != page || !JS::ToBoolean(buffered))
    return true;
  // Recorded entries are added behind those already pending, under the same limit of kMaxPending.
  for (const PerfEntry &entry : web_state(page).timeline.entries)
    if (observer->watches(entry.type))
      observer->add(entry);
  if (!observer->pending.empty())
    schedule_delivery(cx, page);
  return true;
}

bool disconnect(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  if (PerfObserver *observer = this_observer(args))
    observer->disconnect();
  return true;
}

bool take_records(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  PerfObserver *observer = this_observer(args);
  std::vector<PerfEntry> entries;
  // The swap leaves the pending list empty, so a delivery job already queued passes over this
  // observer unless new entries arrive first.
  if (observer)
    entries.swap(observer->pending);
  JSObject *array = entry_array(cx, entries);
  if (!array)
    return false;
  args.rval().setObject(*array);
  return true;
}

const JSFunctionSpec kObserverMethods[] = {
    JS_FN("observe", observe, 1, 0),
    JS_FN("disconnect", disconnect, 0, 0),
    JS_FN("takeRecords", take_records, 0, 0),
    JS_FS_END,
};

// new PerformanceObserver(callback), also callable without `new`.
bool construct(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // With `new`, the prototype comes from new.target, so a subclass instance gets the subclass's
  // methods; a plain call uses this function's own prototype.
  JS::RootedObject constructor(cx, args.isConstructing() ? &args.newTarget().toObject() : &args.callee());
  JS::RootedValue proto_value(cx);
  if (!JS_GetProperty(cx, constructor, "prototype", &proto_value))
    return false;
  JS::RootedObject proto(cx, proto_value.isObject() ? &proto_value.toObject() : nullptr);
  JS::RootedObject object(cx, JS_NewObjectWithGivenProto(cx, &kObserverClass, proto));
  if (!object)
    return false;
  auto *observer = new PerfObserver;
  observer->object = object;
  // From here the finalizer frees the record, so the failure return further down needs no delete.
  JS::SetReservedSlot(object, 0, JS::PrivateValue(observer));
  if (args.get(0).isObject() && JS::IsCallable(&args[0].toObject()))
    observer->callback = args[0];
  if (qb_js *page = current_page(cx)) {
    observer->page = page;
    auto &list = web_state(page).timeline.observers;
    // Slots nulled by the finalizer are removed here, which keeps the list from growing with every
    // observer ever made.
    std::erase(list, nullptr);
    list.push_back(observer);
  }
  // Without a usable prototype the object would have no methods, so they are defined on the object
  // itself.
  if (!proto && !JS_DefineFunctions(cx, object, kObserverMethods))
    return false;
  args.rval().setObject(*object);
  return true;
}

} // namespace

// Each matching observer gets its own copy of the entry, and a job is queued only if at least one
// matched.
void notify_performance_observers(JSContext *cx, qb_js *page, const PerfEntry &entry)
{
  if (!page)
    return;
  bool matched = false;
  for (PerfObserver *observer : web_state(page).timeline.observers) {
    if (observer && observer->observing && observer->watches(entry.type)) {
      observer->add(entry);
      matched = true;
    }
  }
  if (matched)
    schedule_delivery(cx, page);
}

// Idle observers are left out on purpose: they live only as long as script refers to them, and
// their finalizer then nulls their slot in this list.
void trace_performance_observers(PerfTimeline &line, JSTracer *trc)
{
  for (PerfObserver *observer : line.observers)
    if (observer && observer->observing)
      JS::TraceEdge(trc, &observer->object, "observing performance observer");
}

void disconnect_performance_observers(PerfTimeline &line)
{
  for (PerfObserver *observer : line.observers)
    if (observer)
      observer->disconnect();
  // If a queued job goes with the document, a flag left set would make schedule_delivery return
  // early from then on.
  line.delivery_queued = false;
}

void forget_performance_observers(PerfTimeline &line)
{
  disconnect_performance_observers(line);
  // The records themselves are not deleted, since their script objects still own them. With `page`
  // null, a later finalizer stays away from this list.
  for (PerfObserver *observer : line.observers)
    if (observer)
      observer->page = nullptr;
  line.observers.clear();
}

bool install_performance_observer(JSContext *cx, JS::HandleObject global)
{
  JSFunction *function = JS_NewFunction(cx, construct, 1, JSFUN_CONSTRUCTOR, "PerformanceObserver");
  if (!function)
    return false;
  JS::RootedObject constructor(cx, JS_GetFunctionObject(function));
  // The prototype is a plain object without a record, so calling observe() on it directly throws.
  JS::RootedObject proto(cx, JS_NewPlainObject(cx));
  JS::RootedObject types(cx, JS::NewArrayObject(cx, 0));
  JS::RootedValue name(cx);
  if (!proto || !types)
    return false;
  uint32_t index = 0;
  // The two types that performance.cpp records. observe() does not check names against this list;
  // another name is accepted and simply matches none of those entries.
  for (const char *type : {"mark", "measure"})
    if (!set_string(cx, &name, type) || !JS_DefineElement(cx, types, index++, name, JSPROP_ENUMERATE))
      return false;
  return JS_DefineFunctions(cx, proto, kObserverMethods) &&
         JS_DefineProperty(cx, constructor, "prototype", proto, JSPROP_PERMANENT) &&
         JS_DefineProperty(cx, proto, "constructor", constructor, 0) &&
         JS_DefineProperty(cx, constructor, "supportedEntryTypes", types, JSPROP_ENUMERATE) &&
         JS_DefineProperty(cx, global, "PerformanceObserver", constructor, 0);
}

} // namespace qb::js::web
