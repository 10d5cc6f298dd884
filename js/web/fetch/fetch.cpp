// fetch(input, init): the request is built as `new Request(input, init)` builds it (a
// failure rejects the promise with that error), started through the network with the
// page's own origin, and settled with a Response or a TypeError once no script of the
// page runs. An abort signal rejects it at once and stops the transfer.
#include "web/abort.h"
#include "fetch_objects.h"
#include "web/page_state.h"

namespace qb::js::web {

namespace {

class FetchJob final : public Pending {
public:
  static constexpr Kind kKind = Kind::Fetch;
  FetchJob() : Pending(kKind), cancellable(g_cancellable_new()) {}
  ~FetchJob() override
  {
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
  }
  void trace(JSTracer *trc) override
  {
    JS::TraceEdge(trc, &promise, "fetch promise");
    signal.trace(trc);
  }

  JS::Heap<JSObject *> promise;
  SignalHook signal;
  GCancellable *cancellable;
};

void settle(JSContext *cx, qb_js *page, uint64_t id, HttpOutcome outcome)
{
  WebState &state = web_state(page);
  FetchJob *job = state.find<FetchJob>(id);
  if (!job)
    return;
  JS::RootedObject promise(cx, job->promise);
  job->signal.detach(cx);
  state.remove(id);
  if (outcome.network_error) {
    JS::RootedValue error(cx);
    if (make_error(cx, JSEXN_TYPEERR, outcome.error.empty() ? "fetch failed" : outcome.error, &error))
      JS::RejectPromise(cx, promise, error);
    return;
  }
  JS::RootedObject response(cx, new_response(cx, std::move(outcome)));
  JS::RootedValue value(cx, response ? JS::ObjectValue(*response) : JS::UndefinedValue());
  if (response)
    JS::ResolvePromise(cx, promise, value);
}

// The signal's "abort" listener: rejects with the signal's reason and stops the transfer.
void on_abort(JSContext *cx, qb_js *page, uint64_t id);
const AbortTarget kFetchAbort{on_abort};

void on_abort(JSContext *cx, qb_js *page, uint64_t id)
{
  WebState &state = web_state(page);
  FetchJob *job = state.find<FetchJob>(id);
  if (!job)
    return;
  JS::RootedObject promise(cx, job->promise);
  JS::RootedValue reason(cx);
  bool made = job->signal.reason(cx, &reason);
  job->signal.detach(cx);
  state.remove(id); // cancels the transfer; its late outcome finds nothing
  if (made)
    JS::RejectPromise(cx, promise, reason);
}

HttpPlan plan_of(JSContext *cx, JS::HandleObject request)
{
  auto *record = static_cast<RequestRecord *>(body_of(request));
  HttpPlan plan;
  plan.url = record->url;
  plan.method = record->method;
  JS::RootedValue headers_value(cx, JS::GetReservedSlot(request, kHeadersSlot));
  if (HeadersRecord *headers = headers_of(headers_value))
    plan.headers = headers->list;
  plan.body = record->body;
  // NB: a body without a type of its own (a buffer) goes out as text.
  if (plan.body && !plan.headers.contains("content-type"))
    plan.headers.append("Content-Type", "text/plain;charset=UTF-8");
  plan.mode = record->mode;
  plan.credentials = record->credentials;
  plan.redirect = record->redirect;
  return plan;
}

bool window_fetch(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  if (args.length() < 1 || !page)
    return throw_error(cx, JSEXN_TYPEERR, "fetch requires a URL");
  JS::RootedObject request(cx, build_request(cx, args[0], args.get(1)));
  if (!request) {
    JSObject *rejected = rejected_with_pending(cx);
    if (!rejected)
      return false;
    args.rval().setObject(*rejected);
    return true;
  }
  JS::RootedObject promise(cx, JS::NewPromiseObject(cx, nullptr));
  if (!promise)
    return false;
  args.rval().setObject(*promise);
  JS::RootedValue signal(cx, JS::GetReservedSlot(request, kSignalSlot));
  JS::RootedValue reason(cx);
  if (signal_aborted(cx, signal, &reason))
    return JS::RejectPromise(cx, promise, reason);
  HttpPlan plan = plan_of(cx, request);
  if (plan.url.empty()) {
    JS::RootedValue error(cx);
    return make_error(cx, JSEXN_TYPEERR, "fetch requires a URL", &error) && JS::RejectPromise(cx, promise, error);
  }
  auto job = std::make_unique<FetchJob>();
  job->promise = promise;
  GCancellable *cancellable = job->cancellable;
  WebState &state = web_state(page);
  uint64_t id = state.add(std::move(job));
  if (signal.isObject())
    state.find<FetchJob>(id)->signal.attach(cx, signal, id, &kFetchAbort);
  // The job may be gone already (a listener that aborted at once); the request then
  // still starts and its outcome finds nothing.
  start_http(page, std::move(plan), cancellable,
             [id](qb_js *page, HttpOutcome outcome) { settle(context(), page, id, std::move(outcome)); });
  return true;
}

} // namespace

bool install_fetch(JSContext *cx, qb_js *page)
{
  JS::RootedObject global(cx, page->global.get());
  return JS_DefineFunction(cx, global, "fetch", window_fetch, 1, 0) != nullptr;
}

} // namespace qb::js::web
