// Images that have no picture to show (no source, or one that failed to load):
// following HTML's rendering rules, such an image with an alt attribute stands for
// its alt text, laid out like a word of the line, whatever size it was given; one
// without alt text takes no room unless it was given a size, which it keeps as an
// empty frame.
#include <pango/pangocairo.h>

#include "layout_internal.h"
#include "media_sources.h"
#include "qb_image.h"
#include "qb_inline_text.h"
#include "qb_layout.h"
#include "qb_dom_text.h"

namespace qb::layout {

bool has_no_picture(const qb_box *box)
{
  if (!box->media || !tag_is(box->node, "img"))
    return false;
  const qb_image_entry *entry = box->media->image_entry;
  if (!box->media->image_url || !*box->media->image_url)
    return !entry;
  return entry && entry->failed && !entry->loaded;
}

} // namespace qb::layout

PangoLayout *qb_layout_alt_text_layout(const qb_box *box)
{
  const char *alt = qb_element_get_attr(box->node, "alt");
  if (!alt || !*alt || !box->style)
    return nullptr;
  PangoLayout *layout = pango_layout_new(qb_layout_pango_context());
  qb_paint_apply_inline_font(layout, box->style);
  g_autofree char *drawn = qb_dom_text_drawn_dup(alt);
  pango_layout_set_text(layout, drawn ? drawn : alt, -1);
  return layout;
}

namespace qb::layout {

bool qb_layout_size_as_alt_text(qb_box *box, double given_w, double given_h)
{
  if (!has_no_picture(box))
    return false;
  bool has_alt = qb_element_get_attr(box->node, "alt") != nullptr;
  box->media->shows_alt = has_alt || (given_w < 0 && given_h < 0);
  if (!box->media->shows_alt)
    return false;
  int w = 0, h = 0;
  if (PangoLayout *layout = qb_layout_alt_text_layout(box)) {
    // One line, as a word is, ending at its baseline, which the line box puts on its
    // own baseline as it does a word's; the descenders hang below as a word's do.
    pango_layout_get_pixel_size(layout, &w, nullptr);
    h = PANGO_PIXELS(pango_layout_get_baseline(layout));
    g_object_unref(layout);
  }
  box->width = w;
  box->height = h;
  return true;
}

} // namespace qb::layout
