// The global environment of a new page (before any document is installed).
#pragma once

#include "host.h"

namespace qb::js {

// Fills the page's global; the caller is in the page's realm. False when the engine ran
// out of memory on the way.
bool install_page_environment(JSContext *cx, qb_js *page);

} // namespace qb::js
