// A headless picture of a page whose text is set in a WOFF2 web font from a loopback
// server.
#include "headless_fixture.h"
#include "test_server.h"

#include <gtest/gtest.h>


namespace {

using qb::test::Request;
using qb::test::Response;
using qb::test::Server;

std::string read_fixture(const std::string &name)
{
  return read_file(std::string(QB_TEST_SOURCE_DIR) + "/fonts/" + name);
}

TEST(HeadlessFont, Woff2FontDrawsThePageText)
{
  Server server([](const Request &request) {
    Response r;
    if (request.target == "/blocky.woff2") {
      r.body = read_fixture("blocky.woff2");
    } else {
      bool face = request.target == "/font.html";
      r.header("Content-Type", "text/html");
      r.body = std::string("<!DOCTYPE html><style>") +
               (face ? "@font-face { font-family: Blocky; src: url(blocky.woff2) format('woff2') }" : "") +
               "body { margin: 0; background: #fff } p { font: 40px Blocky, serif; margin: 0 }</style><p>IIIII</p>";
    }
    return r;
  });
  TempDir dir;
  for (const char *page : {"/font.html", "/plain.html"}) {
    std::string out = dir.path() + page + ".png";
    ProgramResult run = run_headless({"--url=" + server.url(page), "--dump=png:" + out, "--viewport=300",
                                      "--settle-ms=0", "--time-ms=0"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    // The fixture's glyphs are solid boxes 20 px wide every 24 px: the middle of the
    // first letter is dark only in the web font (a serif I has its stem further left).
    if (std::string(page) == "/font.html")
      expect_pixels(out, {{"middle of the first letter", 12, 20, 0x000000, 60},
                          {"middle of the second letter", 36, 20, 0x000000, 60},
                          {"between the second and third letters", 46, 20, 0xFFFFFF, 60}});
    else
      expect_pixels(out, {{"the fallback's first letter is thin", 12, 20, 0xFFFFFF, 60}});
  }
}

} // namespace
