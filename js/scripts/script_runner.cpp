// The order in which a document's scripts run (HTML "prepare the script element" and
// the end of parsing, for a document already parsed whole): parser-blocking scripts in
// document order, each waiting for its text; async scripts whenever they are ready;
// then deferred scripts and modules in document order; DOMContentLoaded; and the load
// event once no script is left. Scripts inserted by page script run at once when inline
// and otherwise when ready.
#include "script_runner.h"

#include "eval.h"
#include "events/events.h"
#include "events/frames.h"
#include "frames/frame_documents.h"

#include <algorithm>

namespace qb::js {

ScriptRunner::ScriptRunner(qb_js *page, std::string base) : page_(page), base_(std::move(base)) {}

ScriptRunner::~ScriptRunner() = default;

void ScriptRunner::start_document(const std::vector<ScriptEntry> &scripts)
{
  for (const ScriptEntry &entry : scripts) {
    if (entry.phase == ScriptPhase::Policy)
      continue;
    PolicyAtPlace policy(page_, entry.meta_policies);
    Slot script = prepare(entry.element, true);
    script->meta_policies = entry.meta_policies;
    switch (entry.phase) {
    case ScriptPhase::Blocking:
      blocking_.push_back(std::move(script));
      break;
    case ScriptPhase::Deferred:
      deferred_.push_back(std::move(script));
      break;
    case ScriptPhase::Async:
      async_.push_back(std::move(script));
      break;
    case ScriptPhase::Policy: // applied before the scripts start (document_scripts)
      break;
    }
  }
  advance();
}

void ScriptRunner::add_inserted(const std::vector<ScriptEntry> &scripts)
{
  // NB: `defer` means nothing for a script inserted by script; blocking ones come first
  // as in a phase run.
  for (ScriptPhase phase : {ScriptPhase::Blocking, ScriptPhase::Deferred, ScriptPhase::Async}) {
    for (const ScriptEntry &entry : scripts) {
      if (entry.phase != phase)
        continue;
      Slot script = prepare(entry.element, false);
      if (phase == ScriptPhase::Async)
        async_.push_back(std::move(script));
      else if (runs_at_insertion(*script))
        run_at_insertion(*script);
      else
        inserted_.push_back(std::move(script));
    }
  }
}

// An inline classic script runs as it is inserted (the caller is past the outermost
// evaluation), ahead of the document's scripts still waiting. Scripts that insert
// scripts from there nest; past a few levels they wait their turn in the queue, so
// that a chain of them cannot exhaust the stack.
bool ScriptRunner::runs_at_insertion(const PreparedScript &script) const
{
  return script.ready && !script.external && !script.module && insertion_depth_ < kInsertionNesting;
}

void ScriptRunner::run_at_insertion(PreparedScript &script)
{
  if (!may_continue())
    return;
  insertion_depth_++;
  run(script);
  insertion_depth_--;
}

bool ScriptRunner::may_continue() const
{
  return !page_->halted && !page_->free_pending;
}

void ScriptRunner::run(PreparedScript &script)
{
  elements_.erase(script.element);
  if (script.failed) {
    if (script.external)
      fire_event(page_, script.element, "error", false, false);
    return;
  }
  if (script.module) {
    JS::RootedObject record(context(), script.module_record.get());
    if (record)
      eval_module(page_, record, script.name.c_str());
  } else {
    PolicyAtPlace policy(page_, script.meta_policies);
    qb_node *previous = page_->current_script;
    page_->current_script = script.element;
    if (script.external) {
      eval_classic(page_, script.source, script.name.c_str(), script.origin);
    } else {
      for (const std::string &text : script.inline_texts)
        if (may_continue())
          eval_classic(page_, text, script.name.c_str(), script.origin);
    }
    page_->current_script = previous;
  }
  if (script.external && may_continue())
    fire_event(page_, script.element, "load", false, false);
}

bool ScriptRunner::run_ready_from(std::deque<Slot> &queue)
{
  bool ran = false;
  while (!queue.empty() && queue.front()->ready && may_continue()) {
    Slot script = std::move(queue.front());
    queue.pop_front();
    run(*script);
    ran = true;
  }
  return ran;
}

bool ScriptRunner::run_ready_async()
{
  bool ran = false;
  for (;;) {
    auto found = std::find_if(async_.begin(), async_.end(), [](const Slot &script) { return script->ready; });
    if (found == async_.end() || !may_continue())
      return ran;
    Slot script = std::move(*found);
    async_.erase(found);
    run(*script);
    ran = true;
  }
}

void ScriptRunner::fire_dom_content_loaded()
{
  dcl_fired_ = true;
  page_->ready_state = QB_JS_READY_INTERACTIVE;
  // The markup's images that arrived meanwhile tell of it with the next frame.
  if (!page_->pending_images.empty())
    want_frame(page_);
  fire_event(page_, page_->document, "readystatechange", true, true);
  if (may_continue())
    fire_event(page_, page_->document, "DOMContentLoaded", true, true);
}

void ScriptRunner::fire_load()
{
  load_fired_ = true;
  page_->ready_state = QB_JS_READY_COMPLETE;
  // The loading's own garbage (script texts, parse results) goes before the page idles.
  collect_page_garbage(page_);
  fire_event(page_, page_->document, "readystatechange", true, true);
  if (may_continue())
    fire_event(page_, page_->document, "load", true, true);
}

void ScriptRunner::step()
{
  bool progress = true;
  while (progress && may_continue()) {
    progress = run_ready_async();
    progress |= run_ready_from(inserted_);
    progress |= run_ready_from(blocking_);
    if (blocking_.empty() && !dcl_fired_) {
      progress |= run_ready_from(deferred_);
      if (deferred_.empty() && may_continue()) {
        fire_dom_content_loaded();
        progress = true;
      }
    }
    if (dcl_fired_ && !load_fired_ && async_.empty() && inserted_.empty() && !frames_loading(page_) &&
        may_continue()) {
      fire_load();
      progress = true;
    }
  }
}

void ScriptRunner::advance()
{
  if (running_) {
    again_ = true;
    return;
  }
  running_ = true;
  do {
    again_ = false;
    step();
  } while (again_ && may_continue());
  running_ = false;
}

void ScriptRunner::schedule_advance()
{
  if (advance_scheduled_)
    return;
  advance_scheduled_ = true;
  defer_script_work(page_, [this](qb_js *page) {
    // The document may have been replaced meanwhile; its new runner starts on its own.
    if (page->runner.get() != this)
      return;
    advance_scheduled_ = false;
    advance();
  });
}

void ScriptRunner::trace(JSTracer *trc)
{
  for (auto *queue : {&blocking_, &deferred_, &inserted_})
    for (Slot &script : *queue)
      JS::TraceEdge(trc, &script->module_record, "module script");
  for (Slot &script : async_)
    JS::TraceEdge(trc, &script->module_record, "module script");
}

} // namespace qb::js
