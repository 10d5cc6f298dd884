// One transfer of the fetch core (see fetch_transfer.cpp).
#pragma once

#include "fetch_cookies.h"
#include "fetch_internal.h"

#include <optional>
#include <string>

namespace qb::net {

struct Transfer {
  CURL *curl;
  const FetchPlan &plan;
  HeaderCapture capture;
  WriteContext write;
  char error_buffer[CURL_ERROR_SIZE] = {};
  CURLcode result = CURLE_OK;
  std::string error_text;    // a failure the chain itself found (redirect limit, scheme)
  std::string insecure_note; // set when the answer came from an unverified retry
  int redirects = 0;
  int max_redirects = 10;
  bool left_origin = false;   // a URL of the chain is not of the requester's origin
  bool mixed_origins = false; // the chain's URLs are not all of one origin
  std::string redirect_urls;  // the hops after the first, one per line

  Transfer(CURL *handle, const FetchPlan &fetch_plan);
  ~Transfer();
  Transfer(const Transfer &) = delete;
  Transfer &operator=(const Transfer &) = delete;
  void perform();

private:
  curl_slist *hop_headers = nullptr;
  std::optional<TransferCookies> cookies; // while a chain that uses the site's cookies runs
  void set_common_options();
  void set_hop_options(const std::string &hop_url, const std::string &hop_method, gint64 deadline);
  std::string next_hop(const std::string &hop_url);
  void note_hop(const std::string &hop_url);
  void run_chain(bool verify);
  bool insecure_retry_allowed() const;
};

} // namespace qb::net
