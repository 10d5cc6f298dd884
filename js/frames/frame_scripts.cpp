// A frame's scripts in its realm: classic ones one by one, a failing one leaving the
// others to run, then the modules, whose graphs load into the frame document's own
// module map and compile in the frame's realm, so that `document`, `location` and the
// rest are the frame's there as in its classic scripts.
#include "frame_scripts.h"

#include "frame_documents.h"
#include "frame_service.h"
#include "scripts/eval.h"
#include "scripts/module_map.h"
#include "scripts/script_fetch.h"
#include "scripts/scripts.h"

#include "dom/nodes/tree_changes.h"
#include "qb_csp.h"
#include "qb_url.h"

namespace qb::js {

namespace {

struct FrameRun {
  uint64_t realm;   // the key of the frame's realm
  std::string base; // the frame's URL, the base of its scripts
  FrameScripts scripts;
  std::function<void(qb_js *)> done;
};
using Run = std::shared_ptr<FrameRun>;

JSObject *realm_global(qb_js *page, uint64_t key)
{
  FrameRealm *realm = frames_of(page).realm(key);
  return realm ? realm->global.get() : nullptr;
}

void run_classic(qb_js *page, const FrameRun &run, const std::string &text, const std::string &name)
{
  JSObject *global = realm_global(page, run.realm);
  if (!global)
    return;
  ScriptOrigin *origin = new_script_origin(page, run.base, "", true);
  origin->frame_realm = run.realm;
  eval_classic(page, text, name.c_str(), origin, global);
}

void run_next(qb_js *page, Run run);

// A module whose graph is loaded runs from the main loop (the graph may finish inside a
// fetch completion of the module map).
void module_loaded(qb_js *page, Run run, const std::string &name, const GraphResult &result)
{
  auto root = std::make_shared<JS::PersistentRootedObject>(context(), result.root);
  defer_script_work(page, [run, name, root](qb_js *page) {
    if (*root && realm_global(page, run->realm))
      eval_module(page, *root, name.c_str());
    run_next(page, run);
  });
}

void run_module(qb_js *page, Run run)
{
  FrameScript script = std::move(run->scripts.modules.front());
  run->scripts.modules.pop_front();
  ModuleMap *map = frame_module_map(page, run->realm, true);
  if (!map) {
    run_next(page, run);
    return;
  }
  bool inline_module = script.url.empty();
  ScriptRequest request{inline_module ? run->base : script.url, script.nonce, true};
  std::string name = shown_url(request.url);
  GraphDone done = [run, name](qb_js *page, const GraphResult &result) { module_loaded(page, run, name, result); };
  if (inline_module)
    map->load_source(request, script.text, name, std::move(done));
  else
    map->load_url(request, script.integrity, std::move(done));
}

void fetch_classic(qb_js *page, Run run, const FrameScript &script)
{
  ScriptRequest request{script.url, script.nonce, true};
  fetch_script(page, request, run->base, [run, url = script.url](qb_js *page, ScriptBody body) {
    defer_script_work(page, [run, url, body = std::move(body)](qb_js *page) {
      if (body.ok && (body.status == 200 || body.status == 0))
        run_classic(page, *run, body.text, url);
      else
        console_printf(page, "iframe script %s: %s", shown_url(url).c_str(),
                       body.error.empty() ? "load failed" : body.error.c_str());
      run_next(page, run);
    });
  });
}

void run_next(qb_js *page, Run run)
{
  while (!run->scripts.classic.empty() && may_run_script(page)) {
    FrameScript script = std::move(run->scripts.classic.front());
    run->scripts.classic.pop_front();
    if (!script.url.empty()) {
      fetch_classic(page, run, script);
      return;
    }
    run_classic(page, *run, script.text, run->base);
  }
  if (!run->scripts.modules.empty() && may_run_script(page) && realm_global(page, run->realm)) {
    run_module(page, run);
    return;
  }
  run->done(page);
}

std::string text_of_script(const qb_node *element)
{
  std::string text;
  for (qb_node *child = element->first_child; child; child = child->next_sibling)
    if (child->kind == QB_NODE_TEXT && child->text)
      text += child->text;
  return text;
}

std::string attr_or_empty(const qb_node *element, const char *name)
{
  const char *value = qb_element_get_attr(element, name);
  return value ? value : "";
}

// The script as the frame runs it, or false when the page's policy refuses it.
bool read_script(qb_js *page, qb_node *element, const std::string &base, FrameScript &script)
{
  script.nonce = attr_or_empty(element, "nonce");
  script.integrity = attr_or_empty(element, "integrity");
  std::string src = attr_or_empty(element, "src");
  if (src.empty()) {
    script.text = text_of_script(element);
    return qb_csp_inline_script_allowed(page->csp, script.text.data(), script.text.size(),
                                        script.nonce.empty() ? nullptr : script.nonce.c_str());
  }
  char *url = qb_url_resolve(base.c_str(), src.c_str());
  script.url = url ? url : "";
  g_free(url);
  return !script.url.empty() &&
         csp_allows_script(page->csp, page->document_url, ScriptRequest{script.url, script.nonce, true});
}

} // namespace

FrameScripts take_frame_scripts(qb_js *page, qb_node *html, const std::string &base)
{
  std::vector<ScriptEntry> entries;
  collect_scripts(html, entries);
  FrameScripts scripts;
  for (const ScriptEntry &entry : entries) {
    FrameScript script;
    if (!read_script(page, entry.element, base, script)) {
      console_printf(page, "CSP blocked: script in the frame %s", shown_url(base).c_str());
      continue;
    }
    if (!is_module_script(entry.element))
      scripts.classic.push_back(std::move(script));
    else if (!script.url.empty() || !script.text.empty())
      scripts.modules.push_back(std::move(script));
  }
  mark_scripts_started(html);
  return scripts;
}

void run_frame_scripts(qb_js *page, uint64_t frame_realm, const std::string &base, FrameScripts scripts,
                       std::function<void(qb_js *)> done)
{
  run_next(page, std::make_shared<FrameRun>(FrameRun{frame_realm, base, std::move(scripts), std::move(done)}));
}

} // namespace qb::js
