// The page's images: those on or near the screen are asked for (at most twelve
// waiting at once), failed ones are retried on a schedule, and arrivals redraw or
// relayout the page.
#include "qb_css.h"
#include "qb_debug_log.h"
#include "qb_js.h"
#include "qb_paint.h"
#include "qb_style.h"
#include "window/window_internal.h"

#include <initializer_list>
#include <algorithm>
#include <vector>

namespace {

constexpr int kMaxWaiting = 12;
constexpr guint kImageRelayoutMs = 50;
constexpr double kFallbackViewHeight = 900;
constexpr double kMinMargin = 1500;
// An image the page marks loading=lazy waits until it is this share of a screen away.
constexpr double kLazyMarginShare = 0.5;

bool pending(const qb_image_entry *entry)
{
  return entry && !entry->loaded && !entry->failed;
}

bool in_fixed_container(const qb_box *box)
{
  static const int position = qb_css_prop_id("position");
  const char *keyword = box->style ? qb_style_keyword(box->style, position) : nullptr;
  return keyword && (g_strcmp0(keyword, "fixed") == 0 || g_strcmp0(keyword, "sticky") == 0);
}

double view_height(qb_window *tab)
{
  if (gtk_adjustment_get_page_size(tab->vadjustment) > 100)
    return gtk_adjustment_get_page_size(tab->vadjustment);
  if (tab->drawing_area && gtk_widget_get_height(tab->drawing_area) > 100)
    return gtk_widget_get_height(tab->drawing_area);
  if (tab->toplevel && gtk_widget_get_height(tab->toplevel) > 100)
    return gtk_widget_get_height(tab->toplevel);
  return kFallbackViewHeight;
}

// Where a box with an image lies in the page. Boxes of an atomic inline (an image in
// a line) are placed relative to the text of their inline box, so for them the
// inline box's extent stands in.
struct ImageBox {
  qb_box *box;
  double top;
  double height;
  bool fixed;
  bool lazy;
};

bool is_lazy(const qb_box *box)
{
  const char *loading = box->kind == QB_BOX_IMAGE && box->node ? qb_element_get_attr(box->node, "loading") : nullptr;
  return loading && g_ascii_strcasecmp(loading, "lazy") == 0;
}

double own_height(const qb_box *box)
{
  return box->height + box->padding[QB_SIDE_TOP] + box->padding[QB_SIDE_BOTTOM] + box->border[QB_SIDE_TOP] +
         box->border[QB_SIDE_BOTTOM];
}

std::vector<ImageBox> image_boxes(qb_box *root)
{
  struct Step {
    qb_box *box;
    const qb_box *line; // the inline box whose text places this subtree, or NULL
    bool fixed;
  };
  std::vector<ImageBox> found;
  std::vector<Step> stack;
  if (root)
    stack.push_back({root, nullptr, false});
  while (!stack.empty()) {
    Step step = stack.back();
    stack.pop_back();
    qb_box *box = step.box;
    bool fixed = step.fixed || in_fixed_container(box);
    if (box->media && (box->media->image_url || box->media->background_url)) {
      const qb_box *place = step.line ? step.line : box;
      found.push_back(
          {box, place->y, std::max(1.0, own_height(place) + (step.line ? own_height(box) : 0)), fixed, is_lazy(box)});
    }
    for (qb_box *child = box->first_child; child; child = child->next_sibling)
      stack.push_back({child, step.line, fixed});
    for (guint i = 0; box->items && i < box->items->len; i++)
      if (qb_box *child = g_array_index(box->items, qb_box_inline_item, i).child)
        stack.push_back({child, step.line ? step.line : box, fixed});
  }
  return found;
}

bool image_in_viewport(qb_window *tab, const ImageBox &image)
{
  if (!tab->vadjustment || image.fixed)
    return true;
  double s = gtk_adjustment_get_value(tab->vadjustment);
  double v = view_height(tab);
  double m = image.lazy ? kLazyMarginShare * v : std::max(2.5 * v, kMinMargin);
  return image.top + image.height >= s - m && image.top <= s + v + m;
}

void on_image_loaded(qb_image_entry *entry, gpointer data);

// Asks for one image of a box when the gate lets it through; true when it now waits.
bool request_image(qb_window *tab, const char *raw_url, qb_image_entry **slot)
{
  if (!raw_url || *slot || g_str_has_prefix(raw_url, "qb-inline-svg:"))
    return false;
  char *url = qb_resolve_url(tab, raw_url);
  if (!url)
    return false;
  if (!qb_window_subresource_allowed(tab, url, QB_CSP_IMG_SRC, "image"))
    *slot = qb_image_cache_get(tab->image_cache, url, qb_window_current_url(tab), on_image_loaded, tab);
  g_free(url);
  return pending(*slot);
}

gboolean image_retry_timeout(gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  tab->image_retry_timer = 0;
  if (tab->view_mode != QB_VIEW_RENDERED)
    return G_SOURCE_REMOVE;
  if (tab->box_root && tab->image_cache)
    qb_window_load_visible_images(tab);
  qb_window_queue_draw(tab);
  return G_SOURCE_REMOVE;
}

bool retried_status(gint64 status)
{
  for (gint64 s : {408, 425, 429, 500, 502, 503, 504})
    if (status == s)
      return true;
  return status <= 0;
}

void schedule_retry(qb_window *tab, const qb_image_entry *entry)
{
  if (tab->image_retry_timer || entry->attempts > 2 || !retried_status(entry->status))
    return;
  tab->image_retry_timer = g_timeout_add(entry->attempts == 2 ? 10000 : 2000, image_retry_timeout, tab);
}

// A redraw is enough when every box that shows the image keeps its size.
bool arrival_needs_relayout(qb_window *tab, const qb_image_entry *entry)
{
  if (!tab->box_root || !entry)
    return true;
  GPtrArray *boxes = g_ptr_array_new();
  qb_layout_collect_images(tab->box_root, boxes);
  bool shown = false, unsettled = false, background = false;
  for (guint i = 0; i < boxes->len; i++) {
    auto *box = static_cast<qb_box *>(boxes->pdata[i]);
    if (!box->media)
      continue;
    if (box->media->image_entry == entry) {
      shown = true;
      unsettled = unsettled || !box->media->size_fixed;
    }
    background = background || box->media->background_entry == entry;
  }
  g_ptr_array_unref(boxes);
  if (shown)
    return unsettled;
  return !background;
}

void on_image_loaded(qb_image_entry *entry, gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  if (entry && entry->url && entry->loaded)
    qb_debug_log_emit(QB_DLOG_RENDER, "image", "ready %dx%d %s", entry->width, entry->height, entry->url);
  if (entry && entry->url && entry->failed) {
    const char *why = entry->error ? entry->error : "failed";
    qb_window_console_append(tab, "[error] image: %s \xE2\x80\x94 %s", entry->url, why);
    qb_debug_log_emit(QB_DLOG_ERROR, "image", "%s: %s", entry->url, why);
  }
  if (entry && entry->failed)
    schedule_retry(tab, entry);
  if (tab->view_mode != QB_VIEW_RENDERED || !tab->drawing_area)
    return;
  if (arrival_needs_relayout(tab, entry))
    qb_window_arm_relayout(tab, kImageRelayoutMs);
  else
    qb_window_queue_draw(tab);
  // An animation starts moving; the page hears of the image with its next frame.
  qb_window_note_animated_images(tab);
  qb_window_request_frames(tab);
}

bool animates(const qb_image_entry *entry)
{
  return entry && entry->frames && entry->frames->len >= 2 && entry->total_ms >= 1;
}

// An image box's image is kept at the size the box draws it on the screen (the
// cache decodes it again when a later use draws it larger).
void want_drawn_size(qb_window *tab, const qb_box *box)
{
  qb_image_entry *entry = box->media->image_entry;
  if (!entry || box->kind != QB_BOX_IMAGE)
    return;
  double scale = tab->drawing_area ? gtk_widget_get_scale_factor(tab->drawing_area) : 1;
  uint32_t width = 0, height = 0;
  if (!qb_paint_replaced_draw_size(box, scale, &width, &height))
    width = height = 0;
  qb_image_cache_want_size(tab->image_cache, entry, width, height);
}

} // namespace

