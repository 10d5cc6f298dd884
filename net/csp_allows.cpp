// May a URL be loaded under a fetch directive? Directive fallback and the walk over
// the effective source list (CSP Level 3 § 6.7.1 and § 6.7.2.3), under every policy
// the document enforces.
#include "csp_source.h"

namespace qb::csp {

namespace {

// CSP Level 3 § 6.8.3 "get the effective directive", for the fallbacks we know:
// frame-src falls back to child-src, everything (child-src included) to default-src.
// -1 when nothing governs the directive.
int effective_directive(const qb_csp *policy, unsigned directive)
{
  if (policy->present[directive])
    return static_cast<int>(directive);
  if (directive == QB_CSP_FRAME_SRC && policy->present[QB_CSP_CHILD_SRC])
    return QB_CSP_CHILD_SRC;
  if (policy->present[QB_CSP_DEFAULT_SRC])
    return QB_CSP_DEFAULT_SRC;
  return -1;
}

bool any_source_matches(const GPtrArray *list, RequestUrl &url, const char *document_url)
{
  for (guint i = 0; i < list->len; ++i)
    if (source_matches(source_at(list, i), url, document_url))
      return true;
  return false;
}

bool any_nonce_matches(const GPtrArray *list, const char *nonce)
{
  for (guint i = 0; i < list->len; ++i)
    if (nonce_source_matches(source_at(list, i), nonce))
      return true;
  return false;
}

// frame-ancestors never falls back and knows no 'strict-dynamic'.
int frame_ancestors_allow(const qb_csp *policy, const char *url, const char *document_url)
{
  if (!policy->present[QB_CSP_FRAME_ANCESTORS])
    return 1;
  const GPtrArray *list = policy->sources[QB_CSP_FRAME_ANCESTORS];
  RequestUrl request(url);
  return list && any_source_matches(list, request, document_url);
}

int policy_allows(const qb_csp *policy, unsigned directive, const char *url, const char *document_url,
                  const char *nonce)
{
  if (directive == QB_CSP_FRAME_ANCESTORS)
    return frame_ancestors_allow(policy, url, document_url);
  int effective = effective_directive(policy, directive);
  if (effective < 0)
    return 1;
  const GPtrArray *list = policy->sources[effective];
  if (!list || list->len == 0)
    return 0;
  if (nonce && any_nonce_matches(list, nonce))
    return 1;

  bool strict_dynamic = list_contains(list, kStrictDynamic);
  // CSP Level 3 § 8.2: under 'strict-dynamic' a script is trusted by its nonce (or
  // hash) alone; host, scheme and 'self' sources no longer admit scripts.
  if (strict_dynamic && directive == QB_CSP_SCRIPT_SRC)
    return 0;
  RequestUrl request(url);
  if (any_source_matches(list, request, document_url))
    return 1;
  // A question about default-src itself is answered for the scripts it governs.
  return strict_dynamic && directive == QB_CSP_DEFAULT_SRC;
}

int allows(const qb_csp *policy, unsigned directive, const char *url, const char *document_url, const char *nonce)
{
  if (!url || directive >= QB_CSP_DIRECTIVE_COUNT)
    return 1;
  return every_policy(policy, [&](const qb_csp &one) {
    return policy_allows(&one, directive, url, document_url, nonce);
  });
}

// CSP Level 3 § 8.2: under 'strict-dynamic' a script that page script inserted is
// trusted whatever its URL.
bool trusts_inserted_scripts(const qb_csp &policy)
{
  std::optional<const GPtrArray *> list = script_source_list(policy);
  return list && list_contains_any_case(*list, kStrictDynamic);
}

} // namespace

} // namespace qb::csp

int qb_csp_allows(const qb_csp *policy, unsigned directive, const char *url, const char *document_url)
{
  return qb::csp::allows(policy, directive, url, document_url, nullptr);
}

int qb_csp_allows_with_nonce(const qb_csp *policy, unsigned directive, const char *url, const char *document_url,
                             const char *nonce)
{
  return qb::csp::allows(policy, directive, url, document_url, nonce);
}

int qb_csp_allows_script(const qb_csp *policy, const char *url, const char *document_url, const char *nonce,
                         int inserted_by_script)
{
  using namespace qb::csp;
  if (!url)
    return 1;
  return every_policy(policy, [&](const qb_csp &one) {
    return (inserted_by_script && trusts_inserted_scripts(one)) ||
           policy_allows(&one, QB_CSP_SCRIPT_SRC, url, document_url, nonce);
  });
}
