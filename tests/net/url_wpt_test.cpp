// The WPT URL conformance data as table tests. Known failures are listed, with their
// reasons, in url_wpt_expected_failures.txt; any change (a new failure or a new pass)
// fails the test. UPDATE_EXPECTATIONS=1 rewrites the list from the current results.
#include "../../net/url_record.h"
#include "url_wpt_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

using json = nlohmann::json;
using qb::url::Component;

// Data files are read from one directory and the expectation list from another, both named by
// macros that the build must define. The list's directory must be writable when the list is to be
// rewritten.
const std::filesystem::path kDataDir = std::filesystem::path(QB_TESTDATA_DIR) / "wpt-url";
const std::filesystem::path kExpectations = std::filesystem::path(QB_TEST_SOURCE_DIR) / "url_wpt_expected_failures.txt";

// Returns nothing when the file cannot be opened, which lets each test choose between skipping and
// failing. Malformed JSON is not handled here: json::parse throws, and the exception fails the
// test.
std::optional<json> load(const char *name)
{
  std::ifstream in(kDataDir / name, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  // The replacement has to come before the parse, because the JSON reader rejects a lone surrogate
  // escape and would lose the whole file for one case.
  return json::parse(qb::test::replace_lone_surrogates(text.str()));
}

// Expected failures: "<file> <case>" per line; text after a tab is the reason.
class Expectations {
public:
  Expectations()
  {
    // If the list cannot be opened the loop reads nothing and the list is empty, so every failing
    // case then counts as unexpected.
    std::ifstream in(kExpectations);
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#')
        continue;
      size_t tab = line.find('\t');
      // For "urltestdata 12", a tab and "reason", the key is "urltestdata 12" and the value
      // "reason". Without a tab, npos as the length takes the whole line as key. A key listed
      // twice keeps the later reason.
      lines_[line.substr(0, tab)] = tab == std::string::npos ? "" : line.substr(tab + 1);
    }
  }

  // Compares one file's failures (key -> description) with the list and prints the line
  // for the CI summary.
  void check(const std::string &file, size_t passed, const std::map<std::string, std::string> &failed)
  {
    std::printf("%s: %zu passed, %zu failed\n", file.c_str(), passed, failed.size());
    for (const auto &[key, what] : failed) {
      std::string full = file + " " + key;
      // ADD_FAILURE records the failure and carries on, so one run reports all differences instead
      // of stopping at the first.
      if (!lines_.count(full))
        ADD_FAILURE() << "unexpected failure: " << full << ": " << what;
    }
    for (const auto &[full, reason] : lines_) {
      // rfind with position 0 is a prefix test. The space after the file name belongs to the
      // prefix, so a name that merely begins with another one does not match. Cutting file.size()
      // + 1 characters turns "urltestdata 12" back into the key "12".
      if (full.rfind(file + " ", 0) == 0 && !failed.count(full.substr(file.size() + 1)))
        ADD_FAILURE() << "unexpected pass (remove it from the list): " << full;
    }
    // Only the presence of the variable counts, so even an empty value or "0" triggers the
    // rewrite. It runs after the comparison, so a run that changes the list still reports the
    // differences.
    if (std::getenv("UPDATE_EXPECTATIONS"))
      rewrite(file, failed);
  }

private:
  void rewrite(const std::string &file, const std::map<std::string, std::string> &failed)
  {
    // Drops this file's entries that no longer fail. Entries of other files must stay, since the
    // complete list is written out below while only one file's results are known here. erase
    // returns the following iterator, which keeps the loop valid.
    for (auto it = lines_.begin(); it != lines_.end();)
      it = it->first.rfind(file + " ", 0) == 0 && !failed.count(it->first.substr(file.size() + 1)) ? lines_.erase(it)
                                                                                                   : std::next(it);
    for (const auto &[key, what] : failed)
      lines_.try_emplace(file + " " + key, "FIXME: unexplained: " + what);
    // Opening truncates the file, so its content comes from the map alone: comments and blank
    // lines from before are not carried over. The map sorts keys as text, which puts "urltestdata
    // 10" ahead of "urltestdata 2".
    std::ofstream out(kExpectations);
    out << "# Known failures of the WPT URL data: \"<file> <case>\", a tab, the reason.\n";
    for (const auto &[full, reason] : lines_)
      out << full << '\t' << reason << '\n';
  }

  std::map<std::string, std::string> lines_;
};

// Built on first use and shared by the tests of the process, so a rewrite for one data file starts
// from the list that earlier rewrites left.
Expectations &expectations()
{
  static Expectations e;
  return e;
}

// The results of one data file: an empty problem is a pass.
struct Tally {
  size_t passed = 0;
  std::map<std::string, std::string> failed;

