// Redirect chains: limits, loops, method changes, the Referer of each hop, and response
// headers that must come from the final response only.
#include "fetch_test_env.h"
#include "qb_config.h"
#include "test_server.h"

namespace qb::test {
namespace {

using FetchRedirect = NetTest;

Response redirect(int status, const std::string &location)
{
  Response response;
  response.status = status;
  response.header("Location", location);
  return response;
}

TEST_F(FetchRedirect, ChainIsFollowedToTheFinalResponse)
{
  Server server([](const Request &request) {
    if (request.target == "/a")
      return redirect(301, "/b");
    if (request.target == "/b")
      return redirect(302, "/c");
    Response response;
    response.body = "end";
    return response;
  });
  ResponsePtr response = fetch(server.url("/a"));
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response.body(), "end");
  EXPECT_EQ(response->redirect_count, 2);
  EXPECT_STREQ(response->final_url, server.url("/c").c_str());
}

TEST_F(FetchRedirect, LimitAndLoopEndWithAnError)
{
  Server server([](const Request &request) {
    if (request.target == "/loop1")
      return redirect(302, "/loop2");
    if (request.target == "/loop2")
      return redirect(302, "/loop1");
    int step = std::atoi(request.target.c_str() + 6); // "/step/N"
    return redirect(302, "/step/" + std::to_string(step + 1));
  });
  qb_config_mut()->max_redirects = 2;
  ResponsePtr limited = fetch(server.url("/step/0"));
  ASSERT_NE(limited->error, nullptr);
  EXPECT_STREQ(limited->error, "Maximum (2) redirects followed");
  EXPECT_EQ(server.request_count(), 3u);
  qb_config_mut()->max_redirects = 50; // clamped to 10
  ResponsePtr loop = fetch(server.url("/loop1"));
  EXPECT_STREQ(loop->error, "Maximum (10) redirects followed");
}

TEST_F(FetchRedirect, SecurityHeadersOfEarlierHopsAreDropped)
{
  Server target([](const Request &) {
    Response response;
    response.body = "final";
    response.header("X-Final", "1");
    return response;
  });
  Server first([&target](const Request &) {
    return redirect(302, target.url("/end"))
        .header("Content-Security-Policy", "script-src 'none'")
        .header("X-Frame-Options", "DENY")
        .header("Content-Disposition", "attachment")
        .header("Content-Type", "text/evil")
        .header("Refresh", "0; url=http://127.0.0.1:9/")
        .header("Access-Control-Allow-Origin", "*");
  });
  ResponsePtr response = fetch(first.url("/start"));
  EXPECT_EQ(response.body(), "final");
  EXPECT_EQ(response->content_security_policy, nullptr);
  EXPECT_EQ(response->x_frame_options, nullptr);
  EXPECT_EQ(response->content_disposition, nullptr);
  EXPECT_EQ(response->content_type, nullptr);
  EXPECT_EQ(response->refresh, nullptr);
  EXPECT_EQ(response->access_control_allow_origin, nullptr);
  std::string raw = response->raw_headers;
  EXPECT_NE(raw.find("X-Final: 1"), std::string::npos);
  EXPECT_EQ(raw.find("Location"), std::string::npos);
}

// Strict-origin-when-cross-origin: the full URL while the chain stays on the page's
// origin, only the origin once it leaves it; never libcurl's automatic referer.
TEST_F(FetchRedirect, EachHopGetsTheRefererItsPolicyAllows)
{
  Server other([](const Request &) { return Response{}; });
  Server server([&other](const Request &request) {
    if (request.target == "/hop")
      return redirect(302, "/hop2");
    return redirect(307, other.url("/final"));
  });
  qb_config_mut()->referer_policy = 2;
  std::string page = server.url("/page.html");
  fetch(server.url("/hop"), page.c_str());
  std::vector<Request> same = server.requests();
  ASSERT_EQ(same.size(), 2u);
  EXPECT_EQ(same[0].header("referer"), page);
  EXPECT_EQ(same[1].header("referer"), page);
  Request cross = other.requests().at(0);
  EXPECT_EQ(cross.header("referer"), server.url("/"));
  EXPECT_EQ(cross.header("sec-fetch-site"), "cross-site");
  EXPECT_EQ(cross.header("origin"), server.url(""));
}

TEST_F(FetchRedirect, NavigationRedirectCarriesNoReferer)
{
  Server server([](const Request &request) { return request.target == "/a" ? redirect(302, "/b") : Response{}; });
  fetch(server.url("/a"));
  EXPECT_FALSE(server.requests().at(1).has("referer"));
}

TEST_F(FetchRedirect, MethodChangesFollowTheStatus)
{
  Server server([](const Request &request) {
    if (request.target == "/303")
      return redirect(303, "/done");
    if (request.target == "/307")
      return redirect(307, "/done");
    if (request.target == "/301")
      return redirect(301, "/done");
    Response response;
    response.body = request.method + ":" + request.body;
    return response;
  });
  struct Case {
    const char *path;
    const char *method;
    const char *expected;
  } cases[] = {{"/303", "POST", "GET:"},        {"/307", "POST", "POST:k=v"}, {"/307", "PUT", "PUT:k=v"},
               {"/301", "PATCH", "PATCH:k=v"}, {"/301", "POST", "GET:"},     {"/303", "DELETE", "GET:"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.method) + c.path);
    ResponsePtr response = fetch(server.url(c.path), server.url("/").c_str(), c.method, "k=v");
    EXPECT_EQ(response.body(), c.expected);
  }
}

// The redirect instruction: "error" fails at the first redirect, "manual" gives the
// redirect answer itself.
TEST_F(FetchRedirect, RedirectModeInstruction)
{
  Server server([](const Request &request) {
    if (request.target == "/from")
      return redirect(302, "/to");
    Response response;
    response.body = "target";
    return response;
  });
  ResponsePtr refused = fetch(server.url("/from"), server.url("/").c_str(), nullptr, {}, {"X-QB-Redirect: error"});
  ASSERT_NE(refused->error, nullptr);
  EXPECT_NE(std::string(refused->error).find("does not follow redirects"), std::string::npos);
  ResponsePtr manual = fetch(server.url("/from"), server.url("/").c_str(), nullptr, {}, {"X-QB-Redirect: manual"});
  EXPECT_EQ(manual->error, nullptr);
  EXPECT_EQ(manual->status, 302);
  EXPECT_EQ(manual->redirect_count, 0);
  EXPECT_NE(std::string(manual->raw_headers).find("Location: /to"), std::string::npos);
  EXPECT_EQ(server.request_count(), 2u);
  EXPECT_EQ(fetch(server.url("/from"), server.url("/").c_str()).body(), "target");
}

TEST_F(FetchRedirect, HttpsNeverRedirectsToHttpOrOtherSchemes)
{
  Server plain([](const Request &) { return Response{}; });
  Server secure(
      [&plain](const Request &request) {
        return redirect(302, request.target == "/to-file" ? "file:///etc/passwd" : plain.url("/"));
      },
      true);
  for (const char *path : {"/to-http", "/to-file"}) {
    SCOPED_TRACE(path);
    ResponsePtr response = fetch(secure.url(path));
    EXPECT_NE(response->error, nullptr);
    EXPECT_EQ(response.body(), "");
  }
  EXPECT_EQ(plain.request_count(), 0u);
}

} // namespace
} // namespace qb::test
