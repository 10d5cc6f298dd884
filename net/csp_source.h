// Inside the Content-Security-Policy evaluator: the request URL of one check and
// the kinds of source expression.
#pragma once

#include "qb_csp.h"
#include "qb_url.h"

#include <memory>
#include <optional>
#include <string_view>

namespace qb::csp {

inline constexpr std::string_view kSelf = "'self'";
inline constexpr std::string_view kNone = "'none'";
inline constexpr std::string_view kStrictDynamic = "'strict-dynamic'";
inline constexpr std::string_view kUnsafeInline = "'unsafe-inline'";
inline constexpr std::string_view kUnsafeEval = "'unsafe-eval'";

// The URL a check is about; split into parts on first use only, so that a walk over
// many host sources parses it once.
class RequestUrl {
public:
  explicit RequestUrl(const char *text) : text_(text ? text : "") {}

  std::string_view text() const { return text_; }
  // The scheme before the first ":" when it is a valid URL scheme, else "".
  std::string_view scheme() const;
  // NULL when the URL does not parse.
  const qb_url_parts *parts();

private:
  struct PartsFree {
    void operator()(qb_url_parts *parts) const { qb_url_parts_free(parts); }
  };
  std::string_view text_;
  bool split_ = false;
  std::unique_ptr<qb_url_parts, PartsFree> parts_;
};

// CSP Level 3 § 6.7.2.5 "does url match expression", as this evaluator reads it.
bool source_matches(std::string_view source, RequestUrl &url, const char *document_url);

std::string_view source_at(const GPtrArray *list, guint index);
bool list_contains(const GPtrArray *list, std::string_view keyword);
// As list_contains, the keyword compared ASCII case-insensitively.
bool list_contains_any_case(const GPtrArray *list, std::string_view keyword);

// The list that governs scripts: script-src's, else default-src's; nullopt when
// neither directive occurred.
std::optional<const GPtrArray *> script_source_list(const qb_csp &policy);

// A document may enforce several policies (its header's and its meta elements'): a
// check passes when it passes under each of them. A NULL chain allows everything.
template <typename Check> int every_policy(const qb_csp *policy, Check check)
{
  for (; policy; policy = policy->base)
    if (!check(*policy))
      return 0;
  return 1;
}

// 'nonce-...' with its closing quote; `nonce` must match the value exactly.
bool nonce_source_matches(std::string_view source, const char *nonce);
bool is_nonce_source(std::string_view source);
bool is_hash_source(std::string_view source);

} // namespace qb::csp
