// The frames of a page's current document. Each iframe that loaded once has an entry
// under an id of its own, which outlives the documents loaded into it (a link inside
// the frame names its frame by that id, as the document may be torn down before the
// link is followed). Every document grafted into a frame has a realm of its own, named
// by the number of the load that brought it, with the module map of its modules.
#pragma once

#include "host/host.h"
#include "scripts/module_map.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_map>

namespace qb::js {

struct Frame {
  JS::Heap<JSObject *> iframe; // the iframe element's wrapper, which keeps the node alive
  const qb_node *element = nullptr;
  std::string url;             // the URL of the document it shows ("" before one)
  uint64_t load = 0;           // the load under way, 0 when none
  uint64_t realm = 0;          // the realm of the document it shows, 0 before one
};

struct FrameRealm {
  JS::Heap<JSObject *> global;
  std::unique_ptr<ModuleMap> modules; // made by the first module of the document
};

class FrameService : public PageService {
public:
  ~FrameService() override;
  void trace(JSTracer *trc) override;
  void document_ending() override;

  // The frame of an iframe element: its entry, made on first use (0 when the element
  // cannot be wrapped).
  uint64_t frame_of(qb_js *page, qb_node *element);
  Frame *find(uint64_t id);
  // A new load of the frame: the loads before it no longer reach it.
  uint64_t start_load(uint64_t id);
  // The frame's iframe element while `load` is its load under way; else NULL.
  qb_node *loading_element(qb_js *page, uint64_t id, uint64_t load);
  // The load is over: true when it was the frame's load under way.
  bool end_load(uint64_t id, uint64_t load);
  // The realm of the frame's new document (NULL: it has none) replaces the one before,
  // which ends.
  void replace_realm(Frame &frame, uint64_t key, JSObject *global);
  FrameRealm *realm(uint64_t key);
  bool loading() const;
  // Whether the element's frame has a load under way.
  bool loads(const qb_node *element) const;

private:
  void drop_realm(uint64_t key);
  void prune(qb_js *page);
  void drop_all();

  std::map<uint64_t, Frame> frames_;
  std::unordered_map<const qb_node *, uint64_t> by_element_;
  std::map<uint64_t, FrameRealm> realms_;
  uint64_t next_id_ = 1;
  size_t size_at_prune_ = 0;
  size_t loads_under_way_ = 0;
};

FrameService &frames_of(qb_js *page);

} // namespace qb::js
