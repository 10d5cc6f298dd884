// Digests named by integrity metadata and CSP hash sources: SHA-256, SHA-384 and
// SHA-512 of a body, written in standard Base64 with padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qb::security {

// Ordered by strength, weakest first.
enum class DigestAlgorithm { sha256, sha384, sha512 };

// The algorithm whose prefix ("sha256-", "sha384-", "sha512-", case-sensitive)
// begins `token`, or none.
std::optional<DigestAlgorithm> digest_algorithm_of_prefix(std::string_view token);

// Every algorithm prefix has this length ("sha256-").
constexpr size_t kDigestPrefixLength = 7;

// Standard Base64 (with padding) of the digest of `length` bytes at `data`.
std::string digest_base64(DigestAlgorithm algorithm, const uint8_t *data, size_t length);

} // namespace qb::security
