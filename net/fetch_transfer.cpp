// The transfer of one fetch: a chain of requests on one easy handle, following
// redirects itself so that every hop gets the Referer, Origin, fetch-metadata headers
// and cookies its own URL calls for, and the cookies the chain changed are merged back
// into the site's store.
#include "fetch_transfer.h"

#include "net_internal.h"
#include "qb_config.h"
#include "qb_net.h"
#include "qb_url.h"

#include <vector>

namespace qb::net {
namespace {

bool is_redirect(long status)
{
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Fetch § HTTP-redirect fetch, step 12: 301/302 turn POST into GET, 303 turns every
// method but HEAD into GET.
std::string method_after_redirect(const std::string &method, long status)
{
  bool is_post = g_ascii_strcasecmp(method.c_str(), "POST") == 0;
  bool is_head = g_ascii_strcasecmp(method.c_str(), "HEAD") == 0;
  if ((status == 303 && !is_head) || ((status == 301 || status == 302) && is_post))
    return {};
  return method;
}

} // namespace

Transfer::Transfer(CURL *handle, const FetchPlan &fetch_plan) : curl(handle), plan(fetch_plan)
{
  write.body = g_byte_array_new();
}

Transfer::~Transfer()
{
  write.release();
  g_byte_array_unref(write.body);
  curl_slist_free_all(hop_headers);
}

void Transfer::set_common_options()
{
  if (CURLSH *share = share_handle())
    curl_easy_setopt(curl, CURLOPT_SHARE, share);
  const qb_config *config = qb_config_get();
  if (config && config->no_proxy && *config->no_proxy)
    curl_easy_setopt(curl, CURLOPT_NOPROXY, config->no_proxy);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, plan.user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, qb_net_supported_encodings());
  // NB: never libcurl's automatic Referer, which would send the full previous URL on
  // every redirect whatever the policy says.
  curl_easy_setopt(curl, CURLOPT_AUTOREFERER, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // NB: a cancelled transfer must not wait for a name lookup that hangs (a lost
  // resolver answer takes seconds); the lookup thread then ends on its own.
  curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const char *ca = qb_net_ca_file())
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_cb);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &write);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(qb_net_memory_cap()));
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, header_cb);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &capture);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_HSTS_CTRL, static_cast<long>(CURLHSTS_ENABLE));
  curl_easy_setopt(curl, CURLOPT_HSTS, qb_net_hsts_path());
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(curl, CURLOPT_ALTSVC, qb_net_altsvc_path());
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress_cb);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, plan.cancellable);
  if (curl_slist *resolve = resolve_override())
    curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve);
}

void Transfer::set_hop_options(const std::string &hop_url, const std::string &hop_method, gint64 deadline)
{
  curl_easy_setopt(curl, CURLOPT_URL, hop_url.c_str());
  const char *proxy = qb_net_proxy_for(hop_url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy && *proxy ? proxy : nullptr);
  gint64 remaining_ms = MAX(1, (deadline - g_get_monotonic_time()) / 1000);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining_ms));
  std::string referer = compute_referer(plan.initiator, hop_url, plan.referrer_policy);
  curl_easy_setopt(curl, CURLOPT_REFERER, referer.empty() ? nullptr : referer.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
  bool is_post = g_ascii_strcasecmp(hop_method.c_str(), "POST") == 0;
  bool with_body = hop_sends_body(plan, hop_method);
  if (is_post || with_body) {
    // Every method but GET and HEAD carries its body (PUT, PATCH, DELETE, ...), sent as
    // libcurl sends a POST body under the method's own name.
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(with_body ? plan.body_length : 0));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, with_body ? reinterpret_cast<const char *>(plan.body) : "");
    if (!is_post)
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, hop_method.c_str());
  } else if (!hop_method.empty() && g_ascii_strcasecmp(hop_method.c_str(), "GET") != 0) {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, hop_method.c_str());
    curl_easy_setopt(curl, CURLOPT_NOBODY, g_ascii_strcasecmp(hop_method.c_str(), "HEAD") == 0 ? 1L : 0L);
  }
  curl_slist_free_all(hop_headers);
  hop_headers = build_request_headers(plan, hop_url, hop_method);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, hop_headers);
}

