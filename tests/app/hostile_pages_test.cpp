// Hostile pages: every page must end, drawn or with a clear error, within generous
// wall-time and peak-memory bounds, both as a PNG and as a layout dump at 1280 px.
// The bounds prove "ends", not "fast": the figures of each run are printed.
//
// A case is one row of kCases. Pages come from the hostile folder of the shared test
// data; the large ones are written at test time by its make_large.py. The rows of
// kServerCases are served by a loopback server that answers with decompression bombs,
// endless bodies or nothing at all.
#include "compressed_zeros.h"
#include "headless_fixture.h"
#include "temp_home.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace {

constexpr bool kGenerated = true; // written by make_large.py
constexpr bool kShipped = false;  // a file of the hostile folder
constexpr bool kAlsoSanitized = true;
constexpr bool kPlainOnly = false;

struct HostileCase {
  const char *file;
  bool generated;
  bool sanitized; // also run in the sanitizer build
};

// clang-format off
const HostileCase kCases[] = {
    {"flex_nested_exponential.html",            kShipped,   kAlsoSanitized},
    {"paragraph_250k.html",                     kGenerated, kPlainOnly},
    {"deep_div_100k.html",                      kGenerated, kAlsoSanitized},
    {"deep_div_unclosed_100k.html",             kGenerated, kAlsoSanitized},
    {"deep_li_20k.html",                        kGenerated, kAlsoSanitized},
    {"attributes_100k.html",                    kGenerated, kAlsoSanitized},
    {"floats_60k.html",                         kGenerated, kAlsoSanitized},
    {"counters_10k.html",                       kShipped,   kPlainOnly},
    {"clip_path_circle_huge.html",              kShipped,   kAlsoSanitized},
    {"css_nesting_ampersand_exponential.html",  kShipped,   kPlainOnly},
    {"css_nesting_unclosed_exponential.html",   kShipped,   kPlainOnly},
    {"mutated_yahoo_nesting_blowup.html",       kShipped,   kPlainOnly},
    {"css_nested_has_400deep.html",             kShipped,   kPlainOnly},
    {"combining_marks_100k.html",               kGenerated, kAlsoSanitized},
    {"giant_word_4m.html",                      kGenerated, kPlainOnly},
    {"flat_elements_1m.html",                   kGenerated, kAlsoSanitized},
    {"spans_200k.html",                         kGenerated, kPlainOnly},
    {"br_200k.html",                            kGenerated, kPlainOnly},
    {"inline_images_20k.html",                  kGenerated, kPlainOnly},
    {"pre_40k_tabs.html",                       kShipped,   kAlsoSanitized},
    {"tab_size_overflow.html",                  kShipped,   kAlsoSanitized},
    {"font_size_overflow.html",                 kShipped,   kAlsoSanitized},
    {"dump_layout_utf8_cut.html",               kShipped,   kPlainOnly},
    {"rsvg_text_panic.html",                    kShipped,   kAlsoSanitized},
    {"rsvg_text_panic_inline.html",             kShipped,   kAlsoSanitized},
    {"svg_feturbulence_hang.html",              kShipped,   kAlsoSanitized},
    {"svg_use_billion.html",                    kShipped,   kAlsoSanitized},
    {"images_16_distinct_256MiB.html",          kGenerated, kPlainOnly},
    {"video_posters_8x256MiB.html",             kShipped,   kPlainOnly},
    {"nul_32mib.html",                          kGenerated, kPlainOnly},
};
// clang-format on
// Pending (not run until fixed; move a row up with its fix): none.

#if defined(__SANITIZE_ADDRESS__)
// NB: the sanitizer build runs several times slower and its shadow memory and
// quarantine add to the resident size. CI runs it on two cores after the plain suite,
// so it takes only the rows that prove the absence of stack overflow and unbounded
// recursion on deep and huge trees (kAlsoSanitized), with wider bounds.
constexpr bool kSanitizerBuild = true;
constexpr RunLimits kBounds{60, 3L << 20};
#else
constexpr bool kSanitizerBuild = false;
constexpr RunLimits kBounds{10, 1L << 20}; // 10 s, 1 GiB
#endif
// A run past twice the bounds is killed: it has failed already, and a runaway page must
// not hang the suite or take the machine's memory.
constexpr RunLimits kStopAt{2 * kBounds.seconds, 2 * kBounds.rss_kib};

