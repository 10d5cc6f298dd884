// The HTTP disk cache's entries: keys, the ".meta" text format, and get, put, 304
// promotion and clear, all serialised by one mutex.
#include "qb_cache.h"

#include "cache_files.h"
#include "net_internal.h"
#include "qb_config.h"
#include "qb_url.h"

#include <glib/gstdio.h>
#include <sys/stat.h>
#include <utime.h>

#include <string>
#include <thread>

namespace {

// Keeps HTTP responses on disk as a pair of files per URL and variant, a text file of metadata and
// the raw body, under a name made from a hash. Init opens the folder and starts a thread that
// tidies it; until then, and after shutdown, a null cache_dir turns the other calls into misses or
// no-ops. A store writes both files and then adds their sizes to a running total, which decides
// when the folder is walked and trimmed. A lookup renews the files' times, and eviction goes by
// those times.
GMutex cache_mutex;
// The tidying of the folder at start (modes, entries past their age): a scan of every
// file, done beside the first page rather than before it. It holds the mutex while it
// works, so reads and writes wait for it.
struct Tidying {
  std::thread thread;
  void finish()
  {
    // The check lets shutdown and the destructor both call this. The caller must not hold the
    // mutex, since the thread needs it to end.
    if (thread.joinable())
      thread.join();
  }
  // Destroying a std::thread that is still joinable would terminate the program.
  ~Tidying() { finish(); } // a program that ends without shutting the cache down
} tidying;
char *cache_dir = nullptr;
bool cache_disabled = false;
// The folder's size as of its last walk plus what was stored since (rewritten entries
// count twice until the next walk), or -1 when no walk has counted it yet.
gint64 known_total = -1;
// Monotonic time, so setting the system clock does not disturb the interval between walks.
gint64 last_walk_us = 0;
// Entries past their age go at this pace at least, not only when the cap is reached.
constexpr gint64 kWalkIntervalUs = G_GINT64_CONSTANT(3600) * G_USEC_PER_SEC;

// A GByteArray counts its length in 32 bits, so a body must stay below this.
constexpr gint64 kFourGiB = G_GINT64_CONSTANT(4294967296);

gint64 size_cap()
{
  const qb_config *config = qb_config_get();
  // With no configuration or a cap below 1 the cache gets 256 MiB. The cast below comes before the
  // multiplication so that the product is computed in 64 bits.
  if (!config || config->cache_cap_mb < 1)
    return G_GINT64_CONSTANT(268435456);
  return static_cast<gint64>(config->cache_cap_mb) * 1048576;
}

gint64 now_seconds()
{
  return g_get_real_time() / G_USEC_PER_SEC;
}

struct EntryPaths {
  std::string meta;
  std::string body;
};

// Called with the mutex held and the cache open.
EntryPaths entry_paths(const char *url, const char *variant)
{
  std::string keyed(url);
  // A null and an empty variant share one key. The separator is a control character, which
  // storable_url refuses in a URL, so a URL with a variant cannot equal another stored URL.
  if (variant && *variant) {
    keyed += '\x1f';
    keyed += variant;
  }
  std::string key = qb::net::sha256_hex(keyed);
  // The first two hex digits name the subdirectory and the rest the file, which gives the two
  // levels that cache_scan expects. The subdirectory is created here, so writers need not check
  // for it.
  char *subdir = g_build_filename(cache_dir, key.substr(0, 2).c_str(), nullptr);
  g_mkdir_with_parents(subdir, 0700);
  g_chmod(subdir, 0700);
  std::string base = std::string(subdir) + G_DIR_SEPARATOR_S + key.substr(2);
  g_free(subdir);
  return {base + ".meta", base + ".body"};
}

// The metadata lines in their fixed order; names of the security headers follow the
// nine standard lines.
const char *const kTextFields[] = {"final_url",
                                   "content_type",
                                   "cors_allow_origin",
                                   "etag",
                                   "last_modified",
                                   "content_security_policy",
                                   "x_frame_options",
                                   "content_disposition",
                                   "refresh"};

char **text_field(qb_cache_entry *entry, const char *name)
{
  // The slots must stand in the order of kTextFields, because the index found in one array is used
  // in the other. A new field needs an entry in both, and a line in write_meta to be saved.
  char **slots[] = {&entry->final_url,
                    &entry->content_type,
                    &entry->cors_allow_origin,
                    &entry->etag,
                    &entry->last_modified,
                    &entry->content_security_policy,
                    &entry->x_frame_options,
                    &entry->content_disposition,
                    &entry->refresh};
  for (size_t i = 0; i < G_N_ELEMENTS(kTextFields); ++i)
    if (strcmp(name, kTextFields[i]) == 0)
      return slots[i];
  return nullptr;
}

// Returns a new entry without a body, to be freed with qb_cache_entry_free, or null when the file
// cannot be read. Lines with unknown names, "url" among them, are passed over.
qb_cache_entry *read_meta(const std::string &path, const char *url)
{
  char *contents = nullptr;
  if (!g_file_get_contents(path.c_str(), &contents, nullptr, nullptr))
    return nullptr;
  auto *entry = g_new0(qb_cache_entry, 1);
  char **lines = g_strsplit(contents, "\n", -1);
  for (char **line = lines; *line; ++line) {
    char *colon = strchr(*line, ':');
    if (!colon)
      continue;
    *colon = '\0';
    const char *value = colon + 1;
    while (*value == ' ')
      ++value;
    if (char **slot = text_field(entry, *line)) {
      // When a name occurs twice the last line wins, and the earlier copy is freed here.
      g_free(*slot);
      *slot = g_strdup(value);
    } else if (strcmp(*line, "status") == 0) {
      entry->status = g_ascii_strtoll(value, nullptr, 10);
    } else if (strcmp(*line, "expires_at") == 0) {
      entry->expires_at = g_ascii_strtoll(value, nullptr, 10);
    } else if (strcmp(*line, "fetched_at") == 0) {
      entry->fetched_at = g_ascii_strtoll(value, nullptr, 10);
    }
  }
  g_strfreev(lines);
  g_free(contents);
  if (!entry->final_url)
    entry->final_url = g_strdup(url);
  return entry;
}

void append_line(std::string &out, const char *name, const char *value)
{
  // A null field gets no line at all, and so reads back as null rather than as an empty string.
  if (!value)
    return;
  out += name;
  out += ": ";
  // One line holds one field, so a line break inside a value becomes a space; otherwise its tail
  // would be read back as a field of its own.
  for (const char *c = value; *c; ++c)
    out += (*c == '\r' || *c == '\n') ? ' ' : *c;
  out += '\n';
}

void write_or_warn(const std::string &path, std::string_view contents)
{
  GError *error = nullptr;
  if (!qb::net::write_private_file(path.c_str(), contents, &error)) {
    g_warning("cache: failed to write %s: %s", path.c_str(), error->message);
    g_error_free(error);
  }
}

// The fields of one ".meta" file, borrowed from a stored entry or from a new response.
struct MetaRecord {
  const char *final_url;
  gint64 status;
  const char *content_type;
  const char *cors_allow_origin;
  const char *etag;
  const char *last_modified;
  gint64 expires_at;
  qb_cache_security_headers security;
};

// The record only borrows the entry's strings, so the entry must outlive it.
MetaRecord record_of(const qb_cache_entry &entry)
{
  qb_cache_security_headers security{entry.content_security_policy, entry.x_frame_options, entry.content_disposition,
                                     entry.refresh};
  return {entry.final_url, entry.status,        entry.content_type, entry.cors_allow_origin,
          entry.etag,      entry.last_modified, entry.expires_at,   security};
}

void write_meta(const std::string &path, const char *url, const MetaRecord &record)
{
  std::string out;
  append_line(out, "url", url);
  append_line(out, "final_url", record.final_url ? record.final_url : url);
  out += "status: " + std::to_string(record.status) + '\n';
  append_line(out, "content_type", record.content_type);
  append_line(out, "cors_allow_origin", record.cors_allow_origin);
  append_line(out, "etag", record.etag);
  append_line(out, "last_modified", record.last_modified);
  out += "expires_at: " + std::to_string(record.expires_at) + '\n';
  // This is the time of writing, so a promotion after a 304 renews it too.
  out += "fetched_at: " + std::to_string(now_seconds()) + '\n';
  append_line(out, "content_security_policy", record.security.content_security_policy);
  append_line(out, "x_frame_options", record.security.x_frame_options);
  append_line(out, "content_disposition", record.security.content_disposition);
  append_line(out, "refresh", record.security.refresh);
  write_or_warn(path, out);
}

gint64 file_size(const std::string &path)
{
  GStatBuf info;
  return g_lstat(path.c_str(), &info) == 0 ? static_cast<gint64>(info.st_size) : 0;
}

// Walking the whole folder after every store made each store cost as much as the
// cache holds: it walks when the running total passes the cap, and then leaves an
// eighth of the cap free, so a full cache walks once per eighth of it written.
void tidy_after_store(const EntryPaths &paths)
{
  // With a cap of 268435456 bytes the walk trims down to 234881024, which leaves 33554432 to be
  // written before the cap is reached again.
  gint64 now = g_get_monotonic_time();
  gint64 cap = size_cap();
  // A total of -1 is left alone: it forces the walk below, which counts the files just written
  // itself.
  if (known_total >= 0)
    known_total += file_size(paths.meta) + file_size(paths.body);
  if (known_total >= 0 && known_total <= cap && now - last_walk_us < kWalkIntervalUs)
    return;
  known_total = qb::net::cache_tidy(cache_dir, cap, cap - cap / 8);
  last_walk_us = now;
}

void touch(const EntryPaths &paths)
{
  // Null times mean the present. cache_tidy sorts by the time of the ".meta" file, so this moves
  // the entry to the end of the eviction order.
  g_utime(paths.meta.c_str(), nullptr);
  g_utime(paths.body.c_str(), nullptr);
}

bool cacheable_status(gint64 status)
{
  return status == 200 || status == 203 || status == 301 || status == 410;
}

// Control characters are refused because the URL becomes a line of the ".meta" file and part of
// the hashed key.
bool storable_url(const char *url)
{
  if (!url || !qb_url_is_http_or_https(url))
    return false;
  for (const char *c = url; *c; ++c)
    if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f)
      return false;
  return true;
}

