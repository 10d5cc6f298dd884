// Shared pieces of the web API tests: a page host (from the script host tests) on a page
// of a loopback server, and asynchronous scripts run to their end.
#pragma once

#include "script_test_env.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace qb::test {

class WebTest : public ScriptTest {
protected:
  // Runs `body` as the body of an async function in the page and pumps the main loop
  // until it settles: its value as text, "throw: <error>" when it threw, "<timeout>"
  // after a generous bound.
  std::string run(const std::string &body);
  std::string run(qb_js *host, const std::string &body);
  // Runs each script and expects its result.
  void expect_table(std::initializer_list<std::pair<const char *, const char *>> cases);
  // Installs an empty document of `url` so that the page has an origin.
  void open_page(const std::string &url);
};

} // namespace qb::test
