// The event listeners of a page, kept per target node. A node's listeners live as long
// as its wrapper: the wrapper's trace hook keeps their callbacks alive, and when the
// wrapper is collected (nothing can reach the node from script) or the node is freed,
// they go with it. The document node's listeners (the window's too: both are one event
// target) are traced by the page.
#pragma once

#include "engine.h"
#include "qb_dom.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qb::js {

struct Listener {
  std::string type;
  JS::Heap<JSObject *> callback;
  bool capture = false;
  bool once = false;
  bool dead = false; // removed; kept until no dispatch can still be iterating it
};

class ListenerStore {
public:
  // False when the same (type, callback, capture) is registered already.
  bool add(qb_node *target, std::string type, JSObject *callback, bool capture, bool once);
  void remove(qb_node *target, const std::string &type, JSObject *callback, bool capture);
  // The live listeners of `target` for `type`, in registration order.
  std::vector<Listener *> snapshot(qb_node *target, const std::string &type) const;
  bool has_any(qb_node *target) const { return by_node_.count(target) != 0; }

  // Drops every listener of `target`; during a dispatch they are only marked dead.
  void drop_node(qb_node *target, bool dispatching);
  void clear();
  // Frees the records marked dead; only when no dispatch runs.
  void prune();

  void trace_node(JSTracer *trc, qb_node *target);

private:
  std::unordered_map<qb_node *, std::vector<std::unique_ptr<Listener>>> by_node_;
  bool has_dead_ = false;
};

} // namespace qb::js
