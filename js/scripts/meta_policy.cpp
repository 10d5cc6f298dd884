// Meta-delivered Content-Security-Policy: each applied meta element adds one policy on
// top of the page's current one, so what the page checks from then on must pass both.
#include "meta_policy.h"

#include "host/host.h"

#include <glib.h>

#include <algorithm>

namespace qb::js {

bool is_policy_meta(const qb_node *node)
{
  if (!node || node->kind != QB_NODE_ELEMENT || !qb_node_is_element_named(node, "meta"))
    return false;
  if (!node->parent || !qb_node_is_element_named(node->parent, "head"))
    return false;
  const char *equiv = qb_element_get_attr(node, "http-equiv");
  return equiv && g_ascii_strcasecmp(equiv, "Content-Security-Policy") == 0;
}

namespace {

const qb_csp *policy_with(const qb_js *page, size_t meta_policies)
{
  size_t count = std::min(meta_policies, page->meta_policies.size());
  return count == 0 ? page->header_csp : page->meta_policies[count - 1].get();
}

} // namespace

void apply_meta_policy(qb_js *page, const qb_node *meta)
{
  const qb_csp *applied = policy_with(page, kAllMetaPolicies);
  qb_csp *policy = qb_csp_add_meta_policy(applied, qb_element_get_attr(meta, "content"));
  if (!policy)
    return;
  page->meta_policies.emplace_back(policy);
  page->csp = policy;
}

void forget_meta_policies(qb_js *page)
{
  page->csp = page->header_csp;
  page->meta_policies.clear();
}

PolicyAtPlace::PolicyAtPlace(qb_js *page, size_t meta_policies) : page_(page)
{
  page_->csp = policy_with(page_, meta_policies);
}

// A meta element that the script inserted meanwhile is in force from now on.
PolicyAtPlace::~PolicyAtPlace()
{
  page_->csp = policy_with(page_, kAllMetaPolicies);
}

} // namespace qb::js

int qb_js_is_policy_meta(const qb_node *node)
{
  return qb::js::is_policy_meta(node) ? 1 : 0;
}
