// Fixed rules for a few large sites that this engine renders well only in their
// mobile or legacy form: the mobile User-Agent, the hosts that always get it, and
// the rewrite of navigations to the mobile or legacy host.
#pragma once

#include <glib.h>

G_BEGIN_DECLS

// The mobile-phone User-Agent text (static, not freed).
const char *qb_mobile_user_agent(void);
// 1 when `host` (may be NULL) is always sent the mobile User-Agent.
int qb_mobile_force_host(const char *host);
// A new URL on the site's mobile or legacy host when a rule applies, else NULL.
char *qb_mobile_rewrite_url(const char *url);

G_END_DECLS
