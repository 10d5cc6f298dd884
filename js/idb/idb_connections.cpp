// The IndexedDB connections of all pages of the process, per database file: a version
// change (an upgrade or a deletion) that one page asks for is told to the connections
// of the other pages, and waits until they closed.
#include "idb.h"

#include <unordered_map>

namespace qb::js::idb {

namespace {

using OpenCounts = std::unordered_map<qb_js *, int>;

std::unordered_map<std::string, OpenCounts> &open_connections()
{
  static std::unordered_map<std::string, OpenCounts> connections;
  return connections;
}

void forget_connections(qb_js *page)
{
  auto &all = open_connections();
  for (auto it = all.begin(); it != all.end();) {
    it->second.erase(page);
    it = it->second.empty() ? all.erase(it) : std::next(it);
  }
}

// Queues the page's listener, which takes the changes waiting for it.
void queue_delivery(qb_js *page, PageIdb &service)
{
  if (service.delivery_queued || !service.listener || !page->timers)
    return;
  service.delivery_queued = true;
  page->timers->add(service.listener, 0, 1, false, false, JS::HandleValueArray::empty());
}

} // namespace

PageIdb::~PageIdb()
{
  release_page(page_);
  forget_connections(page_);
}

void PageIdb::trace(JSTracer *trc)
{
  JS::TraceEdge(trc, &listener, "indexeddb listener");
}

void PageIdb::document_ending()
{
  release_page(page_);
  forget_connections(page_);
  listener = nullptr;
  changes.clear();
  delivery_queued = false;
}

PageIdb &page_service(qb_js *page)
{
  auto &slot = page->services[static_cast<size_t>(ServiceSlot::Idb)];
  if (!slot)
    slot = std::make_unique<PageIdb>(page);
  return static_cast<PageIdb &>(*slot);
}

void connection_opened(qb_js *page, const std::string &path)
{
  page_service(page);
  open_connections()[path][page]++;
}

void connection_closed(qb_js *page, const std::string &path)
{
  auto found = open_connections().find(path);
  if (found == open_connections().end())
    return;
  auto count = found->second.find(page);
  if (count != found->second.end() && --count->second <= 0)
    found->second.erase(count);
  if (found->second.empty())
    open_connections().erase(found);
}

int connections_elsewhere(qb_js *page, const std::string &path)
{
  auto found = open_connections().find(path);
  int count = 0;
  if (found != open_connections().end())
    for (const auto &[other, open] : found->second)
      count += other == page ? 0 : open;
  return count;
}

void tell_others(qb_js *page, const std::string &path, const PageIdb::VersionChange &change)
{
  auto found = open_connections().find(path);
  if (found == open_connections().end())
    return;
  for (const auto &[other, open] : found->second) {
    if (other == page || open <= 0)
      continue;
    PageIdb &service = page_service(other);
    service.changes.push_back(change);
    queue_delivery(other, service);
  }
}

} // namespace qb::js::idb
