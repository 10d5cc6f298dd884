// Per-origin limit of the fetch core: at most six requests in flight per origin.
#include "fetch_internal.h"
#include "net_internal.h"
#include "qb_url.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace qb::net {
namespace {

constexpr int kPerOrigin = 6;
constexpr gint64 kPollInterval = 250 * G_TIME_SPAN_MILLISECOND;

struct OriginSlot {
  int in_flight = 0;
  GCond freed;
  OriginSlot() { g_cond_init(&freed); }
  ~OriginSlot() { g_cond_clear(&freed); }
};

GMutex slots_lock;
// Lower-case origin → its slot; slots stay in place (their GCond is waited on) until
// shut-down destroys the table.
std::unique_ptr<std::unordered_map<std::string, std::unique_ptr<OriginSlot>>> slots;

} // namespace

bool take_origin_slot(const std::string &url, GCancellable *cancellable, std::string &slot_key)
{
  char *origin = qb_url_origin_from(url.c_str());
  if (!origin)
    return true; // other schemes take no slot
  char *lower = g_ascii_strdown(origin, -1);
  std::string key = lower;
  g_free(lower);
  g_free(origin);
  g_mutex_lock(&slots_lock);
  if (!slots)
    slots = std::make_unique<std::unordered_map<std::string, std::unique_ptr<OriginSlot>>>();
  std::unique_ptr<OriginSlot> &entry = (*slots)[key];
  if (!entry)
    entry = std::make_unique<OriginSlot>();
  OriginSlot *slot = entry.get();
  // Waiters poll their cancellable, so a cancelled load frees its worker quickly.
  while (slot->in_flight >= kPerOrigin) {
    if (fetch_cancelled(cancellable)) {
      g_mutex_unlock(&slots_lock);
      return false;
    }
    g_cond_wait_until(&slot->freed, &slots_lock, g_get_monotonic_time() + kPollInterval);
  }
  ++slot->in_flight;
  g_mutex_unlock(&slots_lock);
  slot_key = key;
  return true;
}

void release_origin_slot(const std::string &slot_key)
{
  if (slot_key.empty())
    return;
  g_mutex_lock(&slots_lock);
  if (slots) {
    auto found = slots->find(slot_key);
    if (found != slots->end()) {
      OriginSlot &slot = *found->second;
      slot.in_flight = MAX(0, slot.in_flight - 1);
      g_cond_signal(&slot.freed);
    }
  }
  g_mutex_unlock(&slots_lock);
}

void origin_slots_destroy()
{
  g_mutex_lock(&slots_lock);
  slots.reset();
  g_mutex_unlock(&slots_lock);
}

} // namespace qb::net
