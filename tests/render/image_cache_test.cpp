// The image cache against a loopback HTTP server: waiters, failures and the retry
// policy, animation frames with the frame clock, cancellation, and the memory cap.
#include "fetch_test_env.h"
#include "image_fixtures.h"
#include "qb_config.h"
#include "qb_image.h"
#include "test_server.h"
#include "texture_pixels.h"

#include <map>
#include <mutex>

namespace qb::test {
namespace {

// Serves fixed answers by path; every answer forbids the HTTP cache, so that each
// fetch reaches the server.
class ImageServer {
public:
  // The handler looks the path up under the lock, because a test may replace a route while a
  // request is being answered. An unknown path gets a 404.
  ImageServer()
      : server_([this](const Request &request) {
          std::lock_guard guard(lock_);
          auto it = routes_.find(request.target);
          // This is a copy, so the header added below does not end up in the stored route.
          Response response = it == routes_.end() ? Response{404, {}, "missing"} : it->second;
          return response.header("Cache-Control", "no-store");
        })
  {
  }
  // A second call for the same path replaces its answer, which is how a test lets a failing server
  // recover.
  void route(const std::string &path, std::string body, int status = 200, const char *type = "image/png")
  {
    std::lock_guard guard(lock_);
    routes_[path] = Response{status, {{"Content-Type", type}}, std::move(body)};
  }
  std::string url(const std::string &path) const { return server_.url(path); }
  // Counts the requests whose target equals the path exactly. Comparing this with the number of
  // gets shows which of them were answered without a fetch.
  size_t hits(const std::string &path) const
  {
    size_t n = 0;
    for (const Request &request : server_.requests())
      n += request.target == path;
    return n;
  }
  Server &server() { return server_; }

private:
  std::mutex lock_;
  std::map<std::string, Response> routes_;
  // Declared last, so that it starts after the lock and the map its handler uses, and is destroyed
  // before them.
  Server server_;
};

// Records one element for each callback. Its address is the callback data and also what a waiter
// is cancelled by, so it must outlive the waiters registered with it.
struct Calls {
  std::vector<qb_image_entry *> entries;
};

void on_ready(qb_image_entry *entry, gpointer data)
{
  static_cast<Calls *>(data)->entries.push_back(entry);
}

// Each test gets a new cache and its own server. Completions arrive through the default main
// context, so nothing finishes until a test runs that loop.
class ImageCache : public NetTest {
protected:
  // The network environment comes first and goes last, so that the cache lives wholly inside it.
  void SetUp() override
  {
    NetTest::SetUp();
    cache = qb_image_cache_new();
  }
  void TearDown() override
  {
    // The pointer is null here when a test has already freed the cache itself.
    qb_image_cache_free(cache);
    // The configuration is shared by all tests, so the switch that one of them turns off must be
    // turned on again.
    qb_config_mut()->images_enabled = 1;
    NetTest::TearDown();
  }
  // Runs the main loop until the entry is no longer pending.
  static void settle(const qb_image_entry *entry)
  {
    // Each step blocks until an event arrives. An entry that is already loaded or failed returns
    // at once, so waiting for a retry works only if the get has cleared the old failure first.
    while (!entry->loaded && !entry->failed)
      g_main_context_iteration(nullptr, TRUE);
  }
  // Without calls the callback is null too, and the entry is followed by its flags alone.
  qb_image_entry *load(const std::string &url, Calls *calls = nullptr)
  {
    qb_image_entry *entry = qb_image_cache_get(cache, url.c_str(), nullptr, calls ? on_ready : nullptr, calls);
    settle(entry);
    return entry;
  }
  // Moves an entry's failure back in time, as if the retry delay had passed.
  static void age_failure(qb_image_entry *entry, int64_t seconds) { entry->failed_at -= seconds * G_USEC_PER_SEC; }

