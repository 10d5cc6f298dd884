// Used size of replaced boxes (images, inline svg, video and audio): the style's
// width and height, else the intrinsic size keeping its aspect ratio, then the
// min and max limits, then the containing block's width.
#include <algorithm>

#include "layout_internal.h"
#include "media_sources.h"
#include "qb_image.h"

namespace qb::layout {

namespace {

constexpr double kNotGiven = -1;
// Canvas sizes past this are not drawable anyway; the bound keeps layout finite.
constexpr gint32 kMaxCanvasSide = 1000000;

double width_limit(const qb_style *style, int prop, double available)
{
  const qb_css_value *v = value_of(style, prop);
  return is_length_or_calc(v) ? qb_layout_value_px(v, available, kNotGiven) : kNotGiven;
}

double height_limit(const qb_box *box, int prop, double available)
{
  const qb_css_value *v = value_of(box->style, prop);
  return is_length_or_calc(v) ? qb_layout_height_px(box, v, available, kNotGiven) : kNotGiven;
}

// A canvas side attribute; the default where it is missing, not a number or negative.
double canvas_side(const qb_node *canvas, const char *name, double fallback)
{
  const char *text = qb_element_get_attr(canvas, name);
  if (!text || !*text)
    return fallback;
  gint32 value = qb_parse_int(text, -1, -1, kMaxCanvasSide);
  return value < 0 ? fallback : value;
}

// The decoded size where the image has one, else the construction-time size.
void intrinsic_size(const qb_box *box, double *iw, double *ih)
{
  if (tag_is(box->node, "canvas")) {
    qb_layout_canvas_size(box->node, iw, ih);
    *iw *= context().zoom;
    *ih *= context().zoom;
    return;
  }
  *iw = box->width;
  *ih = box->height;
  const qb_image_entry *entry = box->media ? box->media->image_entry : nullptr;
  if (!entry || !entry->loaded)
    return;
  // A decoded image's pixels are CSS pixels, which page zoom makes larger.
  double zoom = context().zoom;
  if (entry->width > 0)
    *iw = entry->width * zoom;
  if (entry->height > 0)
    *ih = entry->height * zoom;
}

// CSS Images 3 § default sizing: a missing dimension follows the intrinsic
// ratio; without a usable ratio the box is square, or empty when nothing is given.
void fill_missing(double *w, double *h, double iw, double ih)
{
  if (*w >= 0 && *h >= 0)
    return;
  if (iw > 0 && ih > 0) {
    if (*w < 0 && *h < 0) {
      *w = iw;
      *h = ih;
    } else if (*w < 0) {
      *w = iw / ih * *h;
    } else {
      *h = ih / iw * *w;
    }
    return;
  }
  if (*w < 0 && *h < 0)
    *w = *h = 0;
  else if (*w < 0)
    *w = *h;
  else
    *h = *w;
}

// An inline svg (CSS 2.2 § 10.3.2 and § 10.6.2 with the SVG defaults): its
// width and height attributes act as the width and height the style leaves
// open; its ratio is its viewBox's, else its own width's to its height. With
// a ratio and no size of its own it fills the containing block's width;
// with neither it is 300 by 150.
void fill_missing_svg(const qb_box *box, double available, double *w, double *h)
{
  double percent;
  double iw = qb_layout_svg_length_attr(box->node, "width", &percent);
  if (*w < 0 && iw < 0 && percent >= 0)
    *w = available * percent / 100;
  double ih = qb_layout_svg_length_attr(box->node, "height", &percent);
  if (*h < 0 && ih < 0 && percent >= 0) {
    double base = qb_layout_percent_height_base(box);
    if (base >= 0)
      *h = base * percent / 100;
  }
  double vw = 0, vh = 0, ratio = 0;
  if (qb_layout_svg_viewbox(box->node, &vw, &vh))
    ratio = vw / vh;
  else if (iw > 0 && ih > 0)
    ratio = iw / ih;
  if (*w < 0 && *h < 0) {
    if (iw >= 0)
      *w = iw;
    else if (ih >= 0)
      *w = ratio > 0 ? ih * ratio : 300;
    else
      *w = ratio > 0 && available > 0 ? available : 300;
    *h = ih >= 0 ? ih : ratio > 0 ? *w / ratio : 150;
  } else if (*w < 0) {
    *w = ratio > 0 ? *h * ratio : iw >= 0 ? iw : 300;
  } else if (*h < 0) {
    *h = ratio > 0 ? *w / ratio : ih >= 0 ? ih : 150;
  }
}

// An `aspect-ratio` of the style takes the place of the natural ratio: the side
// the style leaves open follows the other (a 4:3 photo of `width: 100%;
// aspect-ratio: 16 / 9` is a 16:9 box that object-fit fills).
void follow_style_ratio(const qb_style *style, bool given_w, bool given_h, double *w, double *h)
{
  double ratio = qb_layout_aspect_ratio(style);
  if (!(ratio > 0) || (given_w && given_h))
    return;
  if (given_h && !given_w)
    *w = *h * ratio;
  else
    *h = *w / ratio;
}

// Max limits scale the other dimension along; min limits do not.
void apply_limits(const qb_box *box, double available, double *w, double *h)
{
  double max_w = width_limit(box->style, QB_CSS_PROP_MAX_WIDTH, available);
  if (max_w >= 0 && *w > max_w) {
    if (*h > 0)
      *h = *h * max_w / *w;
    *w = max_w;
  }
  double max_h = height_limit(box, QB_CSS_PROP_MAX_HEIGHT, available);
  if (max_h >= 0 && *h > max_h) {
    if (*w > 0)
      *w = *w * max_h / *h;
    *h = max_h;
  }
  double min_w = width_limit(box->style, QB_CSS_PROP_MIN_WIDTH, available);
  if (min_w >= 0)
    *w = std::max(*w, min_w);
  double min_h = height_limit(box, QB_CSS_PROP_MIN_HEIGHT, available);
  if (min_h >= 0)
    *h = std::max(*h, min_h);
}

} // namespace

void qb_layout_canvas_size(const qb_node *canvas, double *width, double *height)
{
  *width = canvas_side(canvas, "width", 300);
  *height = canvas_side(canvas, "height", 150);
}

void qb_layout_replaced_size(qb_box *box, double available)
{
  resolve_box_edges(box, available);
  double w = width_limit(box->style, QB_CSS_PROP_WIDTH, available);
  double h = height_limit(box, QB_CSS_PROP_HEIGHT, available);
  bool given_w = w >= 0, given_h = h >= 0;
  double iw = 0, ih = 0;
  intrinsic_size(box, &iw, &ih);
  if (box->media)
    box->media->size_fixed = w >= 0 && h >= 0 ? 1 : 0;
  if (qb_layout_size_as_alt_text(box, w, h))
    return;
  if (tag_is(box->node, "svg")) {
    fill_missing_svg(box, available, &w, &h);
  } else if (tag_is(box->node, "canvas") && w < 0 && h < 0) {
    // A canvas always has a natural size, even a zero one.
    w = iw;
    h = ih;
  } else {
    fill_missing(&w, &h, iw, ih);
  }
  follow_style_ratio(box->style, given_w, given_h, &w, &h);
  apply_limits(box, available, &w, &h);
  // A replaced element never overflows its containing block and keeps its ratio.
  if (w > available && available > 0) {
    h = h / w * available;
    w = available;
  }
  box->width = w;
  box->height = h;
}

} // namespace qb::layout
