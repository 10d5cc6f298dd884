// Script elements of a page served by a loopback server: the order HTML gives them,
// load and error events, what the host refuses, scripts inserted by script, modules and
// import().
#include "script_test_env.h"

namespace qb::test {

namespace {

using ScriptLoading = ScriptTest;

// Logs every load and error event of a script element (they do not bubble, so the
// listener captures them at the document).
const char kEventLog[] =
    "<script>for (const type of ['load', 'error']) document.addEventListener(type, e => {"
    " if (e.target.tagName === 'SCRIPT') console.log(type + ' ' + (e.target.getAttribute('src') || 'inline')) },"
    " true);</script>";

TEST_F(ScriptLoading, ScriptsRunInTheOrderHtmlGivesThem)
{
  auto server = serve({
      {"/slow.js", "console.log('blocking external')", "text/javascript", 200, 150},
      {"/async.js", "console.log('async')"},
      {"/defer.js", "console.log('defer')"},
      {"/mod.js", "import './dep.js'; console.log('module')"},
      {"/dep.js", "console.log('module dependency')"},
  });
  load("<script>document.addEventListener('DOMContentLoaded', () => console.log('DOMContentLoaded ' +"
       " document.readyState)); addEventListener('load', () => console.log('load ' + document.readyState));"
       " console.log('inline 1 ' + document.readyState)</script>"
       "<script src=/slow.js></script><script>console.log('inline 2')</script>"
       "<script async src=/async.js></script><script defer src=/defer.js></script>"
       "<script type=module src=/mod.js></script><script type=module>console.log('inline module')</script>",
       server->url("/page.html"));
  std::vector<std::string> lines = console;
  auto async = std::find(lines.begin(), lines.end(), "async");
  ASSERT_NE(async, lines.end());
  EXPECT_GT(async - lines.begin(), 0) << "async after the first inline script";
  EXPECT_LT(async - lines.begin(), static_cast<long>(lines.size()) - 1) << "async before the load event";
  lines.erase(async);
  EXPECT_EQ(lines, (std::vector<std::string>{"inline 1 loading", "blocking external", "inline 2", "defer",
                                             "module dependency", "module", "inline module",
                                             "DOMContentLoaded interactive", "load complete"}));
  EXPECT_EQ(qb_js_get_ready_state(js), QB_JS_READY_COMPLETE);
  // The external scripts were fetched in parallel, not one after another.
  EXPECT_GE(server->peak_concurrency(), 2);
}

TEST_F(ScriptLoading, FailuresFireErrorAndSayWhy)
{
  auto server = serve({
      {"/ok.js", "console.log('ran ok')"},
      {"/tampered.js", "console.log('tampered ran')"},
      {"/plain.mjs", "console.log('plain module ran')", "text/plain"},
      {"/broken-import.js", "import './missing.js'; console.log('broken import ran')"},
  });
  load(std::string(kEventLog) +
           "<script src=/missing.js></script>"
           "<script src=/tampered.js integrity='sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='></script>"
           "<script type=module src=/plain.mjs></script>"
           "<script type=module src=/broken-import.js></script>"
           "<script src='data:text/javascript,console.log(%22data ran%22)'></script>"
           "<script src='data:text/javascript;base64,!!!'></script>"
           "<script src=/ok.js></script>",
       server->url("/page.html"));
  std::string url = server->url("/");
  std::string lines = take_console();
  for (const std::string &expected : std::vector<std::string>{"script " + url + "missing.js: non-200 status", "error /missing.js",
        "SRI mismatch: script " + url + "tampered.js (integrity=\"sha256-", "error /tampered.js",
        "module " + url + "plain.mjs: not a JavaScript MIME type (text/plain)", "error /plain.mjs",
        "module " + url + "missing.js: HTTP status 404", "error /broken-import.js", "data ran",
        "error data:text/javascript;base64,!!!", "ran ok|load /ok.js"})
    EXPECT_NE(lines.find(expected), std::string::npos) << expected << "\n in: " << lines;
  for (const char *never : {"tampered ran", "plain module ran", "broken import ran"})
    EXPECT_EQ(lines.find(never), std::string::npos) << never;
}

TEST_F(ScriptLoading, TypesThatDoNotRunAreMarkedStarted)
{
  load("<script type=text/babel id=babel>console.log('babel')</script>"
       "<script nomodule>console.log('classic nomodule')</script>"
       "<script type=module nomodule>console.log('module nomodule')</script>"
       "<script type=''>console.log('empty type')</script>"
       "<script type=TEXT/JavaScript>console.log('upper-case type')</script>");
  EXPECT_EQ(take_console(), "empty type|upper-case type|module nomodule");
  // Marked natively, out of the page's reach: with a type that runs, moved again, and
  // with no attribute to clear, it still does not run.
  EXPECT_EQ(eval("var b = document.getElementById('babel'); b.type = 'text/javascript';"
                 "document.body.appendChild(b); b.getAttributeNames().join()"),
            "type,id");
  EXPECT_EQ(take_console(), "");
}

TEST_F(ScriptLoading, InsertedScriptsRunAfterTheInsertingScriptOrWhenFetched)
{
  auto server = serve({{"/inserted.js", "console.log('inserted external')"}});
  load(std::string(kEventLog) +
           "<body><script>"
           "var s = document.createElement('script'); s.text = 'console.log(\"inserted inline\")';"
           "document.body.appendChild(s); console.log('after append');"
           "var gone = document.createElement('script'); gone.text = 'console.log(\"removed ran\")';"
           "document.body.appendChild(gone); gone.remove();"
           "var e = document.createElement('script'); e.src = '/inserted.js'; document.body.appendChild(e);"
           "</script></body>",
       server->url("/page.html"));
  EXPECT_EQ(take_console(), "after append|inserted inline|inserted external|load /inserted.js");
  // From outside any script (a later entry), an inserted inline script runs at once.
  EXPECT_EQ(eval("var t = document.createElement('script'); t.text = 'globalThis.late = 5';"
                 "document.body.appendChild(t); globalThis.late"),
            "5");
}

TEST_F(ScriptLoading, ModulesImportAndImportDynamically)
{
  auto server = serve({
      {"/dir/lib.js", "export const answer = 42; export const url = import.meta.url;"},
      {"/dir/dyn.js", "export default 'dynamic';"},
  });
  load("<script type=module>import { answer, url } from './lib.js'; console.log(answer + ' ' + url)</script>"
       "<script>import('./dyn.js').then(m => console.log(m.default));"
       " import('bare-name').catch(e => console.log('bare: ' + e.message));</script>",
       server->url("/dir/page.html"));
  wait_for_console(3);
  std::string lines = take_console();
  EXPECT_NE(lines.find("bare: module specifier must be absolute http/https URL: bare-name"), std::string::npos)
      << lines;
  EXPECT_NE(lines.find("42 " + server->url("/dir/lib.js")), std::string::npos) << lines;
  EXPECT_NE(lines.find("dynamic"), std::string::npos) << lines;
  // Each module is fetched once per page.
  eval("import('./dyn.js').then(m => console.log('again ' + m.default))");
  wait_for_console(1);
  EXPECT_EQ(take_console(), "again dynamic");
  EXPECT_EQ(server->request_count(), 2u);
}

TEST_F(ScriptLoading, ModuleTopLevelFailuresAreReported)
{
  load("<script type=module>throw new Error('at once')</script>"
       "<script type=module>await Promise.resolve(); throw new Error('later')</script>",
       "http://example.test/page.html");
  run_main_loop(50);
  std::string lines = take_console();
  EXPECT_NE(lines.find("JS module error in http://example.test/page.html: Error: at once"), std::string::npos)
      << lines;
  EXPECT_NE(lines.find("JS module rejected in http://example.test/page.html: Error: later"), std::string::npos)
      << lines;
  EXPECT_EQ(lines.find("unhandled rejection"), std::string::npos) << lines;
}

TEST_F(ScriptLoading, ThrowingScriptIsReportedWithItsStackAndTheNextOneRuns)
{
  load("<script>function inner() { throw new TypeError('bad thing') }\ninner()</script>"
       "<script>throw 'plain text'</script><script>console.log('next')</script>",
       "http://example.test/page.html");
  EXPECT_EQ(take_console(), "JS error in http://example.test/page.html: TypeError: bad thing\n"
                            "inner@http://example.test/page.html:1:26\n@http://example.test/page.html:2:1|"
                            "JS error in http://example.test/page.html: plain text|next");
}

} // namespace

} // namespace qb::test

namespace qb::test {

namespace {

// Console lines reach the debug log: the host never writes a URL's credentials.
TEST_F(ScriptLoading, ConsoleLinesShowUrlsWithoutCredentials)
{
  auto server = serve({{"/throws.js", "throw new Error('thrown')"}});
  std::string with_credentials = "http://user:secret@127.0.0.1:" + std::to_string(server->port());
  load("<script src='" + with_credentials + "/throws.js'></script><script src='" + with_credentials +
           "/missing.js'></script>",
       "http://example.test/page.html");
  std::string lines = take_console();
  EXPECT_NE(lines.find("JS error in " + server->url("/throws.js") + ": Error: thrown"), std::string::npos) << lines;
  EXPECT_NE(lines.find("script " + server->url("/missing.js") + ": non-200 status"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("secret"), std::string::npos) << lines;
}

} // namespace

} // namespace qb::test
