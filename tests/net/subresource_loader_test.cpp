// The subresource loader of a page load against the loopback server: fetches run
// together, the time budget ends what never answers, a host that did not resolve is
// not asked again, and every fetch completes once, also after a cancel.
#include "fetch_test_env.h"
#include "qb_debug_log.h"
#include "qb_net.h"
#include "qb_subresource.h"
#include "test_server.h"

#include <glib/gstdio.h>

#include <string>
#include <vector>

namespace qb::test {
namespace {

using SubresourceLoader = NetTest;

struct Outcome {
  int calls = 0;
  long status = -1;
  bool unresolved = false;
  int error_code = -1; // G_IO_ERROR code, -1 without an error
  std::string error_text;
};

void record(qb_response *response, const GError *error, gpointer data)
{
  auto *outcome = static_cast<Outcome *>(data);
  outcome->calls++;
  if (response) {
    outcome->status = static_cast<long>(response->status);
    outcome->unresolved = response->host_unresolved;
    outcome->error_text = response->error ? response->error : "";
  }
  if (error)
    outcome->error_code = error->code;
  qb_response_free(response);
}

void count_idle(qb_subresource_loader *, gpointer data)
{
  ++*static_cast<int *>(data);
}

TEST_F(SubresourceLoader, FetchesRunTogetherAndTheLoadGoesIdleOnce)
{
  Gate gate;
  Server server([&gate](const Request &) { return answer_when_open(gate); });
  qb_subresource_loader *loader = qb_subresource_loader_new(server.url("/page").c_str(), 0);
  int idle = 0;
  qb_subresource_loader_set_idle_cb(loader, count_idle, &idle);
  std::vector<Outcome> outcomes(5);
  for (size_t i = 0; i < outcomes.size(); i++)
    qb_subresource_loader_fetch(loader, server.url("/r" + std::to_string(i)).c_str(), record, &outcomes[i]);
  // All five reach the server before any of them is answered.
  EXPECT_TRUE(gate.await_waiting(5));
  EXPECT_EQ(qb_subresource_loader_pending(loader), 5u);
  gate.open();
  qb_subresource_loader_wait(loader);
  for (const Outcome &outcome : outcomes) {
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.status, 200);
  }
  EXPECT_EQ(idle, 1);
  EXPECT_EQ(server.requests().at(0).header("referer"), server.url("/page"));
  qb_subresource_loader_free(loader);
}

// Subresources that never answer end with the budget, not with their own time-outs
// one after another; later fetches of that load are refused.
TEST_F(SubresourceLoader, BudgetCancelsWhatIsStillPending)
{
  Gate gate;
  Server server([&gate](const Request &) { return answer_when_open(gate); });
  qb_subresource_loader *loader = qb_subresource_loader_new(server.url("/").c_str(), 200);
  std::vector<Outcome> outcomes(8);
  for (size_t i = 0; i < outcomes.size(); i++)
    qb_subresource_loader_fetch(loader, server.url("/r" + std::to_string(i)).c_str(), record, &outcomes[i]);
  qb_subresource_loader_wait(loader);
  EXPECT_TRUE(qb_subresource_loader_cancelled(loader));
  for (const Outcome &outcome : outcomes) {
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.error_code, G_IO_ERROR_CANCELLED);
  }
  Outcome late;
  qb_subresource_loader_fetch(loader, server.url("/late").c_str(), record, &late);
  qb_subresource_loader_wait(loader);
  EXPECT_EQ(late.error_code, G_IO_ERROR_CANCELLED);
  gate.open();
  qb_subresource_loader_free(loader);
}

void record_slowly(qb_response *response, const GError *error, gpointer data)
{
  record(response, error, data);
  g_usleep(300 * 1000);
}

