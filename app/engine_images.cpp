// Image prefetch of a laid-out page: every image the cache lacks is fetched, all at
// once through the page's loader, and decoded as it arrives, before the page is laid
// out again and painted.
#include "qb_engine.h"
#include "qb_image.h"
#include "qb_url.h"

#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>

namespace {

// Marks images that the layout decoded from inline SVG markup and stored itself.
constexpr const char *kInlineSvgPrefix = "qb-inline-svg:";

const char *box_image_url(const qb_box *box)
{
  if (!box->media)
    return nullptr;
  return box->media->image_url ? box->media->image_url : box->media->background_url;
}

struct ImageFetch {
  qb_image_cache *images;
  std::string url;
  guint *arrived;
};

// Decodes and stores one image; failures store nothing. The HTTP status is not
// consulted: an error page that is no image simply does not decode.
void on_image_fetched(qb_response *response, const GError *, gpointer data)
{
  std::unique_ptr<ImageFetch> fetch(static_cast<ImageFetch *>(data));
  if (response && !response->error && response->body->len > 0) {
    uint32_t width = 0;
    uint32_t height = 0;
    qb_texture *texture = qb_image_decode_bytes(response->body->data, response->body->len, &width, &height);
    if (texture) {
      qb_image_entry *entry = qb_image_cache_insert_loaded(fetch->images, fetch->url.c_str(), texture,
                                                           static_cast<int32_t>(width), static_cast<int32_t>(height));
      if (!entry || entry->texture != texture)
        qb_texture_unref(texture); // not taken: an entry for the URL appeared meanwhile
      else if (fetch->arrived)
        ++*fetch->arrived;
    }
  }
  qb_response_free(response);
}

} // namespace

guint qb_engine_request_images(qb_box *root, const char *base_url, qb_image_cache *images,
                               qb_subresource_loader *loader, guint *arrived)
{
  if (!root || !base_url || !images || !loader)
    return 0;
  GPtrArray *boxes = g_ptr_array_new();
  qb_layout_collect_images(root, boxes);
  std::unordered_set<std::string> requested;
  for (guint i = 0; i < boxes->len; i++) {
    const char *url = box_image_url(static_cast<qb_box *>(g_ptr_array_index(boxes, i)));
    if (!url || !*url || strncmp(url, kInlineSvgPrefix, strlen(kInlineSvgPrefix)) == 0)
      continue;
    char *resolved = qb_url_resolve(base_url, url);
    if (resolved && !qb_image_cache_peek(images, resolved) && requested.insert(resolved).second)
      qb_subresource_loader_fetch(loader, resolved, on_image_fetched,
                                  std::make_unique<ImageFetch>(ImageFetch{images, resolved, arrived}).release());
    g_free(resolved);
  }
  g_ptr_array_unref(boxes);
  return static_cast<guint>(requested.size());
}

void qb_engine_fetch_images(qb_box *root, const char *base_url, qb_image_cache *images)
{
  if (!root || !base_url || !images)
    return;
  qb_subresource_loader *loader = qb_subresource_loader_new(base_url, QB_SUBRESOURCE_PAGE_BUDGET_MS);
  qb_engine_request_images(root, base_url, images, loader, nullptr);
  qb_subresource_loader_wait(loader);
  qb_subresource_loader_free(loader);
}
