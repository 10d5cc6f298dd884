// The png and pdf results: the page's images are fetched, a first picture is written
// at once ("-initial" before the extension), the page runs for the total time and the
// final picture is written to the output path.
#include "headless.h"

#include "qb_engine.h"
#include "qb_image.h"
#include "qb_paint.h"
#include "qb_texture.h"
#include "qb_url.h"

#include <cstdio>

namespace {

constexpr int kDefaultTotalMs = 1000;

void poster_free(gpointer data)
{
  auto *poster = static_cast<qb_box_poster *>(data);
  g_free(poster->url);
  if (poster->texture)
    qb_texture_unref(static_cast<qb_texture *>(poster->texture));
  g_free(poster);
}

// The decoded poster image of `url`, or NULL when it cannot be fetched or decoded.
qb_box_poster *fetch_poster(const char *url, const char *referrer)
{
  qb_response *response = qb_engine_fetch_blocking(url, referrer, nullptr);
  qb_box_poster *poster = nullptr;
  if (response && !response->error && response->body && response->body->len > 0) {
    uint32_t width = 0;
    uint32_t height = 0;
    qb_texture *texture = qb_image_decode_bytes(response->body->data, response->body->len, &width, &height);
    if (texture) {
      poster = g_new0(qb_box_poster, 1);
      poster->url = g_strdup(url);
      poster->width = static_cast<gint32>(width);
      poster->height = static_cast<gint32>(height);
      poster->texture = texture;
    }
  }
  qb_response_free(response);
  return poster;
}

// Attaches the poster image to every video box that names one and has none yet. The
// page keeps the records; the box tree only borrows them.
void headless_fetch_video_posters(qb_headless_page *page)
{
  if (!page->box_root || !page->base_url)
    return;
  GPtrArray *videos = g_ptr_array_new();
  qb_layout_collect_videos(page->box_root, videos);
  for (guint i = 0; i < videos->len; i++) {
    auto *box = static_cast<qb_box *>(g_ptr_array_index(videos, i));
    qb_box_media *media = box->media;
    if (!media || !media->poster_url || media->poster)
      continue;
    char *url = qb_url_resolve(page->base_url, media->poster_url);
    if (!url)
      continue;
    if (qb_box_poster *poster = fetch_poster(url, page->base_url)) {
      if (!page->posters)
        page->posters = g_ptr_array_new_with_free_func(poster_free);
      g_ptr_array_add(page->posters, poster);
      media->poster = poster;
    }
    g_free(url);
  }
  g_ptr_array_free(videos, TRUE);
}

// Every animation as it is `total_ms` after its start, whatever real time passed:
// from a common start, in the frame clock's 16 ms steps, then the exact end.
void step_animations(qb_anim *anim, int total_ms)
{
  constexpr gint64 kStepUs = 16000;
  gint64 end = gint64(total_ms) * 1000;
  qb_anim_rebase(anim, 0);
  for (gint64 t = 0; t <= end; t += kStepUs)
    qb_anim_tick(anim, t);
  qb_anim_tick(anim, end);
  qb_paint_set_anim(anim);
}

int write_picture(const qb_headless_page *page, int mode, const char *path)
{
  return mode == QB_DUMP_PDF ? qb_engine_write_pdf(page->box_root, path) : qb_engine_write_png(page->box_root, path);
}

} // namespace

int headless_picture_sequence(qb_headless_page *page, const qb_headless_options *options)
{
  if (!page->images)
    page->images = qb_image_cache_new();
  qb_engine_fetch_images(page->box_root, page->base_url, page->images);
  // Intrinsic image sizes are known now.
  headless_relayout(page);
  headless_fetch_video_posters(page);

  int total_ms = options->time_ms < 0 ? kDefaultTotalMs : options->time_ms;
  qb_anim_rebase(page->anim, 0);
  qb_anim_tick(page->anim, 0);
  qb_paint_set_anim(page->anim);
  char *initial_path = qb_engine_suffix_before_ext(options->output_path, "-initial");
  int initial = write_picture(page, options->mode, initial_path);
  fprintf(stderr, "[headless] initial render -> %s\n", initial_path ? initial_path : "");
  g_free(initial_path);

  if (total_ms != 0)
    headless_period(page, total_ms);
  headless_relayout(page);
  headless_fetch_video_posters(page);
  step_animations(page->anim, total_ms);

  int final = write_picture(page, options->mode, options->output_path);
  fprintf(stderr, "[headless] after %dms -> %s\n", total_ms, options->output_path ? options->output_path : "");
  return initial != 0 ? initial : final;
}
