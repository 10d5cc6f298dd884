// The media records of boxes: background images and image-cache look-ups.
#include "layout_internal.h"
#include "media_sources.h"
#include "qb_image.h"
#include "qb_url.h"

namespace qb::layout {

namespace {

// Fills a box's media record, made on first use, with the URL of its background image or else its
// mask image, and with the image-cache entry found under that URL once resolved.
const char *url_text(const qb_css_value *v)
{
  return v && v->kind == QB_CSS_VALUE_URL && v->text ? v->text : nullptr;
}

} // namespace

qb_box_media *qb_layout_box_media(qb_box *box)
{
  if (!box->media)
    box->media = g_new0(qb_box_media, 1);
  return box->media;
}

qb_image_entry *qb_layout_peek_image(const char *url)
{
  const qb_layout_context &ctx = context();
  if (!ctx.images || !url)
    return nullptr;
  // Without a base URL, or when resolving gives NULL, the URL is looked up as written; g_free
  // accepts the NULL.
  char *resolved = ctx.base_url ? qb_url_resolve(ctx.base_url, url) : nullptr;
  qb_image_entry *entry = qb_image_cache_peek(ctx.images, resolved ? resolved : url);
  g_free(resolved);
  return entry;
}

void qb_layout_background_image(qb_box *box, const qb_style *style)
{
  if (!style)
    return;
  const char *url = url_text(value_of(style, QB_CSS_PROP_BACKGROUND_IMAGE));
  if (!url)
    url = url_text(value_of(style, QB_CSS_PROP_MASK_IMAGE));
  if (!url)
    return;
  qb_box_media *media = qb_layout_box_media(box);
  // Frees the URL of an earlier call, so a box can be recorded again without leaking.
  g_free(media->background_url);
  media->background_url = g_strdup(url);
  media->background_entry = qb_layout_peek_image(url);
}

} // namespace qb::layout
