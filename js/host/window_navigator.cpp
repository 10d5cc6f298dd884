// navigator, screen and the basics of performance, as plain objects with fixed values.
// The clipboard takes text only from a page the user just interacted with.
#include "events/events.h"
#include "events/frames.h"
#include "window_globals.h"

#include "qb_mobile.h"
#include "qb_url.h"

#include <cmath>
#include <cstring>
#include <string>

namespace qb::js {

namespace {

// Builds the `navigator`, `performance` and `screen` objects a page's scripts see. Each installer
// fills a plain object through the define helpers and puts it on the global as its last step, so a
// failure on the way leaves the global without a half-built object. The helpers report failure as
// false and the && chains stop there. After install_navigator has run, update_navigator_identity
// rewrites a few navigator members to suit the host of the current document. Whether the mobile
// identity is in force is recorded only on the navigator object itself, as a hidden property.
constexpr int64_t kMaxPerformanceEntries = 256;

// The property is enumerable but neither read-only nor permanent. Scripts can therefore assign to
// it, and define_identity can define the same name again later with another text.
bool define_text(JSContext *cx, JS::HandleObject object, const char *name, const char *text)
{
  JS::RootedValue value(cx);
  return set_string(cx, &value, text) && JS_DefineProperty(cx, object, name, value, JSPROP_ENUMERATE);
}

// JS::NumberValue stores a whole number such as 4 as an int32 and keeps a fraction as a double, so
// callers can pass either kind as a double.
bool define_number(JSContext *cx, JS::HandleObject object, const char *name, double number)
{
  JS::RootedValue value(cx, JS::NumberValue(number));
  return JS_DefineProperty(cx, object, name, value, JSPROP_ENUMERATE);
}

// The new object is attached to its parent while still empty and handed back through `out`, so
// callers fill it afterwards. A failed allocation leaves `out` null and returns false.
bool define_object(JSContext *cx, JS::HandleObject object, const char *name, JS::MutableHandleObject out)
{
  out.set(JS_NewPlainObject(cx));
  return out && JS_DefineProperty(cx, object, name, out, JSPROP_ENUMERATE);
}

// Setting the elements at rising indexes makes the array grow by itself: {"en-US", "en"} fills 0
// and 1 and ends with length 2. The array is attached only once it is complete.
bool define_strings(JSContext *cx, JS::HandleObject object, const char *name, std::initializer_list<const char *> list)
{
  JS::RootedObject array(cx, JS::NewArrayObject(cx, 0));
  JS::RootedValue value(cx);
  uint32_t index = 0;
  if (!array)
    return false;
  for (const char *text : list)
    if (!set_string(cx, &value, text) || !JS_SetElement(cx, array, index++, value))
      return false;
  return JS_DefineProperty(cx, object, name, array, JSPROP_ENUMERATE);
}

// An empty list with `length` 0 and a namedItem that finds nothing (plugins, mimeTypes).
bool define_empty_list(JSContext *cx, JS::HandleObject object, const char *name, bool refresh)
{
  // A real array supplies `length` 0 without further work. The functions get attributes 0, which
  // makes them non-enumerable, so a for-in loop over the list does not come upon them.
  JS::RootedObject list(cx, JS::NewArrayObject(cx, 0));
  return list && JS_DefineFunction(cx, list, "namedItem", native_nothing, 1, 0) &&
         (!refresh || JS_DefineFunction(cx, list, "refresh", native_nothing, 0, 0)) &&
         JS_DefineProperty(cx, object, name, list, JSPROP_ENUMERATE);
}

// navigator.clipboard.writeText(text): a promise. Only a page the user interacted with
// in the last few seconds may write, and only into the clipboard of a tab the user is
// in (the tab's callback answers 0 otherwise).
bool clipboard_write_text(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  std::string text;
  bool written = false;
  // A text that does not convert rejects the promise with the conversion's exception.
  bool converted = argc == 0 || to_utf8(cx, args[0], &text);
  // The conversion has already run by now, so its exception takes precedence over a missing user
  // action. A call without arguments skips the conversion, since args[0] must not be read then,
  // and the `argc > 0` test sends it to the rejection below.
  if (converted && page && has_transient_activation(page) && page->clipboard_write.fn && argc > 0)
    written = page->clipboard_write.fn(text.c_str(), page->clipboard_write.data) == 1;
  JSObject *promise = nullptr;
  // Both outcomes leave the native as a returned promise. A refusal is thus seen by the script as
  // a rejection and not as an exception thrown from writeText itself.
  if (written) {
    promise = JS::CallOriginalPromiseResolve(cx, JS::UndefinedHandleValue);
  } else {
    // A failed conversion has left its own exception pending, and throwing here as well would
    // replace it. The new error is raised only when nothing else went wrong, and is then picked up
    // in the same way.
    if (converted)
      throw_error(cx, JSEXN_ERR, "NotAllowedError: writing the clipboard needs a recent user action in this tab");
    JS::RootedValue error(cx);
    // With no exception pending there is no value to reject with, as when the script is being
    // stopped. Returning false passes that state on to the engine.
    if (!JS_GetPendingException(cx, &error))
      return false;
    // The exception has become the rejection value, so it must be cleared before the engine is
    // called again and before this native returns true. A native may not report success with an
    // exception pending.
    JS_ClearPendingException(cx);
    promise = JS::CallOriginalPromiseReject(cx, error);
  }
  if (!promise)
    return false;
  args.rval().setObject(*promise);
  return true;
}

// In these tables the number after the native is the function's `length` as scripts see it, not a
// check on the arguments. JS_DefineFunctions reads on until JS_FS_END, so each table must keep
// that entry last.
const JSFunctionSpec kClipboard[] = {
    JS_FN("writeText", clipboard_write_text, 1, JSPROP_ENUMERATE),
    JS_FN("readText", native_not_supported, 0, JSPROP_ENUMERATE),
    JS_FN("write", native_not_supported, 1, JSPROP_ENUMERATE),
    JS_FN("read", native_not_supported, 0, JSPROP_ENUMERATE),
    JS_FS_END,
};

const JSFunctionSpec kGeolocation[] = {
    JS_FN("getCurrentPosition", native_nothing, 3, JSPROP_ENUMERATE),
    JS_FN("watchPosition", native_nothing, 3, JSPROP_ENUMERATE),
    JS_FN("clearWatch", native_nothing, 1, JSPROP_ENUMERATE),
    JS_FS_END,
};

const JSFunctionSpec kPermissions[] = {
    JS_FN("query", native_not_supported, 1, JSPROP_ENUMERATE),
    JS_FN("request", native_not_supported, 1, JSPROP_ENUMERATE),
    JS_FS_END,
};

const JSFunctionSpec kMediaDevices[] = {
    JS_FN("getUserMedia", native_not_supported, 1, JSPROP_ENUMERATE),
    JS_FN("getDisplayMedia", native_not_supported, 1, JSPROP_ENUMERATE),
    JS_FN("enumerateDevices", native_not_supported, 0, JSPROP_ENUMERATE),
    JS_FN("getSupportedConstraints", native_nothing, 0, JSPROP_ENUMERATE),
    JS_FS_END,
};

// These go directly on navigator, while the tables above each fill a member object of their own.
// getGamepads is the one entry here whose result is a list, hence native_empty_array.
const JSFunctionSpec kNavigatorMethods[] = {
    JS_FN("share", native_not_supported, 1, JSPROP_ENUMERATE),
    JS_FN("canShare", native_nothing, 1, JSPROP_ENUMERATE),
    JS_FN("vibrate", native_nothing, 1, JSPROP_ENUMERATE),
    JS_FN("registerProtocolHandler", native_nothing, 2, JSPROP_ENUMERATE),
    JS_FN("unregisterProtocolHandler", native_nothing, 2, JSPROP_ENUMERATE),
    JS_FN("javaEnabled", native_nothing, 0, JSPROP_ENUMERATE),
    JS_FN("taintEnabled", native_nothing, 0, JSPROP_ENUMERATE),
    JS_FN("getAutoplayPolicy", native_nothing, 1, JSPROP_ENUMERATE),
    JS_FN("getBattery", native_not_supported, 0, JSPROP_ENUMERATE),
    JS_FN("getGamepads", native_empty_array, 0, JSPROP_ENUMERATE),
    JS_FN("requestMIDIAccess", native_not_supported, 1, JSPROP_ENUMERATE),
    JS_FS_END,
};

bool define_with_functions(JSContext *cx, JS::HandleObject object, const char *name, const JSFunctionSpec *functions)
{
  JS::RootedObject member(cx);
  return define_object(cx, object, name, &member) && JS_DefineFunctions(cx, member, functions);
}

// The members that say which browser this is, and the hidden place of the client-hints
// object while a document has the mobile identity.
struct Identity {
  // The struct owns none of its texts. The pointers have to stay valid for the define_identity
  // call, which is enough for take_mobile_identity to pass the characters of a local string.
  const char *user_agent;
  const char *app_version;
  const char *platform;
  const char *vendor;
  double touch_points;
};
// Used both when navigator is first built and when the mobile identity ends, so a restored
// navigator gets the same values it started with.
constexpr Identity kOwnIdentity = {"Quillembrook/0.9.9", "0.9.9", "Linux x86_64", "", 0};
// The presence of this property, not its value, marks the mobile identity as being in force. It
// also holds the userAgentData object until that is put back.
constexpr const char *kKeptUserAgentData = "__qb_user_agent_data";

// Defines the same five members whichever identity is given, so one identity fully replaces the
// other. A member added to Identity must be defined here too, or it would keep the previous
// identity's value.
bool define_identity(JSContext *cx, JS::HandleObject nav, const Identity &identity)
{
  return define_text(cx, nav, "userAgent", identity.user_agent) &&
         define_text(cx, nav, "appVersion", identity.app_version) &&
         define_text(cx, nav, "platform", identity.platform) && define_text(cx, nav, "vendor", identity.vendor) &&
         define_number(cx, nav, "maxTouchPoints", identity.touch_points);
}

// The mobile identity: what the requests to the document's host say (the mobile
// browser's User-Agent), with no client hints.
bool take_mobile_identity(JSContext *cx, JS::HandleObject nav)
{
  const char *agent = qb_mobile_user_agent();
  // appVersion is the agent without its first 8 characters: "Mozilla/5.0 (X)" gives "5.0 (X)". The
  // length test keeps the pointer from passing the end of a shorter agent, which gives an empty
  // version.
  std::string version = strlen(agent) > 8 ? agent + 8 : "";
  JS::RootedValue data(cx);
  bool kept = false;
  // userAgentData has to be read before it is overwritten below. `kept` tells whether an earlier
  // mobile document has already set the object aside.
  if (!JS_HasProperty(cx, nav, kKeptUserAgentData, &kept) || !JS_GetProperty(cx, nav, "userAgentData", &data))
    return false;
  // When two mobile documents follow each other, userAgentData is already undefined the second
  // time, and saving it again would lose the real object. Attributes 0 hide the property from
  // enumeration but leave it configurable, so restore_own_identity can delete it.
  if (!kept && !JS_DefineProperty(cx, nav, kKeptUserAgentData, data, 0))
    return false;
  // The marker is in place before the first visible member changes. If a definition fails halfway,
  // a later update for an ordinary host still finds the marker and restores everything.
  return define_identity(cx, nav, {agent, version.c_str(), "iPhone", "Apple Computer, Inc.", 5}) &&
         JS_DefineProperty(cx, nav, "userAgentData", JS::UndefinedHandleValue, JSPROP_ENUMERATE);
}

// Back to this browser's own identity after a document that had the mobile one.
bool restore_own_identity(JSContext *cx, JS::HandleObject nav)
{
  // Call this only while the hidden property exists. Without it the read gives undefined, which
  // would then overwrite the real userAgentData.
  JS::RootedValue data(cx);
  if (!JS_GetProperty(cx, nav, kKeptUserAgentData, &data))
    return false;
  // The hidden property is deleted last. A restore that fails earlier keeps both the marker and
  // the saved object, so the next update can try again.
  return define_identity(cx, nav, kOwnIdentity) && JS_DefineProperty(cx, nav, "userAgentData", data, JSPROP_ENUMERATE) &&
         JS_DeleteProperty(cx, nav, kKeptUserAgentData);
}

// Apart from the members set by define_identity, these values stay the same under the mobile
// identity. `language` repeats the first entry of `languages`, so the two have to be changed
// together.
bool define_navigator_values(JSContext *cx, JS::HandleObject nav)
{
  return define_identity(cx, nav, kOwnIdentity) && define_text(cx, nav, "appName", "Quillembrook") &&
         define_text(cx, nav, "language", "en-US") && define_strings(cx, nav, "languages", {"en-US", "en"}) &&
         JS_DefineProperty(cx, nav, "onLine", JS::TrueHandleValue, JSPROP_ENUMERATE) &&
         define_text(cx, nav, "doNotTrack", "1") &&
         JS_DefineProperty(cx, nav, "cookieEnabled", JS::TrueHandleValue, JSPROP_ENUMERATE) &&
         define_number(cx, nav, "hardwareConcurrency", 4) && define_text(cx, nav, "product", "Gecko") &&
         define_text(cx, nav, "productSub", "20030107") && define_number(cx, nav, "deviceMemory", 4) &&
         JS_DefineProperty(cx, nav, "pdfViewerEnabled", JS::TrueHandleValue, JSPROP_ENUMERATE) &&
         JS_DefineProperty(cx, nav, "webdriver", JS::FalseHandleValue, JSPROP_ENUMERATE);
}

// In the Network Information API, downlink and downlinkMax are in megabits per second and rtt is
// in milliseconds.
bool define_connection(JSContext *cx, JS::HandleObject nav)
{
  JS::RootedObject connection(cx);
  return define_object(cx, nav, "connection", &connection) && define_text(cx, connection, "effectiveType", "4g") &&
         define_text(cx, connection, "type", "wifi") && define_number(cx, connection, "downlink", 10.0) &&
         define_number(cx, connection, "downlinkMax", 10.0) && define_number(cx, connection, "rtt", 50) &&
         JS_DefineProperty(cx, connection, "saveData", JS::FalseHandleValue, JSPROP_ENUMERATE) &&
         make_listener_holder(cx, connection, false);
}

// This is the object that take_mobile_identity sets aside and restore_own_identity puts back. It
// is built once with the navigator and not made again for later documents.
bool define_user_agent_data(JSContext *cx, JS::HandleObject nav)
{
  JS::RootedObject data(cx);
  JS::RootedObject brands(cx, JS::NewArrayObject(cx, 0));
  return brands && define_object(cx, nav, "userAgentData", &data) &&
         JS_DefineProperty(cx, data, "brands", brands, JSPROP_ENUMERATE) &&
         JS_DefineProperty(cx, data, "mobile", JS::FalseHandleValue, JSPROP_ENUMERATE) &&
         define_text(cx, data, "platform", "Linux") &&
         JS_DefineFunction(cx, data, "toJSON", native_nothing, 0, JSPROP_ENUMERATE);
}

// performance.now(): milliseconds since the page's time origin, at microsecond steps.
bool performance_now(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  // Outside a page there is no time origin to count from, so the result is 0 and no exception is
  // raised.
  args.rval().setDouble(page ? page_time_ms(page) : 0.0);
  return true;
}

// mark, measure and the entry lists over one bounded array (the oldest entries go).
constexpr std::string_view kPerformanceEntries = R"JS((function (p, limit) {
  "use strict";
  var entries = [];
  function add(entry) {
    entries.push(entry);
    if (entries.length > limit) entries.shift();
    return entry;
  }
  function time(name) {
    if (typeof name === "number") return name;
    if (name === undefined) return p.now();
    for (var i = entries.length - 1; i >= 0; i--)
      if (entries[i].entryType === "mark" && entries[i].name === String(name)) return entries[i].startTime;
    throw new SyntaxError("performance: no mark named " + name);
  }
  p.mark = function mark(name) {
    return add({ name: String(name), entryType: "mark", startTime: p.now(), duration: 0 });
  };
  p.measure = function measure(name, start, end) {
    if (start !== null && typeof start === "object") { end = start.end; start = start.start; }
    var from = start === undefined ? 0 : time(start), to = time(end);
    return add({ name: String(name), entryType: "measure", startTime: from, duration: to - from });
  };
  function clear(type) {
    return function (name) {
      entries = entries.filter(function (e) { return e.entryType !== type || (name !== undefined && e.name !== name); });
    };
  }
  p.clearMarks = clear("mark");
  p.clearMeasures = clear("measure");
  p.getEntries = function getEntries() { return entries.slice(); };
  p.getEntriesByName = function getEntriesByName(name, type) {
    return entries.filter(function (e) { return e.name === String(name) && (type === undefined || e.entryType === type); });
  };
  p.getEntriesByType = function getEntriesByType(type) {
    return entries.filter(function (e) { return e.entryType === String(type); });
  };
}))JS";

