// The one gate every subresource of a tab passes: mixed content on https pages is
// blocked first, then the page's Content-Security-Policy decides (its header's, and
// once the page's scripts start, the meta policies its script host has applied).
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

} // namespace

const qb_csp *qb_window_page_policy(qb_window *tab)
{
  const qb_csp *in_force = qb_js_csp(tab->js);
  return in_force ? in_force : tab->csp;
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
