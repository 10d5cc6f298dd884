// Module graphs: each module is fetched once per page (the map is keyed by URL), checked
// (2xx status, JavaScript MIME type, integrity of a root that names one), compiled as it
// arrives, and its imports fetched in turn, each under the page's mixed-content and CSP
// rules with the nonce of the script that started the graph. A graph load finishes when
// every module it reaches is compiled, or as soon as one fails.
#include "module_map.h"

#include "frames/frame_documents.h"

#include "qb_security.h"
#include "qb_url.h"

#include <js/Modules.h>

namespace qb::js {

class GraphLoad {
public:
  ScriptRequest request; // what imports inherit: nonce and parser-inserted state
  std::string root;      // the key of the root entry
  std::unordered_set<std::string> visited;
  std::unordered_set<std::string> waiting; // entries still being fetched
  bool failed = false;
  GraphDone done;
};

namespace {

uint64_t g_inline_serial = 0;

bool starts_with(const std::string &text, const char *prefix)
{
  return text.rfind(prefix, 0) == 0;
}

bool is_local_source(const std::string &url)
{
  return starts_with(url, "data:") || starts_with(url, "blob:");
}

} // namespace

ModuleMap::ModuleMap(qb_js *page, JSObject *global, uint64_t frame_realm)
    : page_(page), global_(global), frame_realm_(frame_realm)
{
}

ModuleMap::~ModuleMap() = default;

ModuleMap *module_map_of(qb_js *page, uint64_t frame_realm)
{
  return frame_realm ? frame_module_map(page, frame_realm, false) : page->modules.get();
}

std::string ModuleMap::resolve(const std::string &base, const std::string &specifier)
{
  // HTML resolves only absolute URLs and paths starting "/", "./" or "../"; a bare name
  // would need an import map, which the host does not have.
  bool relative = starts_with(specifier, "/") || starts_with(specifier, "./") || starts_with(specifier, "../");
  if (!relative && !qb_url_is_valid_absolute(specifier.c_str()))
    return "";
  char *resolved = qb_url_resolve(base.c_str(), specifier.c_str());
  std::string url = resolved ? resolved : "";
  g_free(resolved);
  return url;
}

JSObject *ModuleMap::ready_record(const std::string &url) const
{
  auto found = entries_.find(url);
  if (found == entries_.end() || found->second->state != ModuleEntry::State::Ready)
    return nullptr;
  return found->second->record.get();
}

bool ModuleMap::compile(const std::string &filename, const std::string &base, const std::string &source,
                        const ScriptRequest &request, ModuleEntry &entry)
{
  JSContext *cx = context();
  JSAutoRealm realm(cx, global_ ? global_.get() : page_->global.get());
  JS::CompileOptions options(cx);
  options.setFileAndLine(filename.c_str(), 1);
  JS::SourceText<mozilla::Utf8Unit> text;
  JS::RootedObject record(cx);
  if (text.init(cx, source.data(), source.size(), JS::SourceOwnership::Borrowed))
    record = JS::CompileModule(cx, options, text);
  if (!record) {
    ExceptionText error = take_exception(cx);
    console_printf(page_, "module compile failed %s: %s", filename.c_str(),
                   error.readable ? error.message.c_str() : "(no message)");
    return false;
  }
  ScriptOrigin *origin = new_script_origin(page_, base, request.nonce, request.parser_inserted);
  origin->frame_realm = frame_realm_;
  JS::SetModulePrivate(record, JS::PrivateValue(origin));
  JS::RootedObject requested(cx, JS::GetRequestedModules(cx, record));
  uint32_t count = 0;
  if (!requested || !JS::GetArrayLength(cx, requested, &count))
    return false;
  for (uint32_t i = 0; i < count; i++) {
    JS::RootedValue item(cx);
    if (!JS_GetElement(cx, requested, i, &item))
      return false;
    JS::RootedString specifier(cx, JS::GetRequestedModuleSpecifier(cx, item));
    JS::RootedValue specifier_value(cx, JS::StringValue(specifier));
    std::string text_specifier = to_utf8_or(cx, specifier_value, "");
    std::string url = resolve(base, text_specifier);
    if (url.empty()) {
      console_printf(page_, "module specifier must be absolute http/https URL: %s", text_specifier.c_str());
      return false;
    }
    entry.imports.push_back(url);
  }
  entry.record = record;
  return true;
}

// The checks of one module's response, then its compilation.
void ModuleMap::settle(const std::string &url, const ScriptBody &body, const ScriptRequest &request,
                       const std::string &integrity)
{
  ModuleEntry &entry = *entries_[url];
  entry.state = ModuleEntry::State::Failed;
  bool network = !is_local_source(url);
  std::string shown = shown_url(url);
  if (!body.ok) {
    console_printf(page_, "module %s: %s", shown.c_str(), body.error.empty() ? "fetch failed" : body.error.c_str());
  } else if (network && (body.status < 200 || body.status > 299)) {
    console_printf(page_, "module %s: HTTP status %ld", shown.c_str(), body.status);
  } else if (!is_javascript_mime(body.content_type.c_str())) {
    console_printf(page_, "module %s: not a JavaScript MIME type (%s)", shown.c_str(), body.content_type.c_str());
  } else if (!qb_security_sri_check(integrity.c_str(), reinterpret_cast<const uint8_t *>(body.text.data()),
                                    body.text.size())) {
    console_printf(page_, "SRI mismatch: script %s (integrity=\"%s\")", shown.c_str(), integrity.c_str());
  } else if (compile(shown, url, body.text, request, entry)) {
    entry.state = ModuleEntry::State::Ready;
  }
}

void ModuleMap::fetch_module(const std::string &url, const ScriptRequest &inherited, const std::string &integrity)
{
  entries_[url] = std::make_unique<ModuleEntry>();
  if (is_local_source(url)) {
    ScriptBody body;
    if (starts_with(url, "data:"))
      decode_data_script(url, &body);
    else
      blob_script(page_, url, &body);
    settle(url, body, inherited, integrity);
    return;
  }
  ScriptRequest request{url, inherited.nonce, inherited.parser_inserted};
  fetch_script(page_, request, page_->document_url,
               [url, inherited, integrity, frame_realm = frame_realm_](qb_js *page, ScriptBody body) {
                 ModuleMap *map = module_map_of(page, frame_realm);
                 if (!map)
                   return;
                 map->settle(url, body, inherited, integrity);
                 map->entry_settled(url);
               });
}

// Whether an import may be fetched; reported to the console when not.
bool ModuleMap::import_allowed(const GraphLoad &load, const std::string &url)
{
  ScriptRequest request{url, load.request.nonce, load.request.parser_inserted};
  std::string shown = shown_url(url);
  bool file_page = starts_with(page_->document_url, "file:");
  if (!qb_url_is_http_or_https(url.c_str()) && !is_local_source(url) && !(file_page && starts_with(url, "file:"))) {
    console_printf(page_, "module specifier must be absolute http/https URL: %s", shown.c_str());
    return false;
  }
  if (is_mixed_content(page_->document_url, url)) {
    console_printf(page_, "mixed-content blocked: module %s on https page", shown.c_str());
    return false;
  }
  if (!csp_allows_script(page_->csp, page_->document_url, request)) {
    console_printf(page_, "CSP blocked: module %s", shown.c_str());
    return false;
  }
  return true;
}

void ModuleMap::visit(GraphLoad &load, const std::string &url, const std::string &integrity)
{
  if (load.failed || !load.visited.insert(url).second)
    return;
  if (!entries_.count(url))
    fetch_module(url, load.request, integrity);
  const ModuleEntry &entry = *entries_[url];
  switch (entry.state) {
  case ModuleEntry::State::Fetching:
    load.waiting.insert(url);
    return;
  case ModuleEntry::State::Failed:
    load.failed = true;
    return;
  case ModuleEntry::State::Ready:
    for (const std::string &import : entry.imports) {
      if (!import_allowed(load, import)) {
        load.failed = true;
        return;
      }
      visit(load, import, "");
    }
    return;
  }
}

void ModuleMap::entry_settled(const std::string &url)
{
  for (auto &load : loads_) {
    if (!load->waiting.erase(url))
      continue;
    load->visited.erase(url);
    visit(*load, url, "");
  }
  finish_loads();
}

void ModuleMap::finish_loads()
{
  for (auto it = loads_.begin(); it != loads_.end();) {
    GraphLoad &load = **it;
    if (!load.failed && !load.waiting.empty()) {
      ++it;
      continue;
    }
    std::unique_ptr<GraphLoad> finished = std::move(*it);
    it = loads_.erase(it);
    JSContext *cx = context();
    JS::RootedObject root(cx, finished->failed ? nullptr : ready_record(finished->root));
    if (root_only_.erase(finished->root))
      entries_.erase(finished->root);
    finished->done(page_, GraphResult{root != nullptr, root});
  }
}

void ModuleMap::load_url(const ScriptRequest &request, const std::string &integrity, GraphDone done)
{
  auto load = std::make_unique<GraphLoad>();
  load->request = request;
  load->root = request.url;
  load->done = std::move(done);
  GraphLoad &started = *load;
  loads_.push_back(std::move(load));
  visit(started, request.url, integrity);
  finish_loads();
}

void ModuleMap::load_source(const ScriptRequest &request, const std::string &source, const std::string &name,
                            GraphDone done)
{
  // A root given as text is its own entry, kept only for this load.
  std::string key = "inline:" + std::to_string(++g_inline_serial);
  auto entry = std::make_unique<ModuleEntry>();
  entry->state =
      compile(name, request.url, source, request, *entry) ? ModuleEntry::State::Ready : ModuleEntry::State::Failed;
  entries_[key] = std::move(entry);
  root_only_.insert(key);
  auto load = std::make_unique<GraphLoad>();
  load->request = request;
  load->root = key;
  load->done = std::move(done);
  GraphLoad &started = *load;
  loads_.push_back(std::move(load));
  visit(started, key, "");
  finish_loads();
}

void ModuleMap::trace(JSTracer *trc)
{
  JS::TraceEdge(trc, &global_, "module map realm");
  for (auto &[url, entry] : entries_)
    JS::TraceEdge(trc, &entry->record, "module record");
  for (auto &pending : dynamic_imports) {
    JS::TraceEdge(trc, &pending->referencing, "import() referrer");
    JS::TraceEdge(trc, &pending->request, "import() request");
    JS::TraceEdge(trc, &pending->promise, "import() promise");
    JS::TraceEdge(trc, &pending->root, "import() module");
  }
}

} // namespace qb::js
