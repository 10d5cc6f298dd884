// Scripts reaching the runner: the document's own at installation (with the policies
// of the head's meta elements among them), and those that page script inserts later (queued while a script is being evaluated, run when the
// outermost evaluation returns).
#include "dom/nodes/node_wrap.h"
#include "meta_policy.h"
#include "script_runner.h"

namespace qb::js {

namespace {

constexpr size_t kInsertedPerCall = 100000;

void run_subtree_scripts(qb_js *page, qb_node *node)
{
  std::vector<ScriptEntry> list;
  collect_scripts(node, list);
  if (list.empty() || !page->runner)
    return;
  page->runner->add_inserted(list);
  page->runner->advance();
}

bool takes_inserted_scripts(const qb_js *page, qb_node *node)
{
  return node && page->document && page->runner && node_is_connected(page, node) &&
         subtree_has_unstarted_script(node);
}

} // namespace

std::vector<ScriptEntry> document_scripts(qb_js *page)
{
  std::vector<ScriptEntry> list;
  collect_document_scripts(page->document, list);
  std::vector<ScriptEntry> scripts;
  for (ScriptEntry &entry : list) {
    if (entry.phase == ScriptPhase::Policy) {
      apply_meta_policy(page, entry.element);
      continue;
    }
    entry.meta_policies = page->meta_policies.size();
    scripts.push_back(entry);
  }
  return scripts;
}

void start_document_scripts(qb_js *page, const std::vector<ScriptEntry> &scripts)
{
  page->runner->start_document(scripts);
}

void run_inserted_scripts(qb_js *page, qb_node *node)
{
  if (!may_run_script(page) || !takes_inserted_scripts(page, node))
    return;
  if (page->eval_depth > 0) {
    page->inserted_queue.push_back(node);
    return;
  }
  run_subtree_scripts(page, node);
}

void run_pending_scripts(qb_js *page)
{
  for (size_t taken = 0; taken < kInsertedPerCall && !page->inserted_queue.empty() && may_run_script(page); taken++) {
    qb_node *node = page->inserted_queue.front();
    page->inserted_queue.pop_front();
    if (takes_inserted_scripts(page, node))
      run_subtree_scripts(page, node);
  }
}

} // namespace qb::js
