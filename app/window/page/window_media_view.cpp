// A tab's PDF documents, image documents and video posters: a PDF response shown in
// the PDF view, its pages drawn as they come into view; an image response shown as a
// page holding only the image; and the posters of a page's videos.
#include "qb_dom.h"
#include "qb_pdf.h"
#include "qb_video.h"
#include "window/features/window_features.h"
#include "window/window_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kMaxScreenshotSide = 32767;

void on_poster_arrived(qb_video_entry *, gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  if (tab->view_mode == QB_VIEW_RENDERED)
    qb_window_queue_draw(tab);
}

// The URL of a box's video (else of its poster, so that a video without a source
// still shows its poster) and of its poster, each resolved and let through the gate.
bool video_urls(qb_window *tab, const qb_box_media *media, char **video, char **poster)
{
  *video = *poster = nullptr;
  if (media->poster_url) {
    char *url = qb_resolve_url(tab, media->poster_url);
    if (url && !qb_window_subresource_allowed(tab, url, QB_CSP_IMG_SRC, "video-poster"))
      *poster = url;
    else
      g_free(url);
  }
  if (media->video_src && *media->video_src) {
    char *url = qb_resolve_url(tab, media->video_src);
    if (url && !qb_window_subresource_allowed(tab, url, QB_CSP_MEDIA_SRC, "video"))
      *video = url;
    else
      g_free(url);
    if (!*video)
      g_clear_pointer(poster, g_free); // a blocked video shows no poster either
  } else if (*poster) {
    *video = g_strdup(*poster);
  }
  return *video != nullptr;
}

} // namespace

void qb_window_attach_videos(qb_window *tab)
{
  if (!tab->box_root || !tab->video_cache)
    return;
  GPtrArray *videos = g_ptr_array_new();
  qb_layout_collect_videos(tab->box_root, videos);
  for (guint i = 0; i < videos->len; i++) {
    qb_box_media *media = static_cast<qb_box *>(videos->pdata[i])->media;
    char *video = nullptr, *poster = nullptr;
    if (!media || media->poster || !video_urls(tab, media, &video, &poster))
      continue;
    qb_video_entry *entry = qb_video_cache_get(tab->video_cache, video, poster, qb_window_current_url(tab),
                                               on_poster_arrived, tab);
    if (entry)
      media->poster = &entry->box_poster;
    g_free(video);
    g_free(poster);
  }
  g_ptr_array_free(videos, TRUE);
}

bool qb_window_show_pdf(qb_window *tab, const qb_response *response)
{
  // The PDF reader is opened for a PDF response only.
  if (!response->content_type ||
      g_ascii_strncasecmp(response->content_type, "application/pdf", strlen("application/pdf")) != 0 ||
      !response->body || response->body->len == 0 || !qb_pdf_available())
    return false;
  qb_pdf *pdf = qb_pdf_new_from_bytes(response->body->data, response->body->len);
  if (!pdf)
    return false;
  tab->pdf = pdf;
  tab->content_type = g_strdup("application/pdf");
  tab->view_mode = QB_VIEW_RENDERED;
  qb_window_render(tab);
  qb_window_update_title(tab);
  if (tab->vadjustment)
    gtk_adjustment_set_value(tab->vadjustment, 0);
  qb_window_queue_draw(tab);
  return true;
}

namespace {

// The file name at the end of the URL's path, unescaped; `empty` when there is none.
char *file_name_of(const char *url, const char *empty)
{
  char *path = g_strndup(url, strcspn(url, "?#"));
  const char *slash = strrchr(path, '/');
  char *name = g_uri_unescape_string(slash ? slash + 1 : path, nullptr);
  g_free(path);
  if (!name || !*name) {
    g_free(name);
    name = g_strdup(empty);
  }
  return name;
}

} // namespace

char *qb_window_pdf_name(qb_window *tab)
{
  const char *url = qb_window_current_url(tab);
  return file_name_of(url ? url : "document.pdf", "PDF");
}

