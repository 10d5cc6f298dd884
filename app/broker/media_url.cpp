// Which URLs a player may be given: a page chooses them, so nothing in them may be
// read as an option or break the argument.
#include "qb_media.h"

#include <cstring>
#include <initializer_list>

namespace {

constexpr size_t kMaxUrlBytes = 8192;

} // namespace

int qb_media_url_ok(const char *url, int local_allowed)
{
  if (!url || !*url || url[0] == '-')
    return 0;
  size_t length = strlen(url);
  if (length > kMaxUrlBytes)
    return 0;
  for (size_t i = 0; i < length; i++) {
    auto byte = static_cast<unsigned char>(url[i]);
    if (byte < 0x20 || byte == 0x7f) // control characters, DEL included
      return 0;
  }
  for (const char *scheme : {"http://", "https://", "ftp://", "rtsp://", "rtmp://"})
    if (g_str_has_prefix(url, scheme))
      return 1;
  return local_allowed && (g_str_has_prefix(url, "file://") || url[0] == '/') ? 1 : 0;
}
