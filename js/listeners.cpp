// The page's listener records: registration, removal, snapshots for a dispatch, and
// their part in garbage collection.
#include "listeners.h"

#include <algorithm>

namespace qb::js {

bool ListenerStore::add(qb_node *target, std::string type, JSObject *callback, bool capture, bool once)
{
  auto &list = by_node_[target];
  for (const auto &listener : list)
    if (!listener->dead && listener->capture == capture && listener->type == type &&
        listener->callback.get() == callback)
      return false;
  auto listener = std::make_unique<Listener>();
  listener->type = std::move(type);
  listener->callback = callback;
  listener->capture = capture;
  listener->once = once;
  list.push_back(std::move(listener));
  return true;
}

void ListenerStore::remove(qb_node *target, const std::string &type, JSObject *callback, bool capture)
{
  auto found = by_node_.find(target);
  if (found == by_node_.end())
    return;
  for (const auto &listener : found->second) {
    if (!listener->dead && listener->capture == capture && listener->type == type &&
        listener->callback.get() == callback) {
      listener->dead = true;
      has_dead_ = true;
      return;
    }
  }
}

std::vector<Listener *> ListenerStore::snapshot(qb_node *target, const std::string &type) const
{
  std::vector<Listener *> out;
  auto found = by_node_.find(target);
  if (found == by_node_.end())
    return out;
  for (const auto &listener : found->second)
    if (!listener->dead && listener->type == type)
      out.push_back(listener.get());
  return out;
}

void ListenerStore::drop_node(qb_node *target, bool dispatching)
{
  auto found = by_node_.find(target);
  if (found == by_node_.end())
    return;
  if (!dispatching) {
    by_node_.erase(found);
    return;
  }
  for (const auto &listener : found->second)
    listener->dead = true;
  has_dead_ = true;
}

void ListenerStore::clear()
{
  by_node_.clear();
  has_dead_ = false;
}

void ListenerStore::prune()
{
  if (!has_dead_)
    return;
  for (auto it = by_node_.begin(); it != by_node_.end();) {
    auto &list = it->second;
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto &listener) { return listener->dead; }),
               list.end());
    it = list.empty() ? by_node_.erase(it) : std::next(it);
  }
  has_dead_ = false;
}

void ListenerStore::trace_node(JSTracer *trc, qb_node *target)
{
  auto found = by_node_.find(target);
  if (found == by_node_.end())
    return;
  for (auto &listener : found->second)
    if (!listener->dead)
      JS::TraceEdge(trc, &listener->callback, "event listener");
}

} // namespace qb::js
