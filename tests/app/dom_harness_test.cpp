// testharness.js pages run in the real program's headless mode: the WPT DOM selection of
// the shared test data as a table with its list of expected failures, and the DOM
// binding pages of dom_harness/ (tree changes, attributes, token lists, queries, markup,
// mutation records, shadow roots and slots, microdata), which must all pass, also with a
// shrinking garbage collection every few native calls. The image pages of media_harness/
// run with the page's images (a picture output) and a settle period for their loads.
// Each table prints one "name: N passed, M failed" line.
//
// A loopback server serves the pages; its /resources/testharnessreport.js is the
// report hook of this runner (the file that WPT leaves to each browser), which keeps
// every subtest's result where --eval= reads it once the page has settled.
#include "headless_fixture.h"
#include "image_fixtures.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using qb::test::Request;
using qb::test::Response;
using qb::test::Server;

const fs::path kWptDir = fs::path(QB_TESTDATA_DIR) / "wpt-dom";
const fs::path kOwnDir = fs::path(QB_TEST_SOURCE_DIR) / "dom_harness";
const fs::path kMediaDir = fs::path(QB_TEST_SOURCE_DIR) / "media_harness";
const fs::path kSweepDir = fs::path(QB_TEST_SOURCE_DIR) / "native_sweep";

constexpr const char kReportHook[] = R"JS((function () {
  var results = { names: [], done: {} };
  globalThis.__harness_results = results;
  add_test_state_callback(function (test) {
    if (results.names.indexOf(test.name) < 0) results.names.push(test.name);
  });
  add_result_callback(function (test) { results.done[test.name] = [test.status, test.message]; });
})();
)JS";

// One line per subtest, "PASS|FAIL|TIMEOUT <tab> name <tab> message", then an end mark.
constexpr const char kReadResults[] = R"JS((function () {
  var r = globalThis.__harness_results, lines = [];
  if (r) r.names.forEach(function (name) {
    var d = r.done[name];
    var state = !d ? "TIMEOUT" : d[0] === 0 ? "PASS" : "FAIL";
    lines.push(state + "\t" + name.replace(/\s+/g, " ") + "\t" + String(d && d[1] || "").replace(/\s+/g, " "));
  });
  lines.push("END-OF-RESULTS");
  return lines.join("\n");
})())JS";

struct Subtest {
  std::string name;
  bool passed = false;
  std::string detail; // the state and message of a failure
};

