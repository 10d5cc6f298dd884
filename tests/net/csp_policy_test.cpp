// Whole policies against requests: directive fallback, 'none', 'strict-dynamic',
// nonces, and the inline checks.
#include "qb_csp.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Parses policy strings and puts them to the request checks and the inline checks, which answer 1
// for allowed and 0 for refused. The first tests run tables of single policies, with kDocument as
// the page that 'self' stands for in each request check. The later ones stack a meta policy on a
// header policy with qb_csp_add_meta_policy and query the result, which has to satisfy both.
// Policies are owned by CspPtr, and no state is shared between tests beyond the constants.
constexpr const char *kDocument = "https://example.com/page.html";

// unique_ptr calls its deleter only for a non-null pointer, so a parse that gives no policy needs
// no special case here.
struct CspFree {
  void operator()(qb_csp *policy) const { qb_csp_free(policy); }
};
using CspPtr = std::unique_ptr<qb_csp, CspFree>;

// The directive is a plain unsigned, not the enum, so that a row can ask about a number outside
// it, as the last row does with 10. A null nonce means that the request carries none, which
// differs from an empty one.
struct RequestCase {
  const char *policy;
  unsigned directive;
  const char *url;
  const char *nonce;
  int expected;
};

// The first directive found in the fallback order governs alone. With "child-src a.test;
// default-src b.test", a frame from b.test is refused: there is no frame-src, child-src is found
// next and lists only a.test, and the default-src that would match is never consulted.
TEST(CspPolicy, AllowsRequestsByDirectiveAndFallback)
{
  // Nonces are compared whole and by case: against 'nonce-r4nd' both "R4ND" and "r4n" fail, and an
  // empty nonce does not match 'nonce-'. A wrong nonce does no harm where a host source matches,
  // as the "wrong" row shows with 'self'. Asking about default-src itself gives 1 even where the
  // same policy refuses an image from the same host.
  const RequestCase cases[] = {
      // default-src 'none' blocks everything through the fallback, but not framing.
      {"default-src 'none'", QB_CSP_IMG_SRC, "https://example.com/a.png", nullptr, 0},
      {"default-src 'none'", QB_CSP_SCRIPT_SRC, "https://example.com/a.js", nullptr, 0},
      {"default-src 'none'", QB_CSP_CONNECT_SRC, "wss://example.com/s", nullptr, 0},
      {"default-src 'none'", QB_CSP_FRAME_ANCESTORS, "https://evil.test/", nullptr, 1},
      // Only script-src: everything else is ungoverned.
      {"script-src 'self'", QB_CSP_IMG_SRC, "https://other.test/a.png", nullptr, 1},
      {"script-src 'self'", QB_CSP_FONT_SRC, "https://other.test/f.woff2", nullptr, 1},
      {"script-src 'self'", QB_CSP_FRAME_SRC, "https://other.test/", nullptr, 1},
      {"script-src 'self'", QB_CSP_CONNECT_SRC, "https://other.test/api", nullptr, 1},
      {"script-src 'self'", QB_CSP_SCRIPT_SRC, "https://example.com/app.js", nullptr, 1},
      {"script-src 'self'", QB_CSP_SCRIPT_SRC, "https://other.test/app.js", nullptr, 0},
      // frame-src falls back to child-src, then default-src; child-src to default-src only.
      {"child-src a.test; default-src b.test", QB_CSP_FRAME_SRC, "https://a.test/", nullptr, 1},
      {"child-src a.test; default-src b.test", QB_CSP_FRAME_SRC, "https://b.test/", nullptr, 0},
      {"default-src b.test", QB_CSP_FRAME_SRC, "https://b.test/", nullptr, 1},
      {"frame-src c.test; child-src a.test", QB_CSP_FRAME_SRC, "https://a.test/", nullptr, 0},
      {"frame-src c.test; default-src b.test", QB_CSP_CHILD_SRC, "https://c.test/", nullptr, 0},
      {"frame-src c.test; default-src b.test", QB_CSP_CHILD_SRC, "https://b.test/", nullptr, 1},
      // An empty directive blocks; a directive written twice uses both lists.
      {"img-src; default-src *", QB_CSP_IMG_SRC, "https://a.test/x.png", nullptr, 0},
      {"img-src a.test; img-src b.test", QB_CSP_IMG_SRC, "https://b.test/x.png", nullptr, 1},
      {"img-src a.test; img-src b.test", QB_CSP_IMG_SRC, "https://c.test/x.png", nullptr, 0},
      {"img-src data: https:", QB_CSP_IMG_SRC, "data:image/gif;base64,R0lG", nullptr, 1},
      {"connect-src 'self' wss:", QB_CSP_CONNECT_SRC, "wss://chat.test/", nullptr, 1},
      {"connect-src 'self' wss:", QB_CSP_CONNECT_SRC, "ws://chat.test/", nullptr, 0},
      // frame-ancestors: its own list only.
      {"frame-ancestors 'self'", QB_CSP_FRAME_ANCESTORS, "https://example.com/top", nullptr, 1},
      {"frame-ancestors 'self'", QB_CSP_FRAME_ANCESTORS, "https://evil.test/", nullptr, 0},
      {"frame-ancestors", QB_CSP_FRAME_ANCESTORS, "https://example.com/", nullptr, 0},
      {"frame-ancestors 'strict-dynamic'", QB_CSP_FRAME_ANCESTORS, "https://example.com/", nullptr, 0},
      // 'strict-dynamic': scripts are trusted by nonce alone.
      {"script-src 'strict-dynamic' 'nonce-r4nd' https:", QB_CSP_SCRIPT_SRC, "https://cdn.test/a.js", nullptr, 0},
      {"script-src 'strict-dynamic' 'nonce-r4nd' https:", QB_CSP_SCRIPT_SRC, "https://cdn.test/a.js", "r4nd", 1},
      {"script-src 'strict-dynamic' 'nonce-r4nd' 'self'", QB_CSP_SCRIPT_SRC, "https://example.com/a.js", "other", 0},
      {"default-src 'strict-dynamic' 'nonce-r4nd'", QB_CSP_SCRIPT_SRC, "https://cdn.test/a.js", "r4nd", 1},
      {"default-src 'strict-dynamic' 'self'", QB_CSP_SCRIPT_SRC, "https://example.com/a.js", nullptr, 0},
      {"default-src 'strict-dynamic'", QB_CSP_DEFAULT_SRC, "https://cdn.test/a.js", nullptr, 1},
      {"default-src 'strict-dynamic'", QB_CSP_IMG_SRC, "https://cdn.test/a.png", nullptr, 0},
      {"default-src 'strict-dynamic' 'self'", QB_CSP_IMG_SRC, "https://example.com/a.png", nullptr, 1},
      // Nonces without 'strict-dynamic' add to the host sources.
      {"script-src 'nonce-r4nd' 'self'", QB_CSP_SCRIPT_SRC, "https://cdn.test/a.js", "r4nd", 1},
      {"script-src 'nonce-r4nd' 'self'", QB_CSP_SCRIPT_SRC, "https://cdn.test/a.js", "R4ND", 0},
      {"script-src 'nonce-r4nd' 'self'", QB_CSP_SCRIPT_SRC, "https://cdn.test/a.js", "r4n", 0},
      {"script-src 'nonce-r4nd' 'self'", QB_CSP_SCRIPT_SRC, "https://example.com/a.js", "wrong", 1},
      {"script-src 'nonce-' 'self'", QB_CSP_SCRIPT_SRC, "https://cdn.test/a.js", "", 0},
      // No policy question out of range.
      {"default-src 'none'", 10, "https://a.test/", nullptr, 1},
  };
  for (const RequestCase &c : cases) {
    CspPtr policy(qb_csp_parse(c.policy));
    // A null policy allows everything, so without this stop a failed parse would pass each row
    // that expects 1.
    ASSERT_TRUE(policy) << c.policy;
    EXPECT_EQ(qb_csp_allows_with_nonce(policy.get(), c.directive, c.url, kDocument, c.nonce), c.expected)
        << c.policy << " / " << c.directive << " / " << c.url << " / " << (c.nonce ? c.nonce : "(no nonce)");
    // Rows without a nonce are asked again through the shorter call, which must give the same
    // answer. The row with an empty nonce is left out, since only the pointer is tested.
    if (!c.nonce) {
      EXPECT_EQ(qb_csp_allows(policy.get(), c.directive, c.url, kDocument), c.expected) << c.policy;
    }
  }
}