// The source evaluates to a function, which is then called with the performance object and the
// entry limit. Each call makes its own `entries` array, reachable only through the methods added.
// With a mark "a" at 100 and now() at 130, measure("m", "a") starts at 100 and lasts 30; without a
// start it counts from 0. The newest mark of a name wins. Entry 257 pushes out the first, and a
// mark pushed out this way can no longer be named in measure.
bool install_performance_entries(JSContext *cx, JS::HandleObject performance)
{
  JS::CompileOptions options(cx);
  options.setFileAndLine("<performance>", 1);
  JS::SourceText<mozilla::Utf8Unit> text;
  JS::RootedValue function(cx);
  JS::RootedValueArray<2> args(cx);
  args[0].setObject(*performance);
  args[1].setNumber(static_cast<double>(kMaxPerformanceEntries));
  JS::RootedValue ignored(cx);
  // Borrowed means the source text neither copies nor frees the characters, which is fine for a
  // constant that lives as long as the program.
  return text.init(cx, kPerformanceEntries.data(), kPerformanceEntries.size(), JS::SourceOwnership::Borrowed) &&
         JS::Evaluate(cx, options, text, &function) && JS::Call(cx, JS::UndefinedHandleValue, function, args, &ignored);
}

constexpr const char *kTimingNames[] = {
    "navigationStart",
    "unloadEventStart",
    "unloadEventEnd",
    "redirectStart",
    "redirectEnd",
    "fetchStart",
    "domainLookupStart",
    "domainLookupEnd",
    "connectStart",
    "connectEnd",
    "secureConnectionStart",
    "requestStart",
    "responseStart",
    "responseEnd",
    "domLoading",
    "domInteractive",
    "domContentLoadedEventStart",
    "domContentLoadedEventEnd",
    "domComplete",
    "loadEventStart",
    "loadEventEnd",
};

} // namespace