std::string read_text(const fs::path &path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const char *content_type_of(const std::string &path)
{
  static const std::pair<const char *, const char *> kTypes[] = {
      {".png", "image/png"}, {".js", "text/javascript"}, {".xml", "application/xml"}, {".txt", "text/plain"}};
  for (const auto &[ending, type] : kTypes)
    if (path.ends_with(ending))
      return type;
  return "text/html; charset=utf-8";
}

// Serves /resources/ and /dom/ from the WPT selection, /own/ from dom_harness/, /sweep/
// from native_sweep/, /media/ from media_harness/ with two images made here: red.png (7 × 5) and blue.png (3 × 9),
// and garbage.png, which is no picture.
std::unique_ptr<Server> harness_server()
{
  return std::make_unique<Server>([](const Request &request) {
    Response response;
    std::string path = request.target.substr(0, request.target.find('?'));
    fs::path file;
    if (path == "/resources/testharnessreport.js")
      response.body = kReportHook;
    else if (path == "/media/red.png")
      response.body = qb::test::encode_png(qb::test::solid(7, 5, {255, 0, 0}));
    else if (path == "/media/blue.png")
      response.body = qb::test::encode_png(qb::test::solid(3, 9, {0, 0, 255}));
    else if (path == "/media/garbage.png")
      response.body = "not a picture";
    else if (path.find("..") != std::string::npos)
      response.status = 404;
    else if (path.starts_with("/own/"))
      file = kOwnDir / path.substr(5);
    else if (path.starts_with("/media/"))
      file = kMediaDir / path.substr(7);
    else if (path.starts_with("/sweep/"))
      file = kSweepDir / path.substr(7);
    else
      file = kWptDir / path.substr(1);
    if (!file.empty() && !fs::is_regular_file(file))
      response.status = 404;
    else if (!file.empty())
      response.body = read_text(file);
    response.header("Content-Type", content_type_of(path));
    return response;
  });
}

std::vector<Subtest> parse_results(const std::string &out)
{
  std::vector<Subtest> subtests;
  size_t start = out.find("eval: ");
  if (start == std::string::npos)
    return subtests;
  std::istringstream lines(out.substr(start + 6));
  std::string line;
  while (std::getline(lines, line) && line != "END-OF-RESULTS") {
    std::istringstream fields(line);
    std::string state, name, message;
    std::getline(fields, state, '\t');
    std::getline(fields, name, '\t');
    std::getline(fields, message);
    subtests.push_back({name, state == "PASS", state + ": " + message});
  }
  return subtests;
}

bool any_timed_out(const std::vector<Subtest> &subtests)
{
  return std::any_of(subtests.begin(), subtests.end(),
                     [](const Subtest &s) { return s.detail.starts_with("TIMEOUT"); });
}

// How a page runs: its output, and the settle periods tried in turn while subtests time
// out. The text output has no images.
struct RunMode {
  std::vector<std::string> output;
  std::vector<std::string> settles;
};
// NB: the last period is for frame loads under garbage-collection stress in the
// sanitizer build.
const RunMode kTextRun = {{"--dump=text"}, {"--settle-ms=0", "--settle-ms=400", "--settle-ms=3000"}};

// The subtests of one page; a page that ran none counts as one failed subtest. Most
// pages finish before their load event; one whose tests wait for timers or tasks runs
// again with time to settle.
std::vector<Subtest> run_page(const Server &server, const std::string &path, const EnvList &env, const RunMode &mode)
{
  std::vector<Subtest> subtests;
  ProgramResult run{};
  for (const std::string &settle : mode.settles) {
    std::vector<std::string> args = mode.output;
    args.insert(args.end(), {"--url=" + server.url(path), settle, std::string("--eval=") + kReadResults});
    run = run_headless(args, env);
    subtests = parse_results(run.out);
    if (!any_timed_out(subtests))
      break;
  }
  if (subtests.empty())
    subtests.push_back({"(no subtest ran)", false, "exit " + std::to_string(run.exit_status) + ": " + run.err});
  return subtests;
}

// The pages run four at a time; results in the order of `paths`.
std::map<std::string, std::vector<Subtest>> run_pages(const std::vector<std::string> &paths, const EnvList &env,
                                                      const RunMode &mode = kTextRun)
{
  auto server = harness_server();
  std::map<std::string, std::vector<Subtest>> results;
  constexpr size_t kParallel = 4;
  for (size_t first = 0; first < paths.size(); first += kParallel) {
    std::vector<std::future<std::vector<Subtest>>> batch;
    for (size_t i = first; i < std::min(paths.size(), first + kParallel); i++)
      batch.push_back(std::async(std::launch::async, [&, i] { return run_page(*server, paths[i], env, mode); }));
    for (size_t i = 0; i < batch.size(); i++)
      results[paths[first + i]] = batch[i].get();
  }
  return results;
}

std::vector<std::string> pages_below(const fs::path &dir, const std::string &url_prefix)
{
  std::vector<std::string> paths;
  for (const auto &entry : fs::recursive_directory_iterator(dir))
    if (entry.path().extension() == ".html")
      paths.push_back(url_prefix + fs::relative(entry.path(), dir).generic_string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

// "page <tab> subtest <tab> reason" lines; '#' starts a comment.
std::set<std::string> read_expected_failures(const fs::path &file)
{
  std::set<std::string> keys;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    size_t second_tab = line.find('\t', line.find('\t') + 1);
    keys.insert(line.substr(0, second_tab));
  }
  return keys;
}

// Counts the subtests, prints the table's line and reports every subtest whose result
// differs from the expectation.
void check_table(const std::string &title, const std::map<std::string, std::vector<Subtest>> &results,
                 const std::set<std::string> &expected_failures)
{
  int passed = 0, failed = 0;
  for (const auto &[page, subtests] : results) {
    for (const Subtest &subtest : subtests) {
      subtest.passed ? ++passed : ++failed;
      bool listed = expected_failures.count(page + "\t" + subtest.name) > 0;
      if (!subtest.passed && !listed)
        ADD_FAILURE() << "unexpected failure: " << page << "\t" << subtest.name << "\t" << subtest.detail;
      if (subtest.passed && listed)
        ADD_FAILURE() << "unexpected pass (remove it from the list): " << page << "\t" << subtest.name;
    }
  }
  std::cout << title << ": " << passed << " passed, " << failed << " failed" << std::endl;
}

TEST(DomHarness, WptDomSelectionMatchesExpectedFailureList)
{
  ASSERT_TRUE(fs::is_directory(kWptDir / "dom")) << kWptDir;
  check_table("wpt-dom", run_pages(pages_below(kWptDir / "dom", "/dom/"), {}),
              read_expected_failures(fs::path(QB_TEST_SOURCE_DIR) / "wpt_dom_expected_failures.txt"));
}

TEST(DomHarness, BindingPagesPass)
{
  check_table("dom-harness", run_pages(pages_below(kOwnDir, "/own/"), {}), {});
}

// A missing root shows up as a failure here rather than as a rare crash.
TEST(DomHarness, BindingPagesPassUnderGarbageCollectionStress)
{
  check_table("dom-harness (GC stress)", run_pages(pages_below(kOwnDir, "/own/"), {{"QB_JS_GC_STRESS", "3"}}), {});
}

} // namespace

// Script-started image loads need the page's image cache, which the picture outputs
// have; the settle period lets the loopback images arrive (a longer one when a loaded
// machine lets subtests time out in the first).
TEST(DomHarness, ImagePagesPass)
{
  TempDir out;
  check_table("media-harness",
              run_pages(pages_below(kMediaDir, "/media/"), {},
                        {{"--dump=png:" + out.path() + "/page.png"}, {"--settle-ms=600", "--settle-ms=8000"}}),
              {});
}

// Every getter, setter and method on the global called with foreign receivers and odd
// arguments: the sweep runs in timer slices, so the page needs a long settle period (a
// longer one in the sanitizer build, tried when the first ends before the sweep).
TEST(DomHarness, NativeSweepSurvivesForeignReceivers)
{
  check_table("native-sweep",
              run_pages(pages_below(kSweepDir, "/sweep/"), {}, {{"--dump=text"}, {"--settle-ms=12000", "--settle-ms=120000"}}),
              {});
}
