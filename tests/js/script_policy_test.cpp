// The page's Content-Security-Policy and mixed-content rules over every way a script
// arrives: inline text, data: URLs, external files, module imports, scripts that
// script inserts.
#include "script_test_env.h"

#include "qb_csp.h"

#include <algorithm>

namespace qb::test {

namespace {

// The host is handed a plain pointer to the policy while this fixture keeps ownership, so policy_
// has to stay allocated for as long as the host may consult it.
class ScriptPolicy : public ScriptTest {
protected:
  void TearDown() override
  {
    // The host lets go of the policy before it is freed, and both steps come before
    // ScriptTest::TearDown, which frees the host itself. In a test that set no policy, policy_ is
    // still null here.
    qb_js_set_csp(js, nullptr);
    qb_csp_free(policy_);
    ScriptTest::TearDown();
  }

  // The policy is in place before load() is called, because the page's scripts run during the
  // load.
  void load_with_policy(const char *header, const std::string &html, const std::string &url)
  {
    qb_csp_free(policy_);
    policy_ = qb_csp_parse(header);
    qb_js_set_csp(js, policy_);
    load(html, url);
  }

private:
  qb_csp *policy_ = nullptr;
};

// Builds a CSP hash source for an inline script. The base64 covers the raw digest bytes, not their
// hex form, and `text` must match the script element's content byte for byte.
std::string sha256_source(const std::string &text)
{
  GChecksum *checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar *>(text.data()), static_cast<gssize>(text.size()));
  guint8 digest[32];
  // Goes in as the buffer's capacity and comes back as the number of bytes written, which is the
  // length encoded below.
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  char *base64 = g_base64_encode(digest, length);
  std::string source = std::string("'sha256-") + base64 + "'";
  g_free(base64);
  return source;
}

// Each case loads one page under one header and then checks the starts of console lines. Refusals
// are seen the same way as script output, because the host reports them through the console
// callback.
TEST_F(ScriptPolicy, PolicyDecidesForEveryKindOfScript)
{
  auto page = serve({{"/same.js", "console.log('same-origin file ran')"}});
  auto other = serve({
      {"/foreign.js", "console.log('other-origin file ran')"},
      {"/foreign-module.js", "console.log('other-origin module ran')"},
  });
  std::string foreign = other->url("/foreign.js");
  std::string hashed = "console.log('hashed inline ran')";
  struct Case {
    std::string header;
    std::string html;
    std::vector<std::string> ran;
    std::vector<std::string> blocked;
  };
  // The two module cases differ in where they stop: without 'unsafe-inline' the inline importer is
  // refused, with it the importer is admitted but its foreign import is refused, so its own body
  // does not run either. In the last case 'strict-dynamic' lets the nonced script insert a foreign
  // file and makes 'self' count for nothing, so /same.js is blocked.
  const Case cases[] = {
      {"script-src 'self'",
       "<script>console.log('inline ran')</script><script src=/same.js></script>"
       "<script src=\"data:text/javascript,console.log('data ran')\"></script>",
       {"same-origin file ran"},
       {"CSP blocked: inline <script> on " + page->url("/page.html"), "CSP blocked: script data:text/javascript"}},
      {"script-src 'self'",
       "<script type=module>import '" + other->url("/foreign-module.js") + "'; console.log('importer ran')</script>",
       {},
       {"CSP blocked: inline <script>"}},
      {"script-src 'self' 'unsafe-inline'",
       "<script type=module>import '" + other->url("/foreign-module.js") + "'; console.log('importer ran')</script>",
       {},
       {"CSP blocked: module " + other->url("/foreign-module.js")}},
      {"script-src 'nonce-abc'",
       "<script nonce=abc>console.log('nonce inline ran')</script><script>console.log('inline ran')</script>"
       "<script nonce=abc src='" + foreign + "'></script><script src=/same.js></script>",
       {"nonce inline ran", "other-origin file ran"},
       {"CSP blocked: inline <script>", "CSP blocked: script " + page->url("/same.js")}},
      {"script-src " + sha256_source(hashed), "<script>" + hashed + "</script><script>console.log('inline ran')</script>",
       {"hashed inline ran"},
       {"CSP blocked: inline <script>"}},
      {"script-src 'nonce-abc' 'strict-dynamic' 'self'",
       "<script nonce=abc>var s = document.createElement('script'); s.src = '" + foreign +
           "'; document.body.appendChild(s);</script><script src=/same.js></script>",
       {"other-origin file ran"},
       {"CSP blocked: script " + page->url("/same.js")}},
  };
  for (const Case &c : cases) {
    load_with_policy(c.header.c_str(), "<body>" + c.html + "</body>", page->url("/page.html"));
    // Gives a script that slipped past the policy time to log before the lines are judged.
    run_main_loop(50);
    std::vector<std::string> lines = std::move(console);
    // A moved-from vector has unspecified contents, so it is cleared to start the next case empty.
    console.clear();
    // Matches only at the start of a line, so "inline ran" is not found in "nonce inline ran" or
    // "hashed inline ran".
    auto has_line = [&lines](const std::string &start) {
      return std::any_of(lines.begin(), lines.end(), [&start](const std::string &line) { return line.rfind(start, 0) == 0; });
    };
    for (const std::string &ran : c.ran)
      EXPECT_TRUE(has_line(ran)) << c.header << ": " << ran;
    for (const std::string &blocked : c.blocked)
      EXPECT_TRUE(has_line(blocked)) << c.header << ": " << blocked;
    for (const char *never : {"inline ran", "data ran", "importer ran", "other-origin module ran"})
      EXPECT_FALSE(has_line(never)) << c.header << ": " << never;
  }
}

// No policy is set, so the refusal comes from the mixed-content rule alone. The page text goes
// straight to the parser, so nothing has to serve secure.test. The zero request count shows that
// the script was stopped before it was fetched, not merely left unexecuted.
TEST_F(ScriptPolicy, HttpsPageLoadsNoHttpScript)
{
  auto server = serve({{"/plain.js", "console.log('plain ran')"}});
  load("<script src='" + server->url("/plain.js") + "'></script>", "https://secure.test/page.html");
  EXPECT_EQ(take_console(), "mixed-content blocked: script " + server->url("/plain.js") + " on https page");
  EXPECT_EQ(server->request_count(), 0u);
}

} // namespace

} // namespace qb::test