  // Keys must be unique within one data file: a second failure under the same key would replace
  // the first and make the failed count too small.
  void add(const std::string &key, const std::string &problem, const std::string &what)
  {
    if (problem.empty())
      ++passed;
    else
      failed[key] = what + ": " + problem;
  }
  void check(const std::string &file) { expectations().check(file, passed, failed); }
};

std::string get(const qb::url::Record &url, Component which)
{
  std::string out;
  qb::url::get_component(url, which, out);
  return out;
}

// Maps the attribute names used in the JSON to record components. "origin" is absent because
// compare serializes it through a separate call.
const std::map<std::string, Component> kComponents = {
    {"href", Component::href},         {"protocol", Component::protocol}, {"username", Component::username},
    {"password", Component::password}, {"host", Component::host},         {"hostname", Component::hostname},
    {"port", Component::port},         {"pathname", Component::pathname}, {"search", Component::search},
    {"hash", Component::hash},
};

// Compares the listed attributes; returns the first mismatch as text, "" when all match.
std::string compare(qb::url::Context &ctx, const qb::url::Record &url, const json &expected)
{
  // The object may be a whole test case, so keys such as "input" and "base" turn up here too and
  // are skipped. An attribute the case does not list is not checked. nlohmann's default object is
  // sorted by key, so the mismatch reported is the alphabetically first one.
  for (const auto &[attr, value] : expected.items()) {
    std::string actual;
    if (attr == "origin")
      qb::url::serialize_origin(ctx, url, actual);
    else if (auto it = kComponents.find(attr); it != kComponents.end())
      actual = get(url, it->second);
    else
      continue; // searchParams: not part of the record
    if (actual != value.get<std::string>())
      return attr + " is \"" + actual + "\", expected \"" + value.get<std::string>() + "\"";
  }
  return "";
}

// new URL(input, base): false when either does not parse.
bool construct(qb::url::Context &ctx, const json &c, qb::url::Record &url)
{
  qb::url::Record base;
  // A missing base and a null base both mean that the input must parse on its own.
  bool has_base = c.contains("base") && c["base"].is_string();
  // A base that does not parse fails the case at once, even if the input is an absolute URL.
  if (has_base && !qb::url::parse(ctx, c["base"].get<std::string>(), nullptr, base))
    return false;
  return qb::url::parse(ctx, c["input"].get<std::string>(), has_base ? &base : nullptr, url);
}

TEST(UrlWpt, UrlTestData)
{
  std::optional<json> data = load("urltestdata.json");
  if (!data)
    GTEST_SKIP() << "urltestdata.json is missing from " << kDataDir;
  qb::url::Context ctx;
  Tally tally;
  size_t index = 0;
  for (const json &c : *data) {
    if (!c.is_object())
      continue;
    // Only objects are numbered, so adding or removing a plain string between the cases leaves the
    // keys in the expectation list valid. Inserting a case shifts the keys of those after it.
    std::string key = std::to_string(index++);
    qb::url::Record url;
    bool ok = construct(ctx, c, url);
    std::string problem;
    // A case without "failure" counts as one that must parse. For a failure case the attributes
    // are not looked at, only whether parsing was refused.
    if (c.value("failure", false))
      problem = ok ? "parsed, expected failure: " + get(url, Component::href) : "";
    else if (!ok)
      problem = "failed to parse";
    else
      problem = compare(ctx, url, c);
    // dump() escapes control characters, so an input with a tab or newline cannot break the
    // one-line format of the expectation list.
    tally.add(key, problem, json(c["input"]).dump());
  }
  tally.check("urltestdata");
}

// The parser state of a thread is reused from call to call: parsing every case into
// one record must give what a fresh record gives.
TEST(UrlWpt, ReusedRecordMatchesFresh)
{
  std::optional<json> data = load("urltestdata.json");
  if (!data)
    GTEST_SKIP() << "urltestdata.json is missing from " << kDataDir;
  qb::url::Context ctx;
  qb::url::Record reused;
  for (const json &c : *data) {
    if (!c.is_object())
      continue;
    qb::url::Record fresh;
    bool fresh_ok = construct(ctx, c, fresh);
    // The record still holds whatever the previous case left in it, including one that failed to
    // parse, so leftovers would show up as a different result or href.
    bool reused_ok = construct(ctx, c, reused);
    ASSERT_EQ(fresh_ok, reused_ok) << c["input"];
    if (fresh_ok) {
      EXPECT_EQ(get(fresh, Component::href), get(reused, Component::href)) << c["input"];
    }
  }
}

