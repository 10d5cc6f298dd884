// Headless runs of the real program: exit codes and messages, what a failed load
// leaves to show, and the dumps of a fixture page against their expectation files.
#include "headless_fixture.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <poppler.h>

#include <cmath>
#include <cstring>

namespace {

// Only the eight signature bytes are compared, so a true result means the file begins like a PNG,
// not that its picture can be decoded. Content shorter than the signature gives false.
bool is_png(const std::string &path)
{
  return read_file(path).starts_with("\x89PNG\r\n\x1a\n");
}

// A port on 127.0.0.1 where nothing listens: a server's port after it has stopped.
int closed_port()
{
  // The port number is read before the local server is destroyed at the end of the return, so the
  // caller gets a number that was really bound and is now closed.
  qb::test::Server server([](const qb::test::Request &) { return qb::test::Response{}; });
  return server.port();
}

TEST(HeadlessRun, OptionErrorsExitWithStatusTwoBeforeLoading)
{
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // No arguments at all and an empty value must end in the same message, so an empty URL counts as
  // a missing one.
  const Case cases[] = {
      {{}, "headless: --url is required\n"},
      {{"--url="}, "headless: --url is required\n"},
  };
  for (const Case &c : cases) {
    ProgramResult run = run_headless(c.args);
    EXPECT_EQ(run.exit_status, 2) << c.message;
    // Standard error is searched, since it may hold further lines, while standard output must be
    // exactly empty.
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // An empty --eval= is no script to run.
  EXPECT_EQ(run_headless({"--url=about:blank", "--eval=", "--settle-ms=0"}).exit_status, 0);
}

TEST(HeadlessRun, UnreachablePageFailsInTextModeAndDrawsTheErrorPageInPngMode)
{
  // The port is picked once, so both runs below meet the same refused connection and differ only
  // in their dump mode.
  std::string url = "--url=http://127.0.0.1:" + std::to_string(closed_port()) + "/page";
  ProgramResult text = run_headless({url, "--dump=text", "--settle-ms=0"});
  EXPECT_EQ(text.exit_status, 1);
  EXPECT_NE(text.err.find("headless: fetch error: "), std::string::npos) << text.err;
  EXPECT_EQ(text.out, "");

  TempDir dir;
  std::string out = dir.path() + "/out.png";
  // A picture run succeeds where the text run gave status 1, because the drawn error page is a
  // result in itself. It leaves two files: for out.png the first render goes to out-initial.png,
  // with the suffix put before the extension.
  ProgramResult png = run_headless({url, "--dump=png:" + out, "--settle-ms=0", "--time-ms=0"});
  EXPECT_EQ(png.exit_status, 0) << png.err;
  EXPECT_TRUE(is_png(dir.path() + "/out-initial.png"));
  EXPECT_TRUE(is_png(out));
  EXPECT_NE(png.err.find("[headless] initial render -> " + dir.path() + "/out-initial.png\n"), std::string::npos);
  EXPECT_NE(png.err.find("[headless] after 0ms -> " + out + "\n"), std::string::npos);
}

// A 404 with a short HTML body: the text modes show the body, the picture modes the
// error page; a longer HTML body is the server's own page and is shown as sent.
TEST(HeadlessRun, NotFoundWithAShortBodyDrawsTheErrorPage)
{
  // The markup counts towards the length: this body is 18 bytes and the next one 79, one on each
  // side of the sixty-four its text mentions.
  const std::string short_body = "<p id=own>gone</p>";
  const std::string long_body = "<p id=own>This page is gone, and this body is longer than sixty-four bytes.</p>";
  // The handler holds the bodies by reference, so they must be declared before the server and
  // outlive it.
  qb::test::Server server([&](const qb::test::Request &request) {
    qb::test::Response response;
    response.status = 404;
    response.header("Content-Type", "text/html");
    response.body = request.target == "/short" ? short_body : long_body;
    return response;
  });
  TempDir dir;
  std::string png = "--dump=png:" + dir.path() + "/page.png";
  // The id "own" exists only in the server's bodies, which makes the match count tell which page
  // was drawn: 0 for the error page, 1 for the body as sent. In text mode the dump comes before
  // this report, so the output can be checked by its start.
  auto run = [&](const std::string &path, const std::string &mode) {
    return run_headless({"--url=" + server.url(path), mode, "--inspect=#own", "--settle-ms=0", "--time-ms=0"});
  };

  ProgramResult short_text = run("/short", "--dump=text");
  // A 404 that brought a body is a loaded page, so the status is 0 here, unlike the refused
  // connection above.
  EXPECT_EQ(short_text.exit_status, 0);
  EXPECT_TRUE(short_text.out.starts_with("gone\n")) << short_text.out;
  ProgramResult short_png = run("/short", png);
  EXPECT_EQ(short_png.exit_status, 0) << short_png.err;
  EXPECT_NE(short_png.out.find("inspect: '#own' matched 0 element(s)\n"), std::string::npos) << short_png.out;
  ProgramResult long_png = run("/long", png);
  EXPECT_NE(long_png.out.find("inspect: '#own' matched 1 element(s)\n"), std::string::npos) << long_png.out;
}

// The debug log's entries of the chosen levels are mirrored to standard error.
TEST(HeadlessRun, DebugOptionMirrorsTheChosenLevels)
{
  auto err_with = [](const std::string &debug) {
    return run_headless({"--url=" + fixture_url("page.html"), debug, "--settle-ms=0"}).err;
  };
  std::string fetch_line = "[net fetch] 200 " + fixture_url("page.css");
  // The capitals and the space after the comma are deliberate: the fetch line must still appear,
  // so level names match in either case and with blanks around them.
  std::string net_and_warn = err_with("--debug=warn, NET");
  EXPECT_NE(net_and_warn.find(fetch_line), std::string::npos) << net_and_warn;
  EXPECT_EQ(net_and_warn.find("[render "), std::string::npos) << net_and_warn;
  // Without a value the option must let through both the net and the render entries, one of which
  // the list above kept out.
  std::string all = err_with("--debug");
  EXPECT_NE(all.find(fetch_line), std::string::npos) << all;
  EXPECT_NE(all.find("[render "), std::string::npos) << all;
  std::string unknown = err_with("--debug=bogus");
  EXPECT_EQ(unknown.find("[net "), std::string::npos) << unknown;
}

TEST(HeadlessRun, RootIsRefusedWithoutQbAllowRoot)
{
  // The test goes on if either the real or the effective user is root, and is skipped only when
  // neither is.
  if (geteuid() != 0 && getuid() != 0)
    GTEST_SKIP() << "needs to run as root";
  ProgramResult run = run_program({"--headless", "--url=about:blank"}, std::nullopt, nullptr, headless_env());
  // This status is distinct from the 2 of option errors and the 1 of a failed load.
  EXPECT_EQ(run.exit_status, 77);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("quillembrook: refusing to run as root.\n"), std::string::npos) << run.err;
}

TEST(HeadlessDump, FixturePageDumpsMatchTheirExpectations)
{
  // The fixed viewport width in the run below belongs to these files: the layout and inspection
  // numbers depend on it, so changing it means renewing them.
  const std::pair<const char *, const char *> cases[] = {
      {"--dump=text", "page.text.txt"},
      {"--dump=dom", "page.dom.txt"},
      {"--dump=layout", "page.layout.txt"},
      {"--inspect=.box, .cell", "page.inspect.txt"},
      {"--inspect-at=30, 200", "page.inspect-at.txt"},
  };
  for (const auto &[mode, expected] : cases) {
    ProgramResult run = run_headless({"--url=" + fixture_url("page.html"), mode, "--viewport=400", "--settle-ms=0"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    expect_matches_file(run.out, expected);
  }
}

TEST(HeadlessDump, InspectionReportsOddInput)
{
  struct Case {
    const char *option;
    const char *report;
  };
  // These reports go to standard output with status 0 and are compared whole, so an extra line
  // fails the test. An element with display:none still counts as a match, but has no box to
  // report.
  const Case cases[] = {
      {"--inspect=.missing", "inspect: '.missing' matched 0 element(s)\n"},
      {"--inspect=[[", "inspect: could not parse selector '[['\n"},
      {"--inspect=.hidden", "inspect: '.hidden' matched 1 element(s)\n\n--- match 1 ---\n  <p.hidden>\n"
                            "    (not in layout: display:none or non-rendered)\n"},
      {"--inspect-at=12;40", "inspect-at: bad coordinate '12;40' (expected X,Y)\n"},
      {"--inspect-at=5000, 5000", "inspect-at: 5000,5000\n  (no element at point)\n"},
  };
  for (const Case &c : cases) {
    ProgramResult run = run_headless({"--url=" + fixture_url("page.html"), c.option, "--settle-ms=0"});
    EXPECT_EQ(run.exit_status, 0) << c.option;
    EXPECT_EQ(run.out, c.report) << c.option;
  }
  // The page URL's fragment names the :target element (and the page still loads in
  // the sandbox).
  ProgramResult target =
      run_headless({"--url=" + fixture_url("page.html") + "#top", "--inspect=:target", "--settle-ms=0"});
  EXPECT_EQ(target.exit_status, 0) << target.err;
  // The element is written as tag, id, then classes. Only the start is compared, leaving the
  // details that follow it free to change.
  EXPECT_TRUE(
      target.out.starts_with("inspect: ':target' matched 1 element(s)\n\n--- match 1 ---\n  <h1#top.title.main>\n"))
      << target.out;
}

// Differences of antialiasing are tolerated: no channel may differ by more than 64
// and at most 1 in 200 pixels by more than 8.
void expect_pictures_match(const std::string &actual_path, const std::string &expected_name)
{
  std::string expected = expected_path(expected_name);
  // The variable's mere presence counts, even with an empty value. The stored picture is then
  // overwritten and nothing is compared, so such a run passes without proving anything.
  if (g_getenv("UPDATE_EXPECTATIONS")) {
    write_file(expected, read_file(actual_path));
    return;
  }
  cairo_surface_t *a = cairo_image_surface_create_from_png(actual_path.c_str());
  cairo_surface_t *b = cairo_image_surface_create_from_png(expected.c_str());
  // Cairo returns an error surface instead of null when a file can't be read, so the status has to
  // be asked for. A failed ASSERT leaves only this helper; the calling test runs on.
  ASSERT_EQ(cairo_surface_status(a), CAIRO_STATUS_SUCCESS) << actual_path;
  ASSERT_EQ(cairo_surface_status(b), CAIRO_STATUS_SUCCESS) << expected;
  int width = cairo_image_surface_get_width(a);
  int height = cairo_image_surface_get_height(a);
  // Equal sizes are a precondition of the loop, which walks both pictures with the bounds of the
  // first.
  ASSERT_EQ(width, cairo_image_surface_get_width(b));
  ASSERT_EQ(height, cairo_image_surface_get_height(b));
  // Cairo requires a flush before the pixel memory is read directly.
  cairo_surface_flush(a);
  cairo_surface_flush(b);
  int worst = 0;
  long differing = 0;
  for (int y = 0; y < height; y++) {
    // Each picture uses its own stride, since rows may be padded beyond width * 4 bytes.
    const unsigned char *row_a = cairo_image_surface_get_data(a) + y * cairo_image_surface_get_stride(a);
    const unsigned char *row_b = cairo_image_surface_get_data(b) + y * cairo_image_surface_get_stride(b);
    // x counts bytes, four to a pixel.
    for (int x = 0; x < width * 4; x += 4) {
      int pixel_worst = 0;
      for (int channel = 0; channel < 4; channel++)
        pixel_worst = std::max(pixel_worst, std::abs(row_a[x + channel] - row_b[x + channel]));
      worst = std::max(worst, pixel_worst);
      // A pixel counts once however many channels differ: differences of 3, 9, 12 and 0 give 12
      // and add one, while a largest difference of exactly 8 adds nothing.
      differing += pixel_worst > 8;
    }
  }
  cairo_surface_destroy(a);
  cairo_surface_destroy(b);
  EXPECT_LE(worst, 64);
  // Multiplying avoids the rounding of a division: 400 by 300 pixels allow 600 differing ones, as
  // 600 * 200 is 120000. The cast makes the product a long before it can overflow an int.
  EXPECT_LE(differing * 200, static_cast<long>(width) * height);
}

TEST(HeadlessDump, PngOfTheFixturePageMatchesTheStoredPicture)
{
  TempDir dir;
  std::string out = dir.path() + "/page.png";
  ProgramResult run = run_headless(
      {"--url=" + fixture_url("page.html"), "--dump=png:" + out, "--viewport=400", "--settle-ms=0", "--time-ms=0"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // Both renders are held against one stored picture, so the page must look the same at first and
  // after 0 ms. When expectations are being updated both calls write that file, and the second
  // one's picture stays.
  expect_pictures_match(out, "page.png");
  expect_pictures_match(dir.path() + "/page-initial.png", "page.png");
}

// A video's poster image is fetched and drawn in the picture.
TEST(HeadlessDump, VideoPosterIsDrawn)
{
  TempDir dir;
  cairo_surface_t *poster = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 30);
  cairo_t *cr = cairo_create(poster);
  // Opaque red reads as 0xFFFF0000 in the alpha, red, green, blue order of the final check.
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  ASSERT_EQ(cairo_surface_write_to_png(poster, (dir.path() + "/poster.png").c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(poster);
  // The poster lies beside the page, where a sandboxed local page may read it. The zero margin
  // puts the video at the picture's top left corner, so pixel 3,3 falls inside it.
  write_file(dir.path() + "/page.html",
             "<!DOCTYPE html><body style='margin:0'><video poster=poster.png width=40 height=30></video>");
  std::string out = dir.path() + "/out.png";
  ProgramResult run = run_headless({"--url=" + file_url(dir.path() + "/page.html"), "--dump=png:" + out,
                                    "--viewport=200", "--settle-ms=0", "--time-ms=0"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // A corner: the middle holds the play button.
  EXPECT_EQ(pixel_at(out, 3, 3), 0xFFFF0000u);
}

// The PDF is one page as wide as the root box and 32 px taller.
TEST(HeadlessDump, PdfOfTheFixturePageHasThePageSize)
{
  TempDir dir;
  std::string out = dir.path() + "/page.pdf";
  // Inspecting the html element in the same run prints the root box, which gives the expected page
  // size without a fixed number here.
  ProgramResult run = run_headless({"--url=" + fixture_url("page.html"), "--dump=pdf:" + out, "--viewport=400",
                                    "--inspect=html", "--settle-ms=0", "--time-ms=0"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  double root_width = 0;
  double root_height = 0;
  // The label is matched with its exact padding, so a change to the report's columns must be made
  // here and in the scan below.
  size_t content = run.out.find("    content         ");
  ASSERT_NE(content, std::string::npos) << run.out;
  ASSERT_EQ(sscanf(run.out.c_str() + content, "    content         %lf x %lf", &root_width, &root_height), 2);

  GError *error = nullptr;
  // Poppler takes a URI rather than a path, and fills in the error only on failure.
  PopplerDocument *document = poppler_document_new_from_file(file_url(out).c_str(), nullptr, &error);
  ASSERT_TRUE(document) << (error ? error->message : "");
  ASSERT_EQ(poppler_document_get_n_pages(document), 1);
  PopplerPage *page = poppler_document_get_page(document, 0);
  double width = 0;
  double height = 0;
  poppler_page_get_size(page, &width, &height);
  // Poppler measures in points, so one layout pixel must become one point: a root box of 400 x 900
  // gives a page of 400 x 932.
  EXPECT_DOUBLE_EQ(width, root_width);
  EXPECT_DOUBLE_EQ(height, root_height + 32);
  // The page is a reference of its own and is released apart from the document.
  g_object_unref(page);
  g_object_unref(document);
}

} // namespace
