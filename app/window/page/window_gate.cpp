// The one gate every subresource of a tab passes: mixed content on https pages is
// blocked first, then the page's Content-Security-Policy decides (its header's and its
// head's meta policies, and once the page's scripts start, those its script host has
// applied).
#include "window/window_internal.h"

#include "qb_js.h"

#include <cstring>

namespace {

constexpr const char *kInlineSvgPrefix = "qb-inline-svg:";

bool blocked(qb_window *tab, const char *url, unsigned directive, const char *label)
{
  const char *page = qb_window_current_url(tab);
  if (g_str_has_prefix(page ? page : "", "https://") && g_str_has_prefix(url, "http://")) {
    g_warning("mixed-content blocked: %s %s on https page", label, url);
    return true;
  }
  const qb_csp *policy = qb_window_page_policy(tab);
  if (!policy || g_str_has_prefix(url, kInlineSvgPrefix))
    return false;
  if (qb_csp_allows(policy, directive, url, page))
    return false;
  g_warning("CSP blocked: %s %s", label, url);
  return true;
}

qb_node *child_element_named(qb_node *parent, const char *name)
{
  for (qb_node *child = parent ? parent->first_child : nullptr; child; child = child->next_sibling)
    if (qb_node_is_element_named(child, name))
      return child;
  return nullptr;
}

// The last of the parsed head's policies (it stands on all before it), or NULL.
const qb_csp *head_policy(const qb_window *tab)
{
  GPtrArray *policies = tab->head_policies;
  return policies && policies->len > 0 ? static_cast<const qb_csp *>(g_ptr_array_index(policies, policies->len - 1))
                                       : nullptr;
}

} // namespace

// The script host's policy once it has more than the header's; until its scripts have
// reached the head's meta elements (and while a script before them runs), the parsed
// head's policies hold for what the tab loads.
const qb_csp *qb_window_page_policy(qb_window *tab)
{
  const qb_csp *in_force = qb_js_csp(tab->js);
  if (in_force && in_force != tab->csp)
    return in_force;
  const qb_csp *head = head_policy(tab);
  return head ? head : tab->csp;
}

// The parser has read the whole document before any of it is laid out, so every meta
// policy of the head holds for the first layout's sheets, images and frames.
void qb_window_adopt_head_policies(qb_window *tab)
{
  qb_window_forget_head_policies(tab);
  qb_node *head = child_element_named(child_element_named(tab->dom, "html"), "head");
  for (qb_node *child = head ? head->first_child : nullptr; child; child = child->next_sibling) {
    if (!qb_js_is_policy_meta(child))
      continue;
    const qb_csp *top = head_policy(tab);
    if (qb_csp *policy = qb_csp_add_meta_policy(top ? top : tab->csp, qb_element_get_attr(child, "content")))
      g_ptr_array_add(tab->head_policies, policy);
  }
}

void qb_window_forget_head_policies(qb_window *tab)
{
  if (!tab->head_policies)
    tab->head_policies = g_ptr_array_new_with_free_func(reinterpret_cast<GDestroyNotify>(qb_csp_free));
  g_ptr_array_set_size(tab->head_policies, 0);
}

int qb_window_subresource_allowed(qb_window *tab, const char *url, unsigned directive, const char *label)
{
  if (!tab || !url)
    return 1;
  return blocked(tab, url, directive, label) ? 1 : 0;
}

int qb_window_font_allowed(const char *url, gpointer tab)
{
  if (!tab || !url)
    return 0;
  return blocked(static_cast<qb_window *>(tab), url, QB_CSP_FONT_SRC, "font") ? 0 : 1;
}
