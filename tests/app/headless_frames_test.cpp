// Frames a page may not have: a frame of another origin (a second loopback server) is
// neither fetched nor shown nor run, and frames of the page's own origin that refuse to
// be framed, or that the page's policy keeps out, stay empty. A click on a link inside
// a frame loads the link into the frame, or into the tab for the targets that say so.
// Run headless against the real program.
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

// A frame whose one link fills its top-left corner (the page's top-left 300 x 100).
std::string page_with_frame_link()
{
  return "<title>Top</title><body style='margin:0'>"
         "<iframe id=f src=/frames/one style='border:0;width:300px;height:100px;display:block'"
         " onload='window.loads = (window.loads || 0) + 1'></iframe>"
         "<script>window.fromTop = 1</script>";
}

TEST(HeadlessFrames, ALinkInAFrameLoadsIntoTheFrameOrTheTabAsItsTargetSays)
{
  auto other = serve({{"/frames/two", {"<p id=second>other origin</p>"}}});
  struct Case {
    std::string target;
    std::string href;
    bool into_frame;   // else the tab follows it
    std::string shown; // the frame's text afterwards
  };
  const Case cases[] = {
      {"", "two#end", true, "second"},
      {"_self", "/frames/two", true, "second"},
      {"", other->url("/frames/two"), true, "first"},
      {"_top", "two", false, ""},
      {"_parent", "two", false, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("target '" + c.target + "' href " + c.href);
    std::string target = c.target.empty() ? "" : " target=" + c.target;
    auto server = serve({
        {"/", {page_with_frame_link()}},
        {"/frames/one", {"<body style='margin:0'><a href='" + c.href + "'" + target +
                         " style='display:block;height:100px'>first</a>"}},
        // Relative links resolve against the frame's URL: /frames/two, never /two.
        {"/frames/two", {"<title>Two</title><p id=second>second</p>"
                         "<script>parent.secondRan = document.getElementById('second').textContent</script>"}},
    });
    ProgramResult run = run_headless(
        {"--url=" + server->url("/"), "--dump=text", "--act=click 20,20",
         "--eval=[window.loads, window.secondRan, document.title, location.pathname, window.fromTop,"
         " document.getElementById('f') && document.getElementById('f').contentDocument.querySelector('a, p').textContent]"
         ".join('|')"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    if (c.into_frame) {
      bool loaded = c.shown == "second";
      std::string expected = "eval: 2|" + std::string(loaded ? "second" : "") + "|Top|/|1|" + c.shown + "\n";
      EXPECT_NE(run.out.find(expected), std::string::npos) << run.out << run.err;
      EXPECT_EQ(run.err.find("[headless follow"), std::string::npos) << "the tab stays on its page";
    } else {
      // The tab shows the frame's page now, as its own (its script's `parent` is itself).
      EXPECT_NE(run.out.find("eval: |second|Two|/frames/two||\n"), std::string::npos) << run.out << run.err;
    }
  }
  EXPECT_TRUE(other->requests().empty()) << "a link to another origin does not load into the frame";
}

} // namespace