TEST(CspPolicy, NoPolicyAllowsEverything)
{
  EXPECT_EQ(qb_csp_allows(nullptr, QB_CSP_SCRIPT_SRC, "https://a.test/", kDocument), 1);
  EXPECT_EQ(qb_csp_inline_script_allowed(nullptr, "x", 1, nullptr), 1);
  EXPECT_EQ(qb_csp_inline_event_handler_allowed(nullptr), 1);
  EXPECT_EQ(qb_csp_javascript_url_allowed(nullptr), 1);
  CspPtr policy(qb_csp_parse("default-src 'none'"));
  // Without a URL there is nothing to match, and the answer is 1 even under 'none'.
  EXPECT_EQ(qb_csp_allows(policy.get(), QB_CSP_IMG_SRC, nullptr, kDocument), 1);
}

// The hash constants below belong to this exact text; changing a character of it means computing
// all of them again.
constexpr const char *kScript = "alert(1)";
constexpr const char *kSha256 = "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='";
// The same digest in the URL-safe base64 alphabet, with '-' in place of '+' near the end. Both
// spellings have to match.
constexpr const char *kSha256Url = "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF-pI='";
constexpr const char *kSha384 = "'sha384-HT2E9NfWiuQ/w1PRai+hTyqW16NIoCGA/m8VQDUopfAtcz6YQjtsMmQd5uRbVDpW'";
constexpr const char *kSha512 =
    "'sha512-+uuYUxxe7oWIShQrWEmMn/fixz/rxDP4qcAZddXLDM3nN8/tpk1ZC2jXQk6N+mXE65jwfzNVUJL/qjA3y9KbuQ=='";

