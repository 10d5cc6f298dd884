// Per-origin limit of the fetch core: at most six requests in flight per origin.
#include "fetch_internal.h"
#include "net_internal.h"
#include "qb_url.h"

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
GHashTable *slots = nullptr; // lower-case origin → OriginSlot

void slot_free(gpointer slot)
{
  delete static_cast<OriginSlot *>(slot);
}

} // namespace

bool take_origin_slot(const std::string &url, GCancellable *cancellable, std::string &slot_key)
{
  char *origin = qb_url_origin_from(url.c_str());
  if (!origin)
    return true; // other schemes take no slot
  char *key = g_ascii_strdown(origin, -1);
  g_free(origin);
  g_mutex_lock(&slots_lock);
  if (!slots)
    slots = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, slot_free);
  auto *slot = static_cast<OriginSlot *>(g_hash_table_lookup(slots, key));
  if (!slot) {
    slot = new OriginSlot();
    g_hash_table_insert(slots, g_strdup(key), slot);
  }
  // Waiters poll their cancellable, so a cancelled load frees its worker quickly.
  while (slot->in_flight >= kPerOrigin) {
    if (fetch_cancelled(cancellable)) {
      g_mutex_unlock(&slots_lock);
      g_free(key);
      return false;
    }
    g_cond_wait_until(&slot->freed, &slots_lock, g_get_monotonic_time() + kPollInterval);
  }
  ++slot->in_flight;
  g_mutex_unlock(&slots_lock);
  slot_key = key;
  g_free(key);
  return true;
}

void release_origin_slot(const std::string &slot_key)
{
  if (slot_key.empty())
    return;
  g_mutex_lock(&slots_lock);
  auto *slot = slots ? static_cast<OriginSlot *>(g_hash_table_lookup(slots, slot_key.c_str())) : nullptr;
  if (slot) {
    slot->in_flight = MAX(0, slot->in_flight - 1);
    g_cond_signal(&slot->freed);
  }
  g_mutex_unlock(&slots_lock);
}

void origin_slots_destroy()
{
  g_mutex_lock(&slots_lock);
  g_clear_pointer(&slots, g_hash_table_unref);
  g_mutex_unlock(&slots_lock);
}

} // namespace qb::net
