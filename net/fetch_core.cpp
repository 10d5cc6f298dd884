// The fetch core: one request from start to finish on the calling thread — local
// answers, HSTS, the request's identity (user agent, languages, site, cookie jar), the
// disk cache, the per-origin limit, the transfer and the response.
#include "qb_fetch.h"

#include "fetch_internal.h"
#include "fetch_transfer.h"
#include "net_internal.h"
#include "qb_config.h"
#include "qb_mobile.h"
#include "qb_net.h"
#include "qb_url.h"

namespace qb::net {
namespace {

// Runs one request to its end on the calling thread. A URL with a local answer returns at once;
// otherwise fetch_core fills a FetchPlan, which the later steps read for the URL, identity, cookie
// decision and cache variant. A GET then asks the disk cache, and what it can't answer goes
// through run_network_fetch, which holds an origin slot for the whole transfer. The plan borrows
// the caller's pointers, so they must outlive the call. A failed transfer still yields a response
// with its error text set, while cancellation and a missing handle yield NULL and a GError.
constexpr const char kDefaultUserAgent[] = "Quillembrook/0.9.9 (+https://quillembrook.org/)";
constexpr const char kTimeoutInstruction[] = "X-QB-Timeout-Seconds:";
constexpr const char kCredentialsInstruction[] = "X-QB-Credentials:";
constexpr const char kNavigationInstruction[] = "X-QB-Navigation:";
constexpr const char kRedirectInstruction[] = "X-QB-Redirect:";

// Takes ownership of the text and frees it, so the caller must not use the pointer afterwards.
// NULL becomes "", which the callers treat as "no value".
std::string owned_text(char *text)
{
  std::string value = text ? text : "";
  g_free(text);
  return value;
}

// Normalisation runs first, so that "HTTP://host/" meets the HSTS test as "http://".
std::string normalised_url(const char *url)
{
  std::string normal = owned_text(qb_url_normalize(url));
  // A URL that can't be normalised goes on as the caller wrote it.
  std::string result = normal.empty() ? std::string(url) : normal;
  if (char *upgraded = qb_net_hsts_upgrade(result.c_str()))
    result = owned_text(upgraded);
  return result;
}

// The value of the first caller line that begins with the instruction (case-sensitive),
// leading blanks skipped; nullptr when no line gives it.
const char *instruction_value(GPtrArray *headers, const char *instruction)
{
  // The match is a plain prefix test, so "X-QB-Timeout-Seconds:  5" gives "5" with both blanks
  // skipped. The result points into the caller's line and lives only as long as that line.
  for (guint i = 0; headers && i < headers->len; ++i) {
    const char *line = static_cast<const char *>(g_ptr_array_index(headers, i));
    if (line && starts_with(line, instruction)) {
      const char *value = line + strlen(instruction);
      while (*value == ' ' || *value == '\t')
        ++value;
      return value;
    }
  }
  return nullptr;
}

// A given value is clamped to 1–60 seconds: "90" becomes 60, and "0" or text without a number
// becomes 1. The default applies only when the line is absent, and it is not clamped.
long timeout_from_headers(GPtrArray *headers, long default_seconds)
{
  const char *value = instruction_value(headers, kTimeoutInstruction);
  return value ? CLAMP(g_ascii_strtoll(value, nullptr, 10), 1, 60) : default_seconds;
}

// The value must match exactly, so "Error" or "manual " with a trailing blank falls back to
// Follow, as does a missing line.
RedirectMode redirect_mode_from_headers(GPtrArray *headers)
{
  const char *value = instruction_value(headers, kRedirectInstruction);
  if (value && strcmp(value, "error") == 0)
    return RedirectMode::Error;
  if (value && strcmp(value, "manual") == 0)
    return RedirectMode::Manual;
  return RedirectMode::Follow;
}

// Fetch § credentials mode: "omit" sends and keeps no cookies, "same-origin" only for a
// request to the initiator's own origin, "include" (and no instruction) as the cookie
// policy says.
bool credentials_allow_cookies(const FetchPlan &plan)
{
  const char *value = instruction_value(plan.headers, kCredentialsInstruction);
  if (!value || strcmp(value, "include") == 0)
    return true;
  // Without an initiator there is no origin to compare, so "same-origin" then refuses cookies. A
  // value that is none of the three known words ends at the final return and refuses them too.
  if (strcmp(value, "same-origin") == 0)
    return plan.initiator && qb_url_same_origin(plan.url.c_str(), plan.initiator);
  return false;
}

// Policy 2 refuses cookies, policy 1 (also used without a configuration) wants a same-site
// request, and other values allow them. Under policy 1 a request without an initiator and a
// top-level navigation pass without the site test. An empty top_site refuses before the policy is
// read, so top_site and top_level_navigation must be set first.
bool cookies_allowed(const FetchPlan &plan, const std::string &url)
{
  if (plan.top_site.empty())
    return false;
  const qb_config *config = qb_config_get();
  int policy = config ? config->cookie_policy : 1;
  switch (policy) {
  case 2:
    return false;
  case 1:
    return !plan.initiator || plan.top_level_navigation || qb_url_same_site(url.c_str(), plan.initiator);
  default:
    return true;
  }
}

// Fills the plan from its URL, initiator and headers, which must already be set. The order inside
// matters: forced_mobile picks the user agent and default timeout, the navigation flag picks
// top_site, and the variant and cookie decision use those results.
void plan_identity(FetchPlan &plan)
{
  const qb_config *config = qb_config_get();
  char *host = qb_url_host_from(plan.url.c_str());
  plan.forced_mobile = qb_mobile_force_host(host);
  g_free(host);
  if (plan.forced_mobile)
    plan.user_agent = qb_mobile_user_agent();
  else
    plan.user_agent = config && config->user_agent && *config->user_agent ? config->user_agent : kDefaultUserAgent;
  plan.timeout_seconds = timeout_from_headers(plan.headers, plan.forced_mobile ? 60 : 30);
  plan.accept_language = config && config->accept_language && *config->accept_language
                             ? config->accept_language
                             : qb_net_default_accept_language();
  // A request without an initiator counts as made by its own URL, so its requester origin is that
  // URL's origin.
  const char *requester = plan.initiator ? plan.initiator : plan.url.c_str();
  plan.requester_origin = owned_text(qb_url_origin_from(requester));
  // The page a top-level navigation loads becomes the top-level document.
  const char *navigation = instruction_value(plan.headers, kNavigationInstruction);
  plan.top_level_navigation = navigation && strcmp(navigation, "top-level") == 0;
  plan.top_site = owned_text(qb_url_site_from(plan.top_level_navigation ? plan.url.c_str() : requester));
  // A requester without a site is keyed by its whole origin instead. If that is empty too,
  // cookies_allowed refuses cookies.
  if (plan.top_site.empty())
    plan.top_site = plan.requester_origin;
  // The cache key's second half: the same URL is stored apart for each top-level site, user agent
  // and language list. "\x1f" stands as its own literal because a hex escape takes every hex digit
  // after it: joined to "al=", it would swallow the "a".
  plan.variant = "top=" + plan.top_site + "\x1f" + "ua=" + plan.user_agent + "\x1f" + "al=" + plan.accept_language;
  // Both must agree: the credentials instruction can withhold cookies that the policy allows, but
  // can't bring back ones it refuses.
  plan.use_cookies = cookies_allowed(plan, plan.url) && credentials_allow_cookies(plan);
  plan.redirect_mode = redirect_mode_from_headers(plan.headers);
  plan.referrer_policy = config ? config->referer_policy : 2;
}

// An entry stored with an allow-origin value may answer any requester here, as that value travels
// on in the response. One without it answers only a requester from the origin of the entry's final
// URL; an unknown origin on either side is a refusal.
bool cache_hit_allowed(const FetchPlan &plan, const qb_cache_entry *entry)
{
  if (entry->cors_allow_origin)
    return true;
  std::string entry_origin = owned_text(qb_url_origin_from(entry->final_url));
  return !plan.requester_origin.empty() && !entry_origin.empty() &&
         g_ascii_strcasecmp(plan.requester_origin.c_str(), entry_origin.c_str()) == 0;
}

// Fills only the empty slots, so a header that the response already carries wins over the stored
// one.
void copy_security_headers(qb_response *response, const qb_cache_entry *entry)
{
  auto keep = [](char **slot, const char *stored) {
    if (!*slot && stored)
      *slot = g_strdup(stored);
  };
  keep(&response->content_security_policy, entry->content_security_policy);
  keep(&response->x_frame_options, entry->x_frame_options);
  keep(&response->content_disposition, entry->content_disposition);
  keep(&response->refresh, entry->refresh);
}

// The strings are copied but the body is shared by reference, so the response stays valid after
// consult_cache frees the entry.
qb_response *answer_from_cache(qb_cache_entry *entry)
{
  auto *response = g_new0(qb_response, 1);
  response->status = entry->status;
  response->final_url = g_strdup(entry->final_url);
  response->content_type = g_strdup(entry->content_type);
  response->access_control_allow_origin = g_strdup(entry->cors_allow_origin);
  response->body = g_byte_array_ref(entry->body);
  copy_security_headers(response, entry);
  return response;
}

// Consults the disk cache: a fresh, permitted entry answers at once; a stale one is
// kept in the plan for revalidation.
qb_response *consult_cache(FetchPlan &plan)
{
  qb_cache_entry *entry = qb_cache_get(plan.url.c_str(), plan.variant.c_str());
  if (!entry)
    return nullptr;
  if (qb_cache_is_fresh(entry)) {
    // A fresh entry that this requester may not have is dropped, not kept as stale, so the request
    // goes to the network without it.
    qb_response *response = cache_hit_allowed(plan, entry) ? answer_from_cache(entry) : nullptr;
    qb_cache_entry_free(entry);
    return response;
  }
  // The plan now owns the entry; fetch_core frees it after the network fetch.
  plan.stale = entry;
  return nullptr;
}

// libcurl says only that it could not connect; the system's reason (refused, timed
// out, no route) is what tells the person what went wrong.
void append_system_reason(qb_response *response, Transfer &transfer)
{
  long os_errno = 0;
  if (transfer.result != CURLE_COULDNT_CONNECT && transfer.result != CURLE_OPERATION_TIMEDOUT)
    return;
  // Zero means that libcurl recorded no system error, so there is nothing to add.
  if (curl_easy_getinfo(transfer.curl, CURLINFO_OS_ERRNO, &os_errno) != CURLE_OK || os_errno == 0)
    return;
  const char *reason = g_strerror(static_cast<int>(os_errno));
  // Keeps the reason from appearing twice when the text already contains it.
  if (strstr(response->error, reason))
    return;
  char *joined = g_strdup_printf("%s (%s)", response->error, reason);
  g_free(response->error);
  response->error = joined;
}

// Takes the most specific text there is: the memory cap first, then the transfer's own text,
// libcurl's error buffer, and last the general text for the result code.
void fill_error(qb_response *response, Transfer &transfer)
{
  if (transfer.write.over_cap || transfer.result == CURLE_FILESIZE_EXCEEDED)
    response->error = memory_error_text(transfer.write.received);
  else if (!transfer.error_text.empty())
    response->error = g_strdup(transfer.error_text.c_str());
  else if (transfer.error_buffer[0])
    response->error = g_strdup(transfer.error_buffer);
  else
    response->error = g_strdup(curl_easy_strerror(transfer.result));
  // Must come after the chain above, because it searches and extends response->error, which has to
  // be set.
  append_system_reason(response, transfer);
  response->host_unresolved = transfer.result == CURLE_COULDNT_RESOLVE_HOST;
}

// Runs only after a successful transfer. It either stores the new response or, on a 304, turns it
// into the stored one, so that the caller sees the old status and body.
void store_in_cache(const FetchPlan &plan, Transfer &transfer, qb_response *response)
{
  HeaderCapture &capture = transfer.capture;
  // NB: an entry keeps no redirect chain, so a chain through several origins is not
  // kept: a later hit could not tell that its response needs CORS.
  if (!plan.is_get || capture.saw_set_cookie || !transfer.insecure_note.empty() || transfer.mixed_origins)
    return;
  if (response->status == 304 && plan.stale && plan.stale->body) {
    qb_cache_promote_304(plan.url.c_str(), plan.variant.c_str(), capture.cache_control, capture.expires);
    response->status = plan.stale->status;
    // The 304's own body reference is released before the stored body takes its place; the new
    // reference outlives the freeing of plan.stale.
    g_byte_array_unref(response->body);
    response->body = g_byte_array_ref(plan.stale->body);
    g_free(response->content_type);
    response->content_type = g_strdup(plan.stale->content_type);
    g_free(response->access_control_allow_origin);
    response->access_control_allow_origin = g_strdup(plan.stale->cors_allow_origin);
    copy_security_headers(response, plan.stale);
    return;
  }
  // Responses without a body are not stored: a 204, for example, stops here.
  if (response->status <= 0 || response->body->len == 0)
    return;
  // Only borrows the response's strings, so it must not outlive them.
  qb_cache_security_headers security{response->content_security_policy, response->x_frame_options,
                                     response->content_disposition, response->refresh};
  qb_cache_put(plan.url.c_str(), plan.variant.c_str(), response->final_url, response->status, response->content_type,
               response->access_control_allow_origin, capture.etag, capture.last_modified, capture.cache_control,
               capture.expires, &security, response->body->data, response->body->len);
}

void set_cancelled(GError **error)
{
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_CANCELLED, "fetch cancelled");
}

// Steps from the slot to the finished response. NULL with error on cancellation or a
// failed handle.
qb_response *run_network_fetch(FetchPlan &plan, GError **error)
{
  std::string slot_key;
  // On failure no slot is held, so nothing is released. For a URL without an origin the call
  // succeeds and leaves slot_key empty, which release_origin_slot ignores.
  if (!take_origin_slot(plan.url, plan.cancellable, slot_key)) {
    set_cancelled(error);
    return nullptr;
  }
  CURL *curl = curl_easy_init();
  if (!curl) {
    release_origin_slot(slot_key);
    g_set_error_literal(error, QB_NET_ERROR, 1, "curl_easy_init failed");
    return nullptr;
  }
  qb_response *response = nullptr;
  {
    // The inner block ends the Transfer's life before curl_easy_cleanup, so it is destroyed while
    // its handle still exists.
    Transfer transfer(curl, plan);
    transfer.perform();
    // Both tests are needed: an abort without a cancelled cancellable is reported as a response
    // with an error instead.
    if (transfer.result == CURLE_ABORTED_BY_CALLBACK && fetch_cancelled(plan.cancellable)) {
      set_cancelled(error);
    } else {
      response = g_new0(qb_response, 1);
      long status = 0;
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
      response->status = status;
      const char *effective = nullptr;
      curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
      // The effective URL belongs to the handle, so it is copied before the cleanup.
      response->final_url = g_strdup(effective ? effective : plan.url.c_str());
      response->redirect_count = transfer.redirects;
      response_set_chain(response, transfer.left_origin, transfer.redirect_urls);
      // Takes a second reference, so the body survives the Transfer.
      response->body = g_byte_array_ref(transfer.write.body);
      // Must precede store_in_cache, which reads the content type and security headers from the
      // response; the ETag and the other cache fields are still read from the capture.
      transfer.capture.hand_over(response);
      if (transfer.result != CURLE_OK)
        fill_error(response, transfer);
      else
        store_in_cache(plan, transfer, response);
      if (!transfer.insecure_note.empty())
        response->insecure_note = g_strdup(transfer.insecure_note.c_str());
    }
  }
  curl_easy_cleanup(curl);
  release_origin_slot(slot_key);
  return response;
}

qb_response *fetch_core(const char *url, const char *initiator, const char *method, const guint8 *body,
                        uint64_t body_length, const char *content_type, GPtrArray *headers, GCancellable *cancellable,
                        GError **error)
{
  // Tested on the raw URL, before normalisation and the upgrade, so local answers involve neither
  // cookies nor cache nor slot.
  if (qb_response *local = answer_locally(url, initiator))
    return local;
  FetchPlan plan;
  plan.url = normalised_url(url);
  plan.initiator = initiator;
  plan.method = method ? method : "";
  // A missing method counts as GET, and case is ignored: "get" may use the cache, "HEAD" may not.
  plan.is_get = plan.method.empty() || g_ascii_strcasecmp(plan.method.c_str(), "GET") == 0;
  plan.body = body;
  plan.body_length = body_length;
  plan.content_type = content_type ? content_type : "";
  plan.headers = headers;
  plan.cancellable = cancellable;
  plan_identity(plan);
  if (plan.is_get)
    if (qb_response *cached = consult_cache(plan))
      return cached;
  qb_response *response = run_network_fetch(plan, error);
  qb_cache_entry_free(plan.stale);
  return response;
}

} // namespace
} // namespace qb::net