void qb_window_load_visible_images(qb_window *tab)
{
  gint64 now = g_get_monotonic_time();
  std::vector<ImageBox> images = image_boxes(tab->box_root);
  std::erase_if(images, [tab](const ImageBox &image) { return !image_in_viewport(tab, image); });
  int waiting = 0;
  for (const ImageBox &image : images)
    waiting += pending(image.box->media->image_entry) + pending(image.box->media->background_entry);
  for (const ImageBox &image : images) {
    qb_box_media *media = image.box->media;
    if (qb_image_should_retry(media->image_entry, now))
      media->image_entry = nullptr;
    if (qb_image_should_retry(media->background_entry, now))
      media->background_entry = nullptr;
    if (waiting < kMaxWaiting)
      waiting += request_image(tab, media->image_url, &media->image_entry);
    want_drawn_size(tab, image.box);
    if (waiting < kMaxWaiting)
      waiting += request_image(tab, media->background_url, &media->background_entry);
  }
  // A box given an image the cache already holds (a new layout's boxes) sees no arrival:
  // the page hears of it with its next frame all the same.
  if (tab->js && qb_js_wants_frame(tab->js))
    qb_window_request_frames(tab);
}

void qb_window_note_animated_images(qb_window *tab)
{
  tab->animated_images = 0;
  if (!tab->box_root)
    return;
  GPtrArray *boxes = g_ptr_array_new();
  qb_layout_collect_images(tab->box_root, boxes);
  for (guint i = 0; i < boxes->len && !tab->animated_images; i++) {
    const qb_box_media *media = static_cast<qb_box *>(boxes->pdata[i])->media;
    tab->animated_images = media && (animates(media->image_entry) || animates(media->background_entry));
  }
  g_ptr_array_unref(boxes);
  if (tab->animated_images)
    qb_window_request_frames(tab);
}

void qb_window_render_vadjustment_changed(GtkAdjustment *, gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  if (tab->view_mode == QB_VIEW_RENDERED && tab->box_root && tab->image_cache)
    qb_window_load_visible_images(tab);
  if (tab->pdf) // the pages that come into view are drawn now
    qb_window_queue_draw(tab);
}
