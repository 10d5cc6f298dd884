// Subresource Integrity (W3C SRI § 3.3): does a fetched body match the integrity
// metadata of its element?
#include "qb_security.h"
#include "sri_digest.h"

#include <string_view>
#include <vector>

namespace {

using qb::security::DigestAlgorithm;

std::vector<std::string_view> split_metadata(std::string_view value)
{
  std::vector<std::string_view> tokens;
  size_t start = 0;
  while (start < value.size()) {
    size_t end = value.find_first_of(" \t\r\n", start);
    if (end == std::string_view::npos)
      end = value.size();
    if (end > start)
      tokens.push_back(value.substr(start, end - start));
    start = end + 1;
  }
  return tokens;
}

// SRI § 3.3.3 "get the strongest metadata from set".
std::optional<DigestAlgorithm> strongest_algorithm(const std::vector<std::string_view> &tokens)
{
  std::optional<DigestAlgorithm> strongest;
  for (std::string_view token : tokens) {
    std::optional<DigestAlgorithm> algorithm = qb::security::digest_algorithm_of_prefix(token);
    if (algorithm && (!strongest || *algorithm > *strongest))
      strongest = algorithm;
  }
  return strongest;
}

// The digest text of a token: after the prefix, up to the options ("?...").
std::string_view expected_digest(std::string_view token)
{
  std::string_view digest = token.substr(qb::security::kDigestPrefixLength);
  return digest.substr(0, digest.find('?'));
}

} // namespace

int qb_security_sri_check(const char *integrity, const uint8_t *body, size_t length)
{
  if (!integrity || !*integrity)
    return 1;
  if (!body || length == 0)
    return 0;

  std::vector<std::string_view> tokens = split_metadata(integrity);
  std::optional<DigestAlgorithm> algorithm = strongest_algorithm(tokens);
  if (!algorithm)
    return 1; // SRI § 3.3.5: metadata of unknown algorithms only does not block.

  std::string actual = qb::security::digest_base64(*algorithm, body, length);
  for (std::string_view token : tokens) {
    if (qb::security::digest_algorithm_of_prefix(token) != algorithm)
      continue;
    std::string_view expected = expected_digest(token);
    if (!expected.empty() && expected == actual)
      return 1;
  }
  return 0;
}
