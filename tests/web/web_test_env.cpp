/*
 * Runs a test script as an async function inside a page and turns its outcome into text. The
 * script's promise stores the outcome in the global `__done`, prefixed with "ok:" or "throw:", and
 * run() polls it between turns of the main loop. That global is shared by the scripts of one host,
 * so they must run one after another.
 */
#include "web_test_env.h"

#include <chrono>

namespace qb::test {

std::string WebTest::run(qb_js *host, const std::string &body)
{
  // Clearing `__done` first keeps the previous script's result from being taken for this one.
  std::string started = eval(host, "globalThis.__done = undefined; (async () => {\n" + body +
                                       "\n})().then(v => { __done = 'ok:' + String(v); },"
                                       " e => { __done = 'throw:' + (e && e.name ? e.name + ': ' + e.message : "
                                       "String(e)); }); 'started'");
  if (started != "started")
    return "<not started: " + started + ">";
  // A short tick keeps the loop from blocking when nothing else is pending.
  guint tick = g_timeout_add(
      5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string result = "<timeout>";
  while (std::chrono::steady_clock::now() < deadline) {
    std::string done = eval(host, "String(globalThis.__done)");
    if (done.rfind("ok:", 0) == 0 || done.rfind("throw:", 0) == 0) {
      result = done.rfind("ok:", 0) == 0 ? done.substr(3) : "throw: " + done.substr(6);
      break;
    }
    // This call may block, so the tick also ensures that the deadline is checked.
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return result;
}

std::string WebTest::run(const std::string &body)
{
  return run(js, body);
}

void WebTest::expect_table(std::initializer_list<std::pair<const char *, const char *>> cases)
{
  for (const auto &[script, expected] : cases) {
    SCOPED_TRACE(script);
    EXPECT_EQ(run(script), expected);
  }
}

void WebTest::open_page(const std::string &url)
{
  load("<!doctype html><title>t</title>", url);
}

} // namespace qb::test
