// Loopback servers of the web API tests: the page's own origin, which echoes what it
// receives, and a second origin with the answers the CORS tests need.
#pragma once

#include "test_server.h"

#include <memory>
#include <string>

namespace qb::test {

// The page's origin. Paths:
//   /echo...      answers "METHOD|content-type|cookie|body" (text/plain), with a
//                 Set-Cookie and an X-Custom header
//   /redirect     302 to /echo
//   /set-cookie   sets s=1
//   /status/N     answers status N
//   /held         answers "done" once `gate` opens
//   /big/N        N bytes of 'x' (application/octet-stream)
// The other origin (`cors_origin` is the page origin it allows):
//   /open         Access-Control-Allow-Origin: *, X-Hidden, X-Visible exposed
//   /closed       no CORS headers
//   /cred         allows the origin with credentials; answers the Cookie header
//   /star-cred    Access-Control-Allow-Origin: * and credentials allowed (not enough)
//   /preflight    OPTIONS allows PUT and the headers x-custom and content-type; other
//                 methods answer "METHOD|body"
//   /no-put       OPTIONS allows the origin but only GET
//   /set-cookie   sets c=1 (allowed with credentials)
struct WebServers {
  WebServers();
  ~WebServers() { gate->open(); } // held answers end before the servers stop
  std::string page_url() const { return page->url("/page.html"); }
  std::unique_ptr<Gate> gate;
  std::unique_ptr<Server> page;
  std::unique_ptr<Server> other;
};

} // namespace qb::test