// Reads the body when it is within the limits (called with the mutex held).
GByteArray *read_body(const std::string &path)
{
  GStatBuf info;
  // The limit is exclusive, hence the 1: a body exactly as large as the cap is still read, unless
  // it reaches four GiB.
  gint64 limit = MIN(kFourGiB, size_cap() + 1);
  if (g_stat(path.c_str(), &info) == 0 && info.st_size >= limit)
    return nullptr;
  char *bytes = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &bytes, &length, nullptr))
    return nullptr;
  // Checked again on the bytes really read, as the file may have grown since, or the stat may have
  // failed.
  if (static_cast<gint64>(length) >= limit) {
    g_free(bytes);
    return nullptr;
  }
  // The array takes over the buffer, so it is not freed here.
  return g_byte_array_new_take(reinterpret_cast<guint8 *>(bytes), length);
}

} // namespace

void qb_cache_init(void)
{
  const qb_config *config = qb_config_get();
  g_mutex_lock(&cache_mutex);
  if (config && !config->cache_enabled) {
    cache_disabled = true;
  } else if (!cache_dir) {
    cache_disabled = false;
    cache_dir = g_build_filename(g_get_user_cache_dir(), "quillembrook", "cache", nullptr);
    g_mkdir_with_parents(cache_dir, 0700);
    g_chmod(cache_dir, 0700);
    // The thread starts while the mutex is held and so waits until init returns the lock. It gets
    // its own copy of the path, and does not depend on cache_dir staying allocated.
    if (!tidying.thread.joinable())
      tidying.thread = std::thread([dir = std::string(cache_dir)] {
        g_mutex_lock(&cache_mutex);
        // Modes come first, so that the pruning can enter directories whose permissions were too
        // narrow.
        qb::net::cache_fix_modes(dir.c_str());
        qb::net::cache_prune_old(dir.c_str());
        g_mutex_unlock(&cache_mutex);
      });
  }
  g_mutex_unlock(&cache_mutex);
}

