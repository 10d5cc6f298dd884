// The window environment of a page: the plain objects it is given, the members that
// answer "not supported" honestly, and isSecureContext and origin of the installed
// document.
#include "script_test_env.h"

#include "qb_mobile.h"

namespace qb::test {

namespace {

using WindowEnvironment = ScriptTest;

TEST_F(WindowEnvironment, ObjectsAndValues)
{
  load("<body></body>");
  struct Case {
    const char *expression;
    const char *value;
  };
  const Case cases[] = {
      {"[navigator.userAgent, navigator.platform, navigator.languages.join('+'), navigator.onLine,"
       " navigator.cookieEnabled, navigator.webdriver].join()",
       "Quillembrook/0.9.9,Linux x86_64,en-US+en,true,true,false"},
      {"[navigator.connection.effectiveType, typeof navigator.connection.addEventListener,"
       " navigator.plugins.length, navigator.getGamepads().length].join()",
       "4g,function,0,0"},
      {"[screen.width, screen.availHeight, screen.orientation.type, typeof screen.dispatchEvent].join()",
       "1920,1040,landscape-primary,function"},
      {"performance.timing.navigationStart === performance.timeOrigin && performance.now() >= 0", "true"},
      {"performance.mark('a'); performance.measure('m', 'a'); performance.getEntriesByType('measure')[0].name +"
       " performance.getEntries().length",
       "m2"},
      {"[window === self, top === window, globalThis === window, frames.length, length, onload, opener].join()",
       "true,true,true,0,0,,"},
      {"[typeof requestIdleCallback, cancelIdleCallback === clearTimeout, clearInterval === clearTimeout].join()",
       "function,false,false"},
      {"__QB_FP_DEBUG + ' ' + devicePixelRatio", "false 1"},
      {"var d = document.createElement('div'); (d instanceof HTMLElement) && (d instanceof Node) &&"
       " Object.getPrototypeOf(HTMLElement.prototype) === EventTarget.prototype && window instanceof Window",
       "true"},
      {"try { new Worker('w.js') } catch (e) { e instanceof TypeError && e.message }", "not supported by Quillembrook"},
      {"new DOMException('gone', 'NotFoundError').code", "8"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(eval(c.expression), c.value) << c.expression;
  // The native answer is a rejection; a document's script library replaces it with the
  // state a browser without the permission gives.
  eval("var state; navigator.permissions.query({name: 'camera'}).then(function (s) { state = s.state })");
  EXPECT_EQ(eval("state"), "prompt");
}

// Mend: isSecureContext and origin follow the document actually installed.
TEST_F(WindowEnvironment, SecureContextAndOriginFollowTheDocument)
{
  EXPECT_EQ(eval("isSecureContext + '|' + origin"), "false|") << "before any document";
  struct Case {
    const char *url;
    const char *value;
  };
  const Case cases[] = {
      {"https://example.test/a", "true|https://example.test"},
      {"http://example.test:8080/a", "false|http://example.test:8080"},
      {"http://localhost:8000/", "true|http://localhost:8000"},
      {"http://127.0.0.1/", "true|http://127.0.0.1"},
      {"http://app.localhost/", "true|http://app.localhost"},
      {"file:///tmp/page.html", "true|null"},
      {"about:blank", "false|null"},
  };
  for (const Case &c : cases) {
    load("<body></body>", c.url);
    EXPECT_EQ(eval("isSecureContext + '|' + origin"), c.value) << c.url;
  }
}

// On the hosts that get the mobile site, navigator says what the requests say; the next
// document elsewhere has this browser's identity again, client hints included.
TEST_F(WindowEnvironment, NavigatorIdentityFollowsTheRequests)
{
  const std::string identity =
      "[navigator.userAgent, navigator.appVersion, navigator.platform, navigator.vendor, navigator.maxTouchPoints,"
      " typeof navigator.userAgentData].join('|')";
  const std::string agent = qb_mobile_user_agent();
  const std::string mobile = agent + "|" + agent.substr(8) + "|iPhone|Apple Computer, Inc.|5|undefined";
  const std::string own = "Quillembrook/0.9.9|0.9.9|Linux x86_64||0|object";
  struct Case {
    const char *url;
    std::string value;
  };
  const Case cases[] = {
      {"https://www.youtube.com/watch?v=1", mobile},
      {"https://m.facebook.com/", mobile},
      {"https://example.test/", own},
      {"https://youtube.example.test/", own},
  };
  for (const Case &c : cases) {
    load("<body></body>", c.url);
    EXPECT_EQ(eval(identity), c.value) << c.url;
  }
  EXPECT_EQ(eval("typeof navigator.userAgentData.getHighEntropyValues"), "function") << "the same client hints";
}

} // namespace

} // namespace qb::test
