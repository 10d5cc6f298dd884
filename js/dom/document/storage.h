// localStorage and sessionStorage: the item tables of a page, their quota, the key file
// that keeps an origin's localStorage items in the profile, and the Storage objects that
// show the tables to script.
#pragma once

#include "host/host.h"

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qb::js {

// Each table holds at most this many bytes of keys and values.
constexpr size_t kStorageQuota = 5242880;
// The storage partitions of documents without an origin of their own: this prefix and
// the host's count of them.
constexpr std::string_view kOpaquePartitionPrefix = "opaque://";

// Items in ascending byte order of their keys, with their total size kept as they change.
class StorageTable {
public:
  const std::map<std::string, std::string> &items() const { return items_; }
  const std::string *find(const std::string &key) const;
  // Whether storing `value` under `key` keeps the table within the quota.
  bool quota_allows(std::string_view key, std::string_view value) const;
  void set(const std::string &key, std::string value);
  bool remove(const std::string &key);
  bool clear();
  void replace(std::map<std::string, std::string> items);

private:
  std::map<std::string, std::string> items_;
  size_t bytes_ = 0;
};

// A "storage" event owed to a page: a change another page of its origin made.
struct StorageChange {
  std::optional<std::string> key, old_value, new_value; // no key: the area was cleared
  std::string url;                                       // the document whose script made it
};

// The storage state of a page: both tables, the origin whose key file feeds the
// localStorage table, and the sessionStorage items of the partitions the page has left.
// Every live state is known to the other pages (see storage_events.cpp) while it exists.
struct StorageState {
  explicit StorageState(qb_js *owner);
  ~StorageState();
  StorageState(const StorageState &) = delete;
  StorageState &operator=(const StorageState &) = delete;
  qb_js *page;
  guint64 serial; // never reused: a queued event finds its page by it
  StorageTable local;
  StorageTable session;
  std::string origin;    // "" when the document has no origin of its own
  std::string file_path; // "" when no key file belongs to the table
  std::string partition;
  std::map<std::string, StorageTable> left_partitions;
  bool dirty = false;
  bool persistent = true;
  guint flush_source = 0;
  std::deque<StorageChange> owed_events;
  guint owed_source = 0;
};

StorageState &storage_state(qb_js *page);
// Marks the localStorage table changed and arms the write that follows within a second.
void storage_mark_dirty(qb_js *page);
// Writes the localStorage table to its key file (mode 0600, replaced whole).
void storage_save(StorageState &state);
// A new document: the localStorage table follows the document's origin (`origin` NULL
// for an opaque one) and the sessionStorage table the storage partition.
void storage_document_changed(qb_js *page, const char *origin, const std::string &partition);
// The page ends: a pending write happens now.
void storage_close(qb_js *page);

// ---- One localStorage area per origin (storage_events.cpp) -----------------------------

// A change a page's script made to its localStorage table (`key` NULL: cleared; a NULL
// value: no item before or after). The other live pages of the origin apply it to
// their tables at once and each hears a "storage" event at its window in a task of
// its own; the page that made it hears nothing.
void storage_share_change(qb_js *page, const std::string *key, const std::string *old_value,
                          const std::string *new_value);
// The items of the origin as a live page of it holds them (NULL when no other page
// of the origin is open): newer than its key file while that page's write is pending.
const StorageTable *storage_live_items(const StorageState &reader, const std::string &origin);
void storage_register(StorageState *state);
void storage_unregister(StorageState *state);

// The `localStorage` and `sessionStorage` objects on a new page's global.
bool install_storage(JSContext *cx, qb_js *page);

} // namespace qb::js
