// Content-Security-Policy delivered by a <meta http-equiv> element of the document's
// head: it is enforced, together with the header's, from the point the parser (or a
// script's insertion) reaches it; what came before it is not affected.
#pragma once

#include "qb_dom.h"

#include <cstddef>
#include <cstdint>

struct qb_js;

namespace qb::js {

// Every meta policy the page applied so far.
inline constexpr size_t kAllMetaPolicies = SIZE_MAX;

// True for a meta element that is a child of a head element and carries a
// Content-Security-Policy http-equiv (HTML § 4.2.5.3).
bool is_policy_meta(const qb_node *node);
// Puts the meta element's policy in force on top of all the page applied before (also
// when a script that ran before them inserts it); an empty or unknown content changes
// nothing.
void apply_meta_policy(qb_js *page, const qb_node *meta);
// A new document starts with its header's policy alone.
void forget_meta_policies(qb_js *page);

// While it lives, the page's policy is the one that stood at a script's place in the
// document: the header's and its first `meta_policies` meta policies (all of those
// applied for kAllMetaPolicies). A script before a meta element is checked, and runs,
// without that meta's policy.
class PolicyAtPlace {
public:
  PolicyAtPlace(qb_js *page, size_t meta_policies);
  ~PolicyAtPlace();
  PolicyAtPlace(const PolicyAtPlace &) = delete;
  PolicyAtPlace &operator=(const PolicyAtPlace &) = delete;

private:
  qb_js *page_;
};

} // namespace qb::js
