// localStorage and sessionStorage: the item tables of a page, their quota, the key file
// that keeps an origin's localStorage items in the profile, and the Storage objects that
// show the tables to script.
#pragma once

#include "host.h"

#include <map>
#include <string>
#include <string_view>

namespace qb::js {

// Each table holds at most this many bytes of keys and values.
constexpr size_t kStorageQuota = 5242880;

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

// The storage state of a page: both tables, the origin whose key file feeds the
// localStorage table, and the sessionStorage items of the partitions the page has left.
struct StorageState {
  StorageTable local;
  StorageTable session;
  std::string origin;    // "" when the document has no origin of its own
  std::string file_path; // "" when no key file belongs to the table
  std::string partition;
  std::map<std::string, StorageTable> left_partitions;
  bool dirty = false;
  bool persistent = true;
  guint flush_source = 0;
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

// The `localStorage` and `sessionStorage` objects on a new page's global.
bool install_storage(JSContext *cx, qb_js *page);

} // namespace qb::js
