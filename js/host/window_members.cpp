// The global object's own members: timers and animation frames, listeners (the
// window's live on the document node), scrolling, the window's names and handler
// properties, and what follows the installed document (isSecureContext, origin).
#include "dom/document/document_object.h"
#include "dom/geometry/geometry.h"
#include "events/events.h"
#include "events/frames.h"
#include "qb_box.h"
#include "qb_css.h"
#include "qb_url.h"
#include "events/timers.h"
#include "window_globals.h"

#include <cmath>

namespace qb::js {

namespace {

// Fills a page's global object from tables of native functions and from plain data properties,
// then redefines some of those properties when the document, viewport or scroll position changes.
// Scrolling runs in two directions. Calls from script are reduced to an absolute target, which
// scroll_window_to clamps, stores and passes to the tab's callback; reports from the tab enter
// through qb_js_set_scroll_position, which stores them without calling back. The position in
// scroll_x and scroll_y of the page is what the natives calculate with, and the script-visible
// properties are copies of it. Both install functions need a global that already belongs to a
// page.
bool engine_name(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return set_string(cx, JS::CallArgsFromVp(argc, vp).rval(), "spidermonkey");
}

// The (x, y) of scrollTo and scrollBy: none gives (0, 0); an options object gives its
// left and top (a missing member gives `missing_x` or `missing_y`); else one or two
// numbers (y 0 when absent).
bool scroll_arguments(JSContext *cx, const JS::CallArgs &args, double missing_x, double missing_y, double *x, double *y)
{
  *x = *y = 0;
  if (args.length() == 0)
    return true;
  // A first argument that is not an object is converted as a number: null gives 0, and undefined
  // gives NaN, which scroll_window later replaces by the current coordinate. A Symbol throws, and
  // false leaves that exception pending.
  if (!args[0].isObject())
    return JS::ToNumber(cx, args[0], x) && (args.length() < 2 || JS::ToNumber(cx, args[1], y));
  JS::RootedObject options(cx, &args[0].toObject());
  JS::RootedValue value(cx);
  *x = missing_x;
  *y = missing_y;
  // With the page at (40, 120), scrollTo({top: 300}) keeps the 40 passed as missing_x and gives
  // (40, 300). scrollBy({top: 300}) is passed 0 instead and gives the offset (0, 300), which
  // scroll_window turns into the target (40, 420). Reading a member can run a getter of the page,
  // and a throw there ends the call.
  if (!JS_GetProperty(cx, options, "left", &value) || (!value.isUndefined() && !JS::ToNumber(cx, value, x)))
    return false;
  return JS_GetProperty(cx, options, "top", &value) && (value.isUndefined() || JS::ToNumber(cx, value, y));
}

// scrollTo, scroll and scrollBy: the window scrolls when the tab listens; the scroll
// position properties take the values at once (the tab's scrolling then reports
// where the view really went).
bool scroll_window(JSContext *cx, unsigned argc, JS::Value *vp, bool by)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  if (!page)
    return true;
  double x = 0, y = 0;
  if (!scroll_arguments(cx, args, by ? 0 : page->scroll_x, by ? 0 : page->scroll_y, &x, &y))
    return false;
  if (by) {
    x += page->scroll_x;
    y += page->scroll_y;
  }
  // NaN and the infinities keep their coordinate, so scrollTo(NaN, 50) moves only vertically. The
  // filter has to sit before scroll_window_to, because NaN would pass through std::clamp
  // unchanged.
  return scroll_window_to(cx, page, std::isfinite(x) ? x : page->scroll_x, std::isfinite(y) ? y : page->scroll_y);
}

bool scroll_to(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return scroll_window(cx, argc, vp, false);
}

bool scroll_by(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return scroll_window(cx, argc, vp, true);
}

// open(url): navigates this tab (under the navigation scheme rules); the window itself.
bool window_open(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  if (!page || argc == 0 || !page->navigate.fn) {
    args.rval().setNull();
    return true;
  }
  args.rval().setObject(*page->global.get());
  std::string url;
  // The conversion can run a toString of the page and throw. False then makes the engine ignore
  // the window already set as the result, and no navigation starts.
  if (!to_utf8(cx, args[0], &url))
    return false;
  script_navigate(page, url, 0);
  return true;
}

bool postmessage_placeholder(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return native_nothing(cx, argc, vp);
}

const JSFunctionSpec kTimers[] = {
    JS_FN("__jsEngine", engine_name, 0, JSPROP_ENUMERATE),
    JS_FN("setTimeout", native_set_timeout, 2, JSPROP_ENUMERATE),
    JS_FN("setInterval", native_set_interval, 2, JSPROP_ENUMERATE),
    JS_FN("clearTimeout", native_clear_timeout, 1, JSPROP_ENUMERATE),
    JS_FN("clearInterval", native_clear_timeout, 1, JSPROP_ENUMERATE),
    JS_FN("postMessage", postmessage_placeholder, 2, JSPROP_ENUMERATE),
    JS_FS_END,
};

const JSFunctionSpec kWindowFunctions[] = {
    JS_FN("addEventListener", native_add_event_listener, 2, JSPROP_ENUMERATE),
    JS_FN("removeEventListener", native_remove_event_listener, 2, JSPROP_ENUMERATE),
    JS_FN("attachEvent", native_attach_event, 2, JSPROP_ENUMERATE),
    JS_FN("detachEvent", native_attach_event, 2, JSPROP_ENUMERATE),
    JS_FN("dispatchEvent", native_dispatch_event, 1, JSPROP_ENUMERATE),
    JS_FN("print", native_nothing, 0, JSPROP_ENUMERATE),
    JS_FN("close", native_nothing, 0, JSPROP_ENUMERATE),
    JS_FN("focus", native_nothing, 0, JSPROP_ENUMERATE),
    JS_FN("blur", native_nothing, 0, JSPROP_ENUMERATE),
    JS_FN("stop", native_nothing, 0, JSPROP_ENUMERATE),
    JS_FN("find", native_nothing, 7, JSPROP_ENUMERATE),
    JS_FN("moveTo", native_nothing, 2, JSPROP_ENUMERATE),
    JS_FN("moveBy", native_nothing, 2, JSPROP_ENUMERATE),
    JS_FN("resizeTo", native_nothing, 2, JSPROP_ENUMERATE),
    JS_FN("resizeBy", native_nothing, 2, JSPROP_ENUMERATE),
    JS_FN("scrollBy", scroll_by, 2, JSPROP_ENUMERATE),
    JS_FN("open", window_open, 3, JSPROP_ENUMERATE),
    JS_FN("requestAnimationFrame", native_request_animation_frame, 1, JSPROP_ENUMERATE),
    JS_FN("cancelAnimationFrame", native_cancel_animation_frame, 1, JSPROP_ENUMERATE),
    JS_FS_END,
};

const JSFunctionSpec kLateFunctions[] = {
    JS_FN("requestIdleCallback", native_request_idle_callback, 2, JSPROP_ENUMERATE),
    JS_FN("cancelIdleCallback", native_clear_timeout, 1, JSPROP_ENUMERATE),
    JS_FN("queueMicrotask", native_queue_microtask, 1, JSPROP_ENUMERATE),
    JS_FS_END,
};

constexpr const char *kHandlerProperties[] = {
    "onload",
    "onunload",
    "onbeforeunload",
    "onhashchange",
    "onpopstate",
    "onpagehide",
    "onpageshow",
    "onmessage",
    "onmessageerror",
    "onoffline",
    "ononline",
    "onresize",
    "onscroll",
    "onstorage",
    "onerror",
    "onrejectionhandled",
    "onunhandledrejection",
    "onlanguagechange",
    "onafterprint",
    "onbeforeprint",
};

// With neither JSPROP_READONLY nor JSPROP_PERMANENT the property is writable and configurable, so
// calling this again for the same name replaces the value, even one that the page assigned. The
// update functions below rely on that. If script has made the property non-configurable, the
// definition fails with an exception pending.
bool define_value(JSContext *cx, JS::HandleObject global, const char *name, JS::HandleValue value)
{
  return JS_DefineProperty(cx, global, name, value, JSPROP_ENUMERATE);
}

bool define_number(JSContext *cx, JS::HandleObject global, const char *name, double number)
{
  JS::RootedValue value(cx, JS::NumberValue(number));
  return define_value(cx, global, name, value);
}

bool define_text(JSContext *cx, JS::HandleObject global, const char *name, std::string_view text)
{
  JS::RootedValue value(cx);
  return set_string(cx, &value, text) && define_value(cx, global, name, value);
}

bool define_scroll_members(JSContext *cx, JS::HandleObject global)
{
  JS::RootedValue scroll(cx);
  // The function is read back from the global so that both names hold one function object and
  // window.scroll === window.scrollTo is true.
  if (!JS_DefineFunction(cx, global, "scrollTo", scroll_to, 2, JSPROP_ENUMERATE) ||
      !JS_GetProperty(cx, global, "scrollTo", &scroll))
    return false;
  return define_value(cx, global, "scroll", scroll);
}

// HTML § potentially trustworthy origin: https (and wss), file, and the loopback hosts.
bool secure_url(const std::string &url)
{
  qb_url_parts *parts = qb_url_parts_new(url.c_str());
  if (!parts)
    return false;
  std::string scheme = parts->protocol;
  std::string host = parts->hostname;
  qb_url_parts_free(parts);
  if (scheme == "https:" || scheme == "wss:" || scheme == "file:")
    return true;
  if (scheme != "http:" && scheme != "ws:")
    return false;
  // The size test comes first because the subtraction is unsigned and would wrap for a short host.
  // For "app.localhost" (13 characters) the 10 of ".localhost" are compared from offset 3 and
  // match; "notlocalhost" fails on the leading dot.
  auto ends_with = [&host](std::string_view tail) {
    return host.size() >= tail.size() && host.compare(host.size() - tail.size(), tail.size(), tail) == 0;
  };
  return host == "localhost" || ends_with(".localhost") || host == "[::1]" || host.rfind("127.", 0) == 0;
}

} // namespace

