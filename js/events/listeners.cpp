// The page's listener records: registration, removal, snapshots for a dispatch, and
// their part in garbage collection.
#include "listeners.h"

#include <algorithm>

namespace qb::js {

namespace {

bool same_registration(const Listener &listener, std::string_view type, JSObject *callback, bool capture)
{
  return !listener.dead && listener.capture == capture && listener.callback.unbarrieredGet() == callback &&
         listener.type == type;
}

} // namespace

bool ListenerStore::add(qb_node *target, std::string_view type, JSObject *callback, const ListenerOptions &options)
{
  auto &list = by_node_[target];
  for (const auto &listener : list)
    if (same_registration(*listener, type, callback, options.capture))
      return false;
  auto listener = std::make_unique<Listener>();
  listener->type = type;
  listener->callback = callback;
  listener->signal = options.signal;
  listener->capture = options.capture;
  listener->once = options.once;
  listener->passive = options.passive;
  list.push_back(std::move(listener));
  return true;
}

void ListenerStore::remove(qb_node *target, std::string_view type, JSObject *callback, bool capture)
{
  auto found = by_node_.find(target);
  if (found == by_node_.end())
    return;
  for (const auto &listener : found->second) {
    if (same_registration(*listener, type, callback, capture)) {
      kill(listener.get());
      return;
    }
  }
}

void ListenerStore::snapshot(qb_node *target, std::string_view type, bool capture, std::vector<Listener *> &out) const
{
  out.clear();
  auto found = by_node_.find(target);
  if (found == by_node_.end())
    return;
  for (const auto &listener : found->second)
    if (!listener->dead && listener->capture == capture && listener->type == type)
      out.push_back(listener.get());
}

// The callback goes at once (a dead record is never called and no longer traced); the
// record itself waits for the next prune.
void ListenerStore::kill(Listener *listener)
{
  if (listener->dead)
    return;
  listener->dead = true;
  listener->callback = nullptr;
  listener->signal = nullptr;
  has_dead_ = true;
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
    kill(listener.get());
}

// Linear in the page's listeners; a signal aborts once.
void ListenerStore::kill_signal(JSObject *signal)
{
  for (auto &[node, list] : by_node_)
    for (const auto &listener : list)
      if (!listener->dead && listener->signal.unbarrieredGet() == signal)
        kill(listener.get());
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
  for (auto &listener : found->second) {
    if (listener->dead)
      continue;
    JS::TraceEdge(trc, &listener->callback, "event listener");
    JS::TraceEdge(trc, &listener->signal, "event listener signal");
  }
}

std::vector<Listener *> &ListenerStore::scratch(int depth)
{
  if (static_cast<size_t>(depth) >= scratch_.size())
    scratch_.resize(depth + 1);
  return scratch_[depth];
}

} // namespace qb::js
