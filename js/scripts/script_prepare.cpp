// Preparing a script element: marking it started, reading its text (inline, data:, blob:
// or fetched), the mixed-content, CSP and integrity checks, and the start of a module
// graph load. What fails is reported to the console and fires `error` when the script's
// turn comes.
#include "module_map.h"
#include "qb_security.h"
#include "qb_url.h"
#include "script_fetch.h"
#include "script_runner.h"

#include <cstring>

namespace qb::js {

namespace {

std::string attr_or_empty(const qb_node *element, const char *name)
{
  const char *value = qb_element_get_attr(element, name);
  return value ? value : "";
}

// data: and blob: sources are recognised by their exact, case-sensitive start.
bool begins(const std::string &text, const char *prefix)
{
  return text.size() > 4 && text.rfind(prefix, 0) == 0;
}

// data: URLs can be long; console lines name their start.
std::string shortened_url(const std::string &url)
{
  return url.size() > 64 ? url.substr(0, 64) + "..." : url;
}

} // namespace

ScriptRunner::Slot ScriptRunner::prepare(qb_node *element, bool parser_inserted)
{
  auto script = std::make_shared<PreparedScript>();
  script->element = element;
  script->module = is_module_script(element);
  elements_.insert(element);
  mark_started(element);
  ScriptRequest request{base_, attr_or_empty(element, "nonce"), parser_inserted};
  std::string src = attr_or_empty(element, "src");
  if (src.empty())
    prepare_inline(script, request);
  else
    prepare_source(script, src, request, attr_or_empty(element, "integrity"));
  return script;
}

void ScriptRunner::prepare_inline(const Slot &script, const ScriptRequest &request)
{
  script->name = shown_url(base_);
  script->origin = new_script_origin(page_, base_, request.nonce, request.parser_inserted);
  const char *nonce = request.nonce.empty() ? nullptr : request.nonce.c_str();
  std::string module_text;
  for (qb_node *child = script->element->first_child; child; child = child->next_sibling) {
    if (child->kind != QB_NODE_TEXT || !child->text)
      continue;
    // Each text child is tested and, for a classic script, evaluated on its own.
    if (!qb_csp_inline_script_allowed(page_->csp, child->text, strlen(child->text), nonce)) {
      console_line(page_, "CSP blocked: inline <script> on " + shown_url(base_));
      continue;
    }
    if (script->module)
      module_text += child->text;
    else
      script->inline_texts.emplace_back(child->text);
  }
  if (!script->module || module_text.empty()) {
    script->module = false;
    script->ready = true;
    return;
  }
  load_module_graph(script, request, &module_text, "");
}

void ScriptRunner::prepare_source(const Slot &script, const std::string &src, ScriptRequest request,
                                  const std::string &integrity)
{
  script->external = true;
  if (begins(src, "data:") || begins(src, "blob:")) {
    prepare_local(script, src, request);
    return;
  }
  char *resolved = qb_url_resolve(base_.c_str(), src.c_str());
  if (!resolved) {
    // Nothing to load: nothing runs and no event fires.
    script->external = false;
    script->ready = true;
    return;
  }
  request.url = resolved;
  g_free(resolved);
  script->name = shown_url(request.url);
  script->origin = new_script_origin(page_, request.url, request.nonce, request.parser_inserted);
  if (is_mixed_content(base_, request.url)) {
    fail(*script, "mixed-content blocked: script " + script->name + " on https page");
    return;
  }
  if (!csp_allows_script(page_->csp, page_->document_url, request)) {
    fail(*script, "CSP blocked: script " + script->name);
    return;
  }
  if (script->module) {
    load_module_graph(script, request, nullptr, integrity);
    return;
  }
  std::weak_ptr<PreparedScript> weak = script;
  std::string url = request.url;
  fetch_script(page_, request, base_, [weak, url, integrity](qb_js *page, ScriptBody body) {
    std::shared_ptr<PreparedScript> alive = weak.lock();
    if (alive && page->runner)
      page->runner->body_arrived(*alive, url, integrity, body);
  });
}

// data: and blob: sources: their text is at hand, and the page's policy still applies.
void ScriptRunner::prepare_local(const Slot &script, const std::string &src, const ScriptRequest &request)
{
  ScriptRequest local = request;
  local.url = src;
  bool data = begins(src, "data:");
  script->name = data ? "data:" : src;
  script->origin = new_script_origin(page_, src, request.nonce, request.parser_inserted);
  if (!csp_allows_script(page_->csp, page_->document_url, local)) {
    fail(*script, "CSP blocked: script " + shortened_url(src));
    return;
  }
  ScriptBody body;
  if (!(data ? decode_data_script(src, &body) : blob_script(page_, src, &body))) {
    fail(*script, "");
    return;
  }
  if (!script->module) {
    script->source = std::move(body.text);
    script->ready = true;
    return;
  }
  if (!is_javascript_mime(body.content_type.c_str())) {
    fail(*script, "module " + shortened_url(src) + ": not a JavaScript MIME type");
    return;
  }
  load_module_graph(script, local, &body.text, "");
}

void ScriptRunner::body_arrived(PreparedScript &script, const std::string &url, const std::string &integrity,
                                const ScriptBody &body)
{
  std::string shown = shown_url(url);
  if (!body.ok) {
    fail(script, "script " + shown + ": " + body.error);
  } else if (body.status != 200) {
    fail(script, "script " + shown + ": non-200 status");
  } else if (!qb_security_sri_check(integrity.c_str(), reinterpret_cast<const uint8_t *>(body.text.data()),
                                    body.text.size())) {
    fail(script, "SRI mismatch: script " + shown + " (integrity=\"" + integrity + "\")");
  } else {
    script.source = body.text;
    script.ready = true;
  }
  schedule_advance();
}

void ScriptRunner::load_module_graph(const Slot &script, const ScriptRequest &request, const std::string *source,
                                     const std::string &integrity)
{
  if (!page_->modules)
    page_->modules = std::make_unique<ModuleMap>(page_);
  std::weak_ptr<PreparedScript> weak = script;
  GraphDone done = [weak](qb_js *page, const GraphResult &result) {
    std::shared_ptr<PreparedScript> alive = weak.lock();
    if (!alive || !page->runner)
      return;
    if (result.ok)
      alive->module_record = result.root;
    alive->failed = !result.ok;
    alive->ready = true;
    page->runner->schedule_advance();
  };
  if (source)
    page_->modules->load_source(request, *source, script->name, std::move(done));
  else
    page_->modules->load_url(request, integrity, std::move(done));
}

void ScriptRunner::fail(PreparedScript &script, const std::string &console_text)
{
  if (!console_text.empty())
    console_line(page_, console_text);
  script.failed = true;
  script.ready = true;
}

} // namespace qb::js