const std::string &hostile_dir()
{
  static const std::string dir = QB_TESTDATA_DIR "/hostile";
  return dir;
}

// The generated pages, written once per test program into a temporary folder.
const std::string &generated_dir()
{
  static std::unique_ptr<TempDir> dir;
  if (!dir) {
    dir = std::make_unique<TempDir>();
    std::string script = hostile_dir() + "/make_large.py";
    std::vector<char *> argv{const_cast<char *>("python3"), script.data(), const_cast<char *>(dir->path().c_str()),
                             nullptr};
    char *err = nullptr;
    int status = 0;
    GError *error = nullptr;
    bool made = g_spawn_sync(nullptr, argv.data(), nullptr, static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr,
                             nullptr, nullptr, &err, &status, &error) &&
                g_spawn_check_wait_status(status, &error);
    EXPECT_TRUE(made) << (error ? error->message : "") << (err ? err : "");
    g_clear_error(&error);
    g_free(err);
  }
  return dir->path();
}

std::string case_path(const HostileCase &c)
{
  return (c.generated ? generated_dir() : hostile_dir()) + "/" + c.file;
}

bool is_png(const std::string &path)
{
  return read_file(path).starts_with("\x89PNG\r\n\x1a\n");
}

void print_figures(const HostileCase &c, const char *mode, const MeasuredRun &run)
{
  std::printf("[hostile] %-36s %-6s exit %d%s  %6.2f s  %5ld MiB   (bounds %g s, %ld MiB)\n", c.file, mode,
              run.exit_status, run.stopped ? " (killed)" : "", run.seconds, run.peak_rss_kib >> 10, kBounds.seconds,
              kBounds.rss_kib >> 10);
  std::fflush(stdout);
}

// Ended as a drawn page (`drawn`) or with the driver's own error message.
void expect_clear_end(const MeasuredRun &run, bool drawn)
{
  if (run.stopped) {
    ADD_FAILURE() << "killed past " << kStopAt.seconds << " s or " << (kStopAt.rss_kib >> 10) << " MiB";
    return;
  }
  EXPECT_EQ(run.signal, 0) << run.err_tail;
  bool clear_error = run.exit_status > 0 && run.err_tail.find("headless: ") != std::string::npos;
  EXPECT_TRUE((run.exit_status == 0 && drawn) || clear_error) << "exit " << run.exit_status << "\n" << run.err_tail;
  EXPECT_LE(run.seconds, kBounds.seconds);
  EXPECT_LE(run.peak_rss_kib, kBounds.rss_kib);
}

void PrintTo(const HostileCase &c, std::ostream *out)
{
  *out << c.file;
}

// Runs the page at `url` as a PNG and as a layout dump; each must end within bounds.
void expect_both_modes_end(const HostileCase &c, const std::string &url)
{
  const std::vector<std::string> common{"--viewport=1280", "--settle-ms=0", "--time-ms=0", "--url=" + url};

  TempDir dir;
  std::string png = dir.path() + "/page.png";
  std::vector<std::string> args = common;
  args.push_back("--dump=png:" + png);
  MeasuredRun picture = run_headless_measured(args, kStopAt);
  print_figures(c, "png", picture);
  expect_clear_end(picture, is_png(png));

  args = common;
  args.push_back("--dump=layout");
  MeasuredRun layout = run_headless_measured(args, kStopAt);
  print_figures(c, "layout", layout);
  expect_clear_end(layout, layout.out_bytes > 0);
}

class HostilePage : public testing::TestWithParam<HostileCase> {};

TEST_P(HostilePage, EndsWithinBoundsAsPngAndAsLayoutDump)
{
  const HostileCase &c = GetParam();
  if (kSanitizerBuild && !c.sanitized)
    GTEST_SKIP() << "plain build only";
  // A missing page would load as an error page and pass without testing anything.
  ASSERT_TRUE(g_file_test(case_path(c).c_str(), G_FILE_TEST_IS_REGULAR)) << case_path(c);
  expect_both_modes_end(c, file_url(case_path(c)));
}

