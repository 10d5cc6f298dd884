// The item tables of localStorage and sessionStorage, and the key files that keep an
// origin's localStorage items between runs.
#include "storage.h"

#include "qb_config.h"

#include <glib/gstdio.h>

namespace qb::js {

namespace {

// Keeps the items of a page's two storage areas in memory with a running byte count, and carries
// the localStorage items to and from one key file per origin. The StorageState that storage_state
// makes on first use holds what the functions share: the dirty flag, the file path and the timer
// id. A change reported to storage_mark_dirty starts a timer, and flush_cb, the next change of
// origin or storage_close writes the file through storage_save. sessionStorage never reaches a
// file: storage_document_changed parks its tables by partition, and the take and give functions
// move them between pages.
constexpr guint kFlushDelayMs = 1000;
constexpr const char kItemsGroup[] = "storage";
// Items whose key cannot be an entry key of a key file (empty, holding "=", brackets or
// line breaks, blanks at either end, a leading "#") are kept here under their key in
// hexadecimal after a "k" (an empty key too), so that they survive without breaking the
// file.
constexpr const char kEncodedGroup[] = "storage-hex-keys";

// The one measure for adding to and subtracting from bytes_, so the count stays balanced. It
// counts bytes, not characters: key "ab" with value "xyz" is 5.
size_t item_bytes(std::string_view key, std::string_view value)
{
  return key.size() + value.size();
}

// Picks the group that storage_save writes an item to: "theme" stays readable, while "a=b" goes to
// the hexadecimal group.
bool plain_entry_key(std::string_view key)
{
  if (key.empty() || key.front() == ' ' || key.back() == ' ' || key.front() == '#')
    return false;
  return key.find_first_of("=[]\n\r\t") == std::string_view::npos;
}

// Writes two lowercase digits per byte after the "k": "a=" becomes "k613d", and an empty key
// becomes just "k".
std::string hex_of(std::string_view text)
{
  static const char kDigits[] = "0123456789abcdef";
  std::string hex = "k";
  // Taken as unsigned, since a negative char from a byte above 127 would index before the start of
  // kDigits.
  for (unsigned char c : text) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// Undoes hex_of. A "k" followed by digit pairs has an odd length ("k613d" is 5), so an even length
// is refused, and hex[i + 1] stays in range. On a bad digit `text` may hold a partial result,
// which the caller must drop.
bool text_of_hex(std::string_view hex, std::string *text)
{
  if (hex.empty() || hex.front() != 'k' || hex.size() % 2 == 0)
    return false;
  text->clear();
  for (size_t i = 1; i < hex.size(); i += 2) {
    int high = g_ascii_xdigit_value(hex[i]), low = g_ascii_xdigit_value(hex[i + 1]);
    if (high < 0 || low < 0)
      return false;
    *text += static_cast<char>(high * 16 + low);
  }
  return true;
}

// A missing configuration counts as enabled.
bool persistence_enabled()
{
  const qb_config *config = qb_config_get();
  return !config || config->local_storage_enabled;
}

// The SHA-256 digest gives a name of fixed length without the ":" and "/" of an origin. Asking for
// the path also creates the directory, open to the user alone.
std::string key_file_path(const std::string &origin)
{
  std::string dir = std::string(g_get_user_data_dir()) + "/quillembrook/localstorage";
  g_mkdir_with_parents(dir.c_str(), 0700);
  char *digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, origin.c_str(), origin.size());
  std::string path = dir + "/" + digest + ".ini";
  g_free(digest);
  return path;
}

void read_group(GKeyFile *file, const char *group, bool encoded, std::map<std::string, std::string> *items)
{
  gchar **keys = g_key_file_get_keys(file, group, nullptr, nullptr);
  // A group that the file lacks gives null here, which reads as no items.
  for (gchar **key = keys; key && *key; key++) {
    gchar *value = g_key_file_get_string(file, group, *key, nullptr);
    std::string name = *key;
    if (value && (!encoded || text_of_hex(*key, &name)))
      (*items)[name] = value;
    g_free(value);
  }
  g_strfreev(keys);
}

// A file that is missing or does not parse gives an empty table, as for an origin that never
// stored anything. If both groups name the same key, the encoded one wins because it is read last.
std::map<std::string, std::string> load_key_file(const std::string &path)
{
  std::map<std::string, std::string> items;
  GKeyFile *file = g_key_file_new();
  if (g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
    read_group(file, kItemsGroup, false, &items);
    read_group(file, kEncodedGroup, true, &items);
  }
  g_key_file_free(file);
  return items;
}

gboolean flush_cb(gpointer data)
{
  StorageState &state = storage_state(static_cast<qb_js *>(data));
  // The source ends when this callback returns, so its id is cleared first: storage_mark_dirty can
  // then start a new timer, and storage_close does not remove a source that is gone.
  state.flush_source = 0;
  if (state.dirty && !state.file_path.empty())
    storage_save(state);
  return G_SOURCE_REMOVE;
}

} // namespace

// The pointer leads into the map itself and is good only until the item is removed or the table is
// cleared or replaced.
const std::string *StorageTable::find(const std::string &key) const
{
  auto found = items_.find(key);
  return found == items_.end() ? nullptr : &found->second;
}

// The old item's bytes are already in bytes_, so they are taken off before the new ones are added:
// with 100 bytes held, growing an item from 10 to 30 tests 100 - 10 + 30 = 120 against the quota.
bool StorageTable::quota_allows(std::string_view key, std::string_view value) const
{
  auto found = items_.find(std::string(key));
  size_t old_bytes = found == items_.end() ? 0 : item_bytes(key, found->second);
  size_t new_bytes = item_bytes(key, value);
  // A write that does not grow the item is always allowed, even over the quota.
  return old_bytes >= new_bytes || bytes_ - old_bytes + new_bytes <= kStorageQuota;
}

// Does not test the quota or mark the state dirty; both are left to the caller.
void StorageTable::set(const std::string &key, std::string value)
{
  auto [at, added] = items_.try_emplace(key);
  // A key just added has nothing counted yet, so only an item that was there before is subtracted.
  if (!added)
    bytes_ -= item_bytes(key, at->second);
  // Counted before the move below, which leaves `value` without its text.
  bytes_ += item_bytes(key, value);
  at->second = std::move(value);
}

bool StorageTable::remove(const std::string &key)
{
  auto found = items_.find(key);
  if (found == items_.end())
    return false;
  bytes_ -= item_bytes(key, found->second);
  items_.erase(found);
  return true;
}

bool StorageTable::clear()
{
  bool had_items = !items_.empty();
  items_.clear();
  bytes_ = 0;
  return had_items;
}

// Counts afresh and applies no quota, so a loaded table may exceed it.
void StorageTable::replace(std::map<std::string, std::string> items)
{
  items_ = std::move(items);
  bytes_ = 0;
  for (const auto &[key, value] : items_)
    bytes_ += item_bytes(key, value);
}

StorageState::StorageState(qb_js *owner) : page(owner)
{
  static guint64 last_serial = 0;
  serial = ++last_serial;
  storage_register(this);
}

StorageState::~StorageState()
{
  if (owed_source)
    g_source_remove(owed_source);
  storage_unregister(this);
}

StorageState &storage_state(qb_js *page)
{
  if (!page->storage) {
    page->storage = std::make_unique<StorageState>(page);
    page->storage->persistent = persistence_enabled();
  }
  return *page->storage;
}

void storage_mark_dirty(qb_js *page)
{
  StorageState &state = storage_state(page);
  state.dirty = true;
  // Changes made while a timer runs share its write. The timer is not restarted, so a steady
  // stream of changes cannot put off the save for ever.
  if (!state.persistent || state.file_path.empty() || state.flush_source)
    return;
  state.flush_source = g_timeout_add(kFlushDelayMs, flush_cb, page);
}

// Rewrites the whole table, which is how removed items leave the file. Callers make sure that
// file_path is not empty.
void storage_save(StorageState &state)
{
  GKeyFile *file = g_key_file_new();
  if (!state.origin.empty())
    g_key_file_set_string(file, "meta", "origin", state.origin.c_str());
  for (const auto &[key, value] : state.local.items()) {
    if (plain_entry_key(key))
      g_key_file_set_string(file, kItemsGroup, key.c_str(), value.c_str());
    else
      g_key_file_set_string(file, kEncodedGroup, hex_of(key).c_str(), value.c_str());
  }
  gsize length = 0;
  gchar *text = g_key_file_to_data(file, &length, nullptr);
  GError *error = nullptr;
  // Written beside the old file and renamed over it, so a reader sees one or the other.
  if (!g_file_set_contents_full(state.file_path.c_str(), text, static_cast<gssize>(length),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error)) {
    g_warning("local storage: failed to write %s: %s", state.file_path.c_str(), error->message);
    g_error_free(error);
  }
  g_chmod(state.file_path.c_str(), 0600);
  // A failed write is tried again after the table's next change, not before.
  state.dirty = false;
  g_free(text);
  g_key_file_free(file);
}

void storage_document_changed(qb_js *page, const char *origin, const std::string &partition)
{
  StorageState &state = storage_state(page);
  // Storage events owed to the previous document never reach this one.
  state.owed_events.clear();
  if (partition != state.partition) {
    // The table left behind is parked under its old partition before the new one is looked up, so
    // going from A to B and back to A finds A's items again.
    state.left_partitions[state.partition] = std::move(state.session);
    auto back = state.left_partitions.find(partition);
    state.session = back == state.left_partitions.end() ? StorageTable() : std::move(back->second);
    if (back != state.left_partitions.end())
      state.left_partitions.erase(back);
    state.partition = partition;
  }
  if (!state.persistent) {
    state.local.clear();
    state.dirty = false;
    return;
  }
  std::string new_origin = origin ? origin : "";
  // The same origin keeps its table in place, along with unsaved changes and their timer.
  if (new_origin == state.origin && !state.file_path.empty())
    return;
  // Must come before origin and file_path change, since storage_save uses both and would otherwise
  // write the old items to the new origin's file.
  if (state.dirty && !state.file_path.empty())
    storage_save(state);
  state.origin = new_origin;
  state.file_path = new_origin.empty() ? "" : key_file_path(new_origin);
  // Live items come before the file, which can lag behind memory until the next flush. An empty
  // origin gets no path, so its table starts empty and is not written.
  const StorageTable *live = state.file_path.empty() ? nullptr : storage_live_items(state, new_origin);
  if (live)
    state.local.replace(live->items());
  else
    state.local.replace(state.file_path.empty() ? std::map<std::string, std::string>()
                                                : load_key_file(state.file_path));
  state.dirty = false;
}

} // namespace qb::js

