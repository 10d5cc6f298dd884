// Where script finds the layout: the layout flush before every geometry read, the index
// from nodes to their boxes (built once per box tree), element rectangles in page and
// viewport coordinates, element scroll offsets that outlive a relayout, and DOMRect
// objects.
#pragma once

#include "host/host.h"

#include <unordered_map>
#include <vector>

namespace qb::js {

struct GeometryObserver;

// An axis-aligned rectangle in CSS px.
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};

// One stretch of an inline element's text inside an inline box (byte range).
struct InlinePiece {
  qb_box *box;
  guint64 start, end;
};

struct GeometryState {
  // The index of the box tree handed over last; built on the first lookup after a new
  // tree arrives and never walked again until the next one.
  const qb_box *indexed_root = nullptr;
  std::unordered_map<const qb_node *, qb_box *> boxes;
  std::unordered_map<const qb_node *, std::vector<InlinePiece>> inline_pieces;
  // Scroll offsets script gave elements, applied again to every new box tree. Keys are
  // compared, never dereferenced: an entry whose node has no box in a new tree goes.
  std::unordered_map<const qb_node *, std::pair<double, double>> element_scroll;
  // IntersectionObservers and ResizeObservers of the page, in construction order.
  std::vector<GeometryObserver *> observers;
  bool delivery_queued = false;
};

GeometryState &geometry_of(qb_js *page);

// Asks the window to bring the layout up to date (not while a flush runs already).
void flush_layout(qb_js *page);
// The first box of a node in the current box tree, without a flush; NULL when none.
qb_box *box_of_node(qb_js *page, const qb_node *node);
// The box of the element behind a value after a flush; NULL for anything else.
qb_box *box_of_element(qb_js *page, JS::HandleValue value);
// The boxes an inline element's text stands in, without a flush.
const std::vector<InlinePiece> *inline_pieces_of(qb_js *page, const qb_node *node);

// The border box of a box in page coordinates, before transforms and scrolling.
Rect border_box(const qb_box *box);
// The rectangles of an element as the page shows them, in page coordinates: the border
// box of its box moved by the scrolling and transforms around it (the bounds of a
// transformed box), or one rectangle per line of an inline element. Empty without a box.
std::vector<Rect> element_rects(qb_js *page, const qb_node *element);
// The bounds of several rectangles (zeros for none).
Rect union_of(const std::vector<Rect> &rects);
// A page rectangle in viewport coordinates (the page's scroll position subtracted).
Rect to_viewport(const qb_js *page, Rect rect);

// A new DOMRect (a plain object with DOMRect's prototype when there is one).
JSObject *new_dom_rect(JSContext *cx, const Rect &rect);
// A native's result: a new DOMRect.
bool return_dom_rect(JSContext *cx, const JS::CallArgs &args, const Rect &rect);

// The page hands over a new box tree (or NULL): the index is dropped and the element
// scroll offsets are applied to the new boxes.
void geometry_layout_changed(qb_js *page, qb_box *root);
// Stores an element's scroll offset in its box and remembers it for later trees.
void set_element_scroll(qb_js *page, const qb_node *element, qb_box *box, double x, double y);

// Observer delivery (geometry_observers.cpp): queued after a new layout or a scroll, it
// runs once the page's scripts may run, never inside the window's layout or a native.
void queue_geometry_delivery(qb_js *page);
void trace_geometry_observers(qb_js *page, JSTracer *trc);
// The document goes: every observer stops for good.
void stop_geometry_observers(qb_js *page);
// The page ends.
void forget_geometry_observers(qb_js *page);
bool install_geometry_observers(JSContext *cx, JS::HandleObject global);

} // namespace qb::js
