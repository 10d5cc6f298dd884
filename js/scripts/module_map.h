// The page's module map and the loading of module graphs. The engine links a graph
// synchronously through its resolve hook, so the whole graph is fetched first, in
// parallel through the fetch queue, compiled as each module arrives, and only then
// linked and evaluated.
#pragma once

#include "host/host.h"
#include "script_fetch.h"
#include "script_policy.h"

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qb::js {

struct ModuleEntry {
  enum class State { Fetching, Ready, Failed } state = State::Fetching;
  JS::Heap<JSObject *> record;
  std::vector<std::string> imports; // resolved absolute URLs, in source order
};

// The outcome of one graph load: the root record on success.
struct GraphResult {
  bool ok = false;
  JSObject *root = nullptr; // valid during the callback only
};
using GraphDone = std::function<void(qb_js *page, const GraphResult &result)>;

class GraphLoad;

// An import() waiting for its graph: what the engine needs to settle its promise.
struct DynamicImport {
  JS::Heap<JS::Value> referencing;
  JS::Heap<JSObject *> request;
  JS::Heap<JSObject *> promise;
  JS::Heap<JSObject *> root; // the loaded graph's root, NULL when loading failed
};

class ModuleMap {
public:
  // The page's own map, or with `frame_realm` the map of a frame's document, whose
  // modules are compiled in that frame's `global`.
  explicit ModuleMap(qb_js *page, JSObject *global = nullptr, uint64_t frame_realm = 0);
  ~ModuleMap();
  ModuleMap(const ModuleMap &) = delete;
  ModuleMap &operator=(const ModuleMap &) = delete;

  // Loads the graph whose root is fetched from `request.url`.
  void load_url(const ScriptRequest &request, const std::string &integrity, GraphDone done);
  // Loads the graph whose root is the module text `source` named `name` (an inline
  // module: its imports resolve against `base`; a data: or blob: module: `base` is its
  // own URL, against which only absolute imports resolve).
  void load_source(const ScriptRequest &request, const std::string &source, const std::string &name, GraphDone done);

  // The record of a loaded module, NULL when it is not (yet) in the map.
  JSObject *ready_record(const std::string &url) const;
  // An import specifier resolved against a module URL; "" when it does not resolve to
  // an absolute URL.
  static std::string resolve(const std::string &base, const std::string &specifier);

  void trace(JSTracer *trc);

  std::list<std::unique_ptr<DynamicImport>> dynamic_imports;

private:
  void fetch_module(const std::string &url, const ScriptRequest &inherited, const std::string &integrity);
  void settle(const std::string &url, const ScriptBody &body, const ScriptRequest &request,
              const std::string &integrity);
  bool compile(const std::string &filename, const std::string &base, const std::string &source,
               const ScriptRequest &request, ModuleEntry &entry);
  bool import_allowed(const GraphLoad &load, const std::string &url);
  void visit(GraphLoad &load, const std::string &url, const std::string &integrity);
  void entry_settled(const std::string &url);
  void finish_loads();

  qb_js *page_;
  JS::Heap<JSObject *> global_;
  uint64_t frame_realm_;
  std::unordered_map<std::string, std::unique_ptr<ModuleEntry>> entries_;
  std::list<std::unique_ptr<GraphLoad>> loads_;
  std::unordered_set<std::string> root_only_; // entries kept for one load only (inline roots)
};

// The module map that a script's imports join: the page's (0) or a frame realm's; NULL
// when it is gone or not made yet.
ModuleMap *module_map_of(qb_js *page, uint64_t frame_realm);

// Installs the engine's resolve, dynamic import and import.meta hooks.
void install_module_hooks(JSContext *cx);

} // namespace qb::js
