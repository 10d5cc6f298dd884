// The engine's module hooks: resolving an import to a module already in the page's map
// (the graph was loaded before linking), import() from any script, and import.meta.
#include "eval.h"
#include "engine/jobs.h"
#include "module_map.h"

#include "frames/frame_documents.h"

#include <js/Modules.h>

namespace qb::js {

namespace {

const ScriptOrigin *origin_of(JS::HandleValue referencing_private)
{
  return referencing_private.isUndefined() ? nullptr
                                           : static_cast<const ScriptOrigin *>(referencing_private.toPrivate());
}

std::string specifier_of(JSContext *cx, JS::HandleObject module_request)
{
  JS::RootedString specifier(cx, JS::GetModuleRequestSpecifier(cx, module_request));
  JS::RootedValue value(cx, JS::StringValue(specifier));
  return to_utf8_or(cx, value, "");
}

JSObject *resolve_hook(JSContext *cx, JS::HandleValue referencing_private, JS::HandleObject module_request)
{
  qb_js *page = current_page(cx);
  const ScriptOrigin *origin = origin_of(referencing_private);
  std::string specifier = specifier_of(cx, module_request);
  std::string url = ModuleMap::resolve(origin ? origin->url : (page ? page->document_url : ""), specifier);
  ModuleMap *map = page ? module_map_of(page, origin ? origin->frame_realm : 0) : nullptr;
  JSObject *record = map ? map->ready_record(url) : nullptr;
  if (!record)
    JS_ReportErrorUTF8(cx, "module not loaded: %s", specifier.c_str());
  return record;
}

bool metadata_hook(JSContext *cx, JS::HandleValue module_private, JS::HandleObject meta)
{
  const ScriptOrigin *origin = origin_of(module_private);
  JS::RootedValue url(cx);
  return set_string(cx, &url, origin ? origin->url : "") && JS_DefineProperty(cx, meta, "url", url, JSPROP_ENUMERATE);
}

// From the main loop once the graph of an import() is loaded: link and evaluate it and
// settle the import's promise with the outcome.
void finish_import(qb_js *page, ModuleMap &map, DynamicImport *pending)
{
  JSContext *cx = context();
  std::unique_ptr<DynamicImport> owned;
  for (auto it = map.dynamic_imports.begin(); it != map.dynamic_imports.end(); ++it) {
    if (it->get() == pending) {
      owned = std::move(*it);
      map.dynamic_imports.erase(it);
      break;
    }
  }
  if (!owned)
    return;
  {
    BudgetScope budget(page);
    JS::RootedObject root(cx, owned->root.get());
    JS::RootedValue referencing(cx, owned->referencing.get());
    JS::RootedObject request(cx, owned->request.get());
    JS::RootedObject promise(cx, owned->promise.get());
    JS::RootedValue result(cx);
    JS::RootedObject evaluation(cx);
    page->eval_depth++;
    bool ok = root && JS::ModuleInstantiate(cx, root) && JS::ModuleEvaluate(cx, root, &result);
    page->eval_depth--;
    if (ok) {
      evaluation = result.isObject() ? &result.toObject() : JS::CallOriginalPromiseResolve(cx, result);
    } else {
      if (!root)
        JS_ReportErrorUTF8(cx, "error loading dynamically imported module: %s",
                           specifier_of(cx, request).c_str());
      JS::RootedValue error(cx);
      if (JS_GetPendingException(cx, &error)) {
        JS_ClearPendingException(cx);
        evaluation = JS::CallOriginalPromiseReject(cx, error);
      }
    }
    if (evaluation && !JS::FinishDynamicModuleImport(cx, evaluation, referencing, request, promise))
      JS_ClearPendingException(cx);
  }
  drain_jobs(page);
}

bool dynamic_import_hook(JSContext *cx, JS::HandleValue referencing_private, JS::HandleObject module_request,
                         JS::HandleObject promise)
{
  qb_js *page = current_page(cx);
  if (!page) {
    JS_ReportErrorASCII(cx, "import() is not available here");
    return false;
  }
  const ScriptOrigin *origin = origin_of(referencing_private);
  std::string specifier = specifier_of(cx, module_request);
  std::string url = ModuleMap::resolve(origin ? origin->url : page->document_url, specifier);
  ScriptRequest request{url, origin ? origin->nonce : "", origin ? origin->parser_inserted : false};
  if (url.empty()) {
    JS_ReportErrorUTF8(cx, "module specifier must be absolute http/https URL: %s", specifier.c_str());
    return false;
  }
  if (is_mixed_content(page->document_url, url) || !csp_allows_script(page->csp, page->document_url, request)) {
    std::string shown = shown_url(url);
    console_printf(page, "CSP blocked: module %s", shown.c_str());
    JS_ReportErrorUTF8(cx, "import of %s refused by the page's security policy", shown.c_str());
    return false;
  }
  uint64_t frame_realm = origin ? origin->frame_realm : 0;
  if (!frame_realm && !page->modules)
    page->modules = std::make_unique<ModuleMap>(page);
  ModuleMap *map = frame_realm ? frame_module_map(page, frame_realm, true) : page->modules.get();
  if (!map) {
    JS_ReportErrorASCII(cx, "import() is not available here");
    return false;
  }
  auto pending = std::make_unique<DynamicImport>();
  pending->referencing = referencing_private;
  pending->request = module_request;
  pending->promise = promise;
  DynamicImport *key = pending.get();
  map->dynamic_imports.push_back(std::move(pending));
  map->load_url(request, "", [key, frame_realm](qb_js *page, const GraphResult &result) {
    key->root = result.root;
    defer_script_work(page, [key, frame_realm](qb_js *page) {
      if (ModuleMap *map = module_map_of(page, frame_realm))
        finish_import(page, *map, key);
    });
  });
  return true;
}

} // namespace

void install_module_hooks(JSContext *cx)
{
  JSRuntime *runtime = JS_GetRuntime(cx);
  JS::SetModuleResolveHook(runtime, resolve_hook);
  JS::SetModuleMetadataHook(runtime, metadata_hook);
  JS::SetModuleDynamicImportHook(runtime, dynamic_import_hook);
}

} // namespace qb::js
