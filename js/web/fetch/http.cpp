// Requests of page scripts through the network layer: the checks before anything is
// sent, the CORS preflight, the request itself with the credentials and redirect
// instructions, blob: answers from the page's table, and the response filtered for the
// script. The outcome reaches the page only when none of its scripts is running.
#include "http.h"

#include "cors.h"
#include "web/page_state.h"
#include "qb_csp.h"
#include "qb_fetch.h"
#include "qb_fetch_chain.h"
#include "qb_url.h"

namespace qb::js::web {

namespace {

// Carries one request of a page from start_http to its HttpDone callback. A Flow holds everything
// the request needs and has one owner at a time: each step takes the unique_ptr and either hands
// it on or ends in deliver or fail. While the network works, the raw pointer is the callback's
// user data, and on_answer takes it back into a unique_ptr. start_http picks the path: refusal,
// blob answer, preflight, or sending directly. The preflighted flag tells on_answer which kind of
// answer it holds. finish then turns the last answer into what the request's mode lets the script
// see.
struct Flow {
  std::shared_ptr<PageLink> link;
  HttpPlan plan;
  std::string document_url;
  std::string origin;
  GCancellable *cancellable = nullptr;
  HttpDone done;
  bool preflighted = false;

  ~Flow()
  {
    if (cancellable)
      g_object_unref(cancellable);
  }
};

// The link outlives the page, so a null page here means the page has ended; the flow is then
// destroyed and done never runs.
void deliver(std::unique_ptr<Flow> flow, HttpOutcome outcome)
{
  qb_js *page = flow->link->page;
  if (!page)
    return;
  // Shared pointers keep the closure copyable, which a captured unique_ptr would not. The outcome
  // is moved out when the closure runs, so it must run only once.
  std::shared_ptr<Flow> shared(std::move(flow));
  auto result = std::make_shared<HttpOutcome>(std::move(outcome));
  deliver_to_page(page, [shared, result](JSContext *, qb_js *page) { shared->done(page, std::move(*result)); });
}

// Ends the flow with a network error: type Error, status 0, no headers or body. It goes through
// deliver, so a refusal reaches the page by the same route as a success.
void fail(std::unique_ptr<Flow> flow, std::string why)
{
  HttpOutcome outcome;
  outcome.network_error = true;
  outcome.type = ResponseType::Error;
  outcome.error = std::move(why);
  deliver(std::move(flow), std::move(outcome));
}

// Asked twice for a request that gets an answer: start_http checks the requested URL, and finish
// checks the final one, which redirects may have changed.
bool connect_allowed(qb_js *page, const std::string &url, const std::string &document_url)
{
  return qb_csp_allows(page->csp, QB_CSP_CONNECT_SRC, url.c_str(), document_url.c_str());
}

// The response's headers: its raw block, or (for an answer from the disk cache, which
// keeps no block) the headers the network layer captured.
HeaderList response_headers(const qb_response *response)
{
  if (response->raw_headers)
    return parse_header_block(response->raw_headers);
  HeaderList list;
  const std::pair<const char *, const char *> captured[] = {
      {"Content-Type", response->content_type},
      {"Content-Disposition", response->content_disposition},
      {"Content-Security-Policy", response->content_security_policy},
      {"X-Frame-Options", response->x_frame_options},
      {"Access-Control-Allow-Origin", response->access_control_allow_origin},
  };
  // A header that was not captured, or is empty, is left out, so the script sees it as absent and
  // not as an empty value.
  for (const auto &[name, value] : captured)
    if (value && *value)
      list.append(name, value);
  return list;
}

// Only the statuses that send the client to another URL; 300 and 304 are not among them and are
// delivered as ordinary answers even in manual mode.
bool is_redirect_status(int64_t status)
{
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// NB: a file: document has an opaque origin, so no file: URL (not even its own) is
// ever same-origin for it.
bool same_origin(const Flow &flow, const std::string &url)
{
  return qb_url_same_origin(flow.document_url.c_str(), url.c_str()) != 0;
}

// The outcome of the final response, as the request's mode lets the script see it.
void finish(std::unique_ptr<Flow> flow, qb_response *response)
{
  const HttpPlan &plan = flow->plan;
  std::string final_url = response->final_url ? response->final_url : plan.url;
  qb_js *page = flow->link->page;
  // A redirect can lead to a URL the policy forbids, so the final URL is checked before anything
  // of the response is used. Without a page the check is skipped, because deliver then drops the
  // outcome.
  if (page && !connect_allowed(page, final_url, flow->document_url))
    return fail(std::move(flow), "blocked by Content-Security-Policy connect-src: " + final_url);
  HttpOutcome outcome;
  outcome.status = static_cast<int>(response->status);
  outcome.url = final_url;
  outcome.redirect_count = response->redirect_count;
  outcome.redirected = response->redirect_count > 0;
  HeaderList headers = response_headers(response);
  // A response reached through another origin stays cross-origin, even when the
  // chain came back: it needs CORS like any other.
  bool tainted = qb_response_left_origin(response) || !same_origin(*flow, plan.url);
  // With the document on origin A, a request to B that redirects back to A has a same-origin final
  // URL but is tainted, so it is not basic and goes on to the mode checks below.
  bool basic = is_local_scheme(final_url) || (same_origin(*flow, final_url) && !tainted);
  // Tested before the origin, so a same-origin 302 in manual mode is also reduced to status 0 and
  // the requested URL, with no headers or body.
  if (plan.redirect == RedirectMode::Manual && is_redirect_status(response->status)) {
    outcome.type = ResponseType::OpaqueRedirect;
    outcome.status = 0;
    outcome.url = plan.url;
  } else if (basic) {
    outcome.type = ResponseType::Basic;
    outcome.headers = std::move(headers);
    // The body moves into the outcome without a copy. A fresh empty array takes its place, so that
    // the response still owns a valid one when on_answer frees it.
    outcome.body = Bytes::take(std::exchange(response->body, g_byte_array_new()));
  } else if (plan.mode == Mode::SameOrigin) {
    return fail(std::move(flow), "request to another origin refused: the request's mode is same-origin");
  } else if (plan.mode == Mode::NoCors) {
    outcome.type = ResponseType::Opaque;
    outcome.status = 0;
    outcome.url.clear();
    outcome.redirect_count = 0;
  } else {
    std::string why;
    if (!cors_check(headers, flow->origin, plan.credentials, &why))
      return fail(std::move(flow), "CORS: " + final_url + " refused: " + why);
    outcome.type = ResponseType::Cors;
    outcome.headers = cors_filtered(headers, plan.credentials);
    outcome.body = Bytes::take(std::exchange(response->body, g_byte_array_new()));
  }
  deliver(std::move(flow), std::move(outcome));
}

void send(std::unique_ptr<Flow> flow);

// Serves both the preflight and the real request. The response belongs to this function: finish
// only borrows it, and each path frees it once.
void on_answer(GObject *, GAsyncResult *result, gpointer data)
{
  std::unique_ptr<Flow> flow(static_cast<Flow *>(data));
  GError *error = nullptr;
  qb_response *response = qb_net_fetch_finish(result, &error);
  if (!response) {
    std::string why = error && error->message ? error->message : "fetch failed";
    g_clear_error(&error);
    return fail(std::move(flow), why);
  }
  if (response->error) {
    // The text belongs to the response, so it is copied before the response is freed.
    std::string why = response->error;
    qb_response_free(response);
    return fail(std::move(flow), why);
  }
  if (!flow->preflighted) {
    // This was the preflight.
    std::string why;
    bool allowed = preflight_allows(static_cast<int>(response->status), response_headers(response), flow->plan,
                                    flow->origin, &why);
    qb_response_free(response);
    if (!allowed)
      return fail(std::move(flow), "CORS preflight for " + flow->plan.url + " refused: " + why);
    // Must be set before sending, or the real answer would be judged as another preflight.
    flow->preflighted = true;
    return send(std::move(flow));
  }
  finish(std::move(flow), response);
  qb_response_free(response);
}

// Asks the server whether the method and the headers that are not safelisted may be sent. Two such
// names are joined as "x-a,x-b". With none, the null in that place ends the list early and no
// Access-Control-Request-Headers line is sent.
void send_preflight(std::unique_ptr<Flow> flow)
{
  std::string method_line = "Access-Control-Request-Method: " + flow->plan.method;
  std::string names;
  for (const std::string &name : unsafe_header_names(flow->plan))
    names += (names.empty() ? "" : ",") + name;
  std::string headers_line = "Access-Control-Request-Headers: " + names;
  const char *lines[] = {method_line.c_str(), "X-QB-Credentials: omit", "X-QB-Redirect: error",
                         names.empty() ? nullptr : headers_line.c_str(), nullptr};
  Flow *raw = flow.release();
  qb_net_request_async(raw->plan.url.c_str(), raw->document_url.c_str(), "OPTIONS", nullptr, 0, nullptr, lines,
                       raw->cancellable, on_answer, raw);
}

// Sends the real request. Content-Type travels as its own argument and is kept out of the header
// lines, so that it is not given twice.
void send(std::unique_ptr<Flow> flow)
{
  const HttpPlan &plan = flow->plan;
  std::vector<std::string> lines;
  std::string content_type;
  for (const auto &[name, value] : plan.headers.entries()) {
    if (equals_ignoring_case(name, "content-type"))
      content_type = value;
    else
      lines.push_back(name + ": " + value);
  }
  lines.push_back(std::string("X-QB-Credentials: ") + credentials_name(plan.credentials));
  lines.push_back(std::string("X-QB-Redirect: ") + redirect_name(plan.redirect));
  // Pointers are taken only once all lines are in place: a later push_back could move the strings
  // and leave the pointers dangling.
  std::vector<const char *> pointers;
  for (const std::string &line : lines)
    pointers.push_back(line.c_str());
  pointers.push_back(nullptr);
  const Bytes *body = plan.body ? &*plan.body : nullptr;
  // Releasing ownership does not move the Flow, so plan and body still point at valid data in the
  // call below.
  Flow *raw = flow.release();
  qb_net_request_async(raw->plan.url.c_str(), raw->document_url.c_str(), raw->plan.method.c_str(),
                       body ? body->data() : nullptr, body ? body->size() : 0, content_type.c_str(), pointers.data(),
                       raw->cancellable, on_answer, raw);
}

// A blob: URL is answered from the page's table, by its exact text.
void answer_blob(qb_js *page, std::unique_ptr<Flow> flow)
{
  auto found = page->blobs.find(flow->plan.url);
  // A blob URL answers GET only; any other method fails like an unknown URL.
  if (flow->plan.method != "GET" || found == page->blobs.end())
    return fail(std::move(flow), "blob URL not found");
  HttpOutcome outcome;
  outcome.status = 200;
  outcome.url = flow->plan.url;
  outcome.body = found->second.bytes;
  outcome.headers.append("Content-Type", found->second.type.empty() ? "application/octet-stream" : found->second.type);
  outcome.headers.append("Content-Length", std::to_string(outcome.body.size()));
  deliver(std::move(flow), std::move(outcome));
}

} // namespace

void start_http(qb_js *page, HttpPlan plan, GCancellable *cancellable, HttpDone done)
{
  auto flow = std::make_unique<Flow>();
  flow->link = page->link;
  flow->plan = std::move(plan);
  flow->document_url = page->document_url;
  flow->origin = origin_of(page->document_url);
  flow->cancellable = cancellable ? G_CANCELLABLE(g_object_ref(cancellable)) : nullptr;
  flow->done = std::move(done);
  // Refers into the heap-allocated Flow, so it stays valid when the unique_ptr is moved.
  const std::string &url = flow->plan.url;
  // Comes before the blob and file branches, so connect-src applies to those URLs too.
  if (!connect_allowed(page, url, flow->document_url))
    return fail(std::move(flow), "blocked by Content-Security-Policy connect-src: " + url);
  if (url.starts_with("blob:"))
    return answer_blob(page, std::move(flow));
  // A file never answers CORS, so a script's request of one fails before any file is read.
  if (url.size() >= 5 && equals_ignoring_case(std::string_view(url).substr(0, 5), "file:"))
    return fail(std::move(flow), "request to " + url + " refused: a local file is another origin without CORS");
  // URLs of local schemes never count as cross-origin, so they need neither the same-origin test
  // nor a preflight.
  bool cross_origin = !is_local_scheme(url) && !same_origin(*flow, url);
  if (cross_origin && flow->plan.mode == Mode::SameOrigin)
    return fail(std::move(flow), "request to another origin refused: the request's mode is same-origin");
  if (cross_origin && flow->plan.mode == Mode::Cors && needs_preflight(flow->plan))
    return send_preflight(std::move(flow));
  // No preflight is needed, so the first answer is already the final one.
  flow->preflighted = true;
  send(std::move(flow));
}

} // namespace qb::js::web
