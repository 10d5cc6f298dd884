// The records behind IntersectionObserver and ResizeObserver objects, shared by the
// classes and the delivery passes.
#pragma once

#include "geometry.h"
#include "host/window_globals.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace qb::js {

enum class ObserverKind { Intersection, Resize };

// One observed element (its script object keeps the node alive) and what was reported
// of it last.
struct ObservedTarget {
  JS::Heap<JSObject *> target;
  bool reported = false;
  bool intersecting = false;
  double width = NAN, height = NAN; // content size last reported
};

struct GeometryObserver {
  ObserverKind kind = ObserverKind::Intersection;
  qb_js *page = nullptr; // NULL once the page ended
  JS::Heap<JS::Value> callback;
  JS::Heap<JSObject *> object;
  JS::Heap<JS::Value> root; // an element, else null for the viewport
  std::string root_margin = "0px";
  double margin[4] = {0, 0, 0, 0}; // top, right, bottom, left in px
  bool stopped = false;            // its document went: it never observes again
  std::vector<std::unique_ptr<ObservedTarget>> targets;

  void trace(JSTracer *trc);
};

} // namespace qb::js
