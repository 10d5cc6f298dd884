// Draining a page's promise jobs (the caller holds a PageUse of the page).
#pragma once

struct qb_js;

namespace qb::js {

void drain_jobs(qb_js *page);
// The same, only when no script is on the stack (HTML: a microtask checkpoint happens
// after a callback only when the callback was the outermost script).
void drain_jobs_if_outermost(qb_js *page);

} // namespace qb::js
