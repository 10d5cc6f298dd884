// The per-page state of the web platform objects.
#include "page_state.h"

#include "engine/jobs.h"

namespace qb::js::web {

WebState::~WebState()
{
  // Script objects own the observer records and can outlive this state, so the records must lose
  // their page pointer here; finalize_observer would otherwise look up the state of a page that is
  // gone.
  forget_performance_observers(timeline);
}

void WebState::trace(JSTracer *trc)
{
  trace_performance_observers(timeline, trc);
  for (auto &proto : protos)
    JS::TraceEdge(trc, &proto, "web prototype");
  for (auto &[id, work] : pending_)
    work->trace(trc);
}

void WebState::document_ending()
{
  disconnect_performance_observers(timeline);
  // Destroying a record may end a socket whose last events are already posted; those
  // find nothing under their id any more.
  auto ending = std::move(pending_);
  // A moved-from map has no guaranteed content, so it is emptied explicitly. The records die when
  // `ending` leaves scope, by which time find() no longer sees them.
  pending_.clear();
}

uint64_t WebState::add(std::unique_ptr<Pending> work)
{
  uint64_t id = ++next_id_;
  pending_.emplace(id, std::move(work));
  return id;
}

Pending *WebState::find(uint64_t id, Pending::Kind kind) const
{
  auto found = pending_.find(id);
  return found != pending_.end() && found->second->kind() == kind ? found->second.get() : nullptr;
}

void WebState::remove(uint64_t id)
{
  auto found = pending_.find(id);
  if (found == pending_.end())
    return;
  // Ownership leaves the map first, so the record's destructor runs with its id already
  // unfindable.
  std::unique_ptr<Pending> ending = std::move(found->second);
  pending_.erase(found);
}

WebState &web_state(qb_js *page)
{
  auto &slot = page->services[static_cast<size_t>(ServiceSlot::Web)];
  if (!slot)
    slot = std::make_unique<WebState>();
  return static_cast<WebState &>(*slot);
}

void deliver_to_page(qb_js *page, PageWork work)
{
  defer_script_work(page, [work = std::move(work)](qb_js *page) {
    {
      // This budget covers the work alone; its scope closes before the promise jobs are drained.
      BudgetScope budget(page);
      work(context(), page);
      JS_ClearPendingException(context());
    }
    drain_jobs(page);
  });
}

JSObject *prototype(qb_js *page, Proto which)
{
  return page ? web_state(page).protos[static_cast<size_t>(which)].get() : nullptr;
}

} // namespace qb::js::web
