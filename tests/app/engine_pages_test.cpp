// Relayout, image prefetch and blocking fetches of the page engine, against the
// loopback server.
#include "engine_test_env.h"
#include "qb_debug_log.h"
#include "qb_engine.h"
#include "qb_image.h"
#include "test_server.h"

#include <cairo.h>

#include <string>
#include <vector>

namespace {

using qb::test::Request;
using qb::test::Response;
using qb::test::Server;

class EnginePages : public EngineTest {};

cairo_status_t append_bytes(void *closure, const unsigned char *data, unsigned int length)
{
  static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// A PNG file of a solid image of that size.
std::string png_bytes(int width, int height)
{
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t *cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0, 0, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::string bytes;
  cairo_surface_write_to_png_stream(surface, append_bytes, &bytes);
  cairo_surface_destroy(surface);
  return bytes;
}

Response image_response(const Request &request)
{
  Response response;
  if (request.target == "/red.png" || request.target == "/gone.png") {
    response.status = request.target == "/gone.png" ? 404 : 200;
    response.header("Content-Type", "image/png");
    response.body = png_bytes(7, 5);
  } else if (request.target == "/junk.png") {
    response.body = "not an image";
  } else {
    response.status = 404;
  }
  return response;
}

size_t requests_for(const Server &server, const std::string &path)
{
  size_t n = 0;
  for (const Request &request : server.requests())
    n += request.target == path;
  return n;
}

TEST_F(EnginePages, FetchBlockingWaitsForTheResponse)
{
  Server server([](const Request &) {
    Response response;
    response.status = 201;
    response.body = "made";
    return response;
  });
  GError *error = nullptr;
  qb_response *response = qb_engine_fetch_blocking(server.url("/x").c_str(), nullptr, &error);
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(response->body->data), response->body->len), "made");
  qb_response_free(response);
  // A refused connection is a response with an error text.
  response = qb_engine_fetch_blocking("http://127.0.0.1:1/", nullptr, nullptr);
  ASSERT_NE(response, nullptr);
  EXPECT_NE(response->error, nullptr);
  qb_response_free(response);
  // No URL: no response and an error, at once.
  EXPECT_EQ(qb_engine_fetch_blocking(nullptr, nullptr, &error), nullptr);
  ASSERT_NE(error, nullptr);
  g_clear_error(&error);
}

TEST_F(EnginePages, ImagePrefetchFillsTheCache)
{
  Server server(image_response);
  std::string base = server.url("/page.html");
  LaidOutPage page("<img src=red.png><img src=/red.png><img src=junk.png><img src=gone.png>", 300, 0, base.c_str());
  qb_image_cache *images = qb_image_cache_new();
  qb_engine_fetch_images(page.root, base.c_str(), images);
  qb_image_entry *red = qb_image_cache_peek(images, server.url("/red.png").c_str());
  ASSERT_NE(red, nullptr);
  EXPECT_TRUE(red->loaded);
  EXPECT_EQ(red->width, 7);
  EXPECT_EQ(red->height, 5);
  // The status is not consulted; an undecodable body is kept as a failure, so that
  // its image stands for its alt text.
  qb_image_entry *gone = qb_image_cache_peek(images, server.url("/gone.png").c_str());
  ASSERT_NE(gone, nullptr);
  EXPECT_TRUE(gone->loaded);
  qb_image_entry *junk = qb_image_cache_peek(images, server.url("/junk.png").c_str());
  ASSERT_NE(junk, nullptr);
  EXPECT_TRUE(junk->failed);
  EXPECT_FALSE(junk->loaded);
  EXPECT_EQ(requests_for(server, "/red.png"), 1u);
  // What the cache holds, failures included, is not fetched again for the page.
  qb_engine_fetch_images(page.root, base.c_str(), images);
  EXPECT_EQ(requests_for(server, "/red.png"), 1u);
  EXPECT_EQ(requests_for(server, "/junk.png"), 1u);
  // Without a base URL or a cache nothing happens.
  qb_engine_fetch_images(page.root, nullptr, images);
  qb_engine_fetch_images(page.root, base.c_str(), nullptr);
  EXPECT_EQ(requests_for(server, "/junk.png"), 1u);
  qb_image_cache_free(images);
}

void collect_entry(const qb_dlog_entry *entry, void *data)
{
  if (std::string(entry->tag) == "relayout")
    static_cast<std::vector<std::string> *>(data)->push_back(entry->message);
}

TEST_F(EnginePages, RelayoutViewportAndLogEntry)
{
  std::vector<std::string> entries;
  uint32_t subscription = qb_debug_log_subscribe(collect_entry, &entries);
  {
    // No height given: the viewport is 0.75 x the width tall.
    LaidOutPage derived("<body style='margin:0'><div id=d style='height:100vh'></div>", 400);
    LaidOutPage given("<body style='margin:0'><div id=d style='height:100vh'></div>", 400, 120);
    ASSERT_NE(qb_box_find_by_id(derived.root, "d"), nullptr);
    ASSERT_NE(qb_box_find_by_id(given.root, "d"), nullptr);
    EXPECT_EQ(qb_box_find_by_id(derived.root, "d")->height, 300);
    EXPECT_EQ(qb_box_find_by_id(given.root, "d")->height, 120);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], "styles=" + std::to_string(g_hash_table_size(derived.styles)) + " vw=400");
  }
  qb_debug_log_unsubscribe(subscription);
}

} // namespace
