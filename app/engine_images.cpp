// Image prefetch of a laid-out page: every image the cache lacks is fetched and
// decoded, one at a time, before the page is laid out again and painted.
#include "qb_engine.h"
#include "qb_image.h"
#include "qb_url.h"

#include <cstring>

namespace {

// Marks images that the layout decoded from inline SVG markup and stored itself.
constexpr const char *kInlineSvgPrefix = "qb-inline-svg:";

const char *box_image_url(const qb_box *box)
{
  if (!box->media)
    return nullptr;
  return box->media->image_url ? box->media->image_url : box->media->background_url;
}

// Fetches, decodes and stores one image; failures store nothing.
void prefetch_image(const char *url, const char *base_url, qb_image_cache *images)
{
  qb_response *response = qb_engine_fetch_blocking(url, base_url, nullptr);
  if (response && !response->error && response->body->len > 0) {
    uint32_t width = 0;
    uint32_t height = 0;
    qb_texture *texture = qb_image_decode_bytes(response->body->data, response->body->len, &width, &height);
    if (texture) {
      qb_image_entry *entry =
          qb_image_cache_insert_loaded(images, url, texture, static_cast<int32_t>(width), static_cast<int32_t>(height));
      if (!entry || entry->texture != texture)
        qb_texture_unref(texture); // not taken: an entry for the URL appeared meanwhile
    }
  }
  qb_response_free(response);
}

} // namespace

void qb_engine_fetch_images(qb_box *root, const char *base_url, qb_image_cache *images)
{
  if (!root || !base_url || !images)
    return;
  GPtrArray *boxes = g_ptr_array_new();
  qb_layout_collect_images(root, boxes);
  // NB: the URLs are copied before the first fetch: its nested main loop may run page
  // events, and the boxes stay valid only while nobody lays the page out again.
  GPtrArray *urls = g_ptr_array_new_with_free_func(g_free);
  for (guint i = 0; i < boxes->len; i++) {
    const char *url = box_image_url(static_cast<qb_box *>(g_ptr_array_index(boxes, i)));
    if (url && *url && strncmp(url, kInlineSvgPrefix, strlen(kInlineSvgPrefix)) != 0)
      if (char *resolved = qb_url_resolve(base_url, url))
        g_ptr_array_add(urls, resolved);
  }
  g_ptr_array_unref(boxes);
  for (guint i = 0; i < urls->len; i++) {
    const char *url = static_cast<const char *>(g_ptr_array_index(urls, i));
    if (!qb_image_cache_peek(images, url))
      prefetch_image(url, base_url, images);
  }
  g_ptr_array_unref(urls);
}
