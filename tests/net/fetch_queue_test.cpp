// The asynchronous queue: completions on the caller's main context, the limits of six
// running fetches and six per origin, cancellation, and shut-down with fetches running.
#include "fetch_test_env.h"
#include "qb_net.h"
#include "test_server.h"

#include <thread>

namespace qb::test {
namespace {

using FetchQueue = NetTest;

struct Completion {
  bool done = false;
  GThread *thread = nullptr;
  qb_response *response = nullptr;
  GError *error = nullptr;
  ~Completion()
  {
    qb_response_free(response);
    g_clear_error(&error);
  }
};

void on_complete(GObject *, GAsyncResult *result, gpointer data)
{
  auto *completion = static_cast<Completion *>(data);
  completion->thread = g_thread_self();
  completion->response = qb_net_fetch_finish(result, &completion->error);
  completion->done = true;
}

void wait_for(std::vector<Completion> &completions, GMainContext *context = nullptr)
{
  for (Completion &completion : completions)
    while (!completion.done)
      g_main_context_iteration(context, TRUE);
}

TEST_F(FetchQueue, CompletionRunsOnTheQueueingThreadsContext)
{
  Server server([](const Request &) { return Response{}; });
  std::vector<Completion> here(1);
  qb_net_fetch_async(server.url("/").c_str(), nullptr, nullptr, on_complete, &here[0]);
  wait_for(here);
  EXPECT_EQ(here[0].thread, g_thread_self());
  ASSERT_NE(here[0].response, nullptr);
  EXPECT_EQ(here[0].response->status, 200);

  std::vector<Completion> there(1);
  GThread *worker = nullptr;
  std::thread thread([&] {
    GMainContext *context = g_main_context_new();
    g_main_context_push_thread_default(context);
    worker = g_thread_self();
    qb_net_fetch_async(server.url("/").c_str(), nullptr, nullptr, on_complete, &there[0]);
    wait_for(there, context);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  });
  thread.join();
  EXPECT_EQ(there[0].thread, worker);
}

TEST_F(FetchQueue, AtMostSixFetchesRunAtOnce)
{
  Gate gate;
  Server first([&gate](const Request &) { return answer_when_open(gate); });
  Server second([&gate](const Request &) { return answer_when_open(gate); });
  std::vector<Completion> completions(10);
  for (int i = 0; i < 10; ++i)
    qb_net_fetch_async((i % 2 ? first : second).url("/" + std::to_string(i)).c_str(), nullptr, nullptr, on_complete,
                       &completions[i]);
  ASSERT_TRUE(gate.await_waiting(6));
  g_usleep(200 * 1000); // a seventh fetch would have reached a server by now
  EXPECT_EQ(first.request_count() + second.request_count(), 6u);
  gate.open();
  wait_for(completions);
  for (Completion &completion : completions)
    EXPECT_NE(completion.response, nullptr);
  EXPECT_EQ(first.request_count() + second.request_count(), 10u);
}

TEST_F(FetchQueue, SeventhRequestToAnOriginWaitsAndCanBeCancelled)
{
  Gate gate;
  Server server([&gate](const Request &) { return answer_when_open(gate); });
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&server] { fetch(server.url("/busy")); });
  ASSERT_TRUE(gate.await_waiting(6));
  GCancellable *cancellable = g_cancellable_new();
  GError *error = nullptr;
  qb_response *response = nullptr;
  std::thread seventh([&] {
    response = qb_net_request_blocking(server.url("/seventh").c_str(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                       cancellable, &error);
  });
  g_usleep(300 * 1000);
  EXPECT_EQ(server.request_count(), 6u);
  g_cancellable_cancel(cancellable);
  seventh.join();
  EXPECT_EQ(response, nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED));
  EXPECT_STREQ(error->message, "fetch cancelled");
  gate.open();
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_EQ(server.request_count(), 6u);
  EXPECT_EQ(server.peak_concurrency(), 6);
  g_clear_error(&error);
  g_object_unref(cancellable);
}

TEST_F(FetchQueue, CancellingARunningOrQueuedFetch)
{
  Gate gate;
  Server server([&gate](const Request &) { return answer_when_open(gate); });
  GCancellable *cancellable = g_cancellable_new();
  std::vector<Completion> running(1);
  qb_net_fetch_async(server.url("/slow").c_str(), nullptr, cancellable, on_complete, &running[0]);
  ASSERT_TRUE(gate.await_waiting(1));
  g_cancellable_cancel(cancellable);
  wait_for(running);
  EXPECT_EQ(running[0].response, nullptr);
  EXPECT_TRUE(g_error_matches(running[0].error, G_IO_ERROR, G_IO_ERROR_CANCELLED));

  std::vector<Completion> queued(1);
  qb_net_fetch_async(server.url("/never").c_str(), nullptr, cancellable, on_complete, &queued[0]);
  wait_for(queued);
  EXPECT_TRUE(g_error_matches(queued[0].error, G_IO_ERROR, G_IO_ERROR_CANCELLED));
  gate.open();
  g_object_unref(cancellable);
}

TEST_F(FetchQueue, RequestArgumentsAreCopiedAndNullUrlIsRefused)
{
  Server server([](const Request &request) {
    Response response;
    response.body = request.method + " " + request.header("x-one") + " " + request.body;
    return response;
  });
  std::vector<Completion> completions(2);
  {
    std::string url = server.url("/post");
    std::string body = "k=v";
    std::string line = "X-One: 1";
    const char *headers[] = {line.c_str(), nullptr};
    qb_net_request_async(url.c_str(), nullptr, "POST", reinterpret_cast<const guint8 *>(body.data()), body.size(),
                         nullptr, headers, nullptr, on_complete, &completions[0]);
    const char *no_headers[] = {nullptr};
    qb_net_request_async(url.c_str(), nullptr, "", reinterpret_cast<const guint8 *>(body.data()), 0, nullptr,
                         no_headers, nullptr, on_complete, &completions[1]);
    url.assign(url.size(), '#');
    body.assign(body.size(), '#');
    line.assign(line.size(), '#');
  }
  bool called = false;
  qb_net_fetch_async(
      nullptr, nullptr, nullptr, [](GObject *, GAsyncResult *, gpointer flag) { *static_cast<bool *>(flag) = true; },
      &called);
  wait_for(completions);
  EXPECT_EQ(
      std::string(reinterpret_cast<char *>(completions[0].response->body->data), completions[0].response->body->len),
      "POST 1 k=v");
  EXPECT_EQ(
      std::string(reinterpret_cast<char *>(completions[1].response->body->data), completions[1].response->body->len),
      "GET  ");
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_FALSE(called);
}

TEST_F(FetchQueue, ShutdownCancelsAndWaitsForRunningFetches)
{
  Gate gate;
  Server server([&gate](const Request &) { return answer_when_open(gate); });
  std::vector<Completion> completions(8);
  for (int i = 0; i < 8; ++i)
    qb_net_fetch_async(server.url("/" + std::to_string(i)).c_str(), nullptr, nullptr, on_complete, &completions[i]);
  ASSERT_TRUE(gate.await_waiting(6));
  qb_net_shutdown(); // returns only once every transfer has stopped
  wait_for(completions);
  for (Completion &completion : completions) {
    EXPECT_EQ(completion.response, nullptr);
    EXPECT_TRUE(g_error_matches(completion.error, G_IO_ERROR, G_IO_ERROR_CANCELLED));
  }
  gate.open();
  qb_net_init();
}

} // namespace
} // namespace qb::test
