// The fetch core with the disk cache: fresh answers, revalidation by ETag and
// Last-Modified, and responses that must never be stored.
#include "fetch_test_env.h"
#include "qb_net.h"
#include "test_server.h"

namespace qb::test {
namespace {

using FetchCache = NetTest;

// The second fetch falls within the ten minutes of max-age=600 and has to be answered from the
// stored entry, with the headers that restrict the page as well as its body.
TEST_F(FetchCache, FreshEntryAnswersWithItsSecurityHeaders)
{
  Server server([](const Request &) {
    Response response;
    response.body = "cached page";
    response.header("Content-Type", "text/html")
        .header("Cache-Control", "max-age=600")
        .header("Content-Security-Policy", "script-src 'none'")
        .header("X-Frame-Options", "DENY");
    return response;
  });
  fetch(server.url("/doc"));
  ResponsePtr hit = fetch(server.url("/doc"));
  // Two fetches but one request: the count is what proves that the second answer came from the
  // cache, since its body would look the same either way.
  EXPECT_EQ(server.request_count(), 1u);
  EXPECT_EQ(hit->status, 200);
  EXPECT_EQ(hit.body(), "cached page");
  EXPECT_STREQ(hit->content_type, "text/html");
  // If the policy were lost in storage, a cached copy would be allowed scripts and framing that
  // the network answer forbids.
  EXPECT_STREQ(hit->content_security_policy, "script-src 'none'");
  EXPECT_STREQ(hit->x_frame_options, "DENY");
}

// Two hosts of one site share cache variants; a fresh entry fetched for one origin is
// not handed to a page of the other unless the entry allows it (CORS).
TEST_F(FetchCache, FreshEntryIsServedToAnotherOriginOnlyWithCors)
{
  // Both paths are equally fresh and have the same body, so the CORS header is the one thing that
  // can make their outcomes differ.
  Server server([](const Request &request) {
    Response response;
    response.body = "shared";
    response.header("Cache-Control", "max-age=600");
    if (request.target == "/open")
      response.header("Access-Control-Allow-Origin", "*");
    return response;
  });
  // The pins have the form host:port:address and send both invented names to the loopback server.
  // They need the server's real port, which is known once it has started.
  std::string port = std::to_string(server.port());
  std::string pin_a = "a.site.test:" + port + ":127.0.0.1", pin_b = "b.site.test:" + port + ":127.0.0.1";
  // The array ends with a null pointer and borrows the text of the two pin strings, which stay
  // alive until the override is removed below.
  const char *resolve[] = {pin_a.c_str(), pin_b.c_str(), nullptr};
  qb_net_set_resolve_override(resolve);
  std::string base = "http://a.site.test:" + port;
  std::string page_a = base + "/page", page_b = "http://b.site.test:" + port + "/page";
  // For each path the first fetch stores the answer and the second reuses it, so four fetches cost
  // two requests. page_a has the same origin as the resource and needs no CORS permission.
  for (const char *path : {"/closed", "/open"}) {
    fetch(base + path, page_a.c_str());
    fetch(base + path, page_a.c_str());
  }
  EXPECT_EQ(server.request_count(), 2u);
  // The entry is still fresh, but it has no CORS header and page_b has another origin, so this
  // goes to the server and raises the count from 2 to 3.
  fetch(base + "/closed", page_b.c_str());
  EXPECT_EQ(server.request_count(), 3u);
  // The stored "*" permits page_b, so the count stays at 3.
  fetch(base + "/open", page_b.c_str());
  EXPECT_EQ(server.request_count(), 3u);
  qb_net_set_resolve_override(nullptr);
}

// Two ways to be stored yet not reusable as is: no-cache demands a check before each reuse, and
// max-age=0 makes the entry stale at once. Each path is fetched twice, first in full and then with
// a validator.
TEST_F(FetchCache, StaleEntriesAreRevalidated)
{
  Server server([](const Request &request) {
    Response response;
    if (request.target == "/etag") {
      response.header("ETag", "\"v1\"").header("Cache-Control", "no-cache");
      // The first request has no validator and falls through to the full answer. A matching one
      // returns early, before Content-Type, the policy and the body are set, so those can then
      // come from the stored entry alone.
      if (request.header("if-none-match") == "\"v1\"") {
        response.status = 304;
        return response;
      }
    } else {
      response.header("Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT").header("Cache-Control", "max-age=0");
      // Presence is enough to trigger the 304 here; the date itself is checked at the end of the
      // test.
      if (request.has("if-modified-since")) {
        response.status = 304;
        return response;
      }
    }
    response.header("Content-Type", "text/css").header("Content-Security-Policy", "img-src 'none'");
    // The path is part of the body, so an answer taken from the wrong entry would be noticed.
    response.body = "original " + request.target;
    return response;
  });
  for (const char *path : {"/etag", "/modified"}) {
    SCOPED_TRACE(path);
    fetch(server.url(path));
    ResponsePtr revalidated = fetch(server.url(path));
    // The 304 stays between cache and server: the caller sees the stored 200.
    EXPECT_EQ(revalidated->status, 200);
    EXPECT_EQ(revalidated.body(), std::string("original ") + path);
    EXPECT_STREQ(revalidated->content_type, "text/css");
    // The 304 carries no policy; the stored representation's policy still applies.
    EXPECT_STREQ(revalidated->content_security_policy, "img-src 'none'");
  }
  std::vector<Request> sent = server.requests();
  // The indexes below rely on this order: 0 and 1 are the /etag requests, 2 and 3 the /modified
  // ones. The assertion stops the test before a missing request is indexed.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[1].header("if-none-match"), "\"v1\"");
  EXPECT_EQ(sent[3].header("if-modified-since"), "Sun, 06 Nov 1994 08:49:37 GMT");
}

TEST_F(FetchCache, ResponsesThatMustNotBeStored)
{
  Server server([](const Request &request) {
    Response response;
    response.body = "fresh";
    // /cookie is sent with max-age=600 and would otherwise be storable, so Set-Cookie alone has to
    // keep it out of the cache.
    response.header("Cache-Control", request.target == "/no-store" ? "no-store" : "max-age=600");
    if (request.target == "/cookie")
      response.header("Set-Cookie", "id=1");
    return response;
  });
  for (const char *path : {"/cookie", "/no-store"}) {
    SCOPED_TRACE(path);
    fetch(server.url(path));
    // Taken after the first fetch, so the check below asks whether the second one reached the
    // server, whatever was counted earlier.
    size_t before = server.request_count();
    fetch(server.url(path));
    EXPECT_EQ(server.request_count(), before + 1);
  }
  // POST answers are never cached.
  fetch(server.url("/post"), nullptr, "POST", "x=1");
  fetch(server.url("/post"), nullptr, "POST", "x=1");
  // Two paths fetched twice make 4, and the two POSTs make 6. The POST answer also had
  // max-age=600, so the method alone kept it from being reused.
  EXPECT_EQ(server.request_count(), 6u);
}

} // namespace
} // namespace qb::test
