// Working records of one fetch, shared by the files of the fetch core.
#pragma once

#include "qb_cache.h"
#include "qb_fetch.h"

#include <curl/curl.h>

#include <string>
#include <vector>

namespace qb::net {

// What a redirect answer does to the chain: followed, a failure, or the final response.
enum class RedirectMode { Follow, Error, Manual };

// What the core decided about one request before the transfer starts.
struct FetchPlan {
  std::string url; // normalised, HSTS-upgraded request URL
  const char *initiator = nullptr;
  std::string method; // as given; empty for a plain GET
  bool is_get = true; // GET for the disk cache
  const guint8 *body = nullptr;
  uint64_t body_length = 0;
  std::string content_type; // the body's type
  GPtrArray *headers = nullptr;
  GCancellable *cancellable = nullptr;
  bool forced_mobile = false; // the host always gets the mobile User-Agent
  std::string user_agent;
  std::string accept_language;
  std::string requester_origin; // origin of the requesting party, "" when none
  std::string top_site;
  std::string variant;
  bool use_cookies = false;
  bool top_level_navigation = false; // the request loads a tab's page
  RedirectMode redirect_mode = RedirectMode::Follow;
  int referrer_policy = 2;
  long timeout_seconds = 30;
  qb_cache_entry *stale = nullptr; // held for conditional headers and a 304
};

// The header callback's context. Every field describes the final response of a
// redirect chain: a new status line clears them all.
struct HeaderCapture {
  char *content_type = nullptr;
  char *content_disposition = nullptr;
  char *content_security_policy = nullptr;
  char *x_frame_options = nullptr;
  char *access_control_allow_origin = nullptr;
  char *refresh = nullptr;
  char *etag = nullptr;
  char *last_modified = nullptr;
  char *cache_control = nullptr;
  char *expires = nullptr;
  GString *raw = nullptr;
  bool saw_set_cookie = false; // anywhere in the chain
  // The Set-Cookie values of the current hop (the transfer empties it before each);
  // libcurl ignores their SameSite attribute, so the transfer reads it here.
  std::vector<std::string> set_cookies;
  HeaderCapture() = default;
  HeaderCapture(const HeaderCapture &) = delete;
  HeaderCapture &operator=(const HeaderCapture &) = delete;
  ~HeaderCapture();
  void clear_fields();
  // Moves the six response fields and the raw block into the response.
  void hand_over(qb_response *response);
};

struct WriteContext {
  GByteArray *body = nullptr;
  uint64_t received = 0;
  uint64_t cap = 0;
  uint64_t recheck_at = 0;
  bool over_cap = false;
  // Empties the body for a new hop and gives its bytes back to the shared total.
  void reset(uint64_t new_cap);
  // Gives the received bytes back to the shared total (the body itself stays).
  void release();
};

size_t header_cb(char *data, size_t size, size_t count, void *capture);
size_t write_cb(char *data, size_t size, size_t count, void *context);
int progress_cb(void *cancellable, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
bool fetch_cancelled(GCancellable *cancellable);

// Whether a hop with this method carries the plan's body: any method but GET and HEAD
// (and none), when the caller gave a body.
bool hop_sends_body(const FetchPlan &plan, const std::string &hop_method);

// Request headers of one hop of a redirect chain.
curl_slist *build_request_headers(const FetchPlan &plan, const std::string &hop_url, const std::string &hop_method);
// The Referer for a request to url on behalf of the initiator, "" for none.
std::string compute_referer(const char *initiator, const std::string &url, int policy);

// Per-origin slots: at most six requests in flight per origin. take_slot returns false
// when the cancellable fired while waiting.
bool take_origin_slot(const std::string &url, GCancellable *cancellable, std::string &slot_key);
void release_origin_slot(const std::string &slot_key);

// Local answers (about:, data:, file:); nullptr when the URL is not one of them.
qb_response *answer_locally(const char *url, const char *initiator);

// The response text for a body stopped by the memory cap.
char *memory_error_text(uint64_t bytes);

// The redirect chain of a response (see qb_fetch_chain.h): recorded by the fetch core,
// dropped by qb_response_free.
void response_set_chain(const qb_response *response, bool left_origin, const std::string &redirect_urls);
void response_drop_chain(const qb_response *response);

} // namespace qb::net
