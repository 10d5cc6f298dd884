// The redirect chain behind a response of the fetch core, for the checks that depend on
// the whole chain and not only its final URL: CORS tainting and a policy checked at
// every hop.
#pragma once

#include "qb_fetch.h"

G_BEGIN_DECLS

// 1 when a URL of the chain (the first included) lay outside the initiator's origin:
// the final response then needs CORS even when the chain came back to that origin.
int qb_response_left_origin(const qb_response *response);
// New string: the URLs the chain was redirected to, in order, one per line ending in a
// line feed; NULL when it was not redirected.
char *qb_response_redirect_urls(const qb_response *response);

G_END_DECLS