// Objects are created in the context's current realm, so the caller must have entered the realm of
// `global` first.
bool install_navigator(JSContext *cx, JS::HandleObject global)
{
  JS::RootedObject nav(cx, JS_NewPlainObject(cx));
  return nav && define_navigator_values(cx, nav) && define_connection(cx, nav) &&
         define_with_functions(cx, nav, "geolocation", kGeolocation) &&
         define_with_functions(cx, nav, "clipboard", kClipboard) &&
         define_with_functions(cx, nav, "permissions", kPermissions) &&
         define_with_functions(cx, nav, "mediaDevices", kMediaDevices) &&
         JS_DefineFunctions(cx, nav, kNavigatorMethods) && define_user_agent_data(cx, nav) &&
         define_empty_list(cx, nav, "plugins", true) && define_empty_list(cx, nav, "mimeTypes", false) &&
         JS_DefineProperty(cx, global, "navigator", nav, JSPROP_ENUMERATE);
}

// Call this once page->document_url names the new document, since the host is taken from there. It
// can be repeated: a mobile host takes the identity again without harm, an ordinary host after a
// mobile one restores, and an ordinary host after another changes nothing.
bool update_navigator_identity(JSContext *cx, qb_js *page)
{
  JS::RootedObject global(cx, page->global.get());
  JS::RootedValue value(cx);
  // The lookup goes through the global as scripts see it, so a getter defined by the page may run
  // here, and its exception makes the update fail.
  if (!JS_GetProperty(cx, global, "navigator", &value))
    return false;
  if (!value.isObject())
    return true; // the page replaced it
  JS::RootedObject nav(cx, &value.toObject());
  char *host = qb_url_host_from(page->document_url.c_str());
  bool mobile = qb_mobile_force_host(host);
  // The host string belongs to this function and is needed only for the test above. g_free accepts
  // NULL, so a URL without a host needs no separate case.
  g_free(host);
  bool was_mobile = false;
  if (!JS_HasProperty(cx, nav, kKeptUserAgentData, &was_mobile))
    return false;
  if (mobile)
    return take_mobile_identity(cx, nav);
  return !was_mobile || restore_own_identity(cx, nav);
}

