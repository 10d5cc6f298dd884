// Throughput of data: URL decoding (Base64 and percent-encoded), as used for inline
// images, fonts and scripts.
#include "qb_pages.h"

#include <glib.h>

#include <cstdio>
#include <string>

namespace {

void measure(const char *name, const std::string &url, int rounds)
{
  GByteArray *bytes = g_byte_array_sized_new(static_cast<guint>(url.size()));
  gint64 start = g_get_monotonic_time();
  size_t decoded = 0;
  for (int i = 0; i < rounds; ++i) {
    g_byte_array_set_size(bytes, 0);
    if (!qb_data_url_decode(url.c_str(), bytes, UINT64_MAX, nullptr, nullptr))
      std::fprintf(stderr, "%s: decoding failed\n", name);
    decoded += bytes->len;
  }
  double seconds = static_cast<double>(g_get_monotonic_time() - start) / G_USEC_PER_SEC;
  std::printf("%-10s %8.1f MB/s of output (%d rounds of %zu input bytes)\n", name,
              static_cast<double>(decoded) / 1e6 / seconds, rounds, url.size());
  g_byte_array_unref(bytes);
}

} // namespace

int main()
{
  std::string raw(16 * 1024 * 1024, '\0');
  for (size_t i = 0; i < raw.size(); ++i)
    raw[i] = static_cast<char>(i * 131 + (i >> 7));
  char *encoded = g_base64_encode(reinterpret_cast<const guchar *>(raw.data()), raw.size());
  measure("base64", std::string("data:application/octet-stream;base64,") + encoded, 8);
  g_free(encoded);
  char *escaped = g_uri_escape_bytes(reinterpret_cast<const guint8 *>(raw.data()), raw.size() / 4, nullptr);
  measure("percent", std::string("data:text/plain,") + escaped, 8);
  g_free(escaped);
  return 0;
}
