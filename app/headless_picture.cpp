// The png and pdf results: the page's images are fetched, a first picture is written
// at once ("-initial" before the extension), the page runs for the total time and the
// final picture is written to the output path.
#include "headless.h"

#include "qb_engine.h"
#include "qb_image.h"
#include "qb_paint.h"
#include "qb_url.h"

#include <cstdio>

namespace {

constexpr int kDefaultTotalMs = 1000;

void poster_free(gpointer data)
{
  auto *poster = static_cast<qb_box_poster *>(data);
  g_free(poster->url);
  g_free(poster);
}

// Attaches the poster image to every video box that names one and has none yet. The
// page's image cache keeps the images (one per poster URL, counted against its memory
// cap, kept at the size the boxes draw them); the page keeps the records, and the box
// tree only borrows them.
void headless_fetch_video_posters(qb_headless_page *page, double scale)
{
  if (!page->box_root || !page->base_url || !page->images)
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
    uint32_t want_width = 0, want_height = 0;
    qb_paint_replaced_draw_size(box, scale, &want_width, &want_height);
    if (qb_image_entry *entry = qb_engine_fetch_image(url, page->base_url, page->images, want_width, want_height)) {
      auto *poster = g_new0(qb_box_poster, 1);
      *poster = {g_strdup(url), entry->width, entry->height, nullptr, entry};
      if (!page->posters)
        page->posters = g_ptr_array_new_with_free_func(poster_free);
      g_ptr_array_add(page->posters, poster);
      media->poster = poster;
    }
    g_free(url);
  }
  g_ptr_array_free(videos, TRUE);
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
  // A PDF may be zoomed in on: its images keep twice the pixels they are drawn with.
  double scale = options->mode == QB_DUMP_PDF ? 2 : 1;
  qb_engine_fetch_images(page->box_root, page->base_url, page->images, scale);
  // Intrinsic image sizes are known now.
  headless_relayout(page);
  headless_fetch_video_posters(page, scale);

  int total_ms = options->time_ms < 0 ? kDefaultTotalMs : options->time_ms;
  char *initial_path = qb_engine_suffix_before_ext(options->output_path, "-initial");
  int initial = write_picture(page, options->mode, initial_path);
  fprintf(stderr, "[headless] initial render -> %s\n", initial_path ? initial_path : "");
  g_free(initial_path);

  if (total_ms != 0)
    headless_period(page, total_ms);
  headless_relayout(page);
  headless_fetch_video_posters(page, scale);

  int final = write_picture(page, options->mode, options->output_path);
  fprintf(stderr, "[headless] after %dms -> %s\n", total_ms, options->output_path ? options->output_path : "");
  return initial != 0 ? initial : final;
}
