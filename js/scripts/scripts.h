// Script elements: classification into phases, collection in document order, the
// scripts that page script inserts, and the runner that loads and runs them.
#pragma once

#include "meta_policy.h"
#include "qb_dom_state.h"

#include <string>
#include <vector>

struct qb_js;

namespace qb::js {

// Policy marks a head's meta element that delivers a Content-Security-Policy, in its
// place among the document's scripts.
enum class ScriptPhase { Blocking = 0, Deferred = 1, Async = 2, Policy = 3 };

struct ScriptEntry {
  qb_node *element;
  ScriptPhase phase;
  // How many of the page's meta policies stood before a document script.
  size_t meta_policies = kAllMetaPolicies;
};

// Marks a script element as started (run, or refused by its type): a native flag,
// which no page can set or clear.
inline void mark_started(qb_node *script)
{
  script->flags |= QB_NODE_SCRIPT_STARTED;
}

// Classifies one script element: appends it with its phase, or marks it started when
// its type or nomodule refuses it, or does nothing when it is started already.
void script_phase_of(qb_node *element, std::vector<ScriptEntry> &list);
// The unstarted scripts of a subtree in document order (template contents and the
// insides of script elements excluded).
void collect_scripts(qb_node *root, std::vector<ScriptEntry> &list);
// The document's scripts and its head's policy meta elements, in document order.
void collect_document_scripts(qb_node *document, std::vector<ScriptEntry> &list);
bool subtree_has_unstarted_script(qb_node *node);
// True for a module script (type "module", ASCII case-insensitive).
bool is_module_script(const qb_node *element);

// The scripts of the page's freshly installed document, with the head's meta policies
// put in force in document order (each script knows how many stood before it).
std::vector<ScriptEntry> document_scripts(qb_js *page);
// Starts the scripts of the page's freshly installed document.
void start_document_scripts(qb_js *page, const std::vector<ScriptEntry> &scripts);
// After page script inserted `node`: its unstarted scripts run (queued while a script
// is being evaluated).
void run_inserted_scripts(qb_js *page, qb_node *node);
// Runs the queued inserted scripts (at most 100,000 nodes a call).
void run_pending_scripts(qb_js *page);

} // namespace qb::js