char *qb_window_image_document(qb_window *tab, const qb_response *response)
{
  const char *url = response->final_url;
  if (!url || !*url || !tab->image_cache || response->body->len == 0 ||
      g_ascii_strncasecmp(response->content_type ? response->content_type : "", "image/", 6) != 0)
    return nullptr;
  // Decoded no wider than the view: the page draws it at most that wide.
  double view = qb_window_view_width(tab) * (tab->zoom > 0 ? tab->zoom : 1);
  auto want_width = static_cast<uint32_t>(std::clamp(std::ceil(view), 0.0, 32767.0));
  bool cached = qb_image_cache_peek(tab->image_cache, url) != nullptr;
  GBytes *bytes = g_bytes_new(response->body->data, response->body->len);
  qb_image_entry *image = qb_image_cache_insert_encoded(tab->image_cache, url, bytes, want_width, 0);
  g_bytes_unref(bytes);
  if (!image)
    return nullptr;
  // Like any image of a page, it may leave the cache and be fetched again from its URL.
  if (!cached)
    image->pinned = 0;
  char *name = file_name_of(url, "image");
  char *title = image->width > 0 && image->height > 0
                    ? g_strdup_printf("%s (%d\u00d7%d)", name, image->width, image->height)
                    : g_strdup(name);
  GString *page = g_string_new("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>");
  qb_html_escape_append(page, title, FALSE);
  g_string_append(page, "</title></head><body style=\"margin:0\"><img src=\"");
  qb_html_escape_append(page, url, TRUE);
  g_string_append(page, "\" alt=\"\"></body></html>");
  g_free(title);
  g_free(name);
  return g_string_free(page, FALSE);
}

double qb_window_pdf_width(qb_window *tab, double fallback)
{
  double view = qb_window_view_width(tab);
  return (view > 0 ? view : fallback) * (tab->zoom > 0 ? tab->zoom : 1);
}

void qb_window_draw_pdf(qb_window *tab, cairo_t *cr, int width, int height)
{
  double top = tab->vadjustment ? gtk_adjustment_get_value(tab->vadjustment) : 0;
  double page = tab->vadjustment ? gtk_adjustment_get_page_size(tab->vadjustment) : 0;
  double bottom = page > 0 ? top + page : height;
  double total = 0;
  double pages_width = qb_window_pdf_width(tab, width);
  qb_pdf_paint_range(tab->pdf, cr, &total, pages_width, top, bottom);
  if (!tab->drawing_area)
    return;
  // The area is as tall as the pages, and wider than the view when zoomed in.
  double view = qb_window_view_width(tab);
  int want_width = view > 0 && pages_width > view + 0.5 ? static_cast<int>(pages_width + 0.5) : -1;
  int want_height = static_cast<int>(total + 0.5);
  int current_width = 0, current_height = 0;
  gtk_widget_get_size_request(tab->drawing_area, &current_width, &current_height);
  if (current_width != want_width || current_height != want_height)
    gtk_widget_set_size_request(tab->drawing_area, want_width, want_height);
}

int qb_window_pdf_screenshot_to(qb_window *tab, const char *path)
{
  double width = qb_window_pdf_width(tab, qb_layout_viewport());
  double total = qb_pdf_height(tab->pdf, width);
  int w = std::max(1, static_cast<int>(width + 0.5));
  int h = std::clamp(static_cast<int>(total + 0.5), 1, kMaxScreenshotSide);
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  bool written = false;
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    cairo_t *cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.94, 0.94, 0.95);
    cairo_paint(cr);
    qb_pdf_paint_range(tab->pdf, cr, nullptr, width, 0, h);
    cairo_destroy(cr);
    written = cairo_surface_write_to_png(surface, path) == CAIRO_STATUS_SUCCESS;
  }
  cairo_surface_destroy(surface);
  return written ? 1 : 0;
}