bool install_window_members(JSContext *cx, JS::HandleObject global)
{
  if (!JS_DefineFunctions(cx, global, kTimers) || !JS_DefineFunctions(cx, global, kWindowFunctions) ||
      !define_scroll_members(cx, global))
    return false;
  for (const char *name : {"scrollY", "scrollX", "pageYOffset", "pageXOffset"})
    if (!define_number(cx, global, name, 0))
      return false;
  qb_js *page = page_of_global(global);
  // Only the presence of the variable counts, not its value: QB_FP_DEBUG=0 also gives true.
  JS::RootedValue debug(cx, JS::BooleanValue(g_getenv("QB_FP_DEBUG") != nullptr));
  return page && update_viewport_globals(cx, page) && define_number(cx, global, "devicePixelRatio", 1.0) &&
         define_value(cx, global, "__QB_FP_DEBUG", debug);
}

bool install_window_late_members(JSContext *cx, JS::HandleObject global)
{
  // All five names refer to the global itself, so a page that compares top or parent with self
  // finds that it is not framed.
  JS::RootedValue self(cx, JS::ObjectValue(*global));
  for (const char *name : {"window", "self", "top", "parent", "globalThis"})
    if (!define_value(cx, global, name, self))
      return false;
  JS::RootedObject frames(cx, JS::NewArrayObject(cx, 0));
  if (!frames || !JS_DefineProperty(cx, global, "frames", frames, JSPROP_ENUMERATE) ||
      !define_number(cx, global, "length", 0))
    return false;
  for (const char *name : kHandlerProperties)
    if (!define_value(cx, global, name, JS::NullHandleValue))
      return false;
  if (!JS_DefineFunctions(cx, global, kLateFunctions))
    return false;
  for (const char *name : {"screenX", "screenY", "screenLeft", "screenTop"})
    if (!define_number(cx, global, name, 0))
      return false;
  qb_js *page = page_of_global(global);
  if (!page || !update_document_globals(cx, page) || !define_text(cx, global, "name", "") ||
      !define_text(cx, global, "status", "") || !define_value(cx, global, "closed", JS::FalseHandleValue) ||
      !define_value(cx, global, "opener", JS::NullHandleValue) ||
      !define_value(cx, global, "event", JS::UndefinedHandleValue))
    return false;
  // JSFUN_CONSTRUCTOR lets `new Worker(...)` reach the native, which throws its own TypeError;
  // without it the engine would reject the call as not a constructor. The numbers 2 and 1 only set
  // the function's length property.
  for (const char *name : {"Worker", "SharedWorker", "EventSource"})
    if (!JS_DefineFunction(cx, global, name, native_throw_not_supported,
                           std::string_view(name) == "EventSource" ? 2 : 1, JSPROP_ENUMERATE | JSFUN_CONSTRUCTOR))
      return false;
  return true;
}

