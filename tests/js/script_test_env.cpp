/*
 * Runs pages in a script host from a test, iterating the default GLib main context until a load
 * ends, a condition holds or time runs out. The host's callbacks get the fixture as user data and
 * append to its console and navigations, which the waiting helpers and the tests read. SetUp must
 * have made the host before anything is loaded or evaluated, and hosts and parsed documents then
 * stay alive until TearDown. The server built at the end answers such pages from a table of
 * routes.
 */
#include "script_test_env.h"

#include "qb_config.h"

#include <chrono>
#include <thread>

namespace qb::test {

namespace {

// The text is copied into the vector, so `message` need not outlive the call.
void keep_console_line(const char *message, void *user_data)
{
  static_cast<ScriptTest *>(user_data)->console.emplace_back(message);
}

void ignore_mutation(void *) {}

void keep_navigation(const char *url, int, void *user_data)
{
  static_cast<ScriptTest *>(user_data)->navigations.emplace_back(url);
}

// The engine stops once, when the test program ends (it cannot start again).
class EngineEnvironment : public ::testing::Environment {
public:
  void TearDown() override { qb_js_engine_shutdown(); }
};

// Registered during static initialization, before the tests run; GoogleTest takes ownership of the
// object.
const auto *engine_environment = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

gboolean quit_loop(gpointer loop)
{
  g_main_loop_quit(static_cast<GMainLoop *>(loop));
  return G_SOURCE_REMOVE;
}

} // namespace

void ScriptTest::SetUp()
{
  NetTest::SetUp();
  qb_bcache_init();
  js = new_host();
  ASSERT_NE(js, nullptr);
}

void ScriptTest::TearDown()
{
  // Hosts go before the documents that were installed in them.
  qb_js_free(js);
  for (qb_js *host : extra_hosts_)
    qb_js_free(host);
  for (qb_node *document : documents_)
    qb_node_free(document);
  qb_bcache_shutdown();
  NetTest::TearDown();
}

// During SetUp js is still null, so the fixture's own host stays out of extra_hosts_ and is not
// freed twice in TearDown.
qb_js *ScriptTest::new_host()
{
  qb_js *host = qb_js_new(keep_console_line, this, ignore_mutation, nullptr, keep_navigation, this);
  if (js)
    extra_hosts_.push_back(host);
  return host;
}

std::string ScriptTest::eval(qb_js *host, const std::string &source)
{
  char *result = qb_js_eval_source(host, source.c_str(), nullptr);
  std::string text = result ? result : "<null>";
  g_free(result);
  return text;
}

std::string ScriptTest::eval(const std::string &source)
{
  return eval(js, source);
}

// A document replaced by a later load is still kept in documents_ and freed only in TearDown.
// Running out of time is not reported here; the caller's own checks have to notice it.
void ScriptTest::load_into(qb_js *host, const std::string &html, const std::string &url)
{
  qb_node *document = qb_html_parse(html.c_str(), static_cast<gssize>(html.size()));
  documents_.push_back(document);
  qb_js_run_scripts_in_doc(host, document, url.c_str());
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (qb_js_document_loading(host) && std::chrono::steady_clock::now() < deadline)
    g_main_context_iteration(nullptr, TRUE);
}

void ScriptTest::load(const std::string &html, const std::string &url)
{
  load_into(js, html, url);
}

// Runs for the whole time whatever happens, which suits tests that something does not occur.
void ScriptTest::run_main_loop(int ms)
{
  GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
  g_timeout_add(static_cast<guint>(ms), quit_loop, loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
}

namespace {

gboolean keep_waking(gpointer)
{
  return G_SOURCE_CONTINUE;
}

// Iterates the default main context until `done`; a periodic source wakes the blocking
// iteration, so the bound holds when nothing else happens.
template <typename Done> bool iterate_until(Done &&done, int max_ms)
{
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_ms);
  guint waker = g_timeout_add(20, keep_waking, nullptr);
  bool reached = true;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      reached = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  // keep_waking never ends its own source, so it must be removed on both ways out.
  g_source_remove(waker);
  return reached;
}

} // namespace

// The expression is evaluated again on every round, so it should have no side effects. Only the
// result text "true" counts; a truthy value such as 1 does not.
bool ScriptTest::wait_for(const std::string &expression, int max_ms)
{
  return iterate_until([&] { return eval(expression) == "true"; }, max_ms);
}

// Counts lines still kept from before the call as well.
bool ScriptTest::wait_for_console(size_t lines, int max_ms)
{
  return iterate_until([&] { return console.size() >= lines; }, max_ms);
}

std::string ScriptTest::take_console()
{
  std::string joined;
  for (const std::string &line : console)
    joined += (joined.empty() ? "" : "|") + line;
  console.clear();
  return joined;
}

// The handler holds its own copy of the routes. The whole request target must equal a path, and
// the first match wins.
std::unique_ptr<Server> serve(std::vector<Route> routes, bool tls)
{
  return std::make_unique<Server>(
      [routes](const Request &request) {
        Response response;
        for (const Route &route : routes) {
          if (request.target != route.path)
            continue;
          if (route.delay_ms)
            std::this_thread::sleep_for(std::chrono::milliseconds(route.delay_ms));
          response.status = route.status;
          response.body = route.body;
          response.header("Content-Type", route.content_type);
          for (const auto &[name, value] : route.headers)
            response.header(name, value);
          return response;
        }
        response.status = 404;
        response.body = "not found";
        response.header("Content-Type", "text/plain");
        return response;
      },
      tls);
}

} // namespace qb::test
