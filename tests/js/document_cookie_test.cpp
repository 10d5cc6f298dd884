// document.cookie reads and writes the network's own cookie jar: the server sees what a
// script set, the script sees what the server set, HttpOnly cookies stay hidden, and
// Secure and SameSite=None cookies need an https page.
#include "script_test_env.h"

namespace qb::test {

namespace {

using DocumentCookie = ScriptTest;

Response cookie_site(const Request &request)
{
  Response response;
  response.header("Content-Type", "text/plain");
  if (request.target == "/login") {
    response.header("Set-Cookie", "session=secret; Path=/; HttpOnly");
    response.header("Set-Cookie", "theme=dark; Path=/");
  } else if (request.target == "/change") {
    response.header("Set-Cookie", "theme=light; Path=/");
  }
  response.body = request.header("cookie");
  return response;
}

TEST_F(DocumentCookie, ScriptAndServerShareTheJar)
{
  Server server(cookie_site);
  fetch(server.url("/login"));
  load("<p>x</p>", server.url("/app/page.html"));
  EXPECT_EQ(eval("document.cookie"), "theme=dark");
  // An HttpOnly cookie can be neither read nor replaced, a Secure one not made on http.
  EXPECT_EQ(eval("document.cookie = 'lang=fr; path=/'; document.cookie = 'session=stolen; path=/';"
                 " document.cookie = 'x=1; Secure'; document.cookie = 'local=1'; document.cookie"),
            "local=1; lang=fr; theme=dark");
  EXPECT_EQ(fetch(server.url("/app/check")).body(), "local=1; session=secret; theme=dark; lang=fr");
  EXPECT_EQ(fetch(server.url("/change")).body(), "session=secret; theme=dark; lang=fr");
  EXPECT_EQ(eval("document.cookie = 'local=; max-age=0'; document.cookie"), "lang=fr; theme=light");
  load("<p>x</p>", "about:blank");
  EXPECT_EQ(eval("document.cookie = 'a=1'; document.cookie"), "");
}

// On an https page a script may make Secure cookies; SameSite=None needs Secure; what
// the script keeps, the next request sends.
TEST_F(DocumentCookie, SecureAndSameSiteRulesOnAnHttpsPage)
{
  Server server(cookie_site, true);
  load("<p>x</p>", server.url("/app/page.html"));
  EXPECT_EQ(eval("document.cookie = 's=1; Secure; path=/'; document.cookie = 'loose=1; SameSite=None; path=/';"
                 " document.cookie = 'none=1; SameSite=None; Secure; path=/';"
                 " document.cookie = 'strict=1; SameSite=Strict; path=/'; document.cookie.split('; ').sort().join()"),
            "none=1,s=1,strict=1");
  std::string sent = fetch(server.url("/check")).body();
  for (const char *pair : {"s=1", "none=1", "strict=1"})
    EXPECT_NE(sent.find(pair), std::string::npos) << sent;
  EXPECT_EQ(sent.find("loose"), std::string::npos) << sent;
}

} // namespace

} // namespace qb::test
