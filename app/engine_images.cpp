// Image prefetch of a laid-out page: every image the cache lacks is fetched and
// decoded, one at a time, before the page is laid out again and painted. Each image is
// kept at the largest size the page draws it at, when the page fixes that size.
#include "qb_engine.h"
#include "qb_image.h"
#include "qb_paint.h"
#include "qb_url.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Marks images that the layout decoded from inline SVG markup and stored itself.
constexpr const char *kInlineSvgPrefix = "qb-inline-svg:";

// The size a page draws one image at: 0 × 0 when some use may show it at its natural size.
struct ImageUse {
  uint32_t width = 0;
  uint32_t height = 0;
  bool natural = false;

  void add(const ImageUse &other)
  {
    natural = natural || other.natural || (other.width == 0 && other.height == 0);
    width = std::max(width, other.width);
    height = std::max(height, other.height);
  }
  uint32_t want_width() const { return natural ? 0 : width; }
  uint32_t want_height() const { return natural ? 0 : height; }
};

// The image box's own image at the size it is drawn; backgrounds at their natural size.
ImageUse use_of(const qb_box *box, bool background, double scale)
{
  ImageUse use;
  if (background || !qb_paint_replaced_draw_size(box, scale, &use.width, &use.height))
    use.natural = true;
  return use;
}

// The page's images in document order, each with the largest size it is drawn at.
struct PageImages {
  std::vector<std::string> urls;
  std::map<std::string, ImageUse> uses;

  void add(const char *base_url, const char *url, const ImageUse &use)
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
      it->second.add(use);
    g_free(resolved);
  }
};

} // namespace

qb_image_entry *qb_engine_fetch_image(const char *url, const char *referrer, qb_image_cache *images,
                                      uint32_t want_width, uint32_t want_height)
{
  if (!url || !images)
    return nullptr;
  if (qb_image_entry *present = qb_image_cache_peek(images, url)) {
    qb_image_cache_want_size(images, present, want_width, want_height);
    return present;
  }
  qb_response *response = qb_engine_fetch_blocking(url, referrer, nullptr);
  qb_image_entry *entry = nullptr;
  if (response && !response->error && response->body && response->body->len > 0) {
    GBytes *bytes = g_bytes_new(response->body->data, response->body->len);
    entry = qb_image_cache_insert_encoded(images, url, bytes, want_width, want_height);
    g_bytes_unref(bytes);
  }
  qb_response_free(response);
  return entry;
}

void qb_engine_fetch_images(qb_box *root, const char *base_url, qb_image_cache *images, double scale)
{
  if (!root || !base_url || !images)
    return;
  GPtrArray *boxes = g_ptr_array_new();
  qb_layout_collect_images(root, boxes);
  // NB: the URLs are copied before the first fetch: its nested main loop may run page
  // events, and the boxes stay valid only while nobody lays the page out again.
  PageImages page;
  for (guint i = 0; i < boxes->len; i++) {
    const auto *box = static_cast<const qb_box *>(g_ptr_array_index(boxes, i));
    if (!box->media)
      continue;
    if (box->kind == QB_BOX_IMAGE && box->media->image_url)
      page.add(base_url, box->media->image_url, use_of(box, false, scale));
    else
      page.add(base_url, box->media->image_url ? box->media->image_url : box->media->background_url,
               use_of(box, true, scale));
  }
  g_ptr_array_unref(boxes);
  for (const std::string &url : page.urls) {
    const ImageUse &use = page.uses[url];
    qb_engine_fetch_image(url.c_str(), base_url, images, use.want_width(), use.want_height());
  }
}
