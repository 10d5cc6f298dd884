// Small text and file helpers shared by the network module.
#include "net_internal.h"

#include <glib/gstdio.h>

namespace qb::net {

// Gives the network module prefix tests on string views, a SHA-256 digest as text and private file
// writing; none of them keeps state between calls.
bool starts_with(std::string_view text, std::string_view prefix)
{
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix)
{
  // The size test comes first because a view's bytes need not end in NUL.
  return text.size() >= prefix.size() && g_ascii_strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

std::string sha256_hex(std::string_view bytes)
{
  GChecksum *checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar *>(bytes.data()), static_cast<gssize>(bytes.size()));
  // The checksum owns its string, so it is copied before the free.
  std::string hex = g_checksum_get_string(checksum); // lower-case digits
  g_checksum_free(checksum);
  return hex;
}

bool write_private_file(const char *path, std::string_view contents, GError **error)
{
  return g_file_set_contents_full(path, contents.data(), static_cast<gssize>(contents.size()),
                                  G_FILE_SET_CONTENTS_CONSISTENT, 0600, error);
}

} // namespace qb::net
