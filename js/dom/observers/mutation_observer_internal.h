// The records behind MutationObserver objects, shared by the observer class and the
// record queue.
#pragma once

#include "mutation_observer.h"

#include <memory>
#include <string>
#include <vector>

namespace qb::js {

// One observed node with its options. The target is the node's script object (the
// `document` object for the document node), which keeps the node alive.
struct MutationRegistration {
  JS::Heap<JSObject *> target;
  bool subtree = false;
  bool child_list = false;
  bool attributes = false;
  bool character_data = false;
  bool attribute_old_value = false;
  bool character_data_old_value = false;
  bool has_filter = false;
  std::vector<std::string> filter;
};

// One queued change; node fields are script values (null for none).
struct PendingMutation {
  MutationType type = MutationType::child_list;
  JS::Heap<JS::Value> target, added, removed, previous, next;
  bool has_attribute = false;
  std::string attribute;
  bool has_old_value = false;
  std::string old_value;
};

struct MutationObserverRecord {
  qb_js *page = nullptr; // NULL once the page ended
  JS::Heap<JS::Value> callback;
  JS::Heap<JSObject *> object; // the observer itself; traced by the page while it observes
  bool disconnected = false;
  bool observing = false; // the page keeps the object alive
  std::vector<std::unique_ptr<MutationRegistration>> registrations;
  std::vector<std::unique_ptr<PendingMutation>> pending;

  void trace(JSTracer *trc);
  void disconnect();
};

// The pending records of an observer as MutationRecord objects (oldest first); the
// pending list is emptied. NULL on failure.
JSObject *take_records(JSContext *cx, MutationObserverRecord *observer);

} // namespace qb::js