// The policy is a std::string because several rows join a directive and a hash constant at run
// time. The two script columns differ only in rows that list a hash: a hash admits one text, while
// a nonce or 'unsafe-inline' admits whatever script comes with it.
struct InlineCase {
  std::string policy;
  const char *nonce;
  int script;       // qb_csp_inline_script_allowed of kScript
  int other_script; // the same for a script whose hash is not listed
  int handler;      // qb_csp_inline_event_handler_allowed and javascript: URLs
};

// Event handlers and javascript: URLs carry neither nonce nor hash, so they pass only where no
// directive governs scripts or where 'unsafe-inline' is in effect.
TEST(CspPolicy, InlineScriptsHandlersAndJavascriptUrls)
{
  // A script-src replaces the default-src list and does not add to it: "default-src
  // 'unsafe-inline'; script-src 'self'" gives 0, 0, 0, although the default alone gives 1, 1, 1.
  // The hash prefix is matched by case, so 'SHA256-...' admits nothing.
  const InlineCase cases[] = {
      {"img-src 'none'", nullptr, 1, 1, 1},
      {"script-src 'self'", nullptr, 0, 0, 0},
      {"script-src", nullptr, 0, 0, 0},
      {"script-src 'unsafe-inline'", nullptr, 1, 1, 1},
      {"default-src 'unsafe-inline'", nullptr, 1, 1, 1},
      {"default-src 'unsafe-inline'; script-src 'self'", nullptr, 0, 0, 0},
      {std::string("script-src ") + kSha256, nullptr, 1, 0, 0},
      {std::string("script-src ") + kSha256Url, nullptr, 1, 0, 0},
      {std::string("script-src ") + kSha384, nullptr, 1, 0, 0},
      {std::string("script-src ") + kSha512, nullptr, 1, 0, 0},
      {"script-src 'sha256-'", nullptr, 0, 0, 0},
      {"script-src 'SHA256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='", nullptr, 0, 0, 0},
      {"script-src 'nonce-r4nd'", "r4nd", 1, 1, 0},
      {"script-src 'nonce-r4nd'", "other", 0, 0, 0},
      {"script-src 'nonce-r4nd'", "", 0, 0, 0},
      // 'unsafe-inline' is ignored beside a nonce or a hash...
      {"script-src 'unsafe-inline' 'nonce-r4nd'", nullptr, 0, 0, 0},
      {std::string("script-src 'unsafe-inline' ") + kSha256, nullptr, 1, 0, 0},
      // ...and beside 'strict-dynamic'.
      {"script-src 'strict-dynamic' 'unsafe-inline'", nullptr, 0, 0, 0},
      {"script-src 'strict-dynamic' 'nonce-r4nd' 'unsafe-inline'", "r4nd", 1, 1, 0},
      {std::string("script-src 'strict-dynamic' ") + kSha256, nullptr, 1, 0, 0},
  };
  // As long as kScript and different in one character, so that only a comparison of the content
  // can tell the two apart.
  const char *other = "alert(2)";
  for (const InlineCase &c : cases) {
    CspPtr policy(qb_csp_parse(c.policy.c_str()));
    ASSERT_TRUE(policy) << c.policy;
    // The length leaves out the terminating null, so the hash covers just the eight characters of
    // kScript.
    EXPECT_EQ(qb_csp_inline_script_allowed(policy.get(), kScript, strlen(kScript), c.nonce), c.script) << c.policy;
    EXPECT_EQ(qb_csp_inline_script_allowed(policy.get(), other, strlen(other), c.nonce), c.other_script) << c.policy;
    EXPECT_EQ(qb_csp_inline_event_handler_allowed(policy.get()), c.handler) << c.policy;
    // The handler column serves both checks, which must agree in each row.
    EXPECT_EQ(qb_csp_javascript_url_allowed(policy.get()), c.handler) << c.policy;
  }
}

