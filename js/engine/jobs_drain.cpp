// Running a page's promise jobs in bounded batches, and the report of rejections left
// unhandled at the end of a batch.
#include "host/console.h"
#include "engine_parts.h"
#include "host/host.h"
#include "jobs.h"

namespace qb::js {

namespace {

// Upper bound on the jobs one drain_jobs call runs, so that jobs which keep queueing new jobs
// cannot hold the caller forever.
constexpr int kJobsPerDrain = 100000;

bool past_soft_deadline(const qb_js *page)
{
  // A deadline of 0 means none is set; otherwise it is compared with GLib's monotonic clock, in
  // microseconds.
  return page->soft_deadline && page->soft_deadline < g_get_monotonic_time();
}

void report_failed_job(qb_js *page, JSContext *cx)
{
  ExceptionText error = take_exception(cx);
  // A call that fails with no exception was stopped from outside the script, so there is no
  // message or stack to print.
  if (!error.present) {
    console_line(page, "[error] microtask stopped: it ran past the script time budget");
    return;
  }
  std::string line = "[error] microtask threw: ";
  line += error.readable ? error.message : "(no message)";
  if (error.has_stack)
    line += "\n" + error.stack;
  console_line(page, line);
}

// HTML's "notify about rejected promises": a rejection still unhandled once the jobs
// ran is reported; one that found a handler meanwhile was taken off the list.
void report_unhandled_rejections(qb_js *page, JSContext *cx)
{
  while (!page->unhandled_rejections.empty()) {
    // Rooted before the erase, which drops the list's own reference. The entry leaves the list
    // before it is formatted, and the loop tests the list afresh each time round.
    JS::RootedObject promise(cx, page->unhandled_rejections.front());
    page->unhandled_rejections.erase(page->unhandled_rejections.begin());
    // Without a console callback the entries are still taken off, just not printed.
    if (!promise || !page->console.fn)
      continue;
    JSAutoRealm realm(cx, promise);
    JS::RootedValue reason(cx, JS::GetPromiseResult(promise));
    // Non-callable objects go through the console's formatter; primitives and functions are
    // converted to text.
    bool formatted = reason.isObject() && !JS::IsCallable(&reason.toObject());
    if (formatted) {
      console_line(page, format_console_line(cx, "[unhandled rejection] ", JS::HandleValueArray(reason)));
    } else {
      std::string text;
      console_line(page, "[unhandled rejection] " + to_utf8_or(cx, reason, ""));
    }
  }
}

} // namespace

void drain_jobs(qb_js *page)
{
  JSContext *cx = context();
  if (!cx || (page->jobs.empty() && page->unhandled_rejections.empty()))
    return;
  bool limit_hit = false;
  {
    BudgetScope budget(page);
    // Counts down from 99999 and is tested after each call, so the job that finds 0 is the
    // 100000th and the last of this batch.
    int left = kJobsPerDrain - 1;
    while (!page->jobs.empty() && !page->halted && !past_soft_deadline(page)) {
      // The root keeps the job alive once pop_front has removed the queue's reference. Popping
      // before the call also lets the job append to the queue freely.
      JS::RootedObject job(cx, page->jobs.front());
      page->jobs.pop_front();
      JSAutoRealm realm(cx, job);
      JS::RootedValue ignored(cx);
      if (!JS::Call(cx, JS::UndefinedHandleValue, job, JS::HandleValueArray::empty(), &ignored)) {
        report_failed_job(page, cx);
        break;
      }
      if (left == 0) {
        limit_hit = true;
        break;
      }
      left--;
    }
    // Runs however the loop ended, and still inside the budget scope.
    report_unhandled_rejections(page, cx);
  }
  if (limit_hit)
    console_line(page, "[warning] microtask drain hit safety limit");
}

void drain_jobs_if_outermost(qb_js *page)
{
  JSContext *cx = context();
  // Rejections alone do not start a drain here; at least one job must be queued.
  if (cx && !page->jobs.empty() && !JS::GetScriptedCallerGlobal(cx))
    drain_jobs(page);
}

void on_promise_rejection(JSContext *cx, bool, JS::HandleObject promise, JS::PromiseRejectionHandlingState state,
                          void *)
{
  // One callback serves the whole context, so the page is found through the promise's global.
  qb_js *page = page_of_global(JS::GetNonCCWObjectGlobal(promise));
  if (!page)
    return;
  auto &list = page->unhandled_rejections;
  if (state == JS::PromiseRejectionHandlingState::Unhandled) {
    list.emplace_back(promise);
    return;
  }
  // A handler was attached late. If the rejection was already reported it is no longer listed and
  // nothing happens.
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->get() == promise) {
      list.erase(it);
      return;
    }
  }
  (void)cx;
}

void install_rejection_tracker(JSContext *cx)
{
  JS::SetPromiseRejectionTrackerCallback(cx, on_promise_rejection, nullptr);
}

} // namespace qb::js

void qb_js_drain_jobs(qb_js *js)
{
  if (!qb::js::may_run_script(js))
    return;
  // Supplies the PageUse that drain_jobs expects its caller to hold.
  qb::js::PageUse use(js);
  qb::js::drain_jobs(js);
}
