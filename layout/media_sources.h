// Sources of replaced elements and background images, reusable SVG definitions,
// inline SVG images and the used size of replaced boxes. Main thread only.
#pragma once

#include <glib.h>

#include "qb_box.h"
#include "qb_dom.h"

typedef struct qb_image_entry qb_image_entry;

namespace qb::layout {

// Newly allocated, unresolved URL texts (g_free) or NULL.
char *qb_layout_img_source(const qb_node *img);
char *qb_layout_picture_source(const qb_node *picture);
// The source of an img or picture element's image box; `img` is the img element
// (a picture's first img child, or the picture itself without one).
char *qb_layout_image_box_source(const qb_node *element, const qb_node *img);
// The candidate of a srcset that suits the slot width `sizes` gives (viewport
// width without one), or the lowest density of at least 1.
char *qb_layout_srcset_pick(const char *srcset, const char *sizes);
int qb_layout_srcset_has_width_descriptors(const char *srcset);
// Borrowed src of a video or audio element or of its first source child with one.
const char *qb_layout_media_src(const qb_node *element);
// Records background-image (else mask-image) when it is a URL, with its cache entry.
void qb_layout_background_image(qb_box *box, const qb_style *style);
// Appends the outer HTML of every definition (symbol, gradients, clipPath, mask,
// filter, pattern) with an id not yet in `seen_ids` found at or below `node`.
void qb_layout_svg_collect_defs(const qb_node *node, GString *out, GHashTable *seen_ids, int depth);

// The image cache entry of `url` resolved against the build's base URL, or NULL
// when the build has no image cache or no entry.
qb_image_entry *qb_layout_peek_image(const char *url);
// The box's media record, made on first use.
qb_box_media *qb_layout_box_media(qb_box *box);
// Decodes (or finds in the cache) the image of an inline svg element.
void qb_layout_inline_svg_image(qb_box *box, qb_node *svg);
// The cache key of an inline svg image in its current state (g_free).
char *qb_layout_inline_svg_key(qb_node *svg);
// An svg element written out as XML for the SVG renderer, each element's style
// attribute led by the painting its computed style gives it.
GString *qb_layout_svg_markup(const qb_node *svg);
// A hash of the painting the computed styles give the svg's elements, which the
// element's own state does not name.
size_t qb_layout_svg_painting_hash(const qb_node *svg);
// The width and height of an svg element's viewBox when it is valid.
bool qb_layout_svg_viewbox(const qb_node *svg, double *width, double *height);
// An svg width or height attribute in px when it is an absolute length, else
// −1; a percentage goes to *percent (−1 when it is none).
double qb_layout_svg_length_attr(const qb_node *svg, const char *name, double *percent);

// The natural size of a canvas element: its width and height attributes, 300 by 150
// where one is missing or not a non-negative integer.
void qb_layout_canvas_size(const qb_node *canvas, double *width, double *height);
// An img box without a picture that stands for its alt text (it has an alt
// attribute, or neither `given_w` nor `given_h`, the style's dimensions, is given:
// negative) takes the size of that text on one line and is marked so. False when
// the box keeps the sizing of a replaced element.
bool qb_layout_size_as_alt_text(qb_box *box, double given_w, double given_h);
// An img box whose picture is missing (no source) or failed to load.
bool has_no_picture(const qb_box *box);
// Sets the used edges and content size of an image or video box in place.
void qb_layout_replaced_size(qb_box *box, double available);

} // namespace qb::layout
