// The bytecode cache: compiled scripts keyed by their source text and file name, in a
// memory table bounded by a byte budget (least recently used entries leave first) and
// in a folder of files checked against a keyed digest before use.
#include "bcache_internal.h"
#include "qb_config.h"
#include "qb_js.h"
#include "qb_security.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace qb::js::bcache {

namespace {

struct Entry {
  std::vector<guint8> bytes;
  int64_t last_use = 0;
};

struct MemoryLevel {
  std::mutex lock;
  bool started = false;
  std::unordered_map<std::string, Entry> table;
  size_t total = 0;
};

MemoryLevel &memory()
{
  static MemoryLevel level;
  return level;
}

// Under the lock: drops least recently used entries until `incoming` more bytes fit.
void make_room(MemoryLevel &level, size_t incoming)
{
  while (!level.table.empty() && incoming + level.total > kMaxMemoryBytes) {
    auto oldest = std::min_element(level.table.begin(), level.table.end(), [](const auto &a, const auto &b) {
      return a.second.last_use < b.second.last_use;
    });
    level.total -= oldest->second.bytes.size();
    level.table.erase(oldest);
  }
}

// Under the lock: inserts a copy unless the key is present.
void insert(MemoryLevel &level, const std::string &key, const guint8 *bytes, size_t length)
{
  if (level.table.count(key))
    return;
  make_room(level, length);
  Entry &entry = level.table[key];
  entry.bytes.assign(bytes, bytes + length);
  entry.last_use = g_get_monotonic_time();
  level.total += length;
}

guint8 *copy_out(const std::vector<guint8> &bytes, size_t *out_length)
{
  *out_length = bytes.size();
  return static_cast<guint8 *>(g_memdup2(bytes.data(), bytes.size()));
}

} // namespace

std::string entry_key(const char *source, size_t length, const char *name)
{
  // NB: the file name is part of the key: a compiled script carries the name its error
  // reports and stack traces show, so one text served from two URLs keeps two entries.
  std::string input(source, length);
  input.push_back('\0');
  input += name ? name : "";
  uint8_t digest[QB_SHA3_512_DIGEST_LENGTH];
  qb_sha3_512(input.data(), input.size(), digest);
  static const char kHex[] = "0123456789abcdef";
  std::string key;
  for (int i = 0; i < 32; i++) {
    key.push_back(kHex[digest[i] >> 4]);
    key.push_back(kHex[digest[i] & 15]);
  }
  return key;
}

} // namespace qb::js::bcache

using namespace qb::js::bcache;

void qb_bcache_init(void)
{
  MemoryLevel &level = memory();
  {
    std::lock_guard guard(level.lock);
    level.started = true;
  }
  const qb_config *config = qb_config_get();
  if (files_enabled() || (config && !config->cache_enabled))
    return;
  char *folder = g_build_filename(g_get_user_cache_dir(), "quillembrook", "jsbc", nullptr);
  char *secret = g_build_filename(g_get_user_data_dir(), "quillembrook", "jsbc-secret", nullptr);
  files_start(folder, secret);
  g_free(folder);
  g_free(secret);
}

void qb_bcache_shutdown(void)
{
  MemoryLevel &level = memory();
  {
    std::lock_guard guard(level.lock);
    level.started = false;
    level.table.clear();
    level.total = 0;
  }
  files_stop();
}

guint8 *qb_bcache_get(const char *source, size_t length, const char *name, size_t *out_length)
{
  *out_length = 0;
  if (!source || length == 0)
    return nullptr;
  std::string key = entry_key(source, length, name);
  MemoryLevel &level = memory();
  {
    std::lock_guard guard(level.lock);
    if (!level.started)
      return nullptr;
    auto found = level.table.find(key);
    if (found != level.table.end()) {
      found->second.last_use = g_get_monotonic_time();
      return copy_out(found->second.bytes, out_length);
    }
  }
  std::optional<std::vector<guint8>> bytes = files_read(key);
  if (!bytes)
    return nullptr;
  {
    std::lock_guard guard(level.lock);
    if (level.started)
      insert(level, key, bytes->data(), bytes->size());
  }
  return copy_out(*bytes, out_length);
}

void qb_bcache_put(const char *source, size_t length, const char *name, const guint8 *bytes, size_t byte_length)
{
  if (!source || length == 0 || !bytes || byte_length == 0 || byte_length > kMaxEntryBytes)
    return;
  std::string key = entry_key(source, length, name);
  MemoryLevel &level = memory();
  {
    std::lock_guard guard(level.lock);
    if (!level.started)
      return;
    auto found = level.table.find(key);
    if (found != level.table.end()) {
      found->second.last_use = g_get_monotonic_time();
      return;
    }
    insert(level, key, bytes, byte_length);
  }
  files_write(key, bytes, byte_length);
}
