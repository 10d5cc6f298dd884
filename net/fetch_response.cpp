// The response record, the memory cap of response bodies and the body write callback.
#include "qb_fetch.h"
#include "qb_net.h"

#include "fetch_internal.h"
#include "net_internal.h"

#include <atomic>
#include <cstdio>

namespace {

constexpr uint64_t kMinimumCap = 64ull * 1024 * 1024;
// A fixed ceiling keeps a decompression bomb or an endless chunked body from taking
// the process down on a machine with much free memory (a byte array also cannot
// grow past 4 GiB).
constexpr uint64_t kMaximumCap = 256ull * 1024 * 1024;
constexpr uint64_t kRecheckStep = 16ull * 1024 * 1024;
guint64 cap_override = 0;
// Body bytes held by all transfers that are still running.
std::atomic<uint64_t> bytes_in_flight{0};

uint64_t mem_available_bytes()
{
  FILE *file = fopen("/proc/meminfo", "r");
  if (!file)
    return 0;
  char line[256];
  unsigned long kilobytes = 0;
  while (fgets(line, sizeof line, file))
    if (sscanf(line, "MemAvailable: %lu kB", &kilobytes) == 1)
      break;
  fclose(file);
  return static_cast<uint64_t>(kilobytes) * 1024;
}

} // namespace

G_DEFINE_QUARK(qb - net - error, qb_net_error)

void qb_response_free(qb_response *response)
{
  if (!response)
    return;
  qb::net::response_drop_chain(response);
  for (char *text :
       {response->final_url, response->content_type, response->content_disposition, response->content_security_policy,
        response->x_frame_options, response->access_control_allow_origin, response->refresh, response->raw_headers,
        response->error, response->insecure_note})
    g_free(text);
  if (response->body)
    g_byte_array_unref(response->body);
  g_free(response);
}

uint64_t qb_net_memory_cap(void)
{
  guint64 override = __atomic_load_n(&cap_override, __ATOMIC_RELAXED);
  if (override)
    return override;
  return CLAMP(mem_available_bytes() / 2, kMinimumCap, kMaximumCap);
}

void qb_net_set_memory_cap_override(uint64_t bytes)
{
  __atomic_store_n(&cap_override, bytes, __ATOMIC_RELAXED);
}

namespace qb::net {

char *memory_error_text(uint64_t bytes)
{
  return g_strdup_printf("response would exhaust available memory (stopped at %llu MiB)",
                         static_cast<unsigned long long>(bytes / 1048576));
}

void WriteContext::release()
{
  bytes_in_flight.fetch_sub(received);
  received = 0;
}

void WriteContext::reset(uint64_t new_cap)
{
  release();
  g_byte_array_set_size(body, 0);
  received = 0;
  cap = new_cap;
  recheck_at = kRecheckStep;
  over_cap = false;
}

size_t write_cb(char *data, size_t size, size_t count, void *context)
{
  auto *write = static_cast<WriteContext *>(context);
  if (size == 0)
    return 0;
  size_t length = 0;
  if (__builtin_mul_overflow(size, count, &length) || length >= (1ull << 32))
    return 0;
  if (write->received >= write->recheck_at) {
    write->cap = qb_net_memory_cap();
    write->recheck_at = write->received + kRecheckStep;
  }
  // NB: libcurl hands over decoded bytes, so the cap holds for compressed and chunked
  // bodies too; the shared total keeps several such bodies at once in bounds.
  if (write->received + length > write->cap || bytes_in_flight.load() + length > 2 * write->cap) {
    write->over_cap = true;
    return 0;
  }
  g_byte_array_append(write->body, reinterpret_cast<const guint8 *>(data), static_cast<guint>(length));
  write->received += length;
  bytes_in_flight.fetch_add(length);
  return length;
}

bool fetch_cancelled(GCancellable *cancellable)
{
  return g_cancellable_is_cancelled(cancellable) || shutting_down();
}

int progress_cb(void *cancellable, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
  return fetch_cancelled(static_cast<GCancellable *>(cancellable)) ? 1 : 0;
}

} // namespace qb::net
