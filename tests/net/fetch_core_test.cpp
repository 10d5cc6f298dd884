// The fetch core against a loopback server: responses, request headers by initiator and
// policy, caller instructions, the memory cap, compressed bodies, TLS and proxies.
#include "compressed_zeros.h"
#include "fetch_test_env.h"
#include "qb_config.h"
#include "qb_mobile.h"
#include "qb_net.h"
#include "test_server.h"

#include <brotli/encode.h>
#include <zlib.h>

#include <algorithm>

namespace qb::test {
namespace {

using FetchCore = NetTest;

// Builds a plain text answer by value, so handlers can chain further headers onto it before
// returning it.
Response ok(const std::string &body)
{
  Response response;
  response.body = body;
  response.header("Content-Type", "text/plain");
  return response;
}

TEST_F(FetchCore, PlainGetReturnsStatusBodyAndFinalHeaders)
{
  Server server([](const Request &) {
    return ok("hello").header("Set-Cookie", "a=1").header("X-Other", "v").header("Refresh", "5");
  });
  ResponsePtr response = fetch(server.url("/page"));
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response.body(), "hello");
  EXPECT_STREQ(response->content_type, "text/plain");
  EXPECT_STREQ(response->refresh, "5");
  EXPECT_STREQ(response->final_url, server.url("/page").c_str());
  EXPECT_EQ(response->error, nullptr);
  // The raw header text keeps ordinary lines with their CRLF, but leaves out Set-Cookie and the
  // status line. Code that reads raw_headers therefore sees neither.
  std::string raw = response->raw_headers;
  EXPECT_NE(raw.find("X-Other: v\r\n"), std::string::npos);
  EXPECT_EQ(raw.find("Set-Cookie"), std::string::npos);
  EXPECT_EQ(raw.find("HTTP/1.1"), std::string::npos);
}

TEST_F(FetchCore, NavigationHeaders)
{
  Server server([](const Request &) { return ok("x"); });
  // No initiator is given, which makes this a navigation by the user: the site is "none" and there
  // is no page to name in Origin or Referer.
  fetch(server.url("/"));
  Request sent = server.requests().at(0);
  EXPECT_EQ(sent.header("sec-fetch-site"), "none");
  EXPECT_EQ(sent.header("sec-fetch-mode"), "navigate");
  EXPECT_EQ(sent.header("sec-fetch-dest"), "document");
  EXPECT_EQ(sent.header("sec-fetch-user"), "?1");
  EXPECT_EQ(sent.header("sec-ch-ua-platform"), "\"Linux\"");
  EXPECT_FALSE(sent.has("origin"));
  EXPECT_FALSE(sent.has("referer"));
  EXPECT_EQ(sent.header("accept-language"), qb_net_default_accept_language());
  std::string accept = sent.header("accept");
  EXPECT_EQ(accept.rfind("text/html,application/xhtml+xml,application/xml;q=0.9,image/png,image/jpeg,", 0), 0u);
  EXPECT_NE(accept.find("image/gif"), std::string::npos);
  EXPECT_EQ(accept.substr(accept.size() - 10), ",*/*;q=0.5");
  EXPECT_EQ(sent.header("user-agent").rfind("Quillembrook/0.9.9 (+", 0), 0u);
}

// Origin, fetch metadata and Referer as the initiator, the method and the policy decide.
TEST_F(FetchCore, RequestHeadersByInitiatorMethodAndPolicy)
{
  Server server([](const Request &) { return ok("x"); });
  Server other([](const Request &) { return ok("x"); });
  // The query and fragment are there to show what a full Referer keeps: "?q=1" stays and "#frag"
  // is dropped.
  const std::string page = server.url("/page?q=1#frag");
  const std::string page_origin = server.url("");
  // One request with the headers it must produce. A null method means GET, and the two pointers
  // choose whether the target shares the page's origin.
  struct Case {
    const char *name;
    const Server *target;
    const char *initiator; // "page" stands for the page on server
    const char *method;
    int policy;
    const char *origin; // "" when absent; "page" for the page's origin
    const char *site;   // ports differ, so the two servers are different sites
    const char *mode;
    const char *referer; // "" absent, "full" the page without fragment, "origin" origin + "/"
  } cases[] = {
      {"same-origin GET", &server, "page", nullptr, 2, "", "same-origin", "no-cors", "full"},
      {"same-origin POST", &server, "page", "POST", 2, "page", "same-origin", "cors", "full"},
      {"cross-origin GET", &other, "page", nullptr, 2, "page", "cross-site", "no-cors", "origin"},
      {"cross-origin, policy same-origin", &other, "page", nullptr, 1, "page", "cross-site", "no-cors", ""},
      {"cross-origin, policy unsafe-url", &other, "page", nullptr, 3, "page", "cross-site", "no-cors", "full"},
      {"policy none", &server, "page", nullptr, 0, "", "same-origin", "no-cors", ""},
      {"empty initiator", &server, "", nullptr, 2, "", "none", "navigate", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The policy has to be set before the fetch it applies to. As the rows show, 0 sends no
    // Referer, 1 sends none across origins, 2 shortens it to the origin across origins, and 3
    // keeps the full URL there too.
    qb_config_mut()->referer_policy = c.policy;
    const char *initiator = strcmp(c.initiator, "page") == 0 ? page.c_str() : c.initiator;
    // Both servers collect requests over all cases, so the count before the fetch is the index at
    // which the new request will appear.
    size_t before = c.target->request_count();
    fetch(c.target->url("/x"), initiator, c.method, c.method ? "a=b" : "");
    Request sent = c.target->requests().at(before);
    // A header that was not sent reads as an empty string, so "" in the table checks for absence.
    // The same-origin POST sends Origin where the same-origin GET does not.
    EXPECT_EQ(sent.header("origin"), strcmp(c.origin, "page") == 0 ? page_origin : std::string(c.origin));
    EXPECT_EQ(sent.header("sec-fetch-site"), c.site);
    EXPECT_EQ(sent.header("sec-fetch-mode"), c.mode);
    // With policy 2, the cross-origin GET expects the page's origin plus "/", without the path or
    // query.
    std::string referer = strcmp(c.referer, "full") == 0     ? server.url("/page?q=1")
                          : strcmp(c.referer, "origin") == 0 ? page_origin + "/"
                                                             : std::string();
    EXPECT_EQ(sent.header("referer"), referer);
  }
}

TEST_F(FetchCore, HttpsPageSendsNoRefererToHttp)
{
  Server server([](const Request &) { return ok("x"); });
  // Policy 3 sends the full URL even across origins, so the missing Referer can be put down to the
  // step from https to http. The https page is just a name here and is not fetched.
  qb_config_mut()->referer_policy = 3;
  fetch(server.url("/x"), "https://127.0.0.1/page");
  EXPECT_FALSE(server.requests().at(0).has("referer"));
}

TEST_F(FetchCore, CallerLinesInstructionsAndAccept)
{
  Server server([](const Request &) { return ok("x"); });
  // Usable and unusable lines are mixed on purpose: a bad or empty line must not stop the request
  // or take the good lines with it.
  fetch(server.url("/"), server.url("/p").c_str(), nullptr, {},
        {"X-QB-Timeout-Seconds: 0", "Accept: image/png", "X-Bad: a\nInjected: b", "X-Good: yes", ""});
  Request sent = server.requests().at(0);
  // The caller's Accept replaces the default, while defaults that the caller did not name, such as
  // Accept-Language, are still added.
  EXPECT_EQ(sent.header("accept"), "image/png");
  EXPECT_TRUE(sent.has("accept-language"));
  EXPECT_EQ(sent.header("x-good"), "yes");
  // A line with a newline inside is dropped whole. Sent as it stands, it would reach the server as
  // two headers, the second chosen by whoever supplied the value.
  EXPECT_FALSE(sent.has("x-bad"));
  EXPECT_FALSE(sent.has("injected"));
  // X-QB- lines instruct the fetch core and are consumed before the request goes out.
  EXPECT_FALSE(sent.has("x-qb-timeout-seconds"));
}

TEST_F(FetchCore, PostSendsBodyAndDefaultType)
{
  Server server([](const Request &) { return ok("x"); });
  // The method is given in lower case and must arrive as "POST"; no type is given, so the form
  // type is the fallback.
  fetch(server.url("/form"), server.url("/").c_str(), "post", "a=1&b=2");
  Request sent = server.requests().at(0);
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.body, "a=1&b=2");
  EXPECT_EQ(sent.header("content-type"), "application/x-www-form-urlencoded");
}

// Every method but GET and HEAD carries its body and type; a caller's Content-Type line
// is the only one sent.
TEST_F(FetchCore, EveryMethodSendsItsBodyAndOneContentType)
{
  Server server([](const Request &) { return ok("x"); });
  // The type argument and the caller's lines can both name a content type. In the PATCH row both
  // do, and the line wins: application/json is sent, not text/plain.
  struct Case {
    const char *method;
    const char *type;
    std::initializer_list<const char *> lines;
    const char *sent_body;
    const char *sent_type;
  } cases[] = {
      {"DELETE", nullptr, {}, "payload", "application/x-www-form-urlencoded"},
      {"PUT", "text/plain", {}, "payload", "text/plain"},
      {"PATCH", "text/plain", {"Content-Type: application/json"}, "payload", "application/json"},
      {"POST", nullptr, {"content-type: text/csv"}, "payload", "text/csv"},
      {"HEAD", "text/plain", {}, "", ""},
      {"GET", "text/plain", {}, "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.method);
    size_t before = server.request_count();
    // The lines are passed on as a plain array, so the copy is given the null pointer that marks
    // its end.
    std::vector<const char *> lines(c.lines);
    lines.push_back(nullptr);
    GError *error = nullptr;
    // Every row passes the same 7 bytes of "payload", GET and HEAD included, so their empty bodies
    // show that the core left the bytes out.
    ResponsePtr response(qb_net_request_blocking(server.url("/r").c_str(), server.url("/").c_str(), c.method,
                                                 reinterpret_cast<const guint8 *>("payload"), 7, c.type,
                                                 lines.data(), nullptr, &error));
    ASSERT_TRUE(response);
    Request sent = server.requests().at(before);
    EXPECT_EQ(sent.method, c.method);
    EXPECT_EQ(sent.body, c.sent_body);
    EXPECT_EQ(sent.header("content-type"), c.sent_type); // repeated lines would be joined by ", "
  }
}

TEST_F(FetchCore, BodyOverTheMemoryCapStopsTheTransfer)
{
  qb_net_set_memory_cap_override(256 * 1024);
  Server server([](const Request &request) {
    Response response;
    // Both bodies exceed the 256 KiB cap: 1 MiB held as a string and 4 MiB produced as a stream.
    if (request.target == "/sized")
      response.body = std::string(1024 * 1024, 'y');
    else
      response.stream_bytes = 4 * 1024 * 1024;
    return response;
  });
  for (const char *path : {"/sized", "/streamed"}) {
    SCOPED_TRACE(path);
    ResponsePtr response = fetch(server.url(path));
    // Asserted because the next line builds a string from the pointer, which must not be null.
    ASSERT_NE(response->error, nullptr);
    // The message goes on with the point at which the transfer stopped, which can vary, so just
    // its start is compared.
    EXPECT_EQ(std::string(response->error).rfind("response would exhaust available memory (stopped at ", 0), 0u);
    // The response still has a body next to its error, and what was kept must not exceed the cap.
    EXPECT_LE(response->body->len, 256u * 1024);
  }
  qb_net_set_memory_cap_override(0);
}

// Accepts a null response or a null error and answers false for them, so callers need no check of
// their own.
bool is_memory_error(const qb_response *response)
{
  return response && response->error &&
         std::string(response->error).starts_with("response would exhaust available memory (stopped at ");
}

// The cap counts decoded bytes: compressed bodies that inflate past it and a chunked
// body stop at the cap with the memory error.
TEST_F(FetchCore, CapHoldsForDecodedAndChunkedBodies)
{
  // The cap is 4 MiB and each body decodes to 64 MiB, sixteen times as much. Zeros compress to far
  // less than the cap, so counting the bytes received instead of the decoded ones would let these
  // bodies through.
  constexpr size_t kCap = 4 << 20;
  qb_net_set_memory_cap_override(kCap);
  Server server([](const Request &request) {
    Response response;
    // The path without its slash serves as the coding name: "/gzip" becomes "gzip", used both for
    // the header and for making the body.
    std::string coding = request.target.substr(1);
    if (coding == "chunked") {
      response.stream_bytes = 64 << 20;
      response.chunked = true;
    } else {
      response.header("Content-Encoding", coding);
      response.body = compressed_zeros(coding, 64 << 20);
    }
    return response;
  });
  for (const char *path : {"/gzip", "/deflate", "/zstd", "/chunked"}) {
    SCOPED_TRACE(path);
    ResponsePtr response = fetch(server.url(path));
    EXPECT_TRUE(is_memory_error(response.value)) << (response->error ? response->error : "no error");
    EXPECT_LE(response->body->len, kCap);
  }
  qb_net_set_memory_cap_override(0);
}

// The state of one asynchronous fetch. done is separate from response because a fetch may finish
// without a response, and the wait loops must still end. The test owns the response and frees it.
struct Outcome {
  bool done = false;
  qb_response *response = nullptr;
};

// data points into the test's local array, so the test may not return before this has run for each
// fetch. The error is not collected: a failed finish shows as a null response, which the test
// asserts against.
void on_outcome(GObject *, GAsyncResult *result, gpointer data)
{
  auto *outcome = static_cast<Outcome *>(data);
  outcome->response = qb_net_fetch_finish(result, nullptr);
  outcome->done = true;
}

// Bodies being received at once share one limit of twice the cap: three bodies of
// three quarters of the cap, held open by the server, cannot all be kept.
TEST_F(FetchCore, BodiesInFlightShareTwiceTheCap)
{
  // Each body is 768 KiB, below the 1 MiB cap by itself. Two together make 1.5 MiB and fit the
  // shared limit of 2 MiB; three make 2.25 MiB and do not.
  constexpr size_t kCap = 1 << 20;
  qb_net_set_memory_cap_override(kCap);
  // Declared before the server so that it is destroyed after it, since the handler keeps a
  // reference to the gate.
  Gate hold;
  Server server([&hold](const Request &) {
    Response response;
    response.stream_bytes = kCap / 4 * 3;
    response.hold_after_body = &hold;
    return response;
  });
  Outcome outcomes[3];
  for (Outcome &outcome : outcomes)
    qb_net_fetch_async(server.url("/").c_str(), nullptr, nullptr, on_outcome, &outcome);
  // No body can end before the server lets go, so the first to end went over. Without
  // a shared limit none ends: the wait gives up after a while.
  auto done = [&outcomes] { return std::count_if(outcomes, outcomes + 3, [](const Outcome &o) { return o.done; }); };
  gint64 give_up = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
  // The iteration does not block and sleeps for a millisecond when idle, so the deadline is looked
  // at even if no transfer ever ends. A blocking iteration could hang here.
  while (done() == 0 && g_get_monotonic_time() < give_up)
    if (!g_main_context_iteration(nullptr, FALSE))
      g_usleep(1000);
  // EXPECT rather than ASSERT: returning at this point would leave the gate shut and fetches
  // pending that still point at outcomes.
  EXPECT_GT(done(), 0);
  hold.open();
  // Blocking is fine now that the gate is open. All three callbacks must have run before the array
  // goes out of scope.
  while (done() < 3)
    g_main_context_iteration(nullptr, TRUE);
  int over = 0;
  for (Outcome &outcome : outcomes) {
    ASSERT_NE(outcome.response, nullptr);
    // A body either fails with the memory error or arrives in full; a short body without that
    // error fails the test.
    if (is_memory_error(outcome.response))
      over++;
    else
      EXPECT_EQ(outcome.response->body->len, kCap / 4 * 3);
    qb_response_free(outcome.response);
  }
  // At least one, because which bodies are cut, and how many, depends on how the transfers
  // interleave.
  EXPECT_GE(over, 1);
  qb_net_set_memory_cap_override(0);
}

// Compresses in a single deflate call, which works because the output buffer is made large enough
// for the whole result beforehand.
std::string gzip(const std::string &text)
{
  z_stream stream{};
  // In zlib's window argument, 15 is the largest window and the added 16 asks for a gzip wrapper
  // instead of the zlib one.
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // compressBound assumes the smaller zlib wrapper, so 64 bytes are added to leave room for the
  // gzip header and trailer.
  std::string out(compressBound(text.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef *>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  // total_out is the length actually written. It is read before deflateEnd releases the stream's
  // state.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string brotli(const std::string &text)
{
  // size goes in as the capacity of the buffer and comes back as the number of bytes written,
  // hence the resize afterwards.
  size_t size = BrotliEncoderMaxCompressedSize(text.size());
  std::string out(size, '\0');
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                        reinterpret_cast<const uint8_t *>(text.data()), &size, reinterpret_cast<uint8_t *>(out.data()));
  out.resize(size);
  return out;
}

TEST_F(FetchCore, CompressedBodiesAreDecoded)
{
  const std::string text(5000, 'z');
  Server server([&text](const Request &request) {
    Response response;
    bool use_br = request.target == "/br";
    response.header("Content-Encoding", use_br ? "br" : "gzip");
    response.body = use_br ? brotli(text) : gzip(text);
    return response;
  });
  // Checked first, so that a build without brotli support fails here with a clear cause and not
  // just on the /br body.
  EXPECT_NE(std::string(qb_net_supported_encodings()).find("br"), std::string::npos);
  for (const char *path : {"/gzip", "/br"}) {
    SCOPED_TRACE(path);
    ResponsePtr response = fetch(server.url(path));
    EXPECT_EQ(response.body(), text);
  }
  EXPECT_NE(server.requests().at(0).header("accept-encoding").find("gzip"), std::string::npos);
}

TEST_F(FetchCore, HttpsWithTheTestCertificate)
{
  Server server([](const Request &) { return ok("secure"); }, true);
  ResponsePtr response = fetch(server.url("/"));
  EXPECT_EQ(response->error, nullptr);
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response.body(), "secure");
  // The core trusts the test certificate because that file is its CA file, which is why the
  // handshake above succeeds.
  EXPECT_STREQ(qb_net_ca_file(), test_certificate().cert_path.c_str());
}

TEST_F(FetchCore, UntrustedCertificateFailsWithoutOverride)
{
  // The bundle is changed before restart() so that the restarted core works with a CA file that
  // does not exist and cannot verify the server.
  g_setenv("CURL_CA_BUNDLE", "/nonexistent/bundle.pem", TRUE);
  restart();
  Server server([](const Request &) { return ok("secure"); }, true);
  ResponsePtr response = fetch(server.url("/"));
  // Status 0 means that no HTTP answer was received. The server's count of 0 below shows that the
  // handshake failed before a request was sent.
  EXPECT_EQ(response->status, 0);
  EXPECT_NE(response->error, nullptr);
  EXPECT_EQ(response.body(), "");
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(FetchCore, InsecureOverrideRetriesWithoutCookies)
{
  g_setenv("CURL_CA_BUNDLE", "/nonexistent/bundle.pem", TRUE);
  restart();
  // The setup matches the previous test except for this switch, so the switch is what turns the
  // failure into an answer with a note.
  qb_config_mut()->tls_allow_insecure_override = 1;
  Server server([](const Request &) { return ok("secure").header("Set-Cookie", "s=1"); }, true);
  ResponsePtr response = fetch(server.url("/"));
  EXPECT_EQ(response->error, nullptr);
  EXPECT_EQ(response.body(), "secure");
  ASSERT_NE(response->insecure_note, nullptr);
  EXPECT_EQ(std::string(response->insecure_note).rfind("Insecure: TLS certificate not trusted (", 0), 0u);
  // The first answer set s=1. A second request without a cookie, and no cookies for scripts below,
  // show that nothing from the unverified connection was kept or sent.
  fetch(server.url("/again"));
  EXPECT_FALSE(server.requests().back().has("cookie"));
  EXPECT_EQ(qb_net_cookies_for_js(server.url("/").c_str()), nullptr);
}

TEST_F(FetchCore, ConfiguredProxyCarriesTheRequest)
{
  Server proxy([](const Request &request) { return ok("via proxy " + request.target); });
  qb_config_set_string(&qb_config_mut()->http_proxy, proxy.url("").c_str());
  // Nothing listens on the target port: only the proxy can answer.
  ResponsePtr response = fetch("http://127.0.0.1:9/resource");
  // A proxy receives the full URL as the request target, not just "/resource", so the echoed
  // target also shows that the request was written for a proxy.
  EXPECT_EQ(response.body(), "via proxy http://127.0.0.1:9/resource");
  // The returned string belongs to the caller and is released with g_free.
  char *shown = qb_net_effective_proxy_for("http://127.0.0.1:9/");
  EXPECT_EQ(std::string(shown), proxy.url(""));
  g_free(shown);
}

TEST_F(FetchCore, ProxyOverrideWinsOverConfiguration)
{
  Server proxy([](const Request &) { return ok("override"); });
  // The configured proxy points at a port where no proxy answers, so the body "override" can come
  // from the override alone.
  qb_config_set_string(&qb_config_mut()->http_proxy, "http://127.0.0.1:9");
  qb_net_set_proxy_override(proxy.url("").c_str());
  ResponsePtr response = fetch("http://127.0.0.1:9/x");
  EXPECT_EQ(response.body(), "override");
  qb_net_set_proxy_override(nullptr);
}

TEST_F(FetchCore, ForcedMobileHostGetsTheMobileAgentWithoutClientHints)
{
  Server server([](const Request &) { return ok("m"); });
  // The pin leads the real host name to the loopback server, so the rule for that name is
  // exercised without leaving the machine.
  std::string pin = "youtu.be:" + std::to_string(server.port()) + ":127.0.0.1";
  const char *resolve[] = {pin.c_str(), nullptr};
  qb_net_set_resolve_override(resolve);
  fetch("http://youtu.be:" + std::to_string(server.port()) + "/v");
  qb_net_set_resolve_override(nullptr);
  Request sent = server.requests().at(0);
  // The mobile agent replaces the usual one and both client hint headers disappear, but the
  // request still counts as a navigation.
  EXPECT_EQ(sent.header("user-agent"), qb_mobile_user_agent());
  EXPECT_FALSE(sent.has("sec-ch-ua"));
  EXPECT_FALSE(sent.has("sec-ch-ua-platform"));
  EXPECT_EQ(sent.header("sec-fetch-mode"), "navigate");
}

// Local answers: a navigation and a file: document read local files; no other page
// does, even with the headless switch on.
TEST_F(FetchCore, FileUrlsOnlyForUserNavigationsAndFileDocuments)
{
  std::string path = test_home() + "/local.txt";
  ASSERT_TRUE(g_file_set_contents(path.c_str(), "local", -1, nullptr));
  char *uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  // The switch stays on for every case, so a refusal can be put down to the initiator alone.
  qb_net_set_allow_file_urls(1);
  // A null and an empty initiator both stand for the user's own navigation. The data: row shows
  // that a document with no host is not treated like a file: document.
  struct Case {
    const char *initiator;
    int64_t status;
  } cases[] = {{nullptr, 200},
               {"", 200},
               {"file:///tmp/page.html", 200},
               {"http://127.0.0.1/page", 0},
               {"https://127.0.0.1/page", 0},
               {"data:text/html,<img src=file:///x>", 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.initiator ? c.initiator : "(navigation)");
    ResponsePtr response = fetch(uri, c.initiator);
    // A file has no HTTP status of its own: 200 stands for a successful read and 0 for a refusal,
    // which also leaves the body empty.
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response.body(), c.status == 200 ? "local" : "");
  }
  qb_net_set_allow_file_urls(0);
  g_free(uri);
}

// A port nobody listens on: the error names the refusal the system reported, which the
// error page explains as such (not as a network that is down).
TEST_F(FetchCore, RefusedConnectionSaysSo)
{
  int port = 0;
  {
    // The server is started just to obtain a port that was free. It is destroyed at the end of
    // this block, before the fetch, so that the connection meets a closed port.
    qb::test::Server closed([](const qb::test::Request &) { return qb::test::Response{}; });
    port = closed.port();
  }
  ResponsePtr response = fetch("http://127.0.0.1:" + std::to_string(port) + "/");
  ASSERT_NE(response->error, nullptr);
  EXPECT_NE(std::string(response->error).find("refused"), std::string::npos) << response->error;
}

TEST_F(FetchCore, AboutAndDataAnswersNeverReachTheNetwork)
{
  // No server exists in this test; the answers are made from the URL itself, as with "a%20b",
  // which is decoded to "a b".
  ResponsePtr blank = fetch("about:blank");
  EXPECT_EQ(blank->status, 200);
  EXPECT_STREQ(blank->content_type, "text/html; charset=utf-8");
  ResponsePtr data = fetch("data:text/plain,a%20b");
  EXPECT_EQ(data.body(), "a b");
  EXPECT_STREQ(data->content_type, "text/plain");
  // The about: answer depends on the case of the scheme: "ABOUT:blank" gives an error instead of
  // the blank page.
  ResponsePtr upper = fetch("ABOUT:blank");
  EXPECT_NE(upper->error, nullptr);
}

} // namespace
} // namespace qb::test
