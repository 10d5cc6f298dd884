// URL objects: construction against bases and the page, the component accessors and
// their setters, the searchParams link, and the WPT URL data run through `new URL()`.
#include "url_wpt_json.h"
#include "web_test_env.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace qb::test {
namespace {

using json = nlohmann::json;

// Each test opens its own page instead of sharing one in SetUp, because the page URL decides
// whether a relative URL can be resolved without an explicit base.
class UrlObjects : public WebTest {};

TEST_F(UrlObjects, ResolveAgainstThePage)
{
  open_page("https://example.test/dir/page.html");
  // A null base counts as no base, so the page URL is used. ':x' has no scheme name before its
  // colon and is therefore a relative path. The mixed-case case shows the normal form: scheme and
  // host become lower case, port 80 is dropped as the default of http, `/./b/../c` shrinks to
  // `/c`, and `%7e` stays as written. URL.parse returns null on failure, which leaves the last
  // item empty.
  expect_table({
      {"const u = new URL('/a?b=1#c'); return [u.href, u.pathname, u.search, u.hash, u.searchParams.get('b')].join()",
       "https://example.test/a?b=1#c,/a,?b=1,#c,1"},
      {"return new URL('a+b.c-d:rest').protocol", "a+b.c-d:"},
      {"return new URL(':x').href", "https://example.test/dir/:x"},
      {"return new URL('x', null).href", "https://example.test/dir/x"},
      {"return new URL('file:///a').href", "file:///a"},
      {"const u = new URL('HTTP://User:Pw@EX.test:80/%7e/./b/../c'); return [u.href, u.origin, u.username].join()",
       "http://User:Pw@ex.test/%7e/c,http://ex.test,User"},
      {"const u = URL('http://h/'); return [u instanceof URL, String(u), JSON.stringify({u})].join()",
       "true,http://h/,{\"u\":\"http://h/\"}"},
      {"try { new URL(); } catch (e) { return e.message }", "URL: requires a url string"},
      {"try { new URL('x', 'not a base'); } catch (e) { return e.name + ': ' + e.message }",
       "TypeError: URL: invalid url"},
      {"try { new URL('http://[::1'); } catch (e) { return e.name }", "TypeError"},
      {"return [URL.canParse('/a'), URL.canParse('x:'), URL.canParse('b', 'http://h/'), URL.parse('http://[')].join()",
       "true,true,true,"},
  });
}

TEST_F(UrlObjects, RelativeWithoutABaseOnALocalPage)
{
  open_page("about:blank");
  // about:blank cannot serve as a base, so the same '/a' that resolves on an https page throws
  // here, while canParse answers false and parse answers null.
  expect_table({
      {"try { new URL('/a'); } catch (e) { return e.name + ': ' + e.message }",
       "TypeError: URL: relative URL requires a base"},
      {"return new URL('/a', 'http://h/x').href", "http://h/a"},
      {"return [URL.canParse('/a'), URL.parse('/a'), URL.parse('/a', 'http://h/').href].join()", "false,,http://h/a"},
  });
}

TEST_F(UrlObjects, SettersGoThroughTheParser)
{
  open_page("about:blank");
  // A setter that cannot apply its value leaves the URL as it was and does not throw, as with the
  // bad `href` and with host and pathname on a mailto URL. Port 80 vanishes because it is the
  // default of http. Characters that would change the structure are escaped: '@' in the user name
  // becomes %40 and ':' in the password becomes %3A.
  expect_table({
      {"const u = new URL('http://h/p'); u.port = 81; return [u.host, u.href].join()", "h:81,http://h:81/p"},
      {"const u = new URL('http://h/p'); u.port = 80; return u.href", "http://h/p"},
      {"const u = new URL('http://h/p'); u.hostname = 'g'; return [u.href, u.origin].join()", "http://g/p,http://g"},
      {"const u = new URL('http://h/p'); u.href = 'not a url'; return u.href", "http://h/p"},
      {"const u = new URL('http://h/p'); u.protocol = 'https'; u.pathname = 'a b'; u.hash = '#'; return u.href",
       "https://h/a%20b#"},
      {"const u = new URL('mailto:x'); u.host = 'h'; u.pathname = '/y'; return u.href", "mailto:x"},
      {"const u = new URL('http://h/'); u.username = 'a@'; u.password = ':'; return u.href", "http://a%40:%3A@h/"},
      {"const u = new URL('http://h/'); u.search = 'x=1'; return [u.search, u.searchParams.get('x')].join()", "?x=1,1"},
  });
}

TEST_F(UrlObjects, SearchParamsFollowTheUrl)
{
  open_page("about:blank");
  // The link works both ways and `searchParams` stays one object. Removing the last parameter also
  // removes the '?', but keeps the fragment. In the last case the list must be refreshed when
  // `href` changes: if `p` still held b and a, sort() would write them back over `?z=9`.
  expect_table({
      {"const u = new URL('http://h/?a=1&b=2'); const p = u.searchParams; p.append('c', 'x y'); p.delete('a');"
       "return [u.search, p === u.searchParams, u.href].join()",
       "?b=2&c=x%20y,true,http://h/?b=2&c=x%20y"},
      {"const u = new URL('http://h/?a=1#f'); u.searchParams.delete('a'); return u.href", "http://h/#f"},
      {"const u = new URL('http://h/?b=2&a=1'); const p = u.searchParams; u.href = 'http://g/?z=9';"
       "p.sort(); return [p.get('z'), p.get('a'), u.search].join()",
       "9,,?z=9"},
  });
}

// The WPT URL data through the script API. The parser's known failures (listed beside
// its own table test) are the only ones allowed here.
std::optional<json> load_wpt(const char *name)
{
  std::ifstream in(std::filesystem::path(QB_TESTDATA_DIR) / "wpt-url" / name, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(replace_lone_surrogates(text.str()));
}

std::set<std::string> parser_failures(const std::string &file)
{
  std::set<std::string> keys;
  std::ifstream in(std::filesystem::path(QB_TEST_SOURCE_DIR) / ".." / "net" / "url_wpt_expected_failures.txt");
  // A line is the file name, a space, the key, then a tab and free text. For "urltestdata
  // 12<tab>..." the name has 11 characters and the tab is at 14, so 14 - 11 - 1 = 2 characters
  // from position 12 give "12". The space in the prefix keeps a longer file name from matching. If
  // the list cannot be opened the set is empty and every failure is reported.
  for (std::string line; std::getline(in, line);)
    if (line.rfind(file + " ", 0) == 0)
      keys.insert(line.substr(file.size() + 1, line.find('\t') - file.size() - 1));
  return keys;
}

// The order matters: attributes_of() prints the values in this order and mismatch() pairs them
// with the names by index.
const char *const kAttributes[] = {"href",     "origin", "protocol", "username", "password", "host",
                                   "hostname", "port",   "pathname", "search",   "hash"};

// A script that prints the attributes of the URL as a JSON array, or "throw".
std::string attributes_of(const std::string &expression)
{
  std::string list;
  for (const char *name : kAttributes)
    list += std::string(list.empty() ? "" : ",") + "u." + name;
  // The expression is evaluated inside the try, so an exception from the constructor or from a
  // setter becomes 'throw'. A successful result starts with '[' and cannot be mistaken for it.
  return "(() => { try { const u = " + expression + "; return JSON.stringify([" + list +
         "]); } catch (e) { return 'throw' } })()";
}

std::string mismatch(const std::string &actual, const json &expected)
{
  if (actual == "throw")
    return "threw";
  json got = json::parse(actual, nullptr, false);
  // Attributes that the case does not list are skipped, since the data often states only some of
  // them. The first difference ends the search, so a problem names one attribute even if several
  // differ.
  for (size_t i = 0; i < std::size(kAttributes); i++)
    if (expected.contains(kAttributes[i]) && got[i] != expected[kAttributes[i]])
      return std::string(kAttributes[i]) + " is " + got[i].dump();
  return "";
}

void report(const char *file, size_t passed, const std::map<std::string, std::string> &failed)
{
  // The failed count includes the known failures; only keys missing from the list fail the test.
  std::printf("%s through URL objects: %zu passed, %zu failed\n", file, passed, failed.size());
  std::set<std::string> known = parser_failures(file);
  for (const auto &[key, what] : failed)
    if (!known.count(key))
      ADD_FAILURE() << file << " " << key << ": " << what;
}

TEST_F(UrlObjects, WptUrlTestData)
{
  std::optional<json> data = load_wpt("urltestdata.json");
  if (!data)
    GTEST_SKIP() << "urltestdata.json is missing";
  open_page("about:blank");
  size_t index = 0, passed = 0;
  std::map<std::string, std::string> failed;
  for (const json &c : *data) {
    // Entries that are not objects are remarks between the cases. They are skipped before `index`
    // advances, so keys number the cases alone: a string followed by two objects gives keys 0 and
    // 1. The keys in the list of known failures must be counted the same way.
    if (!c.is_object())
      continue;
    std::string key = std::to_string(index++);
    // dump() yields a quoted and escaped JSON string, which is also a valid script literal. A null
    // or absent base becomes `undefined`, and since the page is about:blank a relative input then
    // has to throw.
    std::string base = c.contains("base") && c["base"].is_string() ? c["base"].dump() : "undefined";
    std::string actual = eval(attributes_of("new URL(" + c["input"].dump() + ", " + base + ")"));
    // For a case marked as failure only a throw passes; otherwise each attribute the case lists
    // must match.
    std::string problem =
        c.value("failure", false) ? (actual == "throw" ? "" : "parsed: " + actual) : mismatch(actual, c);
    if (problem.empty())
      passed++;
    else
      failed[key] = c["input"].dump() + ": " + problem;
  }
  report("urltestdata", passed, failed);
}

TEST_F(UrlObjects, WptSetters)
{
  std::optional<json> data = load_wpt("setters_tests.json");
  if (!data)
    GTEST_SKIP() << "setters_tests.json is missing";
  open_page("about:blank");
  size_t passed = 0;
  std::map<std::string, std::string> failed;
  for (const auto &[attr, cases] : data->items()) {
    if (attr == "comment")
      continue;
    size_t index = 0;
    for (const json &c : cases) {
      // The index restarts for each attribute, so keys look like "port:0", "port:1", "hash:0".
      std::string key = attr + ":" + std::to_string(index++);
      // The assignment is wrapped in a function that returns `u`, because attributes_of() needs
      // one expression and must read the attributes after the setter ran.
      std::string script = "(() => { const u = new URL(" + c["href"].dump() + "); u." + attr + " = " +
                           c["new_value"].dump() + "; return u; })()";
      std::string problem = mismatch(eval(attributes_of(script)), c["expected"]);
      if (problem.empty())
        passed++;
      else
        failed[key] = c["href"].dump() + " <- " + c["new_value"].dump() + ": " + problem;
    }
  }
  report("setters_tests", passed, failed);
}

} // namespace
} // namespace qb::test
