// The file level of the bytecode cache. Anyone who can write the cache folder could
// otherwise hand the engine bytecode of their own (its decoder trusts its input), so
// every file carries the engine build id and an HMAC-SHA-256, keyed by a secret of the
// profile kept outside the cache folder, over its key, header and payload. A file that
// fails the check is a miss and is removed. Files are private (0600) and the folder is
// capped: past the cap the least recently used files are removed.
//
// File layout (integers little-endian):
//   0   4  magic "CBJQ"
//   4   4  format version 0x78C31A69
//   8   4  length B of the build id
//   12  B  build id
//   ..  N  payload (the compiled script)
//   ..  32 HMAC-SHA-256(secret, key || everything before it)
#include "bcache_internal.h"
#include "qb_security.h"

#include <glib/gstdio.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <utime.h>

namespace qb::js::bcache {

namespace {

constexpr char kMagic[4] = {'C', 'B', 'J', 'Q'};
constexpr uint32_t kVersion = 0x78C31A69;
constexpr size_t kSecretBytes = 32;
constexpr size_t kMacBytes = 32;

struct FileLevel {
  std::mutex lock;
  std::string folder; // empty while the level is off
  std::vector<guint8> secret;
  uint64_t total = 0; // bytes of the files in the folder
};

FileLevel &level()
{
  static FileLevel files;
  return files;
}

void put_u32(std::vector<guint8> &out, uint32_t value)
{
  for (int i = 0; i < 4; i++)
    out.push_back(static_cast<guint8>(value >> (8 * i)));
}

uint32_t get_u32(const guint8 *at)
{
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}

std::vector<guint8> mac_of(const std::vector<guint8> &secret, const std::string &key, const guint8 *data, size_t length)
{
  GHmac *hmac = g_hmac_new(G_CHECKSUM_SHA256, secret.data(), secret.size());
  g_hmac_update(hmac, reinterpret_cast<const guchar *>(key.data()), static_cast<gssize>(key.size()));
  g_hmac_update(hmac, data, static_cast<gssize>(length));
  std::vector<guint8> digest(kMacBytes);
  gsize digest_length = digest.size();
  g_hmac_get_digest(hmac, digest.data(), &digest_length);
  g_hmac_unref(hmac);
  return digest;
}

bool same_bytes(const guint8 *a, const guint8 *b, size_t length)
{
  guint8 difference = 0;
  for (size_t i = 0; i < length; i++)
    difference |= static_cast<guint8>(a[i] ^ b[i]);
  return difference == 0;
}

bool make_private_dir(const std::string &path)
{
  if (g_mkdir_with_parents(path.c_str(), 0700) != 0)
    return false;
  g_chmod(path.c_str(), 0700);
  return true;
}

// The profile's secret, made on first use.
std::vector<guint8> load_secret(const std::string &path)
{
  gchar *contents = nullptr;
  gsize length = 0;
  if (g_file_get_contents(path.c_str(), &contents, &length, nullptr) && length == kSecretBytes) {
    std::vector<guint8> secret(contents, contents + length);
    g_free(contents);
    return secret;
  }
  g_free(contents);
  std::vector<guint8> secret(kSecretBytes);
  char *folder = g_path_get_dirname(path.c_str());
  bool ok = make_private_dir(folder) && qb_security_csprng_fill(secret.data(), secret.size()) &&
            g_file_set_contents_full(path.c_str(), reinterpret_cast<const gchar *>(secret.data()),
                                     static_cast<gssize>(secret.size()), G_FILE_SET_CONTENTS_CONSISTENT, 0600,
                                     nullptr);
  g_free(folder);
  return ok ? secret : std::vector<guint8>();
}

struct CacheFile {
  std::string path;
  int64_t mtime;
  uint64_t size;
};

std::vector<CacheFile> list_files(const std::string &folder)
{
  std::vector<CacheFile> files;
  GDir *top = g_dir_open(folder.c_str(), 0, nullptr);
  if (!top)
    return files;
  while (const char *sub = g_dir_read_name(top)) {
    std::string subdir = folder + "/" + sub;
    GDir *dir = g_dir_open(subdir.c_str(), 0, nullptr);
    if (!dir)
      continue;
    while (const char *name = g_dir_read_name(dir)) {
      std::string path = subdir + "/" + name;
      GStatBuf info;
      if (g_stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        files.push_back({path, static_cast<int64_t>(info.st_mtime), static_cast<uint64_t>(info.st_size)});
    }
    g_dir_close(dir);
  }
  g_dir_close(top);
  return files;
}

uint64_t total_size(const std::vector<CacheFile> &files)
{
  uint64_t total = 0;
  for (const CacheFile &file : files)
    total += file.size;
  return total;
}

// Under the lock: removes the least recently used files until the folder is at three
// quarters of its cap.
void evict(FileLevel &files)
{
  std::vector<CacheFile> list = list_files(files.folder);
  std::sort(list.begin(), list.end(), [](const CacheFile &a, const CacheFile &b) { return a.mtime < b.mtime; });
  uint64_t total = total_size(list);
  for (const CacheFile &file : list) {
    if (total <= kMaxFolderBytes / 4 * 3)
      break;
    if (g_unlink(file.path.c_str()) == 0)
      total -= file.size;
  }
  files.total = total;
}

std::string file_path(const std::string &folder, const std::string &key)
{
  return folder + "/" + key.substr(0, 2) + "/" + key.substr(2);
}

// The payload of a file's contents when the contents are whole and genuine.
std::optional<std::vector<guint8>> verified_payload(const FileLevel &files, const std::string &key,
                                                    const guint8 *data, size_t length)
{
  const std::string &build_id = engine_build_id();
  size_t header = 12 + build_id.size();
  if (length < header + 1 + kMacBytes || memcmp(data, kMagic, 4) != 0 || get_u32(data + 4) != kVersion ||
      get_u32(data + 8) != build_id.size() || memcmp(data + 12, build_id.data(), build_id.size()) != 0)
    return std::nullopt;
  size_t signed_length = length - kMacBytes;
  std::vector<guint8> mac = mac_of(files.secret, key, data, signed_length);
  if (!same_bytes(mac.data(), data + signed_length, kMacBytes))
    return std::nullopt;
  size_t payload = signed_length - header;
  if (payload > kMaxEntryBytes)
    return std::nullopt;
  return std::vector<guint8>(data + header, data + signed_length);
}

} // namespace

void files_start(const std::string &folder, const std::string &secret_path)
{
  FileLevel &files = level();
  std::lock_guard guard(files.lock);
  if (!files.folder.empty() || !make_private_dir(folder))
    return;
  files.secret = load_secret(secret_path);
  if (files.secret.empty())
    return;
  files.folder = folder;
  files.total = total_size(list_files(folder));
  if (files.total > kMaxFolderBytes)
    evict(files);
}

void files_stop()
{
  FileLevel &files = level();
  std::lock_guard guard(files.lock);
  files.folder.clear();
  files.secret.clear();
  files.total = 0;
}

bool files_enabled()
{
  FileLevel &files = level();
  std::lock_guard guard(files.lock);
  return !files.folder.empty();
}

std::optional<std::vector<guint8>> files_read(const std::string &key)
{
  FileLevel &files = level();
  std::string path;
  {
    std::lock_guard guard(files.lock);
    if (files.folder.empty())
      return std::nullopt;
    path = file_path(files.folder, key);
  }
  gchar *contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr))
    return std::nullopt;
  std::lock_guard guard(files.lock);
  std::optional<std::vector<guint8>> payload;
  if (!files.folder.empty())
    payload = verified_payload(files, key, reinterpret_cast<const guint8 *>(contents), length);
  g_free(contents);
  if (!payload) {
    if (g_unlink(path.c_str()) == 0)
      files.total -= std::min<uint64_t>(files.total, length);
    return std::nullopt;
  }
  g_utime(path.c_str(), nullptr); // a hit counts as a use for the eviction order
  return payload;
}