// page->time_origin_ms must be set before this call. It is copied into plain number properties, so
// a later change would not show in timeOrigin or timing.
bool install_performance(JSContext *cx, qb_js *page, JS::HandleObject global)
{
  JS::RootedObject performance(cx, JS_NewPlainObject(cx));
  JS::RootedObject timing(cx);
  JS::RootedObject navigation(cx);
  JS::RootedObject counts(cx);
  if (!performance || !JS_DefineFunction(cx, performance, "now", performance_now, 0, JSPROP_ENUMERATE) ||
      !define_number(cx, performance, "timeOrigin", page->time_origin_ms) ||
      !define_object(cx, performance, "timing", &timing) ||
      !define_object(cx, performance, "navigation", &navigation) || !define_number(cx, navigation, "type", 0) ||
      !define_number(cx, navigation, "redirectCount", 0) || !define_object(cx, performance, "eventCounts", &counts))
    return false;
  // All the names get the time origin itself, so the difference between two of them, such as
  // loadEventEnd minus navigationStart, is 0.
  for (const char *name : kTimingNames)
    if (!define_number(cx, timing, name, page->time_origin_ms))
      return false;
  for (const char *name : {"clearResourceTimings", "setResourceTimingBufferSize", "toJSON"})
    if (!JS_DefineFunction(cx, performance, name, native_nothing, 0, JSPROP_ENUMERATE))
      return false;
  // The entry methods look up `now` on this object each time they need the time, so it has to
  // remain available under that name.
  return install_performance_entries(cx, performance) &&
         JS_DefineProperty(cx, global, "performance", performance, JSPROP_ENUMERATE);
}

