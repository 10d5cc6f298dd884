// The png and pdf results: the page's images and video posters (images of its image
// cache too) are fetched together, a first picture is written at once ("-initial"
// before the extension), the page runs for the total time and the final picture is
// written to the output path. The page is laid out again only when something arrived,
// and a final picture of an unchanged page is a copy of the first.
#include "headless.h"

#include "engine/engine_internal.h"
#include "qb_engine.h"
#include "qb_image.h"
#include "qb_paint.h"
#include "qb_url.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <map>
#include <string>

namespace {

constexpr int kDefaultTotalMs = 1000;

void poster_free(gpointer data)
{
  auto *poster = static_cast<qb_box_poster *>(data);
  if (!poster)
    return;
  g_free(poster->url);
  g_free(poster);
}

// Calls visit(media, resolved poster URL, use) for every video box that names a
// poster, with the size the box draws it at.
template <typename Visit> void for_each_poster(qb_headless_page *page, double scale, Visit &&visit)
{
  if (!page->box_root || !page->base_url)
    return;
  GPtrArray *videos = g_ptr_array_new();
  qb_layout_collect_videos(page->box_root, videos);
  for (guint i = 0; i < videos->len; i++) {
    const auto *box = static_cast<const qb_box *>(g_ptr_array_index(videos, i));
    qb_box_media *media = box->media;
    if (!media || !media->poster_url)
      continue;
    if (char *url = qb_url_resolve(page->base_url, media->poster_url)) {
      visit(media, url, qb_engine_image_use_of(box, scale));
      g_free(url);
    }
  }
  g_ptr_array_free(videos, TRUE);
}

// Every animation as it is `ms` after its start, whatever real time passed: from a
// common start, in the frame clock's 16 ms steps, then the exact time. True when an
// animated value shows.
bool show_animations_at(qb_anim *anim, int ms)
{
  constexpr gint64 kStepUs = 16000;
  gint64 end = gint64(ms) * 1000;
  qb_anim_rebase(anim, 0);
  for (gint64 t = 0; t < end; t += kStepUs)
    qb_anim_tick(anim, t);
  qb_anim_tick(anim, end);
  qb_paint_set_anim(anim);
  return qb_anim_showing(anim);
}

// Starts the fetch of every poster the page's image cache lacks: posters are images of
// the page, kept once per URL at the size their boxes draw them, under its memory cap.
// The number of fetches started.
guint request_posters(qb_headless_page *page, double scale)
{
  std::map<std::string, qb_engine_image_use> uses;
  for_each_poster(page, scale, [&](qb_box_media *, const char *url, const qb_engine_image_use &use) {
    auto [it, fresh] = uses.try_emplace(url, use);
    if (!fresh)
      qb_engine_image_use_add(&it->second, &use);
  });
  guint started = 0;
  for (const auto &[url, use] : uses)
    started += qb_engine_request_image(url.c_str(), &use, page->images, page->loader, &page->arrivals);
  return started;
}

// Fetches the images and posters of the current layout that the image cache lacks, and
// asks for the sizes the layout draws those it holds at. True when a fetch started.
bool fetch_pictures(qb_headless_page *page, double scale)
{
  guint started = qb_engine_request_images(page->box_root, page->base_url, page->images, page->loader,
                                           &page->arrivals, scale);
  started += request_posters(page, scale);
  qb_subresource_loader_wait(page->loader);
  return started > 0;
}

// The layout the pictures show: the layouts before found the page's images without
// measuring lines (the costly part of a layout); this one has the lines and the images'
// sizes. It may draw an image at a size not asked for yet, or lay out one not fetched.
void lay_out_with_pictures(qb_headless_page *page, double scale)
{
  fetch_pictures(page, scale);
  page->lines_deferred = false;
  if (page->lines_unmeasured)
    headless_relayout(page);
  else
    headless_relayout_if_changed(page);
  if (fetch_pictures(page, scale))
    headless_relayout_if_changed(page);
}

// Gives every video box of the current layout its poster from the image cache. The
// page keeps the records (one per URL); the box tree only borrows them.
void attach_posters(qb_headless_page *page)
{
  if (!page->posters)
    page->posters = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, poster_free);
  for_each_poster(page, 1, [page](qb_box_media *media, const char *url, const qb_engine_image_use &) {
    qb_image_entry *entry = qb_image_cache_peek(page->images, url);
    if (media->poster || !entry || !entry->loaded)
      return;
    auto *poster = static_cast<qb_box_poster *>(g_hash_table_lookup(page->posters, url));
    if (!poster) {
      poster = g_new0(qb_box_poster, 1);
      *poster = {g_strdup(url), entry->width, entry->height, nullptr, entry};
      g_hash_table_insert(page->posters, g_strdup(url), poster);
    }
    media->poster = poster;
  });
}

