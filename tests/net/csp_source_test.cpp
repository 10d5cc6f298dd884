// Matching single source expressions against URLs: keywords, schemes, hosts, ports
// and paths.
#include "qb_csp.h"

#include <gtest/gtest.h>

namespace {

constexpr const char *kDocument = "https://example.com/page.html";

// One call and its exact result. The result is compared with ==, so the matcher has to return 1
// for a match; another nonzero value would fail the row.
struct SourceCase {
  const char *source;
  const char *url;
  int expected;
};

// Rows are independent calls that share kDocument, so a new rule can be covered by adding a row
// without touching the loop.
TEST(CspSource, MatchesByTheSourceExpressionGrammar)
{
  const SourceCase cases[] = {
      // Keywords and the wildcard.
      {"", "https://example.com/", 0},
      {"'none'", "https://example.com/", 0},
      {"'unsafe-inline'", "https://example.com/", 0},
      {"'strict-dynamic'", "https://example.com/", 0},
      {"'nonce-abc'", "https://example.com/", 0},
      {"*", "https://any.test/x", 1},
      {"*", "WSS://any.test/x", 1},
      {"*", "ftp://any.test/x", 1},
      {"*", "data:text/plain,hi", 0},
      {"*", "blob:https://example.com/uuid", 0},
      {"'self'", "https://example.com/other", 1},
      {"'self'", "https://EXAMPLE.com/other", 1},
      {"'self'", "http://example.com/", 0},
      {"'self'", "https://example.com:8443/", 0},
      {"'self'", "https://sub.example.com/", 0},
      // Scheme sources: any scheme, and the secure upgrades.
      {"https:", "https://a.test/", 1},
      {"HTTPS:", "https://a.test/", 1},
      {"https:", "http://a.test/", 0},
      {"http:", "https://a.test/", 1},
      {"http:", "http://a.test/", 1},
      {"data:", "data:image/png;base64,AA", 1},
      {"blob:", "blob:https://example.com/uuid", 1},
      {"wss:", "wss://a.test/socket", 1},
      {"wss:", "ws://a.test/socket", 0},
      {"ws:", "wss://a.test/socket", 1},
      {"ws:", "https://a.test/", 0},
      {"wss:", "https://a.test/", 0},
      {"data:", "https://a.test/data:", 0},
      // Host sources: the default port of the URL's scheme unless a port is given.
      {"a.test", "http://a.test/", 1},
      {"a.test", "https://a.test/", 1},
      {"A.TEST", "https://a.test/", 1},
      {"a.test", "https://a.test:8443/", 0},
      {"a.test:*", "https://a.test:8443/", 1},
      {"a.test:8443", "https://a.test:8443/", 1},
      {"a.test:443", "https://a.test/", 1},
      {"a.test:80", "https://a.test/", 0},
      {"a.test", "https://b.a.test/", 0},
      {"a.test", "https://xa.test/", 0},
      {"https://a.test", "https://a.test/", 1},
      {"https://a.test", "http://a.test/", 0},
      {"http://a.test", "https://a.test/", 1},
      {"http://a.test", "http://a.test:8080/", 0},
      {"http://a.test:8080", "http://a.test:8080/", 1},
      {"wss://a.test", "wss://a.test/chat", 1},
      {"ws://a.test", "ws://a.test/chat", 1},
      // "*." admits subdomains only, then tests port and path.
      {"*.a.test", "https://b.a.test/", 1},
      {"*.a.test", "https://c.b.A.test/", 1},
      {"*.a.test", "https://a.test/", 0},
      {"*.a.test", "https://ba.test/", 0},
      {"*.a.test:8080", "https://b.a.test:8080/", 1},
      {"*.a.test:8080", "https://b.a.test/", 0},
      {"*.a.test/js/", "https://b.a.test/js/app.js", 1},
      {"*.a.test/js/", "https://b.a.test/css/app.css", 0},
      // Paths: a trailing "/" admits everything below, otherwise the exact path.
      {"a.test/", "https://a.test/anything", 1},
      {"a.test/js/", "https://a.test/js/app.js", 1},
      {"a.test/js/", "https://a.test/js", 0},
      {"a.test/js/app.js", "https://a.test/js/app.js?v=2", 1},
      {"a.test/js/app.js", "https://a.test/js/app.js/x", 0},
      {"a.test/JS/app.js", "https://a.test/js/app.js", 0},
      {"a.test:*/js/", "https://a.test:9000/js/x", 1},
      {"a.test/p:q/", "https://a.test/p:q/r", 1},
      // Sources that never match anything real.
      {"a.test", "not a url", 0},
      {"https://", "https://a.test/", 0},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the streamed pair tells which row
  // failed.
  for (const SourceCase &c : cases)
    EXPECT_EQ(qb_csp_source_matches(c.source, c.url, kDocument), c.expected) << c.source << " vs " << c.url;
}

TEST(CspSource, SelfNeedsAnHttpDocument)
{
  // The resource and the document are both file: URLs here, yet sharing that scheme is not enough
  // for 'self' to match.
  EXPECT_EQ(qb_csp_source_matches("'self'", "file:///tmp/a.js", "file:///tmp/page.html"), 0);
  // Without a document there is no origin to compare with, so even an https URL fails 'self'.
  EXPECT_EQ(qb_csp_source_matches("'self'", "https://example.com/", nullptr), 0);
  EXPECT_EQ(qb_csp_source_matches(nullptr, "https://example.com/", kDocument), 0);
  // "*" admits network URLs in the table above, so this 0 is due to the null URL alone. Null
  // arguments count as no match.
  EXPECT_EQ(qb_csp_source_matches("*", nullptr, kDocument), 0);
}

TEST(CspSource, DefaultPorts)
{
  EXPECT_STREQ(qb_csp_default_port("https"), "443");
  // The scheme is accepted in either case and with or without its colon, so "WSS:" gives the same
  // port as "wss" would.
  EXPECT_STREQ(qb_csp_default_port("WSS:"), "443");
  EXPECT_STREQ(qb_csp_default_port("http:"), "80");
  EXPECT_STREQ(qb_csp_default_port("ws"), "80");
  EXPECT_STREQ(qb_csp_default_port("ftp"), "21");
  // An unknown scheme and a null one both give an empty string, not null. EXPECT_STREQ tells the
  // two apart, so returning null here would fail.
  EXPECT_STREQ(qb_csp_default_port("gopher"), "");
  EXPECT_STREQ(qb_csp_default_port(nullptr), "");
}

} // namespace