bool update_document_globals(JSContext *cx, qb_js *page)
{
  JS::RootedObject global(cx, page->global.get());
  // Null stands both for no document and for an address without an origin; has_document tells them
  // apart below. g_free accepts null, so both cases share the same path.
  char *origin = page->has_document ? qb_url_origin_from(page->document_url.c_str()) : nullptr;
  // NB: a document without an http(s) origin (file:, data:, about:) has an opaque
  // origin, which serialises as "null".
  std::string text = origin ? origin : page->has_document ? "null" : "";
  g_free(origin);
  JS::RootedValue secure(cx, JS::BooleanValue(page->has_document && secure_url(page->document_url)));
  return define_value(cx, global, "isSecureContext", secure) && define_text(cx, global, "origin", text);
}

void viewport_size(double *width, double *height)
{
  // Each axis falls back by itself when its size is zero, negative or not finite. Halves round up,
  // so 1279.5 gives 1280, and a positive size below 0.5 gives 0, not the fallback.
  auto rounded = [](double size, int fallback) {
    return std::isfinite(size) && size > 0 ? std::floor(size + 0.5) : fallback;
  };
  *width = rounded(qb_css_viewport_w(), 1000);
  *height = rounded(qb_css_viewport_h(), 800);
}

bool scroll_window_to(JSContext *cx, qb_js *page, double x, double y)
{
  // Layout is brought up to date first, so that content which the script has just added counts
  // towards the limits. Without a layout root the limits stay infinite and only negative targets
  // are clamped.
  flush_layout(page);
  double limit_x = INFINITY, limit_y = INFINITY;
  if (page->layout_root) {
    double width = 0, height = 0, view_width = 0, view_height = 0;
    qb_box_content_extent(page->layout_root, &width, &height);
    viewport_size(&view_width, &view_height);
    // Content 2000 px high in an 800 px viewport gives a limit of 1200, so a target of 5000 ends
    // at 1200. The max with 0 matters for content smaller than the viewport: a negative limit
    // would lie below the lower bound, which std::clamp does not allow.
    limit_x = std::max(0.0, width - view_width);
    limit_y = std::max(0.0, height - view_height);
  }
  x = std::clamp(x, 0.0, limit_x);
  y = std::clamp(y, 0.0, limit_y);
  if (x == page->scroll_x && y == page->scroll_y)
    return true;
  if (!set_scroll_globals(cx, page, x, y))
    return false;
  // The view moved: the page hears of it with its next frame, as when the user scrolls.
  page->scroll_pending = true;
  want_frame(page);
  queue_geometry_delivery(page);
  // The callback comes last, when the new position is already stored. If the tab answers by
  // reporting that same position, qb_js_set_scroll_position finds it unchanged and returns, so the
  // exchange ends there.
  if (page->scroll_position.fn)
    page->scroll_position.fn(x, y, page->scroll_position.data);
  return true;
}