void qb_cache_shutdown(void)
{
  // Must come before the lock: joining with the mutex held would wait forever for a thread that is
  // waiting for it.
  tidying.finish();
  g_mutex_lock(&cache_mutex);
  g_clear_pointer(&cache_dir, g_free);
  known_total = -1;
  g_mutex_unlock(&cache_mutex);
}

char *qb_cache_directory(void)
{
  g_mutex_lock(&cache_mutex);
  // The caller gets a copy to free with g_free, or null while the cache is closed.
  char *dir = g_strdup(cache_dir);
  g_mutex_unlock(&cache_mutex);
  return dir;
}

qb_cache_entry *qb_cache_get(const char *url, const char *variant)
{
  if (!url)
    return nullptr;
  g_mutex_lock(&cache_mutex);
  qb_cache_entry *entry = nullptr;
  if (cache_dir) {
    EntryPaths paths = entry_paths(url, variant);
    entry = read_meta(paths.meta, url);
    // An entry with a status that may not be cached is deleted, while one whose body is missing or
    // too large is only reported as a miss.
    if (entry && !cacheable_status(entry->status)) {
      g_unlink(paths.body.c_str());
      g_unlink(paths.meta.c_str());
      g_clear_pointer(&entry, qb_cache_entry_free);
    } else if (entry && !(entry->body = read_body(paths.body))) {
      g_clear_pointer(&entry, qb_cache_entry_free);
    }
    // An expired entry is returned and counted as used as well; qb_cache_is_fresh tells the caller
    // which it is.
    if (entry)
      touch(paths);
  }
  g_mutex_unlock(&cache_mutex);
  return entry;
}

