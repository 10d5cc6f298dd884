// The promise job queue, kept per page: the engine hands every job to the page whose
// realm made it, and the page runs its jobs one at a time when the host drains them
// (qb_js_drain_jobs), so a drain can stop after a bounded number of jobs. Jobs of a page
// that is gone are dropped.
//
// Built without RTTI: this file subclasses an engine class.
#include "engine_parts.h"
#include "host/host.h"

#include <js/Wrapper.h>

namespace qb::js {

namespace {

qb_js *page_of_job(JSContext *cx, JSObject *job)
{
  JSObject *unwrapped = ::js::UncheckedUnwrap(job);
  if (qb_js *page = page_of_global(JS::GetNonCCWObjectGlobal(unwrapped)))
    return page;
  return current_page(cx);
}

class PageJobQueue final : public JS::JobQueue {
public:
  JSObject *getIncumbentGlobal(JSContext *cx) override { return JS::CurrentGlobalOrNull(cx); }

  bool enqueuePromiseJob(JSContext *cx, JS::HandleObject, JS::HandleObject job, JS::HandleObject,
                         JS::HandleObject) override
  {
    qb_js *page = page_of_job(cx, job);
    if (page && !page->free_pending)
      page->jobs.emplace_back(job);
    return true;
  }

  // Only the engine's own shutdown paths ask for this; pages drain through the host.
  void runJobs(JSContext *) override
  {
    for (qb_js *page : live_pages())
      qb_js_drain_jobs(page);
  }

  bool empty() const override
  {
    for (qb_js *page : live_pages())
      if (!page->jobs.empty())
        return false;
    return true;
  }

private:
  ::js::UniquePtr<SavedJobQueue> saveJobQueue(JSContext *) override
  {
    return ::js::UniquePtr<SavedJobQueue>(js_new<SavedJobQueue>());
  }
};

PageJobQueue *g_queue = nullptr;

} // namespace

void install_job_queue(JSContext *cx)
{
  g_queue = js_new<PageJobQueue>();
  JS::SetJobQueue(cx, g_queue);
}

void uninstall_job_queue()
{
  js_delete(g_queue);
  g_queue = nullptr;
}

} // namespace qb::js
