// The WPT DOM event tests (../shared/testdata/wpt-dom/dom/events) as a table test: each
// page runs in a page host with the real testharness.js from a loopback server; our
// testharnessreport.js (the harness's hook for browsers) turns the harness's own page
// output off and keeps its results, which are read back. The subtests expected to fail are listed, with
// reasons, in wpt_events_expected_failures.txt; any change (a new failure or a new
// pass) fails the test. QB_WPT_VERBOSE=1 prints every subtest.
#include "script_test_env.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

namespace qb::test {

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = fs::path(QB_TESTDATA_DIR) / "wpt-dom";

std::string file_text(const fs::path &path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::set<std::string> read_expected_failures(const fs::path &path)
{
  std::set<std::string> ids;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#')
      continue;
    ids.insert(line.substr(0, line.find('\t')));
  }
  return ids;
}

// One line per subtest: its status (0 is a pass), its name, and its message.
constexpr const char *kReport = R"JS(
setup({ output: false });
add_completion_callback(function (tests) {
  window.__qb_results = tests.map(function (t) {
    return t.status + ' ' + t.name + (t.message ? ' -- ' + t.message : '');
  }).join('\n');
});
)JS";

using WptEvents = ScriptTest;

TEST_F(WptEvents, ConformanceTable)
{
  if (!fs::exists(kRoot / "dom" / "events"))
    GTEST_SKIP() << "no WPT DOM data at " << kRoot;
  std::vector<fs::path> files;
  for (const auto &entry : fs::directory_iterator(kRoot / "dom" / "events"))
    if (entry.path().extension() == ".html")
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::vector<Route> routes = {
      {"/resources/testharness.js", file_text(kRoot / "resources" / "testharness.js")},
      {"/resources/testharnessreport.js", kReport},
  };
  for (const fs::path &file : files)
    routes.push_back({"/dom/events/" + file.filename().string(), file_text(file), "text/html"});
  auto server = serve(routes);

  std::set<std::string> expected =
      read_expected_failures(fs::path(QB_TEST_SOURCE_DIR) / "wpt_events_expected_failures.txt");
  int passed = 0, failed = 0;
  std::vector<std::string> unexpected_failures, unexpected_passes;
  const bool verbose = g_getenv("QB_WPT_VERBOSE") != nullptr;
  for (const fs::path &file : files) {
    qb_js *page = new_host();
    load_into(page, file_text(file), server->url("/dom/events/" + file.filename().string()));
    for (int i = 0; i < 200 && eval(page, "typeof __qb_results") != "string"; i++)
      run_main_loop(10);
    std::string results = eval(page, "typeof __qb_results === 'string' ? __qb_results : '1 (no result)'");
    std::istringstream lines(results);
    for (std::string line; std::getline(lines, line);) {
      std::string rest = line.substr(line.find(' ') + 1);
      std::string id = file.filename().string() + ": " + rest.substr(0, rest.find(" -- "));
      bool ok = line.rfind("0 ", 0) == 0;
      ok ? ++passed : ++failed;
      bool listed = expected.count(id) > 0;
      if (!ok && !listed)
        unexpected_failures.push_back(line);
      if (ok && listed)
        unexpected_passes.push_back(id);
      if (verbose)
        std::cerr << file.filename().string() << ": " << line << "\n";
    }
    std::string console_lines = take_console();
    if (verbose && !console_lines.empty())
      std::cerr << file.filename().string() << " console: " << console_lines << "\n";
  }
  std::cout << "wpt-dom events: " << passed << " passed, " << failed << " failed" << std::endl;
  for (const std::string &line : unexpected_failures)
    ADD_FAILURE() << "unexpected failure: " << line;
  for (const std::string &id : unexpected_passes)
    ADD_FAILURE() << "unexpected pass (remove it from the list): " << id;
}

} // namespace

} // namespace qb::test
