// navigator.sendBeacon(url, data): a POST that outlives the page, whose answer is never
// looked at; false when it cannot be queued. The page's beacons in flight are counted
// so that a run that ends can wait for them.
#include "fetch_objects.h"
#include "web/page_state.h"
#include "qb_csp.h"
#include "qb_js_beacon.h"
#include "qb_url.h"

#include <unordered_map>

namespace qb::js::web {

namespace {

// Beacons sent and not yet answered, per page; main thread only.
std::unordered_map<const qb_js *, int> &in_flight()
{
  static std::unordered_map<const qb_js *, int> counts;
  return counts;
}

void beacon_done(qb_js *page, HttpOutcome)
{
  auto found = in_flight().find(page);
  if (found != in_flight().end() && --found->second <= 0)
    in_flight().erase(found);
}

bool navigator_send_beacon(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setBoolean(false);
  qb_js *page = current_page(cx);
  std::string text;
  if (!page || args.length() < 1 || !args[0].isString() || !value_to_string(cx, args[0], &text))
    return true;
  char *resolved = qb_url_resolve(page->document_url.empty() ? nullptr : page->document_url.c_str(), text.c_str());
  std::string url = resolved ? resolved : "";
  g_free(resolved);
  if (!qb_url_is_http_or_https(url.c_str()) ||
      !qb_csp_allows(page->csp, QB_CSP_CONNECT_SRC, url.c_str(), page->document_url.c_str()))
    return true;
  HttpPlan plan;
  plan.url = url;
  plan.method = "POST";
  plan.credentials = Credentials::Include;
  if (!args.get(1).isNullOrUndefined()) {
    ExtractedBody body;
    // A body over the limit is not sent at all: the call says false.
    if (!extract_body(cx, args[1], kMaxRequestBody, &body)) {
      JS_ClearPendingException(cx);
      return true;
    }
    plan.body = std::move(body.bytes);
    if (!body.type.empty())
      plan.headers.append("Content-Type", body.type);
  }
  // Fetch § sendBeacon: a CORS-safelisted body goes as no-cors, any other as cors.
  std::optional<std::string> type = plan.headers.get("content-type");
  plan.mode = !type || is_cors_safelisted_request_header("content-type", *type) ? Mode::NoCors : Mode::Cors;
  in_flight()[page]++;
  start_http(page, std::move(plan), nullptr, beacon_done);
  args.rval().setBoolean(true);
  return true;
}

} // namespace

bool install_beacon(JSContext *cx, qb_js *page)
{
  JS::RootedObject global(cx, page->global.get());
  JS::RootedValue existing(cx);
  if (!JS_GetProperty(cx, global, "navigator", &existing))
    return false;
  JS::RootedObject navigator(cx, existing.isObject() ? &existing.toObject() : nullptr);
  if (!navigator) {
    // FIXME: the navigator object comes with the window environment; until then it
    // carries sendBeacon alone.
    navigator = JS_NewPlainObject(cx);
    if (!navigator || !JS_DefineProperty(cx, global, "navigator", navigator, JSPROP_ENUMERATE))
      return false;
  }
  return JS_DefineFunction(cx, navigator, "sendBeacon", navigator_send_beacon, 2, JSPROP_ENUMERATE) != nullptr;
}

} // namespace qb::js::web

namespace {

gboolean wake_up(gpointer)
{
  return G_SOURCE_CONTINUE;
}

} // namespace

void qb_js_wait_for_beacons(qb_js *page, int timeout_ms)
{
  auto &counts = qb::js::web::in_flight();
  gint64 deadline = g_get_monotonic_time() + gint64(timeout_ms) * 1000;
  guint tick = g_timeout_add(20, wake_up, nullptr); // so that an iteration never blocks for long
  while (counts.count(page) && g_get_monotonic_time() < deadline)
    g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  counts.erase(page);
}
