// May inline script run? Inline <script> text by nonce or hash, and the all-or-
// nothing inline behaviours: event-handler attributes and javascript: URLs
// (CSP Level 3 § 6.7.3); and may text be compiled as script (§ 4.4)?
#include "csp_source.h"
#include "sri_digest.h"

#include <array>
#include <optional>
#include <string>

namespace qb::csp {

namespace {

using security::DigestAlgorithm;

// CSP Level 3 § 6.7.3.2 "does a source list allow all inline behavior": only
// 'unsafe-inline' does, and not beside 'strict-dynamic', a nonce or a hash.
bool allows_all_inline(const GPtrArray *list)
{
  if (!list || !list_contains(list, kUnsafeInline) || list_contains(list, kStrictDynamic))
    return false;
  for (guint i = 0; i < list->len; ++i) {
    std::string_view source = source_at(list, i);
    if (is_nonce_source(source) || is_hash_source(source))
      return false;
  }
  return true;
}

// The script's digests, each computed once however many hash sources name it.
class ScriptDigests {
public:
  ScriptDigests(const char *text, size_t length) : text_(reinterpret_cast<const uint8_t *>(text)), length_(length) {}

  const std::string &base64(DigestAlgorithm algorithm)
  {
    std::optional<std::string> &slot = digests_[static_cast<size_t>(algorithm)];
    if (!slot)
      slot = security::digest_base64(algorithm, text_, length_);
    return *slot;
  }

private:
  const uint8_t *text_;
  size_t length_;
  std::array<std::optional<std::string>, 3> digests_;
};

std::string to_base64url(std::string text)
{
  for (char &c : text) {
    if (c == '+')
      c = '-';
    else if (c == '/')
      c = '_';
  }
  return text;
}

// 'sha256-…', 'sha384-…' or 'sha512-…' in standard Base64 or in the Base64url alphabet.
bool hash_source_matches(std::string_view source, ScriptDigests &digests)
{
  if (!is_hash_source(source))
    return false;
  std::string_view body = source.substr(1, source.size() - 2);
  std::string_view expected = body.substr(security::kDigestPrefixLength);
  const std::string &actual = digests.base64(*security::digest_algorithm_of_prefix(body));
  return expected == actual || expected == to_base64url(actual);
}

int inline_behaviour_allowed(const qb_csp *policy)
{
  return every_policy(policy, [](const qb_csp &one) {
    std::optional<const GPtrArray *> list = script_source_list(one);
    return !list || allows_all_inline(*list);
  });
}

bool inline_script_allowed(const qb_csp &policy, const char *text, size_t length, const char *nonce)
{
  std::optional<const GPtrArray *> governing = script_source_list(policy);
  if (!governing)
    return true;
  const GPtrArray *list = *governing;
  if (!list)
    return false;
  bool has_text = text && length > 0;
  ScriptDigests digests(text, length);
  for (guint i = 0; i < list->len; ++i) {
    std::string_view source = source_at(list, i);
    if (nonce && *nonce && nonce_source_matches(source, nonce))
      return true;
    if (has_text && hash_source_matches(source, digests))
      return true;
  }
  return allows_all_inline(list);
}

} // namespace

} // namespace qb::csp

int qb_csp_inline_script_allowed(const qb_csp *policy, const char *text, size_t length, const char *nonce)
{
  return qb::csp::every_policy(
      policy, [&](const qb_csp &one) { return qb::csp::inline_script_allowed(one, text, length, nonce); });
}

int qb_csp_inline_event_handler_allowed(const qb_csp *policy)
{
  return qb::csp::inline_behaviour_allowed(policy);
}

int qb_csp_javascript_url_allowed(const qb_csp *policy)
{
  return qb::csp::inline_behaviour_allowed(policy);
}

int qb_csp_eval_allowed(const qb_csp *policy)
{
  using namespace qb::csp;
  return every_policy(policy, [](const qb_csp &one) {
    std::optional<const GPtrArray *> list = script_source_list(one);
    return !list || list_contains_any_case(*list, kUnsafeEval);
  });
}
