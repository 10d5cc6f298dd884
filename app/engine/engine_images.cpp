// Image prefetch of a laid-out page: every image the cache lacks is fetched, all at
// once through the page's loader, and decoded as it arrives, before the page is laid
// out again and painted. Each image is kept at the largest size the page draws it at,
// when the page fixes that size.
#include "qb_engine.h"
#include "qb_image.h"
#include "qb_paint.h"
#include "qb_url.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Marks images that the layout decoded from inline SVG markup and stored itself.
constexpr const char *kInlineSvgPrefix = "qb-inline-svg:";

// The page's images in document order, each with the largest size it is drawn at.
struct PageImages {
  std::vector<std::string> urls;
  std::map<std::string, qb_engine_image_use> uses;

  void add(const char *base_url, const char *url, const qb_engine_image_use &use)
  {
    if (!url || !*url || strncmp(url, kInlineSvgPrefix, strlen(kInlineSvgPrefix)) == 0)
      return;
    char *resolved = qb_url_resolve(base_url, url);
    if (!resolved)
      return;
    auto [it, fresh] = uses.try_emplace(resolved, use);
    if (fresh)
      urls.emplace_back(resolved);
    else
      qb_engine_image_use_add(&it->second, &use);
    g_free(resolved);
  }
};

struct ImageFetch {
  qb_image_cache *images;
  std::string url;
  qb_engine_image_use use;
  guint *arrived;
};

// Decodes and stores one image at the size it is drawn, or records its failure. The
// HTTP status is not consulted: an error page that is no image simply does not decode.
void on_image_fetched(qb_response *response, const GError *, gpointer data)
{
  std::unique_ptr<ImageFetch> fetch(static_cast<ImageFetch *>(data));
  bool present = qb_image_cache_peek(fetch->images, fetch->url.c_str()) != nullptr;
  qb_image_entry *entry = nullptr;
  if (response && !response->error && response->body->len > 0) {
    GBytes *bytes = g_bytes_new(response->body->data, response->body->len);
    entry = qb_image_cache_insert_encoded(fetch->images, fetch->url.c_str(), bytes, fetch->use.want_width,
                                          fetch->use.want_height);
    g_bytes_unref(bytes);
    if (entry && !present)
      qb_image_entry_set_origin(entry, response->final_url, response->access_control_allow_origin);
  }
  // A failure is kept too: the image then stands for its alt text.
  if (!entry)
    entry = qb_image_cache_insert_failed(fetch->images, fetch->url.c_str());
  if (entry && !present && fetch->arrived)
    ++*fetch->arrived;
  qb_response_free(response);
}

} // namespace

void qb_engine_image_use_add(qb_engine_image_use *use, const qb_engine_image_use *other)
{
  bool natural = (use->want_width == 0 && use->want_height == 0) ||
                 (other->want_width == 0 && other->want_height == 0);
  use->want_width = natural ? 0 : std::max(use->want_width, other->want_width);
  use->want_height = natural ? 0 : std::max(use->want_height, other->want_height);
}

qb_engine_image_use qb_engine_image_use_of(const qb_box *box, double scale)
{
  qb_engine_image_use use{0, 0};
  if (!qb_paint_replaced_draw_size(box, scale, &use.want_width, &use.want_height))
    use = {0, 0};
  return use;
}

int qb_engine_request_image(const char *url, const qb_engine_image_use *use, qb_image_cache *images,
                             qb_subresource_loader *loader, guint *arrived)
{
  if (!url || !use || !images || !loader)
    return 0;
  if (qb_image_entry *present = qb_image_cache_peek(images, url)) {
    qb_image_cache_want_size(images, present, use->want_width, use->want_height);
    return 0;
  }
  qb_subresource_loader_fetch(loader, url, on_image_fetched,
                              std::make_unique<ImageFetch>(ImageFetch{images, url, *use, arrived}).release());
  return 1;
}

guint qb_engine_request_images(qb_box *root, const char *base_url, qb_image_cache *images,
                               qb_subresource_loader *loader, guint *arrived, double scale)
{
  if (!root || !base_url || !images || !loader)
    return 0;
  GPtrArray *boxes = g_ptr_array_new();
  qb_layout_collect_images(root, boxes);
  PageImages page;
  for (guint i = 0; i < boxes->len; i++) {
    const auto *box = static_cast<const qb_box *>(g_ptr_array_index(boxes, i));
    if (!box->media)
      continue;
    // An image box shows its own image at its size; backgrounds keep their natural one.
    if (box->kind == QB_BOX_IMAGE && box->media->image_url)
      page.add(base_url, box->media->image_url, qb_engine_image_use_of(box, scale));
    else
      page.add(base_url, box->media->image_url ? box->media->image_url : box->media->background_url, {0, 0});
  }
  g_ptr_array_unref(boxes);
  guint started = 0;
  for (const std::string &url : page.urls)
    started += qb_engine_request_image(url.c_str(), &page.uses[url], images, loader, arrived);
  return started;
}

void qb_engine_fetch_images(qb_box *root, const char *base_url, qb_image_cache *images)
{
  if (!root || !base_url || !images)
    return;
  qb_subresource_loader *loader = qb_subresource_loader_new(base_url, QB_SUBRESOURCE_PAGE_BUDGET_MS);
  qb_engine_request_images(root, base_url, images, loader, nullptr, 1);
  qb_subresource_loader_wait(loader);
  qb_subresource_loader_free(loader);
}