bool update_viewport_globals(JSContext *cx, qb_js *page)
{
  double width = 0, height = 0;
  viewport_size(&width, &height);
  JS::RootedObject global(cx, page->global.get());
  return define_number(cx, global, "innerWidth", width) && define_number(cx, global, "outerWidth", width) &&
         define_number(cx, global, "innerHeight", height) && define_number(cx, global, "outerHeight", height);
}

bool set_scroll_globals(JSContext *cx, qb_js *page, double x, double y)
{
  // The page's own fields are set before the properties, so they hold the new position even if a
  // definition fails. A page that assigns to window.scrollY changes only the property, and the
  // next scrollBy still starts from these fields.
  page->scroll_x = x;
  page->scroll_y = y;
  JS::RootedObject global(cx, page->global.get());
  return define_number(cx, global, "scrollX", x) && define_number(cx, global, "pageXOffset", x) &&
         define_number(cx, global, "scrollY", y) && define_number(cx, global, "pageYOffset", y);
}

bool native_nothing(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgsFromVp(argc, vp).rval().setUndefined();
  return true;
}

bool native_empty_array(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JSObject *array = JS::NewArrayObject(cx, 0);
  if (!array)
    return false;
  JS::CallArgsFromVp(argc, vp).rval().setObject(*array);
  return true;
}

bool native_not_supported(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  throw_error(cx, JSEXN_ERR, "not supported");
  JS::RootedValue error(cx);
  if (!JS_GetPendingException(cx, &error))
    return false;
  // The error now lives in its root, so it is taken off the context: this native returns true, and
  // a successful return must not leave an exception pending. The script receives the error through
  // the rejected promise.
  JS_ClearPendingException(cx);
  JSObject *promise = JS::CallOriginalPromiseReject(cx, error);
  if (!promise)
    return false;
  args.rval().setObject(*promise);
  return true;
}

bool native_throw_not_supported(JSContext *cx, unsigned, JS::Value *)
{
  return throw_error(cx, JSEXN_TYPEERR, "not supported by Quillembrook");
}

} // namespace qb::js

void qb_js_set_scroll_position(qb_js *js, double x, double y)
{
  using namespace qb::js;
  if (!js || js->free_pending || !context_if_started() || (js->scroll_x == x && js->scroll_y == y))
    return;
  JSContext *cx = context();
  // The host may call this with no script running, so the page's realm has to be entered before
  // its global is touched.
  JSAutoRealm realm(cx, js->global.get());
  // No script is waiting for this result, so an exception is dropped here and does not surface in
  // whatever runs next on the shared context. The frame and the geometry delivery are still
  // requested, since the stored position has changed.
  if (!set_scroll_globals(cx, js, x, y))
    JS_ClearPendingException(cx);
  js->scroll_pending = true;
  want_frame(js);
  queue_geometry_delivery(js);
}

void qb_js_set_scroll_position_cb(qb_js *js, qb_js_scroll_position_cb cb, void *user_data)
{
  // A null cb turns the reports off, because scroll_window_to tests fn before calling. user_data
  // is kept as a bare pointer and must stay valid until it is replaced.
  if (js)
    js->scroll_position = {cb, user_data};
}