std::string case_name(const testing::TestParamInfo<HostileCase> &info)
{
  std::string name = info.param.file;
  name = name.substr(0, name.rfind('.'));
  for (char &ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch)))
      ch = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Pages, HostilePage, testing::ValuesIn(kCases), case_name);

// ---- Hostile page scripts -------------------------------------------------------------

// A page whose script builds or throws away nodes without end. It reports, at the top of
// the page, how its script ended ("result done" or "result" and the error's name) and
// whether a later script still ran.
struct ScriptCase {
  const char *name;
  const char *script; // sets `result`; `d` is a div holding one old child
  bool sanitized;
};

// clang-format off
const ScriptCase kScriptCases[] = {
    // Every set replaces the nodes of the one before, which wait to be freed.
    {"inner_html_5000_sets_of_500k",
     "var s = '<p>' + 'x'.repeat(500 * 1024) + '</p>'; for (var i = 0; i < 5000; i++) d.innerHTML = s;",
     kPlainOnly},
    {"text_content_20000_sets_of_500k",
     "var s = 'x'.repeat(500 * 1024); for (var i = 0; i < 20000; i++) d.textContent = s;",
     kPlainOnly},
    // One parse of sixteen million elements; a refused parse leaves the old child.
    {"inner_html_16m_elements",
     "var s = '<i></i>'.repeat(16e6); try { d.innerHTML = s; } finally { kept = d.childNodes.length; }",
     kAlsoSanitized},
    {"dom_parser_16m_elements",
     "new DOMParser().parseFromString('<i></i>'.repeat(16e6), 'text/html');",
     kPlainOnly},
};
// clang-format on

std::string script_page(const ScriptCase &c)
{
  return std::string("<!doctype html><title>t</title><p id=r>no result</p><p id=later>no later script</p>"
                     "<div id=d><b>old</b></div><script>\n"
                     "var d = document.getElementById('d'), result = 'done', kept = -1;\n"
                     "try { ") +
         c.script +
         " } catch (e) { result = e.name; }\n"
         "document.getElementById('r').textContent = 'result ' + result + ' kept ' + kept;\n"
         "</script><script>document.getElementById('later').textContent = 'later script ran';</script>";
}

void PrintTo(const ScriptCase &c, std::ostream *out)
{
  *out << c.name;
}

class HostileScript : public testing::TestWithParam<ScriptCase> {};

