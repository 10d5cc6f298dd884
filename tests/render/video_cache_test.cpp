// The video poster cache against a loopback server: one poster per video, fetched once,
// a failed one left out with its callback still run, closing before it arrives, and
// posters counted against the memory cap of the tab's image cache.
#include "fetch_test_env.h"
#include "image_fixtures.h"
#include "qb_image.h"
#include "qb_video.h"
#include "test_server.h"
#include "texture_pixels.h"

namespace qb::test {
namespace {

class VideoCache : public NetTest {
protected:
  VideoCache()
      : server_([this](const Request &request) {
          if (request.target == "/poster.png")
            return Response{200, {{"Content-Type", "image/png"}, {"Cache-Control", "no-store"}}, poster_};
          return Response{404, {{"Content-Type", "text/html"}, {"Cache-Control", "no-store"}}, "<p>missing</p>"};
        })
  {
  }
  void SetUp() override
  {
    NetTest::SetUp();
    cache_ = qb_video_cache_new();
  }
  void TearDown() override
  {
    qb_video_cache_free(cache_);
    NetTest::TearDown();
  }
  size_t hits(const std::string &path) const
  {
    size_t n = 0;
    for (const Request &request : server_.requests())
      n += request.target == path;
    return n;
  }
  std::string url(const std::string &path) const { return server_.url(path); }

  std::string poster_ = encode_png(solid(64, 36, {0, 0, 255, 255}));
  Server server_;
  qb_video_cache *cache_ = nullptr;
};

struct Arrivals {
  std::vector<qb_video_entry *> entries;
};

void on_arrival(qb_video_entry *entry, gpointer data)
{
  static_cast<Arrivals *>(data)->entries.push_back(entry);
}

void wait_for(const Arrivals &arrivals, size_t count)
{
  while (arrivals.entries.size() < count)
    g_main_context_iteration(nullptr, TRUE);
}

TEST_F(VideoCache, OnePosterPerVideoFetchedOnce)
{
  Arrivals arrivals;
  qb_video_entry *entry = qb_video_cache_get(cache_, "https://v.example/clip.webm", url("/poster.png").c_str(),
                                             "https://v.example/", on_arrival, &arrivals);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->poster, nullptr);
  wait_for(arrivals, 1);
  EXPECT_EQ(arrivals.entries[0], entry);
  ASSERT_NE(entry->poster, nullptr);
  EXPECT_EQ(entry->width, 64);
  EXPECT_EQ(entry->height, 36);
  EXPECT_EQ(entry->box_poster.texture, entry->poster);
  EXPECT_EQ(download(entry->poster).at(10, 10), (Bgra{255, 0, 0, 255}));
  // The same video with another poster: nothing more is fetched.
  EXPECT_EQ(qb_video_cache_get(cache_, "https://v.example/clip.webm", url("/other.png").c_str(), nullptr, on_arrival,
                               &arrivals),
            entry);
  for (int i = 0; i < 20; i++)
    g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(hits("/poster.png"), 1u);
  EXPECT_EQ(hits("/other.png"), 0u);
  EXPECT_EQ(arrivals.entries.size(), 1u);
}

TEST_F(VideoCache, MissingPostersLeaveTheEntryWithoutOne)
{
  Arrivals arrivals;
  qb_video_entry *bare = qb_video_cache_get(cache_, "https://v.example/a.webm", "", nullptr, on_arrival, &arrivals);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->made, 1);
  qb_video_entry *missing =
      qb_video_cache_get(cache_, "https://v.example/b.webm", url("/gone.png").c_str(), nullptr, on_arrival, &arrivals);
  wait_for(arrivals, 1);
  EXPECT_EQ(arrivals.entries[0], missing); // the 404 page still ends in the callback, once
  EXPECT_EQ(missing->poster, nullptr);
  EXPECT_EQ(missing->width, 0);
  EXPECT_EQ(qb_video_cache_get(nullptr, "https://v.example/a.webm", nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(qb_video_cache_get(cache_, nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
}

// A tab closed while its poster loads: the completion touches nothing of the cache.
TEST_F(VideoCache, ClosingBeforeThePosterArrives)
{
  Arrivals arrivals;
  qb_video_cache_get(cache_, "https://v.example/c.webm", url("/poster.png").c_str(), nullptr, on_arrival, &arrivals);
  qb_video_cache_free(cache_);
  cache_ = qb_video_cache_new();
  while (hits("/poster.png") < 1)
    g_main_context_iteration(nullptr, FALSE);
  for (int i = 0; i < 200; i++)
    g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
  EXPECT_TRUE(arrivals.entries.empty());
}

// A huge poster takes only what the tab's stored images leave of the image cache's cap,
// shows in its memory figure, and gives that back when the tab closes.
TEST_F(VideoCache, PostersCountAgainstTheImageCacheCap)
{
  qb_image_cache *images = qb_image_cache_new();
  qb_image_cache_set_memory_cap(images, 4u << 20);
  std::string stored = encode_png(solid(512, 512, {0, 255, 0, 255})); // 1 MiB decoded
  GBytes *bytes = g_bytes_new(stored.data(), stored.size());
  ASSERT_NE(qb_image_cache_insert_encoded(images, "http://x/stored.png", bytes, 0, 0), nullptr);
  g_bytes_unref(bytes);
  uint64_t before = qb_image_cache_memory_used(images);
  poster_ = encode_png(solid(2048, 2048, {0, 0, 255, 255})); // 16 MiB decoded
  qb_video_cache_count_in(cache_, images);

  Arrivals arrivals;
  qb_video_entry *entry =
      qb_video_cache_get(cache_, "https://v.example/big.webm", url("/poster.png").c_str(), nullptr, on_arrival, &arrivals);
  wait_for(arrivals, 1);
  ASSERT_NE(entry->poster, nullptr);
  EXPECT_EQ(entry->width, 2048); // the box still has the natural size
  uint64_t poster_bytes = uint64_t(qb_texture_get_width(entry->poster)) * qb_texture_get_height(entry->poster) * 4;
  EXPECT_LE(poster_bytes, 3u << 20);
  EXPECT_GE(poster_bytes, 1u << 19);
  EXPECT_EQ(qb_image_cache_memory_used(images), before + poster_bytes);

  qb_video_cache_free(cache_);
  cache_ = qb_video_cache_new();
  EXPECT_EQ(qb_image_cache_memory_used(images), before);
  qb_image_cache_free(images);
}

} // namespace
} // namespace qb::test
