#include "qb_debug_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Collected {
  int64_t time_us;
  int level;
  std::string tag;
  std::string message;
};

void collect(const qb_dlog_entry *e, void *data)
{
  static_cast<std::vector<Collected> *>(data)->push_back({e->time_us, e->level, e->tag, e->message});
}

std::vector<Collected> snapshot()
{
  std::vector<Collected> out;
  qb_debug_log_snapshot(collect, &out);
  return out;
}

// Tests share one process-wide log; each works on what it emitted last.
std::vector<Collected> last(size_t n)
{
  std::vector<Collected> all = snapshot();
  return {all.end() - static_cast<long>(std::min(n, all.size())), all.end()};
}

TEST(DebugLog, LevelNames)
{
  const char *expected[] = {"info", "warn", "error", "render", "net", "js"};
  for (int i = 0; i < 6; i++)
    EXPECT_STREQ(qb_dlog_level_name(i), expected[i]);
  EXPECT_STREQ(qb_dlog_level_name(9), "?");
  EXPECT_STREQ(qb_dlog_level_name(-1), "?");
}

TEST(DebugLog, EntryFieldsAndOddArguments)
{
  qb_debug_log_emit(QB_DLOG_NET, "fetch", "GET %s -> %d", "https://a.test/", 200);
  qb_debug_log_emit(9, nullptr, nullptr);
  std::vector<Collected> got = last(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].level, QB_DLOG_NET);
  EXPECT_EQ(got[0].tag, "fetch");
  EXPECT_EQ(got[0].message, "GET https://a.test/ -> 200");
  EXPECT_EQ(got[1].level, 9);
  EXPECT_EQ(got[1].tag, "");
  EXPECT_EQ(got[1].message, "");
  EXPECT_LE(got[0].time_us, got[1].time_us);
}

TEST(DebugLog, RingKeepsLast1024)
{
  for (int i = 0; i < QB_DLOG_CAPACITY + 1; i++)
    qb_debug_log_emit(QB_DLOG_INFO, "ring", "%d", i);
  std::vector<Collected> all = snapshot();
  ASSERT_EQ(all.size(), static_cast<size_t>(QB_DLOG_CAPACITY));
  EXPECT_EQ(all.front().message, "1");
  EXPECT_EQ(all.back().message, std::to_string(QB_DLOG_CAPACITY));
}

struct Probe {
  std::vector<std::string> seen;
  size_t snapshot_size_during_call = 0;
  std::string last_in_snapshot;
};

void probe_cb(const qb_dlog_entry *e, void *data)
{
  auto *probe = static_cast<Probe *>(data);
  probe->seen.push_back(e->message);
  std::vector<Collected> now = snapshot();
  probe->last_in_snapshot = now.empty() ? "" : now.back().message;
}

TEST(DebugLog, SubscribersSeeEntriesBeforeTheRing)
{
  EXPECT_EQ(qb_debug_log_subscribe(nullptr, nullptr), 0u);
  Probe probe;
  uint32_t a = qb_debug_log_subscribe(probe_cb, &probe);
  std::vector<Collected> other;
  uint32_t b = qb_debug_log_subscribe(collect, &other);
  EXPECT_GT(a, 0u);
  EXPECT_EQ(b, a + 1);
  qb_debug_log_emit(QB_DLOG_WARN, "t", "first");
  EXPECT_EQ(probe.seen, std::vector<std::string>{"first"});
  EXPECT_NE(probe.last_in_snapshot, "first");
  qb_debug_log_unsubscribe(a);
  qb_debug_log_unsubscribe(a); // twice: no effect
  qb_debug_log_unsubscribe(0);
  qb_debug_log_emit(QB_DLOG_WARN, "t", "second");
  EXPECT_EQ(probe.seen.size(), 1u);
  qb_debug_log_unsubscribe(b);
  uint32_t c = qb_debug_log_subscribe(probe_cb, &probe);
  EXPECT_EQ(c, b + 1); // ids are never reused
  qb_debug_log_unsubscribe(c);
}