// One picture being written: a PNG is encoded on a worker thread, a PDF at once.
struct Picture {
  qb_engine_png_job *png = nullptr;
  int status = 0;
};

Picture start_picture(const qb_headless_page *page, int mode, const char *path)
{
  Picture picture;
  if (mode == QB_DUMP_PDF)
    picture.status = qb_engine_write_pdf(page->box_root, path);
  else
    picture.png = qb_engine_write_png_start(page->box_root, path);
  return picture;
}

int finish_picture(int mode, Picture &picture)
{
  return mode == QB_DUMP_PDF ? picture.status : qb_engine_write_png_finish(picture.png);
}

// Copies the file within the kernel, without reading it into memory. False when it
// could not (the buffered copy then writes the file again).
bool copy_in_kernel(const char *from, const char *to)
{
  int in = open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return false;
  struct stat info {};
  int out = fstat(in, &info) == 0 ? open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666) : -1;
  off_t left = out >= 0 ? info.st_size : -1;
  while (left > 0) {
    ssize_t copied = copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(left), 0);
    if (copied <= 0)
      break;
    left -= copied;
  }
  bool closed = out >= 0 && close(out) == 0;
  close(in);
  return closed && left == 0;
}

// The final picture of a page that did not change since its first: the same file.
// NB: written in place, as the writers do: the sandbox lets the program write the
// output files themselves, not their folder.
int copy_picture(const char *from, const char *to)
{
  if (copy_in_kernel(from, to))
    return 0;
  gchar *bytes = nullptr;
  gsize length = 0;
  GError *failure = nullptr;
  std::string error;
  bool copied = g_file_get_contents(from, &bytes, &length, &failure) &&
                qb::engine::write_whole_file(to, std::string_view(bytes, length), error);
  if (!copied)
    fprintf(stderr, "engine: picture write failed: %s\n", failure ? failure->message : error.c_str());
  g_clear_error(&failure);
  g_free(bytes);
  return copied ? 0 : 2;
}

} // namespace

void headless_posters_free(qb_headless_page *page)
{
  if (page->posters)
    g_hash_table_destroy(page->posters);
  page->posters = nullptr;
}

int headless_picture_sequence(qb_headless_page *page, const qb_headless_options *options)
{
  gint64 phase = g_get_monotonic_time();
  if (!page->images)
    page->images = qb_image_cache_new();
  // A PDF may be zoomed in on: its images keep twice the pixels they are drawn with.
  double scale = options->mode == QB_DUMP_PDF ? 2 : 1;
  lay_out_with_pictures(page, scale);
  attach_posters(page);
  qb_paint_set_js(page->js);
  phase = headless_profile("images", phase);

  int total_ms = options->time_ms < 0 ? kDefaultTotalMs : options->time_ms;
  bool animated = show_animations_at(page->anim, 0);
  char *initial_path = qb_engine_suffix_before_ext(options->output_path, "-initial");
  Picture initial = start_picture(page, options->mode, initial_path);
  fprintf(stderr, "[headless] initial render -> %s\n", initial_path ? initial_path : "");
  phase = headless_profile("paint", phase);

  page->frames_changed = false;
  if (total_ms != 0)
    headless_period(page, total_ms);
  bool changed = headless_relayout_if_changed(page) || page->frames_changed;
  attach_posters(page);
  changed = show_animations_at(page->anim, total_ms) || animated || changed;

  // The final picture of an unchanged page is a copy of the first, unless that failed.
  bool reuse = !changed && initial_path && options->output_path;
  Picture last;
  if (!reuse)
    last = start_picture(page, options->mode, options->output_path);
  int first = finish_picture(options->mode, initial);
  if (reuse && first != 0) {
    reuse = false;
    last = start_picture(page, options->mode, options->output_path);
  }
  int final = reuse ? copy_picture(initial_path, options->output_path) : finish_picture(options->mode, last);
  headless_profile("final", phase);
  g_free(initial_path);
  fprintf(stderr, "[headless] after %dms -> %s\n", total_ms, options->output_path ? options->output_path : "");
  return first != 0 ? first : final;
}
