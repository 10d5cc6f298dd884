// Fetching script texts: the fetch queue for network and file URLs, decoding for data:
// URLs, the page's blob table for blob: URLs.
#include "script_fetch.h"

#include "host/host.h"
#include "qb_fetch.h"
#include "qb_fetch_chain.h"
#include "qb_pages.h"
#include "qb_subresource.h"

#include <cstring>

namespace qb::js {

namespace {

constexpr const char *kAcceptHeader =
    "Accept: text/javascript, application/javascript, application/ecmascript, application/x-javascript, "
    "*/*;q=0.8";

struct Ticket {
  std::shared_ptr<PageLink> link;
  ResponseDone done;
};

ScriptBody body_of(qb_response *response, const GError *error)
{
  ScriptBody body;
  if (!response) {
    body.error = error && error->message ? error->message : "fetch failed";
    return body;
  }
  body.status = response->status;
  body.content_type = response->content_type ? response->content_type : "";
  if (response->error) {
    body.error = response->error;
    return body;
  }
  if (response->body->len > kMaxScriptBytes) {
    body.error = "script larger than 16 MiB";
    return body;
  }
  body.text.assign(reinterpret_cast<const char *>(response->body->data), response->body->len);
  body.ok = true;
  return body;
}

// The outcome of a fetch goes to the page only while the page exists and the fetch was
// not cancelled (the page ended, or its load was stopped).
void deliver(Ticket *ticket, qb_response *response, const GError *error)
{
  bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  qb_js *page = ticket->link->page;
  if (page && !cancelled)
    ticket->done(page, response, error);
  else
    qb_response_free(response);
}

void on_fetched(GObject *, GAsyncResult *result, gpointer data)
{
  std::unique_ptr<Ticket> ticket(static_cast<Ticket *>(data));
  GError *error = nullptr;
  qb_response *response = qb_net_fetch_finish(result, &error);
  deliver(ticket.get(), response, error);
  g_clear_error(&error);
}

void on_loaded(qb_response *response, const GError *error, gpointer data)
{
  std::unique_ptr<Ticket> ticket(static_cast<Ticket *>(data));
  deliver(ticket.get(), response, error);
}

} // namespace

void fetch_response(qb_js *page, const std::string &url, const std::string &referrer, const char *accept,
                    ResponseDone done)
{
  auto *ticket = new Ticket{page->link, std::move(done)};
  if (page->loader) {
    qb_subresource_loader_fetch(page->loader, url.c_str(), on_loaded, ticket);
    return;
  }
  const char *headers[] = {accept, nullptr};
  qb_net_request_async(url.c_str(), referrer.c_str(), "GET", nullptr, 0, nullptr, headers, page->cancellable,
                       on_fetched, ticket);
}

namespace {

// CSP § 4.1.2: a redirect is checked as a new request; the first hop the policy
// refuses, or "" when it refuses none.
std::string refused_hop(qb_js *page, const ScriptRequest &request, const qb_response *response)
{
  char *urls = response ? qb_response_redirect_urls(response) : nullptr;
  std::string refused;
  for (const char *hop = urls; hop && *hop && refused.empty();) {
    const char *end = strchr(hop, '\n');
    ScriptRequest next = request;
    next.url.assign(hop, end ? static_cast<size_t>(end - hop) : strlen(hop));
    if (!csp_allows_script(page->csp, page->document_url, next))
      refused = next.url;
    hop = end ? end + 1 : nullptr;
  }
  g_free(urls);
  return refused;
}

} // namespace

void fetch_script(qb_js *page, const ScriptRequest &request, const std::string &referrer, ScriptFetchDone done)
{
  fetch_response(page, request.url, referrer, kAcceptHeader,
                 [request, done = std::move(done)](qb_js *page, qb_response *response, const GError *error) {
                   ScriptBody body = body_of(response, error);
                   std::string refused = refused_hop(page, request, response);
                   if (!refused.empty()) {
                     body = {};
                     body.error = "CSP blocked: redirect to " + refused;
                   }
                   qb_response_free(response);
                   done(page, std::move(body));
                 });
}

bool decode_data_script(const std::string &url, ScriptBody *out)
{
  GByteArray *bytes = g_byte_array_new();
  char *media_type = nullptr;
  int over_cap = 0;
  bool ok = qb_data_url_decode(url.c_str(), bytes, kMaxScriptBytes, &media_type, &over_cap) && !over_cap;
  if (ok) {
    out->text.assign(reinterpret_cast<const char *>(bytes->data), bytes->len);
    out->content_type = media_type ? media_type : "";
    out->ok = true;
  } else {
    out->error = over_cap ? "data: script larger than 16 MiB" : "bad data: URL";
  }
  g_free(media_type);
  g_byte_array_unref(bytes);
  return ok;
}

bool blob_script(qb_js *page, const std::string &url, ScriptBody *out)
{
  auto found = page->blobs.find(url);
  if (found == page->blobs.end()) {
    out->error = "blob URL not found";
    return false;
  }
  out->text = found->second.bytes.view();
  out->content_type = found->second.type;
  out->ok = true;
  return true;
}

} // namespace qb::js
