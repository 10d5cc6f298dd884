// What a response's redirect chain went through, kept beside the response record until
// qb_response_free: whether a URL of the chain lay outside the initiator's origin, and
// the URLs it was redirected to. Responses pass between threads, so the table is locked.
#include "qb_fetch_chain.h"

#include "fetch_internal.h"

#include <map>
#include <mutex>
#include <string>

namespace {

struct Chain {
  bool left_origin = false;
  std::string redirect_urls;
};

std::mutex chains_lock;

// NB: never destroyed, as responses may still be freed while the process exits.
std::map<const qb_response *, Chain> &table()
{
  static auto *chains = new std::map<const qb_response *, Chain>();
  return *chains;
}

} // namespace

namespace qb::net {

void response_set_chain(const qb_response *response, bool left_origin, const std::string &redirect_urls)
{
  if (!response || (!left_origin && redirect_urls.empty()))
    return;
  std::lock_guard guard(chains_lock);
  table()[response] = {left_origin, redirect_urls};
}

void response_drop_chain(const qb_response *response)
{
  std::lock_guard guard(chains_lock);
  table().erase(response);
}

} // namespace qb::net

int qb_response_left_origin(const qb_response *response)
{
  std::lock_guard guard(chains_lock);
  auto found = table().find(response);
  return found != table().end() && found->second.left_origin;
}

char *qb_response_redirect_urls(const qb_response *response)
{
  std::lock_guard guard(chains_lock);
  auto found = table().find(response);
  return found == table().end() || found->second.redirect_urls.empty() ? nullptr
                                                                       : g_strdup(found->second.redirect_urls.c_str());
}