  // As a member it is destroyed after TearDown, so the server still runs while the cache is freed.
  ImageServer images;
  qb_image_cache *cache = nullptr;
};

TEST_F(ImageCache, LoadsOnceAndCallsEachWaiterOnce)
{
  images.route("/a.png", encode_png(solid(5, 3, {0, 255, 0, 255})));
  std::string url = images.url("/a.png");
  Calls first, second;
  qb_image_entry *entry = qb_image_cache_get(cache, url.c_str(), nullptr, on_ready, &first);
  // The same callback with the same data is registered a second time, yet it is called once: first
  // holds one element after the load, not two.
  EXPECT_EQ(qb_image_cache_get(cache, url.c_str(), nullptr, on_ready, &first), entry);
  qb_image_cache_get(cache, url.c_str(), nullptr, on_ready, &second);
  // Three gets have been made by now, but they share one fetch.
  EXPECT_EQ(entry->attempts, 1);
  settle(entry);
  EXPECT_EQ(first.entries.size(), 1u);
  EXPECT_EQ(second.entries.size(), 1u);
  ASSERT_TRUE(entry->loaded);
  EXPECT_FALSE(entry->failed);
  EXPECT_EQ(entry->width, 5);
  EXPECT_EQ(entry->height, 3);
  EXPECT_EQ(entry->status, 200);
  EXPECT_EQ(download(entry->texture).at(4, 2), (Bgra{0, 255, 0, 255}));
  EXPECT_EQ(images.hits("/a.png"), 1u);
  // A loaded entry answers at once.
  qb_image_cache_get(cache, url.c_str(), nullptr, on_ready, &first);
  // The count rises from 1 to 2 without a turn of the main loop, so the callback ran inside the
  // get.
  EXPECT_EQ(first.entries.size(), 2u);
  EXPECT_EQ(qb_image_cache_peek(cache, url.c_str()), entry);
  EXPECT_EQ(qb_image_cache_peek(cache, "http://127.0.0.1:1/other"), nullptr);
  EXPECT_EQ(qb_image_cache_get(cache, nullptr, nullptr, nullptr, nullptr), nullptr);
}

// A waiter that asks for its own URL again from its callback.
struct Reentrant {
  // Carries what the callback needs to repeat the get, and keeps the answers of that inner get
  // apart from the outer one.
  qb_image_cache *cache = nullptr;
  std::string url;
  Calls inner;
};

// Runs while the cache is calling its waiters, so the get below enters the cache again from inside
// its own completion.
void ask_again(qb_image_entry *, gpointer data)
{
  auto *r = static_cast<Reentrant *>(data);
  qb_image_cache_get(r->cache, r->url.c_str(), nullptr, on_ready, &r->inner);
}

// The entry must have its final state before the first waiter is called. Otherwise the inner get
// would find it pending and queue a waiter in the middle of the calls.
TEST_F(ImageCache, WaitersSeeTheFinalStateWhenTheyAskAgain)
{
  images.route("/r.png", encode_png(solid(1, 1, {})));
  Reentrant r{cache, images.url("/r.png"), {}};
  qb_image_entry *entry = qb_image_cache_get(cache, r.url.c_str(), nullptr, ask_again, &r);
  settle(entry);
  ASSERT_EQ(r.inner.entries.size(), 1u); // answered at once, not queued as a new waiter
  EXPECT_EQ(r.inner.entries[0], entry);
}

// These failures would come out the same on another try: a body that is no image, an empty body
// and a 404. They are kept as the answer for good.
TEST_F(ImageCache, FailureTextsAndWhichFailuresAreRetried)
{
  images.route("/page.html", std::string(1234, 'x'), 200, "text/html");
  images.route("/empty.png", "");
  images.route("/gone.png", "nope", 404);
  struct {
    const char *path;
    const char *error;
    int64_t status;
  } cases[] = {
      {"/page.html", "could not decode image (text/html, 1234 bytes)", 200},
      {"/empty.png", "empty response", 200},
      {"/gone.png", "HTTP 404", 404},
  };
  for (const auto &c : cases) {
    qb_image_entry *entry = load(images.url(c.path));
    ASSERT_TRUE(entry->failed) << c.path;
    EXPECT_STREQ(entry->error, c.error);
    EXPECT_EQ(entry->status, c.status);
    EXPECT_NE(entry->failed_at, 0);
    // A minute is far more than the two seconds after which a transient failure may be tried
    // again, so the refusal comes from the kind of failure and not from the delay.
    age_failure(entry, 60);
    EXPECT_FALSE(qb_image_should_retry(entry, g_get_monotonic_time())) << c.path;
    Calls calls;
    qb_image_cache_get(cache, images.url(c.path).c_str(), nullptr, on_ready, &calls);
    EXPECT_EQ(calls.entries.size(), 1u) << "answered at once, without a fetch";
    EXPECT_EQ(images.hits(c.path), 1u);
  }
}

// The delay depends on the attempts made: 2 seconds after the first, 10 after the second, and no
// retry after the third. Failures are moved back in time so that the test need not wait.
TEST_F(ImageCache, TransientFailuresAreRetriedTwiceAfterTwoThenTenSeconds)
{
  images.route("/busy.png", "later", 503);
  std::string url = images.url("/busy.png");
  qb_image_entry *entry = load(url);
  ASSERT_TRUE(entry->failed);
  EXPECT_STREQ(entry->error, "HTTP 503");
  int64_t now = g_get_monotonic_time();
  EXPECT_FALSE(qb_image_should_retry(entry, now));
  // The limit is inclusive: exactly 2 seconds after the failure is late enough.
  EXPECT_TRUE(qb_image_should_retry(entry, entry->failed_at + 2 * G_USEC_PER_SEC));
  Calls calls;
  qb_image_cache_get(cache, url.c_str(), nullptr, on_ready, &calls); // too early: answered at once
  EXPECT_EQ(calls.entries.size(), 1u);
  EXPECT_EQ(images.hits("/busy.png"), 1u);

  // The failure now lies at least 2 seconds back, so the next get starts a second fetch instead of
  // answering with the old error.
  age_failure(entry, 2);
  load(url);
  EXPECT_EQ(entry->attempts, 2);
  EXPECT_TRUE(entry->failed);
  // After the second attempt 9 seconds are still too few, although 2 were enough after the first.
  EXPECT_FALSE(qb_image_should_retry(entry, entry->failed_at + 9 * G_USEC_PER_SEC));
  EXPECT_TRUE(qb_image_should_retry(entry, entry->failed_at + 10 * G_USEC_PER_SEC));
  age_failure(entry, 10);
  load(url);
  EXPECT_EQ(entry->attempts, 3);
  // Even an hour later there is no fourth attempt. The hit count below stays at 3, so the last
  // load was answered from the stored failure.
  age_failure(entry, 3600);
  EXPECT_FALSE(qb_image_should_retry(entry, g_get_monotonic_time()));
  load(url);
  EXPECT_EQ(images.hits("/busy.png"), 3u);

  // Once the server recovers, a retry loads the image.
  images.route("/flaky.png", "later", 502);
  qb_image_entry *flaky = load(images.url("/flaky.png"));
  ASSERT_TRUE(flaky->failed);
  images.route("/flaky.png", encode_png(solid(2, 2, {})));
  age_failure(flaky, 2);
  load(images.url("/flaky.png"));
  EXPECT_TRUE(flaky->loaded);
  EXPECT_FALSE(flaky->failed);
  // A successful retry must also clear the text of the earlier failure, not just its flag.
  EXPECT_EQ(flaky->error, nullptr);
  EXPECT_EQ(flaky->status, 200);
}

TEST_F(ImageCache, NoAnswerAtAllCallsEveryWaiter)
{
  // Nothing listens on port 1 of the loopback address.
  Calls a, b;
  qb_image_entry *entry = qb_image_cache_get(cache, "http://127.0.0.1:1/x.png", nullptr, on_ready, &a);
  qb_image_cache_get(cache, "http://127.0.0.1:1/x.png", nullptr, on_ready, &b);
  settle(entry);
  EXPECT_TRUE(entry->failed);
  // No HTTP answer came, so there is no status to report. The error text is checked only for being
  // there.
  EXPECT_EQ(entry->status, 0);
  ASSERT_NE(entry->error, nullptr);
  EXPECT_STRNE(entry->error, "");
  EXPECT_EQ(a.entries.size(), 1u);
  EXPECT_EQ(b.entries.size(), 1u);
  // A failed connection counts as transient and follows the same 2 second delay as a 503.
  EXPECT_FALSE(qb_image_should_retry(entry, entry->failed_at + G_USEC_PER_SEC));
  EXPECT_TRUE(qb_image_should_retry(entry, entry->failed_at + 2 * G_USEC_PER_SEC));
}

TEST_F(ImageCache, AnimatedImagesKeepTheirFramesAndFollowTheClock)
{
  // The index list has one element per pixel, 2 × 2 = 4. Delays are in hundredths of a second, so
  // 10 means 100 ms.
  auto frame = [](uint8_t index, int delay_cs) {
    return GifFrame{0, 0, 2, 2, std::vector<uint8_t>(4, index), delay_cs, 0, -1, false};
  };
  images.route("/anim.gif", encode_gif(2, 2, {frame(1, 10), frame(2, 0), frame(3, 5)}), 200, "image/gif");
  images.route("/still.gif", encode_gif(2, 2, {frame(1, 10)}), 200, "image/gif");
  Picture red = solid(2, 2, {255, 0, 0, 255}), blue = solid(2, 2, {0, 0, 255, 255});
  images.route("/anim.webp", encode_animated_webp({{red, 30}, {blue, 60}}), 200, "image/webp");

  qb_image_entry *gif = load(images.url("/anim.gif"));
  ASSERT_TRUE(gif->loaded);
  ASSERT_NE(gif->frames, nullptr);
  EXPECT_EQ(gif->frames->len, 3u);
  // A delay of 0 is played as 100 ms, so the frames last 100 + 100 + 50 = 250 ms and start at 0,
  // 100 and 200 ms.
  EXPECT_EQ(gif->total_ms, 250);
  // The entry's texture is the current frame's own texture, so a painter needs to read only that
  // one field.
  EXPECT_EQ(gif->texture, g_array_index(gif->frames, qb_image_frame, 0).texture);
  int64_t start = gif->anim_start;
  // Times are in microseconds. 50 ms is still within the first frame, and false says that nothing
  // changed; the tick returns true when a frame was switched.
  EXPECT_FALSE(qb_image_cache_tick(cache, start + 50'000));
  EXPECT_TRUE(qb_image_cache_tick(cache, start + 150'000));
  EXPECT_EQ(gif->current_frame, 1);
  EXPECT_EQ(gif->texture, g_array_index(gif->frames, qb_image_frame, 1).texture);
  EXPECT_TRUE(qb_image_cache_tick(cache, start + 210'000));
  EXPECT_EQ(gif->current_frame, 2);
  // 260 ms is 10 ms past the total of 250, which falls in the first frame again.
  EXPECT_TRUE(qb_image_cache_tick(cache, start + 260'000)); // wrapped round
  EXPECT_EQ(gif->current_frame, 0);

  qb_image_entry *still = load(images.url("/still.gif"));
  ASSERT_TRUE(still->loaded);
  // A single frame is stored as a plain image even though it has a delay, so the clock has nothing
  // to do for it.
  EXPECT_EQ(still->frames, nullptr);

  qb_image_entry *webp = load(images.url("/anim.webp"));
  ASSERT_TRUE(webp->loaded);
  ASSERT_NE(webp->frames, nullptr);
  // The durations are 30 and 60 ms, and the first frame, red, is shown until the clock moves on.
  EXPECT_EQ(webp->total_ms, 90);
  EXPECT_EQ(download(webp->texture).at(0, 0), (Bgra{0, 0, 255, 255}));
}

TEST_F(ImageCache, CancelledWaitersAreNotCalled)
{
  // Declared before the server, so that it outlives the handler waiting on it. While it is closed
  // the fetch cannot finish.
  Gate gate;
  Server slow([&](const Request &) {
    gate.wait();
    return Response{200, {}, encode_png(solid(1, 1, {}))};
  });
  std::string url = slow.url("/slow.png");
  Calls kept, cancelled;
  qb_image_entry *entry = qb_image_cache_get(cache, url.c_str(), nullptr, on_ready, &cancelled);
  qb_image_cache_get(cache, url.c_str(), nullptr, on_ready, &kept);
  // Waiters are found by their data pointer. The fetch goes on for the other waiter, and the entry
  // is loaded as usual.
  qb_image_cache_cancel_cb(cache, &cancelled);
  // Makes sure that the request has reached the server, so the cancellation happened during a real
  // fetch.
  ASSERT_TRUE(gate.await_waiting(1));
  gate.open();
  settle(entry);
  EXPECT_TRUE(entry->loaded);
  EXPECT_EQ(kept.entries.size(), 1u);
  EXPECT_TRUE(cancelled.entries.empty());
}

TEST_F(ImageCache, FreeingTheCacheWhileAFetchRuns)
{
  Gate gate;
  Server slow([&](const Request &) {
    gate.wait();
    return Response{200, {}, encode_png(solid(1, 1, {}))};
  });
  Calls calls;
  qb_image_cache_get(cache, slow.url("/slow.png").c_str(), nullptr, on_ready, &calls);
  qb_image_cache_get(cache, slow.url("/slow.png").c_str(), nullptr, on_ready, &calls);
  ASSERT_TRUE(gate.await_waiting(1));
  qb_image_cache_free(cache);
  // Keeps TearDown from freeing the same cache again.
  cache = nullptr;
  gate.open();
  // The completion frees its request and touches nothing else (ASan watches). Shutting
  // the network layer down waits for every fetch, whose completions are then queued.
  restart();
  // Runs whatever is queued without blocking, and stops when nothing is ready. The late completion
  // has to run here, or the test would not show that it leaves the freed cache and the waiters
  // alone.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_TRUE(calls.entries.empty());
}

// With images off, the get fails the entry and calls the waiter before it returns. A null error
// and a failed_at of 0 tell this apart from a fetch that went wrong.
TEST_F(ImageCache, ImagesSwitchedOffFailAtOnce)
{
  qb_config_mut()->images_enabled = 0;
  Calls calls;
  qb_image_entry *entry = qb_image_cache_get(cache, images.url("/a.png").c_str(), nullptr, on_ready, &calls);
  ASSERT_EQ(calls.entries.size(), 1u);
  EXPECT_TRUE(entry->failed);
  EXPECT_EQ(entry->error, nullptr);
  EXPECT_EQ(entry->failed_at, 0);
  EXPECT_EQ(images.server().request_count(), 0u);
}

TEST_F(ImageCache, InsertLoadedKeepsAPresentEntry)
{
  // The bytes are a literal, which lives as long as the program, so no copy is needed. One pixel
  // takes 4 bytes, and so does the row.
  GBytes *bytes = g_bytes_new_static("\1\2\3\4", 4);
  qb_texture *first = qb_texture_new(1, 1, 0, bytes, 4);
  qb_texture *second = qb_texture_new(1, 1, 0, bytes, 4);
  g_bytes_unref(bytes);
  // Without a texture nothing is stored, and the result is null.
  EXPECT_EQ(qb_image_cache_insert_loaded(cache, "k", nullptr, 1, 1), nullptr);
  qb_image_entry *entry = qb_image_cache_insert_loaded(cache, "qb-inline-svg:0x1", first, 1, 1);
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->loaded);
  // The key is taken, so the present entry comes back unchanged: neither the second texture nor
  // the size 9 × 9 is used.
  EXPECT_EQ(qb_image_cache_insert_loaded(cache, "qb-inline-svg:0x1", second, 9, 9), entry);
  EXPECT_EQ(entry->texture, first);
  EXPECT_EQ(entry->width, 1);
  // The cache owns a texture only when it stores it. A refused one still belongs to the caller,
  // who must release it.
  qb_texture_unref(second); // not taken over
}

// Removing keeps the record valid for boxes that still point at it, frees its pixels
// and hands the record to the next new entry; a fetch in flight blocks removal.
TEST_F(ImageCache, RemoveFreesThePixelsAndReusesTheRecord)
{
  GBytes *bytes = g_bytes_new(std::string(400, '\x7f').data(), 400);
  // Each entry holds 10 × 10 pixels of 4 bytes, 400 in all, with rows of 40 bytes. The cache takes
  // over the new texture.
  auto insert = [&](const char *key) {
    return qb_image_cache_insert_loaded(cache, key, qb_texture_new(10, 10, 0, bytes, 40), 10, 10);
  };
  qb_image_entry *old = insert("qb-inline-svg:1");
  qb_image_entry *kept = insert("qb-inline-svg:2");
  EXPECT_EQ(qb_image_cache_entry_count(cache), 2u);
  EXPECT_TRUE(qb_image_cache_remove(cache, "qb-inline-svg:1"));
  EXPECT_FALSE(qb_image_cache_remove(cache, "qb-inline-svg:1"));
  EXPECT_FALSE(qb_image_cache_remove(cache, nullptr));
  EXPECT_EQ(qb_image_cache_peek(cache, "qb-inline-svg:1"), nullptr);
  EXPECT_EQ(qb_image_cache_entry_count(cache), 1u);
  // One of the two 400 byte images is gone, and its memory is given back at once.
  EXPECT_EQ(qb_image_cache_memory_used(cache), 400u);
  EXPECT_FALSE(old->loaded); // still readable: a box of the shown tree may hold it
  EXPECT_EQ(old->texture, nullptr);
  EXPECT_EQ(old->width, 10);

  qb_image_entry *fresh = insert("qb-inline-svg:3");
  g_bytes_unref(bytes);
  // The record is used again, so a pointer kept from before the removal now shows the new image.
  // All its fields, url and flags included, must be set anew.
  EXPECT_EQ(fresh, old);
  EXPECT_STREQ(fresh->url, "qb-inline-svg:3");
  EXPECT_TRUE(fresh->loaded);
  EXPECT_FALSE(fresh->evicted);
  EXPECT_EQ(qb_image_cache_peek(cache, "qb-inline-svg:3"), fresh);
  EXPECT_TRUE(kept->loaded);
  EXPECT_EQ(download(kept->texture).at(9, 9), (Bgra{0x7f, 0x7f, 0x7f, 0x7f}));

  images.route("/a.png", encode_png(solid(2, 2, {0, 0, 255, 255})));
  std::string url = images.url("/a.png");
  // No waiter is registered, so it is the running fetch alone that blocks the removal below.
  qb_image_entry *fetched = qb_image_cache_get(cache, url.c_str(), nullptr, nullptr, nullptr);
  EXPECT_FALSE(qb_image_cache_remove(cache, url.c_str())) << "the completion still writes into it";
  settle(fetched);
  EXPECT_TRUE(qb_image_cache_remove(cache, url.c_str()));
  EXPECT_EQ(qb_image_cache_entry_count(cache), 2u);
}

TEST_F(ImageCache, MemoryCapEvictsTheLeastRecentlyUsed)
{
  for (const char *path : {"/a.png", "/b.png", "/c.png"})
    images.route(path, encode_png(solid(10, 10, {0, 0, 255, 255}))); // 400 bytes decoded
  // Room for two images of 400 bytes but not for three, which would need 1200.
  qb_image_cache_set_memory_cap(cache, 900);
  qb_image_entry *a = load(images.url("/a.png"));
  qb_image_entry *b = load(images.url("/b.png"));
  EXPECT_EQ(qb_image_cache_memory_used(cache), 800u);
  qb_image_cache_touch(cache, a); // painted: b is now the least recently used
  // With the third image 1200 bytes are in use. Evicting b alone brings that down to 800, so a,
  // touched just before, stays.
  qb_image_entry *c = load(images.url("/c.png"));
  EXPECT_TRUE(a->loaded);
  EXPECT_TRUE(c->loaded);
  EXPECT_FALSE(b->loaded);
  EXPECT_TRUE(b->evicted);
  EXPECT_EQ(b->texture, nullptr);
  EXPECT_EQ(b->width, 10); // layout keeps its size
  EXPECT_EQ(qb_image_cache_memory_used(cache), 800u);

  // Asked for again, the evicted image is fetched and decoded anew; now a is oldest.
  Calls calls;
  qb_image_cache_get(cache, images.url("/b.png").c_str(), nullptr, on_ready, &calls);
  // Eviction clears loaded without setting failed, so the entry is pending during the new fetch
  // and this waits for it. The old pointer b stays valid throughout.
  settle(b);
  EXPECT_EQ(calls.entries.size(), 1u);
  EXPECT_TRUE(b->loaded);
  // The count starts again after an eviction, so the new fetch has its full number of retries.
  EXPECT_EQ(b->attempts, 1);
  EXPECT_EQ(images.hits("/b.png"), 2u);
  EXPECT_TRUE(a->evicted);
  EXPECT_TRUE(c->loaded);

  // Entries put in by layout cannot be fetched again, so they are never evicted; a
  // smaller cap evicts everything else.
  GBytes *bytes = g_bytes_new(std::string(400, '\x7f').data(), 400);
  qb_image_entry *inline_svg =
      qb_image_cache_insert_loaded(cache, "qb-inline-svg:0x2", qb_texture_new(10, 10, 0, bytes, 40), 10, 10);
  g_bytes_unref(bytes);
  qb_image_cache_set_memory_cap(cache, 100);
  EXPECT_TRUE(inline_svg->loaded);
  EXPECT_TRUE(b->evicted);
  EXPECT_TRUE(c->evicted);
  // The cap is exceeded here, 400 against 100, because the only image left is one that may not be
  // evicted.
  EXPECT_EQ(qb_image_cache_memory_used(cache), 400u);
}

TEST_F(ImageCache, AnimationFramesCountAgainstTheCap)
{
  auto frame = [](uint8_t index) { return GifFrame{0, 0, 10, 10, std::vector<uint8_t>(100, index), 10, 0, -1, false}; };
  images.route("/anim.gif", encode_gif(10, 10, {frame(1), frame(2), frame(3)}), 200, "image/gif");
  images.route("/a.png", encode_png(solid(10, 10, {})));
  // Three frames of 10 × 10 × 4 bytes make 1200, which fits. The still image brings the total to
  // 1600, and the animation is evicted with all its frames.
  qb_image_cache_set_memory_cap(cache, 1300);
  qb_image_entry *anim = load(images.url("/anim.gif"));
  EXPECT_EQ(qb_image_cache_memory_used(cache), 1200u);
  load(images.url("/a.png"));
  EXPECT_TRUE(anim->evicted);
  EXPECT_EQ(anim->frames, nullptr);
  EXPECT_EQ(anim->texture, nullptr);
  // An evicted animation has no frames left, and the clock must pass over it.
  EXPECT_FALSE(qb_image_cache_tick(cache, g_get_monotonic_time()));
  EXPECT_EQ(qb_image_cache_memory_used(cache), 400u);
}

// An image drawn small keeps only those pixels and its encoded bytes; a larger use
// decodes it again at that size, and a use at the natural size keeps every pixel.
TEST_F(ImageCache, StoredImagesFollowTheLargestSizeTheyAreDrawnAt)
{
  std::string png = encode_png(solid(64, 32, {0, 0, 255, 255}));
  GBytes *bytes = g_bytes_new(png.data(), png.size());
  qb_image_entry *entry = qb_image_cache_insert_encoded(cache, "http://x/a.png", bytes, 8, 4);
  g_bytes_unref(bytes);
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->loaded);
  // The entry reports the natural width for layout, while the texture has just the 8 columns asked
  // for.
  EXPECT_EQ(entry->width, 64);
  EXPECT_EQ(qb_texture_get_width(entry->texture), 8);
  ASSERT_NE(entry->encoded, nullptr);
  // The kept pixels take 8 × 4 × 4 = 128 bytes, and the encoded bytes count as well because they
  // are held for a later decode.
  EXPECT_EQ(qb_image_cache_memory_used(cache), 8u * 4 * 4 + png.size());

  qb_image_cache_want_size(cache, entry, 16, 8);
  EXPECT_EQ(qb_texture_get_width(entry->texture), 16);
  qb_image_cache_want_size(cache, entry, 8, 4); // a smaller use changes nothing
  EXPECT_EQ(qb_texture_get_width(entry->texture), 16);
  // A size of 0 × 0 asks for the natural size. Once every pixel is there, no larger decode can
  // follow, so the encoded bytes are dropped.
  qb_image_cache_want_size(cache, entry, 0, 0);
  EXPECT_EQ(qb_texture_get_width(entry->texture), 64);
  EXPECT_EQ(entry->encoded, nullptr);
  EXPECT_EQ(qb_image_cache_memory_used(cache), 64u * 32 * 4);
  EXPECT_EQ(download(entry->texture).at(63, 31), (Bgra{255, 0, 0, 255}));

  // The same key again is the same entry; bytes that do not decode store nothing.
  GBytes *junk = g_bytes_new_static("not an image", 12);
  // The key is looked up before the bytes matter: junk under a known key still returns the present
  // entry, while junk under a new key gives null and leaves no entry behind.
  EXPECT_EQ(qb_image_cache_insert_encoded(cache, "http://x/a.png", junk, 1, 1), entry);
  EXPECT_EQ(qb_image_cache_insert_encoded(cache, "http://x/junk", junk, 1, 1), nullptr);
  EXPECT_EQ(qb_image_cache_peek(cache, "http://x/junk"), nullptr);
  g_bytes_unref(junk);
}

TEST_F(ImageCache, FetchedImagesAreDecodedAtTheSizeAskedForMeanwhile)
{
  images.route("/big.png", encode_png(solid(100, 50, {0, 255, 0, 255})));
  qb_image_entry *entry = qb_image_cache_get(cache, images.url("/big.png").c_str(), nullptr, nullptr, nullptr);
  // The entry is still pending, since the main loop has not run. The size is noted on it and used
  // when the answer is decoded.
  qb_image_cache_want_size(cache, entry, 10, 5);
  settle(entry);
  ASSERT_TRUE(entry->loaded);
  EXPECT_EQ(entry->width, 100);
  EXPECT_EQ(qb_texture_get_width(entry->texture), 10);
  qb_image_cache_want_size(cache, entry, 0, 0);
  EXPECT_EQ(qb_texture_get_width(entry->texture), 100);
  EXPECT_EQ(images.hits("/big.png"), 1u); // decoded again from the kept bytes
}

// Stored images are never evicted, but they still count: one that would not fit in
// what the others leave of the cap is kept smaller.
TEST_F(ImageCache, TheCapKeepsStoredImagesSmallerWhenTheyDoNotFit)
{
  std::string png = encode_png(solid(512, 512, {0, 0, 255, 255})); // 1 MiB decoded
  GBytes *bytes = g_bytes_new(png.data(), png.size());
  // The first image takes 1 MiB of the 1.5 MiB, which leaves 512 KiB. The second would need 1 MiB
  // again, so it is decoded smaller but still reports its natural width.
  qb_image_cache_set_memory_cap(cache, 1536 * 1024);
  qb_image_entry *first = qb_image_cache_insert_encoded(cache, "http://x/1.png", bytes, 0, 0);
  qb_image_entry *second = qb_image_cache_insert_encoded(cache, "http://x/2.png", bytes, 0, 0);
  g_bytes_unref(bytes);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(qb_texture_get_width(first->texture), 512);
  EXPECT_LT(qb_texture_get_width(second->texture), 512);
  EXPECT_EQ(second->width, 512);
  EXPECT_TRUE(first->loaded && second->loaded);
  // Encoded bytes kept for a later decode may come on top of the cap, so the bound allows for both
  // files.
  EXPECT_LE(qb_image_cache_memory_used(cache), 1536u * 1024 + 2 * png.size());
}

} // namespace
} // namespace qb::test
