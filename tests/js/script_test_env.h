// Shared pieces of the script host tests: a page host whose console lines are kept, the
// network layer and configuration started as the network tests start them, documents
// installed into the host and run to their load event.
#pragma once

#include "fetch_test_env.h"
#include "qb_dom.h"
#include "qb_js.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qb::test {

class ScriptTest : public NetTest {
protected:
  void SetUp() override;
  void TearDown() override;

  // A new host (the fixture's own one is made in SetUp) with the fixture's callbacks.
  qb_js *new_host();
  // The text of an evaluation ("<null>" when the host refused to run it).
  std::string eval(const std::string &source);
  std::string eval(qb_js *host, const std::string &source);
  // Parses `html`, installs it as the document of `url` and runs the main loop until its
  // load event (or a generous bound).
  void load(const std::string &html, const std::string &url = "http://example.test/page.html");
  void load_into(qb_js *host, const std::string &html, const std::string &url);
  // Runs the default main context for about `ms` milliseconds.
  static void run_main_loop(int ms);
  // Runs the main loop until `expression` evaluates to true (or a generous while passed).
  bool wait_for(const std::string &expression, int max_ms = 3000);
  // Runs the main loop until at least `lines` console lines were kept (or a generous while).
  bool wait_for_console(size_t lines, int max_ms = 5000);
  // Console lines so far, joined by "|", and cleared.
  std::string take_console();

public:
  qb_js *js = nullptr;
  std::vector<std::string> console;
  std::vector<std::string> navigations;

private:
  std::vector<qb_node *> documents_;
  std::vector<qb_js *> extra_hosts_;
};

// A loopback server that answers from a table of paths (anything else is a 404).
struct Route {
  std::string path;
  std::string body;
  std::string content_type = "text/javascript";
  int status = 200;
  int delay_ms = 0;
  std::vector<std::pair<std::string, std::string>> headers = {};
};
std::unique_ptr<Server> serve(std::vector<Route> routes, bool tls = false);

} // namespace qb::test
