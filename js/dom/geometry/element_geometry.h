// The Element members that read and move the layout (element_geometry.cpp,
// element_scrolling.cpp).
#pragma once

#include "host/host.h"

namespace qb::js {

// The element behind `this` of a geometry native, and the page; NULL for any other
// receiver.
qb_node *geometry_receiver(JSContext *cx, const JS::CallArgs &args, qb_js **page);
// The element an offset is measured from: the nearest positioned or table ancestor, the
// body or the root; none for a fixed element.
qb_node *offset_parent(qb_js *page, qb_node *element);

bool get_client_width(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_client_height(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_client_left(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_client_top(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_offset_width(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_offset_height(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_offset_left(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_offset_top(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_offset_parent(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_scroll_left(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_scroll_top(JSContext *cx, unsigned argc, JS::Value *vp);
bool set_scroll_left(JSContext *cx, unsigned argc, JS::Value *vp);
bool set_scroll_top(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_scroll_width(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_scroll_height(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_bounding_client_rect(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_client_rects(JSContext *cx, unsigned argc, JS::Value *vp);
bool element_scroll_to(JSContext *cx, unsigned argc, JS::Value *vp);
bool element_scroll_by(JSContext *cx, unsigned argc, JS::Value *vp);
bool element_scroll_into_view(JSContext *cx, unsigned argc, JS::Value *vp);
bool element_scroll_into_view_if_needed(JSContext *cx, unsigned argc, JS::Value *vp);

} // namespace qb::js