void self_unsubscribe(const qb_dlog_entry *, void *data)
{
  auto *id = static_cast<uint32_t *>(data);
  qb_debug_log_unsubscribe(*id);
  qb_debug_log_emit(QB_DLOG_INFO, "nested", "emitted from a subscriber");
}

TEST(DebugLog, SubscriberMayEmitAndUnsubscribeItself)
{
  uint32_t id = 0;
  id = qb_debug_log_subscribe(self_unsubscribe, &id);
  qb_debug_log_emit(QB_DLOG_INFO, "outer", "outer");
  qb_debug_log_emit(QB_DLOG_INFO, "outer", "after");
  std::vector<Collected> got = last(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].tag, "nested");
  EXPECT_EQ(got[1].message, "outer");
  EXPECT_EQ(got[2].message, "after");
}

struct SlowSubscriber {
  std::atomic<bool> inside{false};
  std::atomic<bool> unsubscribed{false};
  std::atomic<int> calls_after_unsubscribe{0};
};

void slow_cb(const qb_dlog_entry *, void *data)
{
  auto *s = static_cast<SlowSubscriber *>(data);
  if (s->unsubscribed.load())
    s->calls_after_unsubscribe++;
  s->inside = true;
  g_usleep(2000);
  if (s->unsubscribed.load())
    s->calls_after_unsubscribe++;
  s->inside = false;
}

// Once unsubscribe returns, no emitter on any thread may still call the subscriber.
TEST(DebugLog, UnsubscribeWaitsForCallsOnOtherThreads)
{
  auto *state = new SlowSubscriber; // may outlive the test in a failing run
  uint32_t id = qb_debug_log_subscribe(slow_cb, state);
  std::atomic<bool> stop{false};
  std::vector<std::thread> emitters;
  for (int t = 0; t < 4; t++)
    emitters.emplace_back([&] {
      while (!stop.load())
        qb_debug_log_emit(QB_DLOG_NET, "worker", "tick");
    });
  while (!state->inside.load())
    g_usleep(100);
  qb_debug_log_unsubscribe(id);
  state->unsubscribed = true;
  g_usleep(20000);
  stop = true;
  for (std::thread &t : emitters)
    t.join();
  EXPECT_EQ(state->calls_after_unsubscribe.load(), 0);
  delete state;
}

void install_writer_once()
{
  static bool installed = false;
  if (!installed)
    g_log_set_writer_func(qb_app_log_writer, nullptr, nullptr);
  installed = true;
}

TEST(DebugLog, GLibMessagesAreRoutedAndNoiseDropped)
{
  install_writer_once();
  size_t before = snapshot().size();
  g_log("Gtk", G_LOG_LEVEL_WARNING, "widget without a current allocation");
  EXPECT_EQ(snapshot().size(), before);

  g_log("Gtk", G_LOG_LEVEL_WARNING, "something odd %d", 7);
  g_log(nullptr, G_LOG_LEVEL_MESSAGE, "plain message");
  g_log("Net", G_LOG_LEVEL_INFO, "an info line");
  std::vector<Collected> got = last(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].level, QB_DLOG_WARN);
  EXPECT_EQ(got[0].tag, "Gtk");
  EXPECT_EQ(got[0].message, "something odd 7");
  EXPECT_EQ(got[1].tag, "glib");
  EXPECT_EQ(got[1].level, QB_DLOG_INFO);
  EXPECT_EQ(got[2].tag, "Net");
}

TEST(DebugLog, CriticalMessagesAreErrors)
{
  install_writer_once();
  const GLogField fields[] = {{"MESSAGE", "assertion failed", -1}, {"GLIB_DOMAIN", "Test", -1}};
  g_log_structured_array(G_LOG_LEVEL_CRITICAL, fields, G_N_ELEMENTS(fields));
  std::vector<Collected> got = last(1);
  EXPECT_EQ(got[0].level, QB_DLOG_ERROR);
  EXPECT_EQ(got[0].tag, "Test");
}

} // namespace
