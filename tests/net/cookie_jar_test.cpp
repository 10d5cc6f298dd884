// Cookies per top-level site: kept across runs, kept apart between sites, never lost
// between parallel transfers, and read back for scripts.
#include "fetch_test_env.h"
#include "qb_config.h"
#include "qb_net.h"
#include "qb_url.h"
#include "test_server.h"

#include <curl/curl.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace qb::test {
namespace {

using CookieJar = NetTest;

Response cookie_server(const Request &request)
{
  Response response;
  if (request.target.rfind("/set/", 0) == 0)
    response.header("Set-Cookie", request.target.substr(5) + "; Path=/");
  response.body = request.header("cookie");
  return response;
}

// The Cookie header's order is libcurl's; tests compare the set.
std::string sorted_cookies(const std::string &header)
{
  char **parts = g_strsplit(header.c_str(), "; ", -1);
  std::vector<std::string> cookies(parts, parts + g_strv_length(parts));
  g_strfreev(parts);
  std::sort(cookies.begin(), cookies.end());
  std::string joined;
  for (const std::string &cookie : cookies)
    joined += (joined.empty() ? "" : "; ") + cookie;
  return joined;
}

TEST_F(CookieJar, CookiesStayWithTheirSiteAndSurviveARestart)
{
  Server site_a(cookie_server);
  Server site_b(cookie_server);
  fetch(site_a.url("/set/a=1"));
  fetch(site_a.url("/set/h=2;HttpOnly"));
  EXPECT_EQ(sorted_cookies(fetch(site_a.url("/check")).body()), "a=1; h=2");
  EXPECT_EQ(fetch(site_b.url("/check")).body(), "");
  restart();
  EXPECT_EQ(sorted_cookies(fetch(site_a.url("/check")).body()), "a=1; h=2");
  // Scripts never see the HttpOnly cookie.
  char *visible = qb_net_cookies_for_js(site_a.url("/any").c_str());
  EXPECT_STREQ(visible, "a=1");
  g_free(visible);
}

TEST_F(CookieJar, ParallelTransfersKeepEachOthersCookies)
{
  Gate gate;
  Server server([&gate](const Request &request) {
    if (request.target.rfind("/set/", 0) == 0)
      gate.wait();
    return cookie_server(request);
  });
  std::vector<std::thread> threads;
  for (int i = 0; i < 5; ++i)
    threads.emplace_back([&server, i] { fetch(server.url("/set/c" + std::to_string(i) + "=" + std::to_string(i))); });
  EXPECT_TRUE(gate.await_waiting(5));
  gate.open();
  for (std::thread &thread : threads)
    thread.join();
  std::string sent = fetch(server.url("/check")).body();
  for (int i = 0; i < 5; ++i)
    EXPECT_NE(sent.find("c" + std::to_string(i) + "=" + std::to_string(i)), std::string::npos) << sent;
}

TEST_F(CookieJar, PolicyDecidesWhetherTheJarIsUsed)
{
  Server server(cookie_server);
  Server elsewhere(cookie_server);
  fetch(server.url("/set/p=1"));
  std::string foreign_page = elsewhere.url("/page");
  struct Case {
    int policy;
    const char *initiator; // "foreign" for a page of another site
    const char *expected;
  } cases[] = {{0, nullptr, "p=1"}, {1, nullptr, "p=1"}, {1, "foreign", ""}, {2, nullptr, ""}, {0, "", ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.policy);
    qb_config_mut()->cookie_policy = c.policy;
    const char *initiator = c.initiator && strcmp(c.initiator, "foreign") == 0 ? foreign_page.c_str() : c.initiator;
    // With a foreign initiator the top-level site is the foreign page's; under policy 1
    // a cross-site request gets no jar at all.
    EXPECT_EQ(fetch(server.url("/check"), initiator).body(), c.expected);
  }
}

// The credentials instruction: "omit" neither sends nor keeps cookies, "same-origin"
// only for the initiator's own origin, "include" as the policy says.
TEST_F(CookieJar, CredentialsInstruction)
{
  qb_config_mut()->cookie_policy = 0;
  Server server(cookie_server);
  Server other(cookie_server);
  std::string page = server.url("/page");
  fetch(server.url("/set/c=1"), page.c_str());
  struct Case {
    const char *mode;
    const Server *target;
    const char *expected;
  } cases[] = {{"omit", &server, ""},
               {"same-origin", &server, "c=1"},
               {"same-origin", &other, ""},
               {"include", &other, "c=1"},
               {nullptr, &other, "c=1"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode ? c.mode : "none");
    std::string line = c.mode ? std::string("X-QB-Credentials: ") + c.mode : "X-Other: 1";
    EXPECT_EQ(fetch(c.target->url("/check"), page.c_str(), nullptr, {}, {line.c_str()}).body(), c.expected);
  }
  fetch(server.url("/set/d=2"), page.c_str(), nullptr, {}, {"X-QB-Credentials: omit"});
  EXPECT_EQ(fetch(server.url("/check"), page.c_str()).body(), "c=1");
}

// What document.cookie sees, from a jar written in libcurl's format.
TEST_F(CookieJar, ScriptVisibleCookies)
{
  // The http and https pages of one host are different sites: both get the same jar.
  char *site = qb_url_site_from("https://www.example.com/");
  char *http_site = qb_url_site_from("http://www.example.com/");
  char *path = qb_net_cookie_jar_path(site);
  char *http_path = qb_net_cookie_jar_path(http_site);
  std::string jar = "# Netscape HTTP Cookie File\n"
                    ".example.com\tTRUE\t/\tFALSE\t0\tdomain\t1\n"
                    "www.example.com\tFALSE\t/docs\tFALSE\t0\tpath\t2\n"
                    "www.example.com\tFALSE\t/doc\tFALSE\t0\tprefix\t3\n"
                    "www.example.com\tFALSE\t/\tTRUE\t0\tsecure\t4\n"
                    "#HttpOnly_www.example.com\tFALSE\t/\tFALSE\t0\thidden\t5\n"
                    "www.example.com\tFALSE\t/\tFALSE\t1\texpired\t6\n"
                    "badexample.com\tFALSE\t/\tFALSE\t0\tother\t7\n"
                    "www.example.com\tFALSE\t/\tFALSE\n";
  ASSERT_TRUE(g_file_set_contents(path, jar.c_str(), -1, nullptr));
  ASSERT_TRUE(g_file_set_contents(http_path, jar.c_str(), -1, nullptr));
  struct Case {
    const char *url;
    const char *expected; // nullptr: none
  } cases[] = {
      {"https://www.example.com/docs/page", "path=2; domain=1; secure=4"},
      {"http://www.example.com/docs", "path=2; domain=1"},
      {"https://www.example.com/docsx", "domain=1; secure=4"},
      {"https://example.com/", "domain=1"},
      {"https://badexample.com/", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.url);
    char *visible = qb_net_cookies_for_js(c.url);
    if (c.expected)
      EXPECT_STREQ(visible, c.expected);
    else
      EXPECT_EQ(visible, nullptr);
    g_free(visible);
  }
  char *name = g_path_get_basename(path);
  EXPECT_EQ(strlen(name), 36u); // 32 hexadecimal digits and ".txt"
  g_free(name);
  g_free(path);
  g_free(http_path);
  g_free(site);
  g_free(http_site);
}

// document.cookie assignments go into the jar the requests use, under the rules a page
// script is held to.
TEST_F(CookieJar, ScriptAssignmentsAreSentAndHttpOnlyIsOutOfReach)
{
  Server server(cookie_server);
  fetch(server.url("/set/guard=server;HttpOnly"));
  std::string page = server.url("/dir/page.html");
  struct Case {
    const char *text;
    bool stored;
  } cases[] = {
      {"plain=1", true},
      {" spaced = two words ; path=/", true},
      {"scoped=1; Path=/dir", true},
      {"guard=script; Path=/", false},  // would replace an HttpOnly cookie
      {"sneaky=1; HttpOnly", false},    // scripts make no HttpOnly cookie
      {"secure=1; Secure", false},      // not from an http page
      {"none=1; SameSite=None", false}, // SameSite=None needs Secure
      {"__Host-x=1; Path=/", false},
      {"elsewhere=1; Domain=example.com", false},
      {"tab=a\tb", false},
      {"novalue", false},
      {"=nameless", false},
      {"gone=1; Max-Age=0", true},
      {"old=1; Expires=Thu, 01 Jan 1970 00:00:01 GMT", true},
  };
  for (const Case &c : cases)
    EXPECT_EQ(qb_net_set_cookie_from_js(page.c_str(), c.text), c.stored) << c.text;
  EXPECT_EQ(qb_net_set_cookie_from_js(std::string(4097, 'a').insert(0, "long=").c_str(), "x=1"), 0);
  EXPECT_EQ(sorted_cookies(fetch(server.url("/dir/check")).body()),
            "guard=server; plain=1; scoped=1; spaced=two words");
  EXPECT_EQ(sorted_cookies(fetch(server.url("/check")).body()), "guard=server; spaced=two words");
  // Deleting by an expired assignment, and a server's change seen by the script side.
  EXPECT_EQ(qb_net_set_cookie_from_js(page.c_str(), "plain=; Max-Age=-5"), 1);
  fetch(server.url("/set/spaced=changed"));
  char *visible = qb_net_cookies_for_js(page.c_str());
  EXPECT_EQ(sorted_cookies(visible ? visible : ""), "scoped=1; spaced=changed");
  g_free(visible);
  EXPECT_EQ(qb_net_set_cookie_from_js("data:text/html,x", "a=1"), 0);
}

// A page may not set a cookie for a public suffix, which every site under it would
// receive; its own registrable domain stays open to it.
TEST_F(CookieJar, ScriptCookiesForPublicSuffixesAreRefused)
{
  const char *page = "http://www.example.co.uk/";
  EXPECT_EQ(qb_net_set_cookie_from_js(page, "wide=1; Domain=co.uk"), 0);
  EXPECT_EQ(qb_net_set_cookie_from_js(page, "wider=1; Domain=uk"), 0);
  EXPECT_EQ(qb_net_set_cookie_from_js(page, "own=1; Domain=example.co.uk"), 1);
  char *sibling = qb_net_cookies_for_js("http://shop.example.co.uk/");
  EXPECT_STREQ(sibling, "own=1");
  g_free(sibling);
  char *other = qb_net_cookies_for_js("http://other.co.uk/");
  EXPECT_EQ(other, nullptr);
  g_free(other);
}

// A host keeps at most 180 cookies, the oldest going first, and a loop of 3,000 script
// writes stays cheap enough to finish (the time is the benchmark's, not this test's).
TEST_F(CookieJar, ScriptCookiesAreCappedPerHost)
{
  const char *page = "http://many.capped.test/";
  for (int i = 0; i < 3000; ++i)
    ASSERT_EQ(qb_net_set_cookie_from_js(page, ("c" + std::to_string(i) + "=v").c_str()), 1) << i;
  char *visible = qb_net_cookies_for_js(page);
  std::string text = visible ? visible : "";
  g_free(visible);
  EXPECT_EQ(std::count(text.begin(), text.end(), '='), 180);
  EXPECT_NE(text.find("c2999=v"), std::string::npos);
  EXPECT_EQ(text.find("c0=v"), std::string::npos);
  // What survives a restart is the capped set.
  restart();
  visible = qb_net_cookies_for_js(page);
  text = visible ? visible : "";
  g_free(visible);
  EXPECT_EQ(std::count(text.begin(), text.end(), '='), 180);
  EXPECT_NE(text.find("c2999=v"), std::string::npos);
}

// The cookie server, and "/go/<URL>" answers with a redirect to the URL.
Response redirecting_cookie_server(const Request &request)
{
  if (request.target.rfind("/go/", 0) != 0)
    return cookie_server(request);
  Response response;
  response.status = 302;
  response.header("Location", request.target.substr(4));
  return response;
}

// Two loopback servers on one host but different ports: two sites, whose host-only
// cookies match either server. `site` holds a Strict, a Lax and a plain cookie.
struct TwoSites {
  Server site{redirecting_cookie_server};
  Server other{redirecting_cookie_server};
  std::string page = site.url("/page");
  std::string foreign = other.url("/page");
  void plant() const
  {
    for (const char *cookie : {"strict=1;SameSite=Strict", "lax=1;SameSite=Lax", "plain=1"})
      fetch(site.url(std::string("/set/") + cookie), page.c_str());
  }
};

constexpr const char *kNavigation = "X-QB-Navigation: top-level";

// Strict cookies only go with same-site requests, Lax ones also with a cross-site
// top-level navigation by GET, and cookies without SameSite everywhere.
TEST_F(CookieJar, SameSiteDecidesWhichCookiesGo)
{
  TwoSites sites;
  sites.plant();
  struct Case {
    const char *name;
    std::string url;
    const char *initiator;
    const char *method;
    bool navigation;
    int policy;
    const char *expected;
  } cases[] = {
      {"same-site request", sites.site.url("/check"), sites.page.c_str(), nullptr, false, 1,
       "lax=1; plain=1; strict=1"},
      // Under policy 0 the initiator's jar goes with a request to another site.
      {"cross-site subresource", sites.other.url("/check"), sites.page.c_str(), nullptr, false, 0, "plain=1"},
      {"redirect to another site", sites.site.url("/go/" + sites.other.url("/check")), sites.page.c_str(), nullptr,
       false, 1, "plain=1"},
      {"cross-site GET navigation", sites.site.url("/check"), sites.foreign.c_str(), nullptr, true, 1,
       "lax=1; plain=1"},
      {"cross-site POST navigation", sites.site.url("/check"), sites.foreign.c_str(), "POST", true, 1, "plain=1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    qb_config_mut()->cookie_policy = c.policy;
    const char *instruction = c.navigation ? kNavigation : "X-Other: 1";
    EXPECT_EQ(sorted_cookies(fetch(c.url, c.initiator, c.method, "b=1", {instruction}).body()), c.expected);
  }
}

// What a response may set: SameSite=None only with Secure, Lax and Strict only from a
// same-site request or a top-level navigation.
TEST_F(CookieJar, SameSiteDecidesWhichCookiesAResponseSets)
{
  qb_config_mut()->cookie_policy = 0;
  TwoSites sites;
  struct Case {
    const char *cookie;
    std::string url;
    const char *initiator;
    bool navigation;
    bool stored;
  } cases[] = {
      {"none=1;SameSite=None", sites.site.url("/set/none=1;SameSite=None"), sites.page.c_str(), false, false},
      {"sub_strict=1;SameSite=Strict", sites.other.url("/set/sub_strict=1;SameSite=Strict"), sites.page.c_str(), false,
       false},
      {"sub_lax=1;SameSite=Lax", sites.other.url("/set/sub_lax=1;SameSite=Lax"), sites.page.c_str(), false, false},
      {"sub_plain=1", sites.other.url("/set/sub_plain=1"), sites.page.c_str(), false, true},
      {"hop_strict=1;SameSite=Strict", sites.site.url("/go/" + sites.other.url("/set/hop_strict=1;SameSite=Strict")),
       sites.page.c_str(), false, false},
      {"nav_strict=1;SameSite=Strict", sites.site.url("/set/nav_strict=1;SameSite=Strict"), sites.foreign.c_str(), true,
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cookie);
    fetch(c.url, c.initiator, nullptr, {}, {c.navigation ? kNavigation : "X-Other: 1"});
    // The jar of the top-level site: the initiator's, or the navigation target's.
    char *visible = qb_net_cookies_for_js(c.navigation ? c.url.c_str() : c.initiator);
    std::string name = std::string(c.cookie).substr(0, std::string(c.cookie).find(';'));
    EXPECT_EQ(std::string(visible ? visible : "").find(name) != std::string::npos, c.stored) << visible;
    g_free(visible);
  }
}

// SameSite outlives a restart, and the jar stays a file that libcurl reads: the same
// cookies, in its own seven-field lines.
TEST_F(CookieJar, SameSiteSurvivesARestartInAJarLibcurlReads)
{
  TwoSites sites;
  sites.plant();
  restart();
  qb_config_mut()->cookie_policy = 0;
  EXPECT_EQ(sorted_cookies(fetch(sites.other.url("/check"), sites.page.c_str()).body()), "plain=1");
  EXPECT_EQ(sorted_cookies(fetch(sites.site.url("/check"), sites.page.c_str()).body()), "lax=1; plain=1; strict=1");
  char *site = qb_url_site_from(sites.page.c_str());
  char *path = qb_net_cookie_jar_path(site);
  CURL *curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_COOKIEFILE, path);
  curl_easy_setopt(curl, CURLOPT_URL, "http://127.0.0.1:1/"); // cookie files load on the first transfer
  curl_easy_perform(curl);
  curl_slist *list = nullptr;
  curl_easy_getinfo(curl, CURLINFO_COOKIELIST, &list);
  std::vector<std::string> names;
  for (curl_slist *item = list; item; item = item->next) {
    char **fields = g_strsplit(item->data, "\t", -1);
    ASSERT_EQ(g_strv_length(fields), 7u) << item->data;
    names.emplace_back(fields[5]);
    g_strfreev(fields);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"lax", "plain", "strict"}));
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  g_free(path);
  g_free(site);
}

