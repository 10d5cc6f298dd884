// The records of a page's frames: entries by id and by element, the loads under way,
// and the realms of the documents they show.
#include "frame_service.h"

#include "dom/nodes/node_wrap.h"
#include "frame_documents.h"

namespace qb::js {

FrameService::~FrameService()
{
  drop_all();
}

void FrameService::trace(JSTracer *trc)
{
  for (auto &[id, frame] : frames_)
    JS::TraceEdge(trc, &frame.iframe, "iframe of a frame");
  for (auto &[key, realm] : realms_) {
    JS::TraceEdge(trc, &realm.global, "frame realm");
    if (realm.modules)
      realm.modules->trace(trc);
  }
}

void FrameService::document_ending()
{
  drop_all();
}

void FrameService::drop_all()
{
  frames_.clear();
  by_element_.clear();
  loads_under_way_ = 0;
  while (!realms_.empty())
    drop_realm(realms_.begin()->first);
}

// The realm's natives no longer reach the page, and its modules are gone: what is still
// on its way for them (fetches, imports) finds no map and ends there.
void FrameService::drop_realm(uint64_t key)
{
  auto found = realms_.find(key);
  if (found == realms_.end())
    return;
  forget_page_global(found->second.global.get());
  realms_.erase(found);
}

// The frames of iframes that left the document, with their realms, once the entries
// have doubled since the last look (so that looking stays linear in the frames made).
void FrameService::prune(qb_js *page)
{
  if (frames_.size() < 2 * size_at_prune_ + 16)
    return;
  for (auto it = frames_.begin(); it != frames_.end();) {
    qb_node *element = node_of_object(page, it->second.iframe.get());
    if (it->second.load || (element && node_is_connected(page, element))) {
      ++it;
      continue;
    }
    by_element_.erase(it->second.element);
    drop_realm(it->second.realm);
    it = frames_.erase(it);
  }
  size_at_prune_ = frames_.size();
}

uint64_t FrameService::frame_of(qb_js *page, qb_node *element)
{
  auto known = by_element_.find(element);
  if (known != by_element_.end())
    return known->second;
  JSObject *wrapper = node_wrapper(context(), page, element);
  if (!wrapper)
    return 0;
  prune(page);
  uint64_t id = next_id_++;
  frames_[id].iframe = wrapper;
  frames_[id].element = element;
  by_element_[element] = id;
  return id;
}

Frame *FrameService::find(uint64_t id)
{
  auto found = frames_.find(id);
  return found == frames_.end() ? nullptr : &found->second;
}

uint64_t FrameService::start_load(uint64_t id)
{
  Frame *frame = find(id);
  if (!frame)
    return 0;
  if (!frame->load)
    loads_under_way_++;
  frame->load = next_id_++;
  return frame->load;
}

bool FrameService::end_load(uint64_t id, uint64_t load)
{
  Frame *frame = find(id);
  if (!frame || !load || frame->load != load)
    return false;
  frame->load = 0;
  loads_under_way_--;
  return true;
}

qb_node *FrameService::loading_element(qb_js *page, uint64_t id, uint64_t load)
{
  Frame *frame = find(id);
  return frame && load && frame->load == load ? node_of_object(page, frame->iframe.get()) : nullptr;
}

void FrameService::replace_realm(Frame &frame, uint64_t key, JSObject *global)
{
  drop_realm(frame.realm);
  frame.realm = global ? key : 0;
  if (global)
    realms_[key].global = global;
}

FrameRealm *FrameService::realm(uint64_t key)
{
  auto found = realms_.find(key);
  return found == realms_.end() ? nullptr : &found->second;
}

bool FrameService::loads(const qb_node *element) const
{
  auto known = by_element_.find(element);
  if (known == by_element_.end())
    return false;
  auto frame = frames_.find(known->second);
  return frame != frames_.end() && frame->second.load;
}

bool FrameService::loading() const
{
  return loads_under_way_ > 0;
}

ModuleMap *frame_module_map(qb_js *page, uint64_t frame_realm, bool make)
{
  auto &slot = page->services[static_cast<size_t>(ServiceSlot::Frames)];
  FrameRealm *realm = slot ? static_cast<FrameService &>(*slot).realm(frame_realm) : nullptr;
  if (!realm)
    return nullptr;
  if (!realm->modules && make)
    realm->modules = std::make_unique<ModuleMap>(page, realm->global.get(), frame_realm);
  return realm->modules.get();
}

FrameService &frames_of(qb_js *page)
{
  auto &slot = page->services[static_cast<size_t>(ServiceSlot::Frames)];
  if (!slot)
    slot = std::make_unique<FrameService>();
  return static_cast<FrameService &>(*slot);
}

} // namespace qb::js
