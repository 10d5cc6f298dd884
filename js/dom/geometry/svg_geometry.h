// The geometry of SVG elements as script reads it: which elements are SVG elements,
// their bounding boxes in user units (from their attributes, text from its measured
// font), and where an inner element stands on the page.
#pragma once

#include "geometry.h"

namespace qb::js {

// An element of the SVG vocabulary (names the HTML vocabulary shares, such as a,
// title, style and script, stay HTML elements).
bool svg_is_element(const qb_node *node);
bool svg_is_root(const qb_node *node);

// The bounding box of an element's geometry in its own user units, strokes left out: a
// shape from its attributes, text from its measured text, a container the union of its
// children's. False when it has no geometry (an empty group, a gradient).
bool svg_bbox(qb_js *page, const qb_node *element, Rect *box);

// The rectangle of an element inside an svg in page coordinates: its bounding box
// mapped through the viewBox of the nearest svg that has a box of its own. False when
// it has no geometry; an svg without a laid-out box leaves user units unmapped.
bool svg_page_rect(qb_js *page, const qb_node *element, Rect *rect);

} // namespace qb::js