struct qb_js_session_items {
  std::map<std::string, qb::js::StorageTable> partitions;
};

// The caller owns the result, until it passes it to qb_js_give_session_items or frees it.
qb_js_session_items *qb_js_take_session_items(qb_js *js)
{
  if (!js || !js->storage)
    return nullptr;
  qb::js::StorageState &state = *js->storage;
  auto *taken = new qb_js_session_items;
  taken->partitions = std::move(state.left_partitions);
  state.left_partitions.clear();
  taken->partitions[state.partition] = std::move(state.session);
  state.session = qb::js::StorageTable();
  // Runs after the current table has joined the map, so that table is filtered too.
  std::erase_if(taken->partitions, [](const auto &entry) {
    return entry.first.empty() || entry.first.starts_with(qb::js::kOpaquePartitionPrefix) ||
           entry.second.items().empty();
  });
  return taken;
}

// Takes ownership even when `js` is null. Tables wait in left_partitions until
// storage_document_changed enters their partition; one for the partition already current is
// dropped in favour of the page's own.
void qb_js_give_session_items(qb_js *js, qb_js_session_items *items)
{
  if (js && items) {
    qb::js::StorageState &state = qb::js::storage_state(js);
    for (auto &[partition, table] : items->partitions)
      if (partition != state.partition)
        state.left_partitions.insert_or_assign(partition, std::move(table));
  }
  qb_js_session_items_free(items);
}

void qb_js_session_items_free(qb_js_session_items *items)
{
  delete items;
}

namespace qb::js {

// The pending timer holds a bare page pointer, so this has to run while the page still exists; the
// write it would have done happens here instead.
void storage_close(qb_js *page)
{
  if (!page->storage)
    return;
  StorageState &state = *page->storage;
  if (state.flush_source)
    g_source_remove(state.flush_source);
  state.flush_source = 0;
  if (state.persistent && state.dirty && !state.file_path.empty())
    storage_save(state);
}

} // namespace qb::js
