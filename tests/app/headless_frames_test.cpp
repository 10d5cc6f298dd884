// Frames a page may not have: a frame of another origin (a second loopback server) is
// neither fetched nor shown nor run, and frames of the page's own origin that refuse to
// be framed, or that the page's policy keeps out, stay empty. Run headless against the
// real program.
#include "headless_fixture.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using qb::test::Request;
using qb::test::Response;
using qb::test::Server;

struct Page {
  Page(std::string text, std::vector<std::pair<std::string, std::string>> lines = {})
      : body(std::move(text)), headers(std::move(lines))
  {
  }
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

std::unique_ptr<Server> serve(std::map<std::string, Page> pages)
{
  return std::make_unique<Server>([pages](const Request &request) {
    Response response;
    auto found = pages.find(request.target);
    if (found == pages.end()) {
      response.status = 404;
      return response;
    }
    response.header("Content-Type", "text/html");
    for (const auto &[name, value] : found->second.headers)
      response.header(name, value);
    response.body = found->second.body;
    return response;
  });
}

// The frames' child counts, and what their scripts could change in the page.
constexpr const char kReport[] =
    "--eval=Array.from(document.querySelectorAll('iframe'), f => f.id + ':' + f.children.length).join(' ') +"
    " ' title=' + document.title";

TEST(HeadlessFrames, FramesOfOtherOriginsOrRefusingToBeFramedStayEmpty)
{
  auto other = serve({{"/secret", {"<p>other origin text</p><script>parent.document.title = 'reached'</script>"}}});
  const std::string framed = "<p>framed text</p><script>parent.document.title += ' framed'</script>";
  auto server = serve({
      {"/", {"<title>T</title><iframe id=other src='" + other->url("/secret") +
             "'></iframe><iframe id=deny src=/deny></iframe><iframe id=ancestors src=/ancestors></iframe>"
             "<iframe id=fine src=/fine></iframe>"}},
      {"/deny", {framed, {{"X-Frame-Options", "DENY"}}}},
      {"/ancestors", {framed, {{"Content-Security-Policy", "frame-ancestors 'none'"}}}},
      {"/fine", {framed, {{"X-Frame-Options", "SAMEORIGIN"}}}},
  });
  ProgramResult run = run_headless({"--url=" + server->url("/"), "--settle-ms=100", "--dump=text", kReport});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_NE(run.out.find("eval: other:0 deny:0 ancestors:0 fine:1 title=T framed\n"), std::string::npos)
      << run.out << run.err;
  EXPECT_EQ(run.out.find("other origin text"), std::string::npos) << run.out;
  EXPECT_TRUE(other->requests().empty()) << "nothing is fetched from the other origin";
  EXPECT_NE(run.err.find("a frame of another origin is not loaded"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("X-Frame-Options forbids framing"), std::string::npos) << run.err;
}

TEST(HeadlessFrames, ThePagesPolicyKeepsFramesOut)
{
  auto server = serve({
      {"/", {"<title>T</title><iframe id=fine src=/fine></iframe><iframe id=inline srcdoc='<p>inline</p>'></iframe>",
             {{"Content-Security-Policy", "frame-src 'none'"}}}},
      {"/fine", {"<p>framed text</p>"}},
  });
  ProgramResult run = run_headless({"--url=" + server->url("/"), "--settle-ms=100", "--dump=text", kReport});
  EXPECT_NE(run.out.find("eval: fine:0 inline:1 title=T\n"), std::string::npos) << run.out << run.err;
  for (const Request &request : server->requests())
    EXPECT_NE(request.target, "/fine") << "a refused frame is not fetched";
}

} // namespace
