// The two levels of the bytecode cache: a bounded memory table and a folder of files
// that survive restarts. Internal to bcache*.cpp.
#pragma once

#include <glib.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qb::js::bcache {

constexpr size_t kMaxEntryBytes = 4 * 1024 * 1024;
constexpr size_t kMaxMemoryBytes = 16 * 1024 * 1024;
// NB: the folder is capped too; past the cap the least recently used files go.
constexpr uint64_t kMaxFolderBytes = 64ull * 1024 * 1024;

// 64 lower-case hex characters naming the entry of `source` compiled under `name`.
std::string entry_key(const char *source, size_t length, const char *name);

// The file level; every function is safe from any thread.
void files_start(const std::string &folder, const std::string &secret_path);
void files_stop();
bool files_enabled();
std::optional<std::vector<guint8>> files_read(const std::string &key);
void files_write(const std::string &key, const guint8 *bytes, size_t length);

} // namespace qb::js::bcache

namespace qb::js {
// The engine's build id (engine_start.cpp).
const std::string &engine_build_id();
} // namespace qb::js