qb_response *qb_net_fetch_core(const char *url, const char *initiator, const char *method, const guint8 *body,
                               uint64_t body_length, const char *content_type, GPtrArray *headers,
                               GCancellable *cancellable, GError **error)
{
  g_return_val_if_fail(url != nullptr, nullptr);
  // A refused entry is reported as a cancellation. Each successful fetch_enter is paired with the
  // fetch_leave below, so no return may be added between them.
  if (!qb::net::fetch_enter()) {
    qb::net::set_cancelled(error);
    return nullptr;
  }
  qb_response *response =
      qb::net::fetch_core(url, initiator, method, body, body_length, content_type, headers, cancellable, error);
  qb::net::fetch_leave();
  return response;
}

// With no initiator and no header lines, the URL acts as its own requester, and the default
// timeout and Follow apply.
qb_response *qb_net_fetch_blocking(const char *url, GCancellable *cancellable, GError **error)
{
  return qb_net_fetch_core(url, nullptr, "GET", nullptr, 0, nullptr, nullptr, cancellable, error);
}

qb_response *qb_net_request_blocking(const char *url, const char *initiator, const char *method, const guint8 *body,
                                     uint64_t body_length, const char *content_type, const char *const *headers,
                                     GCancellable *cancellable, GError **error)
{
  // The array has no free function: it only borrows the caller's strings for the length of this
  // blocking call.
  GPtrArray *lines = g_ptr_array_new();
  for (; headers && *headers; ++headers)
    g_ptr_array_add(lines, const_cast<char *>(*headers));
  qb_response *response =
      qb_net_fetch_core(url, initiator, method, body, body_length, content_type, lines, cancellable, error);
  g_ptr_array_unref(lines);
  return response;
}
