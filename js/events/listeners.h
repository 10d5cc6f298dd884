// The event listeners of a page, kept per target node. A node's listeners live as long
// as its wrapper: the wrapper's trace hook keeps their callbacks alive (for a node out
// of the document, the wrapper of any node of its detached tree keeps the listeners of
// the whole tree, since script can walk from one to the others), and when the wrappers
// are collected (nothing can reach the node from script) or the node is freed, they go
// with it. The document node's listeners (the window's too: both are one event target)
// are traced by the page.
#pragma once

#include "engine/engine.h"
#include "qb_dom.h"

#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qb::js {

struct Listener {
  std::string type;
  JS::Heap<JSObject *> callback; // a function, or an object with handleEvent
  JS::Heap<JSObject *> signal;   // the `signal` option, or none
  bool capture = false;
  bool once = false;
  bool passive = false;
  bool dead = false; // removed; kept until no dispatch can still be iterating it
};

struct ListenerOptions {
  bool capture = false;
  bool once = false;
  bool passive = false;
  JSObject *signal = nullptr; // the caller keeps it rooted
};

class ListenerStore {
public:
  // False when the same (type, callback, capture) is registered already.
  bool add(qb_node *target, std::string_view type, JSObject *callback, const ListenerOptions &options);
  void remove(qb_node *target, std::string_view type, JSObject *callback, bool capture);
  // The live listeners of `target` for `type` and phase, in registration order, into
  // `out` (cleared first).
  void snapshot(qb_node *target, std::string_view type, bool capture, std::vector<Listener *> &out) const;
  bool has_any(const qb_node *target) const { return by_node_.count(const_cast<qb_node *>(target)) != 0; }
  bool empty() const { return by_node_.empty(); }

  // Kills one record; during a dispatch it stays in place, marked dead.
  void kill(Listener *listener);
  // Drops every listener of `target`; during a dispatch they are only marked dead.
  void drop_node(qb_node *target, bool dispatching);
  // Kills the listeners registered with `signal` (DOM: aborting the signal removes them).
  void kill_signal(JSObject *signal);
  void clear();
  // Frees the records marked dead; only when no dispatch runs.
  void prune();

  void trace_node(JSTracer *trc, qb_node *target);

  // A reusable buffer for the snapshot of dispatch level `depth`, so that a dispatch
  // allocates nothing once the buffers have grown.
  std::vector<Listener *> &scratch(int depth);

private:
  std::unordered_map<qb_node *, std::vector<std::unique_ptr<Listener>>> by_node_;
  std::deque<std::vector<Listener *>> scratch_; // a deque: growing keeps references
  bool has_dead_ = false;
};

} // namespace qb::js
