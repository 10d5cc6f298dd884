// The cookies of one transfer (see fetch_cookies.cpp).
#pragma once

#include "cookie_parse.h"
#include "fetch_internal.h"

#include <map>
#include <string>
#include <vector>

namespace qb::net {

class TransferCookies {
public:
  explicit TransferCookies(const FetchPlan &fetch_plan);
  // Hands libcurl the cookies that may go with this hop of the chain.
  void before_hop(CURL *curl, const std::string &hop_url, const std::string &hop_method);
  // Takes what the hop's response changed, given its Set-Cookie values.
  void after_hop(CURL *curl, const std::vector<std::string> &set_cookies);
  // Merges what the chain changed into the site's store.
  void merge() const;

private:
  const FetchPlan &plan;
  std::vector<StoredCookieLine> start;             // the site's cookies when the transfer began
  std::map<std::string, StoredCookieLine> current; // key → cookie, with the chain's changes
  std::map<std::string, std::string> handed;       // key → line libcurl holds for this hop
  CookieContext context;                           // of the current hop
  bool chain_same_site = true;                     // every hop so far was same-site
};

} // namespace qb::net
