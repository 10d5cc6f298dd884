// SHA-2 digests in Base64 through GLib's checksums.
#include "sri_digest.h"

#include <glib.h>

#include <algorithm>
#include <array>

namespace qb::security {

namespace {

struct AlgorithmName {
  DigestAlgorithm algorithm;
  std::string_view prefix;
  GChecksumType checksum;
};

// Each row ties an algorithm to its prefix and GLib checksum for both lookups below. A new prefix
// must keep kDigestPrefixLength characters, because the integrity check cuts off exactly that
// many.
constexpr std::array<AlgorithmName, 3> kAlgorithms = {{
    {DigestAlgorithm::sha256, "sha256-", G_CHECKSUM_SHA256},
    {DigestAlgorithm::sha384, "sha384-", G_CHECKSUM_SHA384},
    {DigestAlgorithm::sha512, "sha512-", G_CHECKSUM_SHA512},
}};

GChecksumType checksum_type(DigestAlgorithm algorithm)
{
  for (const AlgorithmName &entry : kAlgorithms)
    if (entry.algorithm == algorithm)
      return entry.checksum;
  // All three enumerators have a row, so only a value outside the table gets here.
  return G_CHECKSUM_SHA512;
}

} // namespace

std::optional<DigestAlgorithm> digest_algorithm_of_prefix(std::string_view token)
{
  for (const AlgorithmName &entry : kAlgorithms)
    if (token.starts_with(entry.prefix))
      return entry.algorithm;
  return std::nullopt;
}

std::string digest_base64(DigestAlgorithm algorithm, const uint8_t *data, size_t length)
{
  GChecksumType type = checksum_type(algorithm);
  GChecksum *checksum = g_checksum_new(type);
  // GLib takes the length as a signed size; feed very large bodies in slices.
  constexpr size_t kSlice = size_t{1} << 30;
  // A length of 0 skips the loop and yields the digest of empty input; 2.5 GiB goes in as slices
  // of 1, 1 and 0.5 GiB.
  for (size_t done = 0; done < length; done += kSlice) {
    size_t slice = std::min(kSlice, length - done);
    g_checksum_update(checksum, data + done, static_cast<gssize>(slice));
  }
  std::array<guint8, 64> digest{};
  // Passes in the buffer's capacity and comes back as the digest's size: SHA-256 sets 32, so 32
  // bytes become 44 Base64 characters, without the unused zero bytes.
  gsize digest_length = digest.size();
  g_checksum_get_digest(checksum, digest.data(), &digest_length);
  g_checksum_free(checksum);

  gchar *encoded = g_base64_encode(digest.data(), digest_length);
  std::string result(encoded);
  g_free(encoded);
  return result;
}

} // namespace qb::security
