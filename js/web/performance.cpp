// The performance object: a clock relative to the page's time origin, and the page's
// user marks and measures with the queries over them.
#include "page_state.h"

#include <algorithm>

namespace qb::js::web {

namespace {

// The page keeps at most this many marks and measures; the oldest go first.
constexpr size_t kMaxEntries = 256;

// Null when the context has no current page. Callers then read the clock as 0 and treat the
// timeline as having no entries, rather than throwing.
PerfTimeline *timeline(JSContext *cx)
{
  qb_js *page = current_page(cx);
  return page ? &web_state(page).timeline : nullptr;
}

double now(const PerfTimeline &line)
{
  // The difference is in microseconds and the result in milliseconds with a fraction: 1234500
  // microseconds after the origin gives 1234.5.
  return static_cast<double>(g_get_monotonic_time() - line.origin) / 1000.0;
}

} // namespace

// Builds a fresh plain object from copies of the fields, so script that changes it does not alter
// the timeline. Null means a step failed, and callers pass that on as their own failure.
JSObject *perf_entry_object(JSContext *cx, const PerfEntry &entry)
{
  JS::RootedObject object(cx, JS_NewPlainObject(cx));
  JS::RootedValue name(cx), type(cx);
  if (!object || !set_string(cx, &name, entry.name) || !set_string(cx, &type, entry.type) ||
      !JS_DefineProperty(cx, object, "name", name, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, object, "entryType", type, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, object, "startTime", entry.start, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, object, "duration", entry.duration, JSPROP_ENUMERATE))
    return nullptr;
  return object;
}

namespace {

bool record(JSContext *cx, const JS::CallArgs &args, PerfEntry entry)
{
  if (PerfTimeline *line = timeline(cx)) {
    // Making room before the push keeps the size at 256 or less: the 257th entry drops the first.
    // A dropped mark can no longer be named as an end point of a measure.
    if (line->entries.size() >= kMaxEntries)
      line->entries.erase(line->entries.begin());
    line->entries.push_back(entry);
    // This only copies the entry into the pending lists of observers and queues a job; no observer
    // callback runs before mark() or measure() returns.
    notify_performance_observers(cx, current_page(cx), entry);
  }
  JSObject *object = perf_entry_object(cx, entry);
  if (!object)
    return false;
  args.rval().setObject(*object);
  return true;
}

bool perf_now(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  PerfTimeline *line = timeline(cx);
  args.rval().setDouble(line ? now(*line) : 0.0);
  return true;
}

bool perf_mark(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  PerfTimeline *line = timeline(cx);
  // The clock is read before the name is converted, so the time the conversion takes does not
  // shift the mark.
  PerfEntry entry{"", "mark", line ? now(*line) : 0.0, 0};
  if (args.length() == 0)
    return throw_error(cx, JSEXN_TYPEERR, "performance.mark: a name is required");
  if (!value_to_string(cx, args[0], &entry.name))
    return false;
  return record(cx, args, std::move(entry));
}

// A measure's end point: a mark name (its latest time), a number, or undefined (`fallback`).
bool time_of(JSContext *cx, JS::HandleValue value, double fallback, double *out)
{
  if (value.isUndefined()) {
    *out = fallback;
    return true;
  }
  if (value.isNumber()) {
    *out = value.toNumber();
    return true;
  }
  std::string name;
  if (!value_to_string(cx, value, &name))
    return false;
  PerfTimeline *line = timeline(cx);
  // The search runs from the newest entry back, so with marks named "a" at 5 and at 9 the result
  // is 9. Without a timeline the default iterator is never compared, because `line` is tested
  // first, and the name is reported as unknown.
  for (auto it = line ? line->entries.rbegin() : std::vector<PerfEntry>::reverse_iterator();
       line && it != line->entries.rend(); ++it)
    if (it->type == "mark" && it->name == name) {
      *out = it->start;
      return true;
    }
  return throw_error(cx, JSEXN_SYNTAXERR, "performance.measure: no mark named " + name);
}

bool perf_measure(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  PerfTimeline *line = timeline(cx);
  // The default end is fixed before option properties and names are read, so work done by those
  // reads does not lengthen the measure.
  double end_now = line ? now(*line) : 0.0;
  PerfEntry entry{"", "measure", 0, 0};
  if (args.length() == 0)
    return throw_error(cx, JSEXN_TYPEERR, "performance.measure: a name is required");
  JS::RootedValue start(cx, args.get(1)), end(cx, args.get(2));
  // Both values are replaced by the options' properties, so a third argument has no effect in this
  // form and a missing `end` falls back to the current time. `options` keeps the object rooted
  // while `start` is overwritten with its own property.
  if (start.isObject()) { // measure(name, {start, end})
    JS::RootedObject options(cx, &start.toObject());
    if (!JS_GetProperty(cx, options, "end", &end) || !JS_GetProperty(cx, options, "start", &start))
      return false;
  }
  double from = 0, to = 0;
  // An undefined start means 0, the time origin, while an undefined end means the time read on
  // entry.
  if (!value_to_string(cx, args[0], &entry.name) || !time_of(cx, start, 0.0, &from) || !time_of(cx, end, end_now, &to))
    return false;
  entry.start = from;
  // With a mark at 120 and a call at 200, measure(name, mark) gives start 120 and duration 80. The
  // end points are not ordered, so a start of 30 and an end of 10 give -20.
  entry.duration = to - from;
  return record(cx, args, std::move(entry));
}

// The entries of `type` ("" for any) and name (when given), as an array.
bool list_entries(JSContext *cx, const JS::CallArgs &args, const std::string &type, const std::string *name)
{
  PerfTimeline *line = timeline(cx);
  JS::RootedObject array(cx, JS::NewArrayObject(cx, 0));
  JS::RootedObject item(cx);
  uint32_t index = 0;
  if (!array)
    return false;
  // Matches are copied so that sorting leaves the timeline in recording order, which both the
  // dropping of the oldest entry and the search for the latest mark depend on.
  std::vector<PerfEntry> matching;
  for (const PerfEntry &entry : line ? line->entries : std::vector<PerfEntry>())
    if ((type.empty() || entry.type == type) && (!name || entry.name == *name))
      matching.push_back(entry);
  // Entries are recorded when a measure is made but sorted by when it starts, so a measure from 0
  // recorded last can come first. The stable sort keeps recording order among equal starts.
  std::stable_sort(matching.begin(), matching.end(),
                   [](const PerfEntry &a, const PerfEntry &b) { return a.start < b.start; });
  for (const PerfEntry &entry : matching) {
    item = perf_entry_object(cx, entry);
    if (!item || !JS_DefineElement(cx, array, index++, item, JSPROP_ENUMERATE))
      return false;
  }
  args.rval().setObject(*array);
  return true;
}

bool perf_get_entries(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return list_entries(cx, JS::CallArgsFromVp(argc, vp), "", nullptr);
}

bool perf_get_entries_by_type(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  std::string type;
  return value_to_string(cx, args.get(0), &type) && list_entries(cx, args, type, nullptr);
}

bool perf_get_entries_by_name(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  std::string name, type;
  return value_to_string(cx, args.get(0), &name) &&
         (args.get(1).isUndefined() || value_to_string(cx, args[1], &type)) && list_entries(cx, args, type, &name);
}

// clearMarks and clearMeasures: every entry of the type, or those of the name given.
bool clear_entries(JSContext *cx, unsigned argc, JS::Value *vp, const char *type)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  std::string name;
  // An explicit undefined counts as no name, so clearMarks(undefined) clears every mark just as
  // clearMarks() does.
  bool by_name = !args.get(0).isUndefined();
  if (by_name && !value_to_string(cx, args[0], &name))
    return false;
  // Only the timeline shrinks. Copies already waiting in an observer's pending list are still
  // delivered.
  if (PerfTimeline *line = timeline(cx))
    std::erase_if(line->entries,
                  [&](const PerfEntry &entry) { return entry.type == type && (!by_name || entry.name == name); });
  return true;
}

bool perf_clear_marks(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return clear_entries(cx, argc, vp, "mark");
}

bool perf_clear_measures(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return clear_entries(cx, argc, vp, "measure");
}

const JSFunctionSpec kMethods[] = {
    JS_FN("now", perf_now, 0, JSPROP_ENUMERATE),
    JS_FN("mark", perf_mark, 1, JSPROP_ENUMERATE),
    JS_FN("measure", perf_measure, 3, JSPROP_ENUMERATE),
    JS_FN("clearMarks", perf_clear_marks, 1, JSPROP_ENUMERATE),
    JS_FN("clearMeasures", perf_clear_measures, 1, JSPROP_ENUMERATE),
    JS_FN("getEntries", perf_get_entries, 0, JSPROP_ENUMERATE),
    JS_FN("getEntriesByName", perf_get_entries_by_name, 2, JSPROP_ENUMERATE),
    JS_FN("getEntriesByType", perf_get_entries_by_type, 1, JSPROP_ENUMERATE),
    JS_FS_END,
};

} // namespace

bool install_performance(JSContext *cx, qb_js *page)
{
  // The marks and measures join the window's performance object (timing, navigation,
  // ...) and share the page's clock with event and animation-frame time stamps.
  PerfTimeline &line = web_state(page).timeline;
  // The timeline's own defaults date from the moment the state was first used, which is later than
  // or unrelated to the page's clock, so they are replaced before script can read now() or
  // timeOrigin from here.
  line.origin = page->time_origin_mono;
  line.time_origin = page->time_origin_ms;
  JS::RootedObject global(cx, page->global.get());
  JS::RootedValue existing(cx);
  if (!JS_GetProperty(cx, global, "performance", &existing))
    return false;
  // An object already on the global is extended in place, keeping its other properties; anything
  // else is replaced by a new plain object.
  JS::RootedObject performance(cx, existing.isObject() ? &existing.toObject() : JS_NewPlainObject(cx));
  return performance && JS_DefineFunctions(cx, performance, kMethods) &&
         JS_DefineProperty(cx, performance, "timeOrigin", line.time_origin, JSPROP_ENUMERATE) &&
         JS_DefineProperty(cx, global, "performance", performance, JSPROP_ENUMERATE) &&
         install_performance_observer(cx, global);
}

} // namespace qb::js::web