TEST(CspPolicy, EmptyInlineScriptMatchesNoHash)
{
  CspPtr policy(qb_csp_parse("script-src 'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"));
  EXPECT_EQ(qb_csp_inline_script_allowed(policy.get(), "", 0, nullptr), 0);
  // A null text has to be refused before the five bytes it claims are read.
  EXPECT_EQ(qb_csp_inline_script_allowed(policy.get(), nullptr, 5, nullptr), 0);
}

} // namespace

namespace {

// A header policy with meta policies on top: every check must pass all of them.
TEST(CspPolicy, MetaPoliciesAddToTheHeaders)
{
  CspPtr header(qb_csp_parse("script-src 'self' 'unsafe-inline' 'unsafe-eval'; frame-ancestors 'none'"));
  // The header is still queried by itself further down and keeps its own CspPtr, so the call must
  // neither change nor free it. Locals are destroyed in reverse order, which frees the meta policy
  // before the header it was built on.
  CspPtr meta(qb_csp_add_meta_policy(header.get(), "script-src https://cdn.test 'self'; img-src 'none'"));
  ASSERT_NE(meta, nullptr);
  // Each refuses what the other allows.
  EXPECT_EQ(qb_csp_allows(header.get(), QB_CSP_SCRIPT_SRC, "https://cdn.test/a.js", kDocument), 0);
  // Both lists contain 'self', so this is the one script URL here that passes the pair.
  EXPECT_EQ(qb_csp_allows(meta.get(), QB_CSP_SCRIPT_SRC, "https://example.com/a.js", kDocument), 1);
  // The meta policy lists this host, but it cannot widen what the header allows.
  EXPECT_EQ(qb_csp_allows(meta.get(), QB_CSP_SCRIPT_SRC, "https://cdn.test/a.js", kDocument), 0);
  // The header has neither img-src nor default-src, so this refusal comes from the meta policy
  // alone.
  EXPECT_EQ(qb_csp_allows(meta.get(), QB_CSP_IMG_SRC, "https://example.com/a.png", kDocument), 0);
  // The final 1 marks a script inserted by another script. It gains nothing here because neither
  // policy has 'strict-dynamic'.
  EXPECT_EQ(qb_csp_allows_script(meta.get(), "https://cdn.test/a.js", kDocument, nullptr, 1), 0);
  // The header allows inline script and eval, the meta does not.
  EXPECT_EQ(qb_csp_inline_script_allowed(header.get(), "x()", 3, nullptr), 1);
  EXPECT_EQ(qb_csp_inline_script_allowed(meta.get(), "x()", 3, nullptr), 0);
  EXPECT_EQ(qb_csp_inline_event_handler_allowed(meta.get()), 0);
  EXPECT_EQ(qb_csp_javascript_url_allowed(meta.get()), 0);
  EXPECT_EQ(qb_csp_eval_allowed(header.get()), 1);
  EXPECT_EQ(qb_csp_eval_allowed(meta.get()), 0);
  // The header's frame-ancestors still holds through the chain.
  EXPECT_EQ(qb_csp_allows(meta.get(), QB_CSP_FRAME_ANCESTORS, "https://other.test/", kDocument), 0);
}

TEST(CspPolicy, MetaContentThatDeliversNoPolicy)
{
  // The cast is needed for the list to have one element type: a bare nullptr beside string
  // literals would not deduce.
  for (const char *content : {(const char *)nullptr, "", " ; ", "nonsense 'none'", "report-uri /r; sandbox",
                              "frame-ancestors 'none'"}) {
    SCOPED_TRACE(content ? content : "(null)");
    EXPECT_EQ(qb_csp_add_meta_policy(nullptr, content), nullptr);
  }
  // frame-ancestors is dropped from a meta policy; its other directives stay.
  CspPtr meta(qb_csp_add_meta_policy(nullptr, "frame-ancestors 'none'; img-src 'self'"));
  ASSERT_NE(meta, nullptr);
  // With its only frame-ancestors dropped, the policy does not govern framing and answers 1.
  EXPECT_EQ(qb_csp_allows(meta.get(), QB_CSP_FRAME_ANCESTORS, "https://other.test/", kDocument), 1);
  EXPECT_EQ(qb_csp_allows(meta.get(), QB_CSP_IMG_SRC, "https://other.test/a.png", kDocument), 0);
}

// 'strict-dynamic' trusts inserted scripts under its own policy only.
TEST(CspPolicy, StrictDynamicTrustsInsertedScriptsPerPolicy)
{
  CspPtr header(qb_csp_parse("script-src 'strict-dynamic' 'nonce-a'"));
  // No nonce is passed, so the inserted flag alone makes the difference between this answer and
  // the next.
  EXPECT_EQ(qb_csp_allows_script(header.get(), "https://cdn.test/a.js", kDocument, nullptr, 1), 1);
  EXPECT_EQ(qb_csp_allows_script(header.get(), "https://cdn.test/a.js", kDocument, nullptr, 0), 0);
  CspPtr meta(qb_csp_add_meta_policy(header.get(), "script-src https://other.test"));
  // The header still says 1 for this inserted script, but the meta policy has no 'strict-dynamic'
  // and falls back on its host list, where cdn.test is not other.test. One refusal is enough, so
  // the pair answers 0.
  EXPECT_EQ(qb_csp_allows_script(meta.get(), "https://cdn.test/a.js", kDocument, nullptr, 1), 0);
}

} // namespace