// The redirect target the chain may go on to, or "" when it must stop (error set).
std::string Transfer::next_hop(const std::string &hop_url)
{
  const char *location = nullptr;
  curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
  if (!location || !*location)
    return {};
  char *normal = qb_url_normalize(location);
  std::string target = normal ? normal : "";
  g_free(normal);
  if (char *upgraded = qb_net_hsts_upgrade(target.c_str())) {
    target = upgraded;
    g_free(upgraded);
  }
  bool allowed =
      starts_with(target, "https://") || (starts_with(target, "http://") && !starts_with(plan.url, "https://"));
  if (!allowed) {
    result = CURLE_UNSUPPORTED_PROTOCOL;
    error_text = "redirect from " + hop_url + " to a disallowed scheme refused";
    return {};
  }
  return target;
}

// Fetch § main fetch: a chain that once left the requester's origin taints its
// response for CORS, even when it comes back.
void Transfer::note_hop(const std::string &hop_url)
{
  char *origin = qb_url_origin_from(hop_url.c_str());
  std::string hop_origin = origin ? origin : "";
  g_free(origin);
  if (plan.requester_origin.empty() || g_ascii_strcasecmp(hop_origin.c_str(), plan.requester_origin.c_str()) != 0)
    left_origin = true;
  char *first = qb_url_origin_from(plan.url.c_str());
  if (g_strcmp0(first, hop_origin.c_str()) != 0)
    mixed_origins = true;
  g_free(first);
}

void Transfer::run_chain(bool verify)
{
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
  std::string hop_url = plan.url;
  std::string hop_method = plan.method;
  redirects = 0;
  left_origin = mixed_origins = false;
  redirect_urls.clear();
  note_hop(hop_url);
  error_text.clear();
  gint64 deadline = g_get_monotonic_time() + plan.timeout_seconds * G_USEC_PER_SEC;
  for (;;) {
    write.reset(qb_net_memory_cap());
    error_buffer[0] = '\0';
    set_hop_options(hop_url, hop_method, deadline);
    if (cookies)
      cookies->before_hop(curl, hop_url, hop_method);
    capture.set_cookies.clear();
    result = curl_easy_perform(curl);
    if (cookies)
      cookies->after_hop(curl, capture.set_cookies);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (result != CURLE_OK || !is_redirect(status) || plan.redirect_mode == RedirectMode::Manual)
      return;
    if (plan.redirect_mode == RedirectMode::Error) {
      result = CURLE_TOO_MANY_REDIRECTS;
      error_text = "redirect from " + hop_url + " refused: the request does not follow redirects";
      return;
    }
    std::string target = next_hop(hop_url);
    if (target.empty())
      return;
    if (redirects >= max_redirects) {
      result = CURLE_TOO_MANY_REDIRECTS;
      error_text = "Maximum (" + std::to_string(max_redirects) + ") redirects followed";
      return;
    }
    ++redirects;
    hop_url = target;
    note_hop(hop_url);
    redirect_urls += hop_url + "\n";
    hop_method = method_after_redirect(hop_method, status);
  }
}

bool Transfer::insecure_retry_allowed() const
{
  if (result != CURLE_PEER_FAILED_VERIFICATION && result != CURLE_SSL_CACERT_BADFILE)
    return false;
  const qb_config *config = qb_config_get();
  if (!config || !config->tls_allow_insecure_override || !starts_with(plan.url, "https://"))
    return false;
  char *host = qb_url_host_from(plan.url.c_str());
  bool hsts = qb_net_hsts_should_upgrade(host);
  g_free(host);
  return !hsts;
}

void Transfer::perform()
{
  const qb_config *config = qb_config_get();
  max_redirects = config ? CLAMP(config->max_redirects, 0, 10) : 10;
  set_common_options();
  if (plan.use_cookies) {
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    cookies.emplace(plan);
  }
  run_chain(true);
  if (cookies && !fetch_cancelled(plan.cancellable))
    cookies->merge();
  cookies.reset();
  if (!insecure_retry_allowed())
    return;
  // One retry without verification, and without any cookie in either direction.
  std::string note = std::string("Insecure: TLS certificate not trusted (") +
                     (error_buffer[0] ? error_buffer : curl_easy_strerror(result)) + ")";
  curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(curl, CURLOPT_COOKIELIST, "ALL");
  run_chain(false);
  if (result == CURLE_OK)
    insecure_note = note;
}

} // namespace qb::net