TEST(UrlWpt, Setters)
{
  std::optional<json> data = load("setters_tests.json");
  // Unlike the URL table, which skips, a missing file fails this test.
  ASSERT_TRUE(data) << "setters_tests.json is missing";
  qb::url::Context ctx;
  Tally tally;
  for (const auto &[attr, cases] : data->items()) {
    if (attr == "comment")
      continue;
    size_t index = 0;
    for (const json &c : cases) {
      // The index restarts for each attribute, so the attribute is part of the key, as in
      // "hash:0".
      std::string key = attr + ":" + std::to_string(index++);
      qb::url::Record url;
      std::string problem;
      if (!qb::url::parse(ctx, c["href"].get<std::string>(), nullptr, url)) {
        problem = "href does not parse";
      } else {
        // at() throws for an attribute that is not in the table, so a setter unknown to this test
        // fails it instead of being passed over.
        qb::url::set_component(ctx, url, kComponents.at(attr), c["new_value"].get<std::string>());
        problem = compare(ctx, url, c["expected"]);
      }
      tally.add(key, problem, c["href"].dump() + " <- " + c["new_value"].dump());
    }
  }
  tally.check("setters_tests");
}

// The host of "https://" + input + "/x" (wpt's IdnaTestV2 and toascii tests), plus the
// host and hostname setters for toascii.
std::string check_host(qb::url::Context &ctx, const json &c, bool with_setters)
{
  const std::string input = c["input"].get<std::string>();
  // A null output in the data means that the host must be rejected.
  const bool must_fail = c["output"].is_null();
  const std::string output = must_fail ? "" : c["output"].get<std::string>();
  qb::url::Record url;
  bool ok = qb::url::parse(ctx, "https://" + input + "/x", nullptr, url);
  if (must_fail && ok)
    return "parsed to host " + get(url, Component::host);
  // The path is checked as well because a character in the input could end the host early: "a/b"
  // would give host "a" and path "/b/x".
  if (!must_fail && (!ok || get(url, Component::host) != output || get(url, Component::pathname) != "/x"))
    return ok ? "host is " + get(url, Component::host) : "failed to parse";
  if (!with_setters)
    return "";
  for (Component setter : {Component::host, Component::hostname}) {
    qb::url::Record target;
    qb::url::parse(ctx, "https://x/x", nullptr, target);
    qb::url::set_component(ctx, target, setter, input);
    // A setter has no result to check here, so rejection shows as an unchanged host: the target
    // starts as "x" and must still be "x".
    std::string expect = must_fail ? "x" : output;
    if (get(target, Component::hostname) != expect)
      return "setter gives " + get(target, Component::hostname);
  }
  return "";
}

// ASSERT_TRUE returns only from this function, not from the calling test, so callers should do
// nothing after it that needs the data.
void run_host_table(const char *file, const char *name, bool with_setters)
{
  std::optional<json> data = load(file);
  ASSERT_TRUE(data) << file << " is missing";
  qb::url::Context ctx;
  Tally tally;
  size_t index = 0;
  for (const json &c : *data) {
    if (!c.is_object())
      continue;
    // The number is taken before the empty-input check, so skipped cases use one up and a key
    // remains the position among the objects.
    std::string key = std::to_string(index++);
    if (c["input"].get<std::string>().empty())
      continue; // an empty host cannot be written into a URL
    tally.add(key, check_host(ctx, c, with_setters), json(c["input"]).dump());
  }
  tally.check(name);
}

TEST(UrlWpt, IdnaTestV2)
{
  run_host_table("IdnaTestV2.json", "IdnaTestV2", false);
}

TEST(UrlWpt, ToAscii)
{
  run_host_table("toascii.json", "toascii", true);
}

// Queries are always encoded as UTF-8 here: only the "utf-8" expectations apply.
TEST(UrlWpt, PercentEncoding)
{
  std::optional<json> data = load("percent-encoding.json");
  ASSERT_TRUE(data) << "percent-encoding.json is missing";
  qb::url::Context ctx;
  Tally tally;
  size_t index = 0, other_encodings = 0;
  for (const json &c : *data) {
    if (!c.is_object())
      continue;
    std::string key = std::to_string(index++);
    // Counts the expectations left out: an output with "utf-8" and two other encodings adds 3 - 1
    // = 2.
    other_encodings += c["output"].size() - c["output"].count("utf-8");
    std::string input = c["input"].get<std::string>();
    std::string want = c["output"]["utf-8"].get<std::string>();
    qb::url::Record url;
    // One input serves as both query and fragment, and both must come out as the same encoded
    // text.
    bool ok = qb::url::parse(ctx, "https://doesnotmatter.invalid/?" + input + "#" + input, nullptr, url);
    bool same = ok && get(url, Component::search) == "?" + want && get(url, Component::hash) == "#" + want;
    tally.add(key, same ? "" : "search is " + get(url, Component::search), json(input).dump());
  }
  tally.check("percent-encoding");
  // Printed for information only; the number has no influence on the result.
  std::printf("percent-encoding: %zu expectations for other query encodings not run\n", other_encodings);
}

} // namespace
