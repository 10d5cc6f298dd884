// Image and video boxes: the loaded image or poster in the content box, the
// placeholder with alt text of an image that has no pixels, the play button of
// a video, and the bar of an audio element.
#include <pango/pangocairo.h>

#include <algorithm>

#include "paint_internal.h"
#include "qb_image.h"
#include "qb_inline_text.h"
#include "qb_dom_text.h"

using namespace qb::paint;

namespace {

void draw_alt_text(cairo_t *cr, const qb_box *box, const Rect &c)
{
  const char *alt = qb_element_get_attr(box->node, "alt");
  if (!alt || !*alt || c.w <= 24 || c.h <= 16)
    return;
  PangoLayout *layout = pango_cairo_create_layout(cr);
  pango_layout_set_width(layout, int((c.w - 8) * PANGO_SCALE));
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  g_autofree char *drawn = qb_dom_text_drawn_dup(alt);
  pango_layout_set_text(layout, drawn ? drawn : alt, -1);
  int th = 0;
  pango_layout_get_pixel_size(layout, nullptr, &th);
  cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
  cairo_move_to(cr, c.x + 4, c.y + (c.h - th) / 2);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

// An image that stands for its alt text: the text in the image's font and colour,
// where the picture would be.
void draw_alt_in_place(cairo_t *cr, const qb_box *box, const Rect &c)
{
  PangoLayout *layout = qb_layout_alt_text_layout(box);
  if (!layout)
    return;
  qb_paint_color ink = qb_paint_resolve_color(box, 4, value_of(box->style, QB_CSS_PROP_COLOR), 0, 0, 0, 1);
  cairo_set_source_rgba(cr, ink.r, ink.g, ink.b, ink.a);
  cairo_move_to(cr, c.x, c.y);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

void fill_triangle(cairo_t *cr, double x0, double y0, double x1, double y1, double x2, double y2)
{
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  cairo_line_to(cr, x2, y2);
  cairo_close_path(cr);
  cairo_fill(cr);
}

void draw_poster(cairo_t *cr, const qb_box *box, const Rect &c)
{
  qb_box_poster *poster = box->media ? box->media->poster : nullptr;
  auto *texture = poster ? static_cast<qb_texture *>(poster->texture) : nullptr;
  if (poster && poster->entry && poster->entry->loaded)
    texture = poster->entry->texture;
  if (texture) {
    qb_paint_replaced_image(cr, box, texture);
  } else {
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_rectangle(cr, c.x, c.y, c.w, c.h);
    cairo_fill(cr);
  }
  double r = c.h / 6;
  if (r <= 4)
    return;
  double cx = c.x + c.w / 2, cy = c.y + c.h / 2;
  cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
  cairo_new_sub_path(cr);
  cairo_arc(cr, cx, cy, 1.6 * r, 0, 2 * G_PI);
  cairo_fill(cr);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.92);
  fill_triangle(cr, cx - 0.6 * r, cy - r, cx + r, cy, cx - 0.6 * r, cy + r);
}

// "m:ss" of a data-durationhint that starts with a number of 0 or more.
bool duration_text(const qb_box *box, char out[32])
{
  const char *hint = qb_element_get_attr(box->node, "data-durationhint");
  if (!hint)
    return false;
  char *end = nullptr;
  double v = g_ascii_strtod(hint, &end);
  if (end == hint || !(v >= 0) || v > G_MAXINT / 2)
    return false;
  int n = int(v + 0.5);
  g_snprintf(out, 32, "%d:%02d", n / 60, n % 60);
  return true;
}

void draw_audio_bar(cairo_t *cr, const qb_box *box, const Rect &c)
{
  if (c.w <= 0 || c.h <= 0)
    return;
  const double radii[4] = {4, 4, 4, 4};
  qb_paint_rounded_rect_path(cr, c.x, c.y, c.w, c.h, radii);
  cairo_set_source_rgb(cr, 0.96, 0.97, 0.98);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.55, 0.58, 0.62);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  double r = std::clamp(0.28 * c.h, 5.0, 9.0), cx = c.x + 13, cy = c.y + c.h / 2;
  cairo_set_source_rgb(cr, 0.2, 0.23, 0.26);
  cairo_new_sub_path(cr);
  cairo_arc(cr, cx, cy, r, 0, 2 * G_PI);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  fill_triangle(cr, cx - 0.28 * r, cy - 0.45 * r, cx + 0.45 * r, cy, cx - 0.28 * r, cy + 0.45 * r);
  char text[32];
  double right = c.x + c.w - 12;
  if (duration_text(box, text)) {
    PangoLayout *layout = pango_cairo_create_layout(cr);
    PangoFontDescription *font = pango_font_description_from_string("sans 9");
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, text, -1);
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(layout, &tw, &th);
    cairo_set_source_rgb(cr, 0.18, 0.2, 0.23);
    cairo_move_to(cr, c.x + c.w - tw - 8, c.y + (c.h - th) / 2);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    right = c.x + c.w - (tw + 18);
  }
  double start = c.x + 31;
  if (right <= start + 12)
    return;
  cairo_set_source_rgb(cr, 0.72, 0.74, 0.77);
  cairo_set_line_width(cr, 3);
  cairo_move_to(cr, start, cy);
  cairo_line_to(cr, right, cy);
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0.2, 0.23, 0.26);
  cairo_new_sub_path(cr);
  cairo_arc(cr, start, cy, 3.5, 0, 2 * G_PI);
  cairo_fill(cr);
}

} // namespace

namespace qb::paint {

void paint_image_box(cairo_t *cr, const qb_box *box)
{
  // A canvas shows its surface only (drawn with the box's content), never a placeholder.
  if (qb_node_is_element_named(box->node, "canvas"))
    return;
  cairo_save(cr);
  qb_image_entry *entry = box->media ? box->media->image_entry : nullptr;
  Rect c = content_box(box);
  if (entry && entry->loaded && entry->texture) {
    qb_paint_replaced_image(cr, box, entry->texture);
  } else if (box->media && box->media->shows_alt) {
    draw_alt_in_place(cr, box, c);
  } else {
    qb_paint_color bg = qb_paint_resolve_color(box, 5, value_of(box->style, QB_CSS_PROP_BACKGROUND_COLOR), 0, 0, 0, 0);
    if (bg.a <= 0) {
      cairo_rectangle(cr, c.x, c.y, c.w, c.h);
      cairo_set_source_rgb(cr, 0.92, 0.92, 0.92);
      cairo_fill_preserve(cr);
      cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
    }
    draw_alt_text(cr, box, c);
  }
  cairo_restore(cr);
}

void paint_video_box(cairo_t *cr, const qb_box *box)
{
  const qb_box_media *media = box->media;
  Rect c = content_box(box);
  cairo_save(cr);
  if (media && media->audio_src && !media->video_src)
    draw_audio_bar(cr, box, c);
  else
    draw_poster(cr, box, c);
  cairo_restore(cr);
}

} // namespace qb::paint
