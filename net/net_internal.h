// Shared state of the network module that is not part of its public API.
#pragma once

#include <curl/curl.h>
#include <gio/gio.h>

#include <string>
#include <string_view>

namespace qb::net {

// The libcurl share handle for DNS results and TLS sessions, or nullptr.
CURLSH *share_handle();
// Extra CURLOPT_RESOLVE entries (test seam), or nullptr. Valid while a fetch runs.
curl_slist *resolve_override();

// Shut-down gate: every fetch core call registers itself; shut-down raises the flag,
// which every cancellation check honours, and waits until no call is left.
bool fetch_enter();
void fetch_leave();
bool shutting_down();
void begin_shutdown_and_wait();

// The queue's part of shut-down: waits until no queued or running task is left.
void fetch_queue_drain();

// Tables freed at shut-down.
void hsts_table_destroy();
void origin_slots_destroy();
void cookie_store_destroy();
void paths_free();
void proxy_override_free();

// ASCII case-insensitive prefix test.
bool starts_with_nocase(std::string_view text, std::string_view prefix);
bool starts_with(std::string_view text, std::string_view prefix);

// Lower-case hexadecimal SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);

// Writes a file atomically (temporary file, then rename) with mode 0600.
bool write_private_file(const char *path, std::string_view contents, GError **error);

} // namespace qb::net
