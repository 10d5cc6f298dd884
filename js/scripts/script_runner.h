// The scripts of the installed document from their preparation to their run. External
// scripts and module graphs are fetched in parallel as soon as the document is
// installed; scripts run in the order HTML gives them: parser-blocking classic scripts
// in document order, async scripts as soon as they are ready, deferred scripts (and
// modules) in document order once the blocking ones ran, then DOMContentLoaded, and the
// load event once nothing is left.
#pragma once

#include "host/host.h"
#include "script_policy.h"
#include "scripts.h"

#include <deque>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace qb::js {

struct ScriptBody;

// One script element on its way to being run.
struct PreparedScript {
  qb_node *element = nullptr;
  bool module = false;
  bool external = false; // fires load or error when its turn comes
  bool ready = false;
  bool failed = false;                   // fires error instead of running
  std::vector<std::string> inline_texts; // classic inline: one per text child
  std::string source;                    // external classic text
  std::string name;                      // file name for errors and stacks
  ScriptOrigin *origin = nullptr;
  JS::Heap<JSObject *> module_record; // the root of a loaded module graph
  size_t meta_policies = kAllMetaPolicies; // those in force at its place (a document script's)
};

class ScriptRunner {
public:
  ScriptRunner(qb_js *page, std::string base);
  ~ScriptRunner();
  ScriptRunner(const ScriptRunner &) = delete;
  ScriptRunner &operator=(const ScriptRunner &) = delete;

  // The document's own scripts, in document order with their phases.
  void start_document(const std::vector<ScriptEntry> &scripts);
  // Scripts that page script inserted: inline ones run at once, the others when ready.
  void add_inserted(const std::vector<ScriptEntry> &scripts);
  // Runs whatever may run now; safe to call from inside a run (it then repeats later).
  void advance();
  // From the main loop, when the page's scripts may run.
  void schedule_advance();

  bool loading() const { return !load_fired_; }
  bool holds(const qb_node *node) const { return elements_.count(node) != 0; }
  const std::string &base() const { return base_; }
  void trace(JSTracer *trc);

private:
  using Slot = std::shared_ptr<PreparedScript>;
  Slot prepare(qb_node *element, bool parser_inserted);
  void prepare_inline(const Slot &script, const ScriptRequest &request);
  void prepare_source(const Slot &script, const std::string &src, ScriptRequest request, const std::string &integrity);
  void prepare_local(const Slot &script, const std::string &src, const ScriptRequest &request);
  void body_arrived(PreparedScript &script, const std::string &url, const std::string &integrity,
                    const ScriptBody &body);
  void load_module_graph(const Slot &script, const ScriptRequest &request, const std::string *source,
                         const std::string &integrity);
  void fail(PreparedScript &script, const std::string &console_text);
  void run(PreparedScript &script);
  bool runs_at_insertion(const PreparedScript &script) const;
  void run_at_insertion(PreparedScript &script);
  bool run_ready_from(std::deque<Slot> &queue);
  bool run_ready_async();
  void step();
  void fire_dom_content_loaded();
  void fire_load();
  bool may_continue() const;

  qb_js *page_;
  std::string base_;
  std::deque<Slot> blocking_, deferred_, inserted_;
  std::vector<Slot> async_;
  std::unordered_set<const qb_node *> elements_;
  bool dcl_fired_ = false;
  bool load_fired_ = false;
  bool running_ = false;
  bool again_ = false;
  bool advance_scheduled_ = false;
  int insertion_depth_ = 0;
  static constexpr int kInsertionNesting = 16;
};

} // namespace qb::js