// document.cookie: a script's SameSite is kept, and a document in a frame that is
// cross-site with the top-level document neither sees nor sets Lax or Strict cookies.
TEST_F(CookieJar, ScriptCookiesKeepSameSite)
{
  qb_config_mut()->cookie_policy = 0;
  TwoSites sites;
  const char *page = sites.page.c_str();
  const char *foreign = sites.foreign.c_str();
  EXPECT_EQ(qb_net_set_cookie_from_js(page, "js_strict=1; SameSite=Strict"), 1);
  EXPECT_EQ(qb_net_set_cookie_from_js(page, "js_plain=1"), 1);
  EXPECT_EQ(qb_net_set_cookie_from_frame_js(page, foreign, "frame_lax=1; SameSite=Lax"), 0);
  EXPECT_EQ(qb_net_set_cookie_from_frame_js(page, foreign, "frame_plain=1"), 1);
  EXPECT_EQ(sorted_cookies(fetch(sites.other.url("/check"), page).body()), "frame_plain=1; js_plain=1");
  struct Case {
    const char *top;
    const char *expected;
  } cases[] = {{nullptr, "frame_plain=1; js_plain=1; js_strict=1"},
               {page, "frame_plain=1; js_plain=1; js_strict=1"},
               {foreign, "frame_plain=1; js_plain=1"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.top ? c.top : "top-level");
    char *visible = qb_net_cookies_for_frame_js(page, c.top);
    EXPECT_EQ(sorted_cookies(visible ? visible : ""), c.expected);
    g_free(visible);
  }
}

} // namespace
} // namespace qb::test