void files_write(const std::string &key, const guint8 *bytes, size_t length)
{
  FileLevel &files = level();
  std::lock_guard guard(files.lock);
  if (files.folder.empty())
    return;
  const std::string &build_id = engine_build_id();
  std::vector<guint8> data(kMagic, kMagic + 4);
  put_u32(data, kVersion);
  put_u32(data, static_cast<uint32_t>(build_id.size()));
  data.insert(data.end(), build_id.begin(), build_id.end());
  data.insert(data.end(), bytes, bytes + length);
  std::vector<guint8> mac = mac_of(files.secret, key, data.data(), data.size());
  data.insert(data.end(), mac.begin(), mac.end());

  std::string path = file_path(files.folder, key);
  if (!make_private_dir(files.folder + "/" + key.substr(0, 2)))
    return;
  GStatBuf before;
  uint64_t replaced = g_stat(path.c_str(), &before) == 0 ? static_cast<uint64_t>(before.st_size) : 0;
  if (!g_file_set_contents_full(path.c_str(), reinterpret_cast<const gchar *>(data.data()),
                                static_cast<gssize>(data.size()), G_FILE_SET_CONTENTS_CONSISTENT, 0600, nullptr))
    return;
  files.total = files.total - std::min(files.total, replaced) + data.size();
  if (files.total > kMaxFolderBytes)
    evict(files);
}

} // namespace qb::js::bcache
