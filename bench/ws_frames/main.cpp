// Throughput of the per-byte work of a WebSocket message: masking an outgoing frame
// and checking an incoming text message for UTF-8.
#include "ws_frame.h"

#include <glib.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

template <typename Work> void measure(const char *name, size_t bytes_per_round, int rounds, Work work)
{
  gint64 start = g_get_monotonic_time();
  size_t sink = 0;
  for (int i = 0; i < rounds; ++i)
    sink += work();
  double seconds = static_cast<double>(g_get_monotonic_time() - start) / G_USEC_PER_SEC;
  std::printf("%-12s %8.1f MB/s (%zu)\n", name, static_cast<double>(bytes_per_round) * rounds / 1e6 / seconds, sink);
}

} // namespace

int main()
{
  std::string text;
  while (text.size() < 8 * 1024 * 1024)
    text += "Grüße, 世界! WebSocket text with some ASCII and some multibyte characters 🌍. ";
  std::vector<uint8_t> bytes(text.begin(), text.end());
  measure("utf-8 check", bytes.size(), 20, [&] { return qb::ws::is_valid_utf8(bytes) ? 1 : 0; });
  measure("mask frame", bytes.size(), 20,
          [&] { return qb::ws::encode_client_frame(qb::ws::Opcode::Binary, bytes).size(); });
  return 0;
}