// Ends within the bounds; the script either finished or heard of the refusal through a
// RangeError, and the rest of the page ran.
TEST_P(HostileScript, EndsWithinBoundsAndTellsThePage)
{
  const ScriptCase &c = GetParam();
  if (kSanitizerBuild && !c.sanitized)
    GTEST_SKIP() << "plain build only";
  TempDir dir;
  std::string path = dir.path() + "/page.html";
  write_file(path, script_page(c));
  MeasuredRun run = run_headless_measured({"--viewport=1280", "--settle-ms=0", "--time-ms=0", "--url=" + file_url(path),
                                           "--dump=text"},
                                          kStopAt);
  print_figures(HostileCase{c.name, false, c.sanitized}, "text", run);
  expect_clear_end(run, run.out_bytes > 0);
  const std::string &text = run.out_head;
  EXPECT_TRUE(text.find("result done") != std::string::npos || text.find("result RangeError") != std::string::npos)
      << text.substr(0, 200);
  EXPECT_NE(text.find("later script ran"), std::string::npos) << text.substr(0, 200);
  if (std::string_view(c.name) == "inner_html_16m_elements") {
    EXPECT_NE(text.find("result RangeError kept 1"), std::string::npos) << "a refused parse builds nothing";
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, HostileScript, testing::ValuesIn(kScriptCases),
                         [](const testing::TestParamInfo<ScriptCase> &info) { return std::string(info.param.name); });

// ---- Hostile servers ----------------------------------------------------------------

struct ServerCase {
  const char *name;
  const char *path; // of the page on the server
  bool sanitized;
};

// clang-format off
const ServerCase kServerCases[] = {
    {"gzip_bomb_page",                 "/bomb/gzip",              kAlsoSanitized},
    {"deflate_bomb_page",              "/bomb/deflate",           kPlainOnly},
    {"zstd_bomb_page",                 "/bomb/zstd",              kPlainOnly},
    {"chunked_10_gb_page",             "/endless",                kAlsoSanitized},
    {"bomb_and_endless_subresources",  "/bombs.html",             kPlainOnly},
    {"never_answering_subresources",   "/never_answering.html",   kAlsoSanitized},
    {"translucent_boxes_2000",         "/translucent.html",       kPlainOnly},
    {"nested_translucent_pages_150",   "/nested_translucent.html", kPlainOnly},
    {"framed_spans_one_line_20000",    "/framed_spans.html",      kPlainOnly},
    {"nth_child_siblings_30000",       "/nth_siblings.html",      kPlainOnly},
    {"has_later_sibling_50000",        "/has_later.html",         kPlainOnly},
    {"rules_of_one_tag_50000",         "/one_tag_rules.html",     kPlainOnly},
    {"shadows_of_a_billion_pixels",    "/huge_shadows.html",      kAlsoSanitized},
};
// clang-format on

// A gigabyte of zeros once decoded, in each coding.
constexpr size_t kBombSize = 1ull << 30;

std::string bombs_page()
{
  std::string page = "<!doctype html><title>bombs</title><p>The page itself is small.";
  for (const char *path : {"/bomb/gzip", "/bomb/deflate", "/bomb/zstd", "/endless"})
    page += std::string("<link rel=stylesheet href=") + path + "><img src=" + path + " alt=bomb>";
  return page;
}

std::string never_answering_page()
{
  std::string page = "<!doctype html><title>never</title><p>Twenty subresources never answer.";
  for (int i = 0; i < 10; i++)
    page += "<link rel=stylesheet href=/never/" + std::to_string(i) + ".css><img src=/never/" + std::to_string(i) +
            ".png alt=never>";
  return page;
}

// A tall page of translucent boxes: each is drawn through a group of its own.
std::string translucent_page()
{
  std::string page = "<!doctype html><body style=margin:0>";
  for (int i = 0; i < 2000; i++)
    page += "<div style='opacity:.5;height:15px;background:red'>" + std::to_string(i) + "</div>";
  return page;
}

// 150 translucent boxes, each in the one before and each as tall as the picture: the
// groups they are drawn through would cover the page 150 times over.
std::string nested_translucent_page()
{
  std::string page = "<!doctype html><body style=margin:0>";
  for (int i = 0; i < 150; i++)
    page += "<div style='opacity:.99;height:28000px'>";
  return page + "deep";
}

// One line that does not wrap, of 20,000 inline elements with a background and a
// border each: every frame is found on the line's runs.
std::string framed_spans_page()
{
  std::string page = "<!doctype html><style>span{background:#ff0;border:1px solid red}</style>"
                     "<p style=white-space:nowrap>";
  for (int i = 0; i < 20000; i++)
    page += "<span>w" + std::to_string(i) + "</span> ";
  return page;
}

// 30,000 hidden paragraphs styled by their positions from either end and by a sibling
// before them all, and 20,000 elements of as many names asked whether they are the
// only one of their type: each was answered by walking the siblings.
std::string positioned_siblings_page()
{
  std::string page = "<!doctype html><style>p:nth-child(odd){color:red} p:nth-last-child(3n){color:blue}"
                     "p:nth-of-type(5n){color:green} p:nth-last-of-type(7n){color:gray}"
                     "section > :only-of-type{color:red} .first ~ p{color:blue}</style><div><p class=first hidden>";
  for (int i = 0; i < 30000; i++)
    page += "<p hidden>x";
  page += "</div><section hidden>";
  for (int i = 0; i < 20000; i++)
    page += "<x-" + std::to_string(i) + "></x-" + std::to_string(i) + ">";
  return page + "</section><p>shown";
}

// 50,000 paragraphs asking whether a sibling after them all is there.
std::string has_later_sibling_page()
{
  std::string page = "<!doctype html><style>p:has(~ .last){color:red}</style><div>";
  for (int i = 0; i < 50000; i++)
    page += "<p hidden>x";
  return page + "<p class=last>last</div>";
}

// 50,000 rules whose subject is the same tag, each for the children of one class:
// every span is a candidate of every rule, which the ancestor filter must turn down
// without reading the rules themselves.
std::string one_tag_rules_page()
{
  std::string page = "<!doctype html><style>";
  for (int i = 0; i < 50000; i++)
    page += ".c" + std::to_string(i) + " > .d" + std::to_string(i) + " ~ span{color:red}\n";
  page += "</style>";
  for (int i = 0; i < 5000; i++)
    page += "<div class=c" + std::to_string(i) + "><span class=d" + std::to_string(i) + ">x</span><span>y</span></div>";
  return page;
}

// Box shadows whose spread, blur and corner radii are a billion pixels, on a tall page
// drawn in many bands: rounded rings that large are drawn in segments without end.
std::string huge_shadows_page()
{
  return "<!doctype html><div style='width:100px; height:100px; border-radius:1e9px; box-shadow:0 0 1e9px 1e9px red, "
         "5px 5px 1e9px -1e9px blue, inset 0 0 1e9px green'></div><div style='height:30000px'></div>";
}

// The pages the server makes; empty for any other path.
std::string made_page(const std::string &target)
{
  if (target == "/bombs.html")
    return bombs_page();
  if (target == "/never_answering.html")
    return never_answering_page();
  if (target == "/translucent.html")
    return translucent_page();
  if (target == "/nested_translucent.html")
    return nested_translucent_page();
  if (target == "/framed_spans.html")
    return framed_spans_page();
  if (target == "/nth_siblings.html")
    return positioned_siblings_page();
  if (target == "/has_later.html")
    return has_later_sibling_page();
  if (target == "/one_tag_rules.html")
    return one_tag_rules_page();
  if (target == "/huge_shadows.html")
    return huge_shadows_page();
  return {};
}

// The server of every case: bombs of each coding (made once, before it starts), an
// endless chunked body, pages that name them, and paths that never answer until the
// test ends.
class HostileServer {
public:
  HostileServer()
      : bombs_{{"gzip", qb::test::compressed_zeros("gzip", kBombSize)},
               {"deflate", qb::test::compressed_zeros("deflate", kBombSize)},
               {"zstd", qb::test::compressed_zeros("zstd", kBombSize)}},
        server_([this](const qb::test::Request &request) { return answer(request); })
  {
  }
  ~HostileServer() { never_.open(); }
  HostileServer(const HostileServer &) = delete;
  HostileServer &operator=(const HostileServer &) = delete;
  std::string url(const std::string &path) const { return server_.url(path); }

private:
  qb::test::Response answer(const qb::test::Request &request)
  {
    qb::test::Response response;
    const std::string &target = request.target;
    if (target.starts_with("/bomb/")) {
      std::string coding = target.substr(strlen("/bomb/"));
      response.header("Content-Type", "text/html").header("Content-Encoding", coding);
      response.body = bombs_.at(coding);
    } else if (target == "/endless") {
      response.header("Content-Type", "text/html");
      response.stream_bytes = 10ull << 30;
      response.chunked = true;
    } else if (std::string page = made_page(target); !page.empty()) {
      response.header("Content-Type", "text/html");
      response.body = std::move(page);
    } else {
      never_.wait();
      response.status = 404;
    }
    return response;
  }
  std::map<std::string, std::string> bombs_;
  qb::test::Gate never_;
  qb::test::Server server_;
};

void PrintTo(const ServerCase &c, std::ostream *out)
{
  *out << c.name;
}

class HostileServerPage : public testing::TestWithParam<ServerCase> {
protected:
  static void SetUpTestSuite() { server_ = std::make_unique<HostileServer>(); }
  static void TearDownTestSuite() { server_.reset(); }
  static std::unique_ptr<HostileServer> server_;
};

std::unique_ptr<HostileServer> HostileServerPage::server_;

TEST_P(HostileServerPage, EndsWithinBoundsAsPngAndAsLayoutDump)
{
  const ServerCase &c = GetParam();
  if (kSanitizerBuild && !c.sanitized)
    GTEST_SKIP() << "plain build only";
  expect_both_modes_end(HostileCase{c.name, false, c.sanitized}, server_->url(c.path));
}

INSTANTIATE_TEST_SUITE_P(Servers, HostileServerPage, testing::ValuesIn(kServerCases),
                         [](const testing::TestParamInfo<ServerCase> &info) { return std::string(info.param.name); });

} // namespace
