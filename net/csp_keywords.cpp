// Source lists and the quoted source expressions that are not locations: nonces
// and hashes (CSP Level 3 § 2.3.1 grammar).
#include "csp_source.h"
#include "sri_digest.h"

#include <cstring>

namespace qb::csp {

namespace {

constexpr std::string_view kNoncePrefix = "'nonce-";

} // namespace

std::string_view source_at(const GPtrArray *list, guint index)
{
  // The view borrows the list's own string, so it must not outlive that entry; the index is not
  // range-checked.
  return static_cast<const char *>(g_ptr_array_index(list, index));
}

bool list_contains(const GPtrArray *list, std::string_view keyword)
{
  if (!list)
    return false;
  for (guint i = 0; i < list->len; ++i)
    if (source_at(list, i) == keyword)
      return true;
  return false;
}

bool list_contains_any_case(const GPtrArray *list, std::string_view keyword)
{
  if (!list)
    return false;
  for (guint i = 0; i < list->len; ++i) {
    std::string_view source = source_at(list, i);
    // Without the size test, a longer source that merely begins with the keyword would match.
    if (source.size() == keyword.size() && g_ascii_strncasecmp(source.data(), keyword.data(), keyword.size()) == 0)
      return true;
  }
  return false;
}

// Callers must keep a null list apart from nullopt: null means the directive is present but admits
// nothing, nullopt that scripts are unrestricted.
std::optional<const GPtrArray *> script_source_list(const qb_csp &policy)
{
  for (int directive : {QB_CSP_SCRIPT_SRC, QB_CSP_DEFAULT_SRC})
    if (policy.present[directive])
      return policy.sources[directive];
  return std::nullopt;
}

bool is_nonce_source(std::string_view source)
{
  // The prefix has 7 characters, so an empty nonce, 8 with its closing quote, is refused.
  return source.size() > kNoncePrefix.size() + 1 && source.starts_with(kNoncePrefix) && source.ends_with('\'');
}

bool nonce_source_matches(std::string_view source, const char *nonce)
{
  if (!nonce || !is_nonce_source(source))
    return false;
  return source.substr(kNoncePrefix.size(), source.size() - kNoncePrefix.size() - 1) == nonce;
}

bool is_hash_source(std::string_view source)
{
  // hash_source_matches dereferences the algorithm without checking it, so a source with an
  // unknown prefix must fail here.
  return source.size() > 1 + security::kDigestPrefixLength + 1 && source.starts_with('\'') && source.ends_with('\'') &&
         security::digest_algorithm_of_prefix(source.substr(1));
}

} // namespace qb::csp
