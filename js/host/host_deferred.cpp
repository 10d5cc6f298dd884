// Work that waits until the page's scripts may run: fetch completions arrive from the
// main loop at any time, also inside the interrupt handler's pump of a running script of
// the same page, and must not start a second script inside the first.
#include "host.h"

namespace qb::js {

namespace {

constexpr guint kRetryMs = 4;

gboolean run_deferred(gpointer data);

void schedule(qb_js *page, bool retry)
{
  if (page->deferred_source)
    return;
  page->deferred_source = retry ? g_timeout_add(kRetryMs, run_deferred, page) : g_idle_add(run_deferred, page);
}

gboolean run_deferred(gpointer data)
{
  auto *page = static_cast<qb_js *>(data);
  page->deferred_source = 0;
  if (page->halted || page->free_pending) {
    page->deferred_work.clear();
    return G_SOURCE_REMOVE;
  }
  if (!may_run_script(page) || page->entry_depth > 0) {
    schedule(page, true);
    return G_SOURCE_REMOVE;
  }
  PageUse use(page);
  while (!page->deferred_work.empty() && may_run_script(page)) {
    std::function<void(qb_js *)> work = std::move(page->deferred_work.front());
    page->deferred_work.pop_front();
    work(page);
  }
  if (page->halted || page->free_pending)
    page->deferred_work.clear();
  else if (!page->deferred_work.empty())
    schedule(page, true);
  return G_SOURCE_REMOVE;
}

} // namespace

void defer_script_work(qb_js *page, std::function<void(qb_js *)> work)
{
  if (page->halted || page->free_pending)
    return;
  page->deferred_work.push_back(std::move(work));
  schedule(page, false);
}

} // namespace qb::js
