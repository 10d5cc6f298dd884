// The process-wide debug log: a bounded ring of recent entries plus live subscribers.
//
// Subscribers run outside the log's lock, on the emitting thread. Each subscriber has a
// call lock held while it runs; unsubscribing takes that lock before it marks the
// subscriber dead, so once qb_debug_log_unsubscribe() returns no emission on any thread
// can still be inside (or about to enter) the callback. The lock is recursive so that a
// callback may unsubscribe itself.
#include "qb_debug_log.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace {

struct Subscriber {
  uint32_t id;
  qb_dlog_callback callback;
  void *user_data;
  std::recursive_mutex call_lock;
  bool alive = true; // guarded by call_lock
};

using SubscriberRef = std::shared_ptr<Subscriber>;

struct EntryDeleter {
  void operator()(qb_dlog_entry *entry) const
  {
    g_free(entry->tag);
    g_free(entry->message);
    g_free(entry);
  }
};
using EntryPtr = std::unique_ptr<qb_dlog_entry, EntryDeleter>;

struct DebugLog {
  std::mutex lock;
  std::deque<EntryPtr> ring;
  std::vector<SubscriberRef> subscribers;
  uint32_t next_id = 1;
};

// Never destroyed: emitters may run until the process ends.
DebugLog &the_log()
{
  static DebugLog *log = new DebugLog;
  return *log;
}

EntryPtr make_entry(int64_t time_us, qb_dlog_level level, const char *tag, char *owned_message)
{
  EntryPtr entry(g_new0(qb_dlog_entry, 1));
  entry->time_us = time_us;
  entry->level = level;
  entry->tag = g_strdup(tag ? tag : "");
  entry->message = owned_message ? owned_message : g_strdup("");
  return entry;
}

void notify(const std::vector<SubscriberRef> &subscribers, const qb_dlog_entry *entry)
{
  for (const SubscriberRef &sub : subscribers) {
    std::lock_guard<std::recursive_mutex> guard(sub->call_lock);
    if (sub->alive && sub->callback)
      sub->callback(entry, sub->user_data);
  }
}

} // namespace

void qb_debug_log_init(void)
{
  the_log();
}

const char *qb_dlog_level_name(qb_dlog_level level)
{
  static const char *const names[] = {"info", "warn", "error", "render", "net", "js"};
  return level >= 0 && level < 6 ? names[level] : "?";
}

void qb_debug_log_emit(qb_dlog_level level, const char *tag, const char *format, ...)
{
  DebugLog &log = the_log();
  char *message = nullptr;
  if (format) {
    va_list args;
    va_start(args, format);
    message = g_strdup_vprintf(format, args);
    va_end(args);
  }
  EntryPtr entry = make_entry(g_get_monotonic_time(), level, tag, message);

  std::vector<SubscriberRef> subscribers;
  {
    std::lock_guard<std::mutex> guard(log.lock);
    if (!log.subscribers.empty())
      subscribers = log.subscribers;
  }
  notify(subscribers, entry.get());

  std::lock_guard<std::mutex> guard(log.lock);
  log.ring.push_back(std::move(entry));
  while (log.ring.size() > QB_DLOG_CAPACITY)
    log.ring.pop_front();
}

uint32_t qb_debug_log_subscribe(qb_dlog_callback callback, void *user_data)
{
  if (!callback)
    return 0;
  DebugLog &log = the_log();
  std::lock_guard<std::mutex> guard(log.lock);
  auto sub = std::make_shared<Subscriber>();
  sub->id = log.next_id++;
  sub->callback = callback;
  sub->user_data = user_data;
  log.subscribers.push_back(sub);
  return sub->id;
}

void qb_debug_log_unsubscribe(uint32_t id)
{
  if (id == 0)
    return;
  DebugLog &log = the_log();
  SubscriberRef removed;
  {
    std::lock_guard<std::mutex> guard(log.lock);
    auto it = std::find_if(log.subscribers.begin(), log.subscribers.end(),
                           [id](const SubscriberRef &s) { return s->id == id; });
    if (it == log.subscribers.end())
      return;
    removed = *it;
    log.subscribers.erase(it);
  }
  // Waits for a call in progress on another thread; re-entrant from the callback itself.
  std::lock_guard<std::recursive_mutex> guard(removed->call_lock);
  removed->alive = false;
}

void qb_debug_log_snapshot(qb_dlog_callback fn, void *user_data)
{
  if (!fn)
    return;
  DebugLog &log = the_log();
  std::vector<EntryPtr> copies;
  {
    std::lock_guard<std::mutex> guard(log.lock);
    copies.reserve(log.ring.size());
    for (const EntryPtr &e : log.ring)
      copies.push_back(make_entry(e->time_us, e->level, e->tag, g_strdup(e->message)));
  }
  for (const EntryPtr &copy : copies)
    fn(copy.get(), user_data);
}
