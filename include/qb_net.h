// Process-wide settings of the network layer.
#pragma once

#include <glib.h>

G_BEGIN_DECLS

// Accept-Language derived from the user's locale; computed once, borrowed.
const char *qb_net_default_accept_language(void);
// New string: the proxy URL with its password replaced by "***"; "" for NULL or "".
char *qb_net_proxy_mask(const char *proxy);
// Proxy from the command line that overrides the configured ones (NULL or "" clears).
void qb_net_set_proxy_override(const char *proxy);
const char *qb_net_proxy_override(void);

G_END_DECLS