bool install_screen(JSContext *cx, JS::HandleObject global)
{
  JS::RootedObject screen(cx, JS_NewPlainObject(cx));
  JS::RootedObject orientation(cx);
  if (!screen)
    return false;
  // The values have to agree with each other and with the orientation below: 1920 by 1080 is wider
  // than high, which matches "landscape-primary" at angle 0. The available height is 40 less than
  // the full height, and the available width is the full width.
  constexpr std::pair<const char *, int> kSizes[] = {{"width", 1920},       {"height", 1080},  {"availWidth", 1920},
                                                     {"availHeight", 1040}, {"availLeft", 0},  {"availTop", 0},
                                                     {"colorDepth", 24},    {"pixelDepth", 24}};
  for (const auto &[name, number] : kSizes)
    if (!define_number(cx, screen, name, number))
      return false;
  return define_object(cx, screen, "orientation", &orientation) &&
         define_text(cx, orientation, "type", "landscape-primary") && define_number(cx, orientation, "angle", 0) &&
         JS_DefineFunction(cx, orientation, "lock", native_not_supported, 1, JSPROP_ENUMERATE) &&
         JS_DefineFunction(cx, orientation, "unlock", native_nothing, 0, JSPROP_ENUMERATE) &&
         make_listener_holder(cx, orientation, true) && make_listener_holder(cx, screen, true) &&
         JS_DefineProperty(cx, global, "screen", screen, JSPROP_ENUMERATE);
}

} // namespace qb::js