int qb_cache_is_fresh(const qb_cache_entry *entry)
{
  // The expiry second itself is already stale: with expires_at 1000, 999 is fresh and 1000 is not.
  return entry && now_seconds() < entry->expires_at ? 1 : 0;
}

void qb_cache_put(const char *url, const char *variant, const char *final_url, int64_t status, const char *content_type,
                  const char *cors_allow_origin, const char *etag, const char *last_modified, const char *cache_control,
                  const char *expires, const qb_cache_security_headers *security, const guint8 *body,
                  uint64_t body_length)
{
  if (!storable_url(url) ||
      (cache_control && (strstr(cache_control, "no-store") || strstr(cache_control, "private"))) ||
      !cacheable_status(status))
    return;
  // A negative expiry means that the response is not to be stored, while 0 is stored and is stale
  // from the start.
  gint64 expires_at = qb_cache_expiry_from_headers(cache_control, expires);
  if (expires_at < 0)
    return;
  MetaRecord record{final_url, status,        content_type, cors_allow_origin,
                    etag,      last_modified, expires_at,   security ? *security : qb_cache_security_headers{}};
  g_mutex_lock(&cache_mutex);
  if (cache_dir) {
    EntryPaths paths = entry_paths(url, variant);
    write_meta(paths.meta, url, record);
    // Without a body the length is ignored and an empty file is written, so that a later lookup
    // still finds both files.
    write_or_warn(paths.body,
                  std::string_view(body ? reinterpret_cast<const char *>(body) : "", body ? body_length : 0));
    // Comes after both writes, because it takes the sizes from the files on disk.
    tidy_after_store(paths);
  }
  g_mutex_unlock(&cache_mutex);
}

void qb_cache_promote_304(const char *url, const char *variant, const char *cache_control, const char *expires)
{
  if (!storable_url(url))
    return;
  g_mutex_lock(&cache_mutex);
  if (cache_dir) {
    EntryPaths paths = entry_paths(url, variant);
    if (qb_cache_entry *entry = read_meta(paths.meta, url)) {
      // The expiry can only move forward: a stored 1000 stays when the headers give 900, and a
      // negative result counts as 0. The body file keeps its contents.
      gint64 expires_at = MAX(qb_cache_expiry_from_headers(cache_control, expires), 0);
      if (entry->expires_at < expires_at) {
        entry->expires_at = expires_at;
        write_meta(paths.meta, url, record_of(*entry));
        touch(paths);
      }
      qb_cache_entry_free(entry);
    }
  }
  g_mutex_unlock(&cache_mutex);
}

void qb_cache_clear(void)
{
  g_mutex_lock(&cache_mutex);
  if (cache_dir)
    for (const qb::net::CacheMetaFile &meta : qb::net::cache_scan(cache_dir).metas)
      qb::net::cache_delete_entry(meta.path);
  // Makes the next store walk the folder and count what is really left.
  known_total = -1;
  g_mutex_unlock(&cache_mutex);
}

void qb_cache_entry_free(qb_cache_entry *entry)
{
  if (!entry)
    return;
  // Going through kTextFields frees each text field that read_meta can fill. The body is null for
  // entries that never got one.
  for (const char *name : kTextFields)
    g_free(*text_field(entry, name));
  if (entry->body)
    g_byte_array_unref(entry->body);
  g_free(entry);
}
