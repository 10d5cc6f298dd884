// Draining a page's promise jobs (the caller holds a PageUse of the page).
#pragma once

struct qb_js;

namespace qb::js {

void drain_jobs(qb_js *page);

} // namespace qb::js