// Answers that arrive together (local files are read at once) are handed over one
// after another in one pass of the main loop; a callback that works long must not let
// the others run past the budget.
TEST_F(SubresourceLoader, BudgetBindsCompletionsThatArrivedTogether)
{
  char *folder = g_dir_make_tmp("qb-loader-XXXXXX", nullptr);
  ASSERT_NE(folder, nullptr);
  std::vector<std::string> paths;
  for (int i = 0; i < 5; i++) {
    paths.push_back(std::string(folder) + "/r" + std::to_string(i) + ".txt");
    ASSERT_TRUE(g_file_set_contents(paths.back().c_str(), "x", 1, nullptr));
  }
  std::string page = "file://" + std::string(folder) + "/page.html";
  qb_subresource_loader *loader = qb_subresource_loader_new(page.c_str(), 800);
  std::vector<Outcome> outcomes(paths.size());
  for (size_t i = 0; i < outcomes.size(); i++)
    qb_subresource_loader_fetch(loader, ("file://" + paths[i]).c_str(), record_slowly, &outcomes[i]);
  qb_subresource_loader_wait(loader);
  int answered = 0, cancelled = 0;
  for (const Outcome &outcome : outcomes) {
    EXPECT_EQ(outcome.calls, 1);
    answered += outcome.status == 200;
    cancelled += outcome.error_code == G_IO_ERROR_CANCELLED;
  }
  EXPECT_LE(answered, 3) << "300 ms callbacks under an 800 ms budget";
  EXPECT_EQ(answered + cancelled, int(outcomes.size()));
  qb_subresource_loader_free(loader);
  for (const std::string &path : paths)
    g_unlink(path.c_str());
  g_rmdir(folder);
  g_free(folder);
}

void count_fetch_lines(const qb_dlog_entry *entry, void *count)
{
  if (g_strcmp0(entry->tag, "fetch") == 0)
    ++*static_cast<int *>(count);
}

// A name that does not resolve (the .invalid domain never does) fails once; the rest
// of the load gets the same failure without asking the resolver again.
TEST_F(SubresourceLoader, UnresolvedHostIsNotAskedAgain)
{
  qb_net_set_log_fetches(1);
  int network_fetches = 0;
  uint32_t subscription = qb_debug_log_subscribe(count_fetch_lines, &network_fetches);
  qb_subresource_loader *loader = qb_subresource_loader_new("http://page.test/", 0);
  Outcome first;
  qb_subresource_loader_fetch(loader, "http://nowhere.invalid/a.png", record, &first);
  qb_subresource_loader_wait(loader);
  ASSERT_TRUE(first.unresolved) << first.error_text;
  std::vector<Outcome> later(3);
  for (size_t i = 0; i < later.size(); i++)
    qb_subresource_loader_fetch(loader, ("http://NOWHERE.invalid/" + std::to_string(i)).c_str(), record, &later[i]);
  qb_subresource_loader_wait(loader);
  for (const Outcome &outcome : later) {
    EXPECT_TRUE(outcome.unresolved);
    EXPECT_EQ(outcome.error_text, "Could not resolve host: nowhere.invalid");
  }
  EXPECT_EQ(network_fetches, 1);
  qb_debug_log_unsubscribe(subscription);
  qb_net_set_log_fetches(0);
  qb_subresource_loader_free(loader);
}

// A cancel or the end of the loader still completes every fetch, never inside the
// call that started it: a fetch without URL, one cancelled in flight, one refused.
TEST_F(SubresourceLoader, EveryFetchCompletesOnceAfterCancelAndFree)
{
  Gate gate;
  Server server([&gate](const Request &) { return answer_when_open(gate); });
  qb_subresource_loader *loader = qb_subresource_loader_new(nullptr, 0);
  Outcome no_url;
  Outcome in_flight;
  qb_subresource_loader_fetch(loader, "", record, &no_url);
  qb_subresource_loader_fetch(loader, server.url("/slow").c_str(), record, &in_flight);
  EXPECT_EQ(no_url.calls, 0);
  qb_subresource_loader_cancel(loader);
  Outcome refused;
  qb_subresource_loader_fetch(loader, server.url("/after").c_str(), record, &refused);
  EXPECT_EQ(refused.calls, 0);
  qb_subresource_loader_free(loader);
  while (no_url.calls + in_flight.calls + refused.calls < 3)
    g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(no_url.error_code, G_IO_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(in_flight.error_code, G_IO_ERROR_CANCELLED);
  EXPECT_EQ(refused.error_code, G_IO_ERROR_CANCELLED);
  gate.open();
}

} // namespace
} // namespace qb::test
