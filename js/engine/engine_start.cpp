// The engine's one context: started on first use on the main thread, stopped once at
// the end of the process. SpiderMonkey allows one context per thread, so every page is
// a realm of this context.
#include "engine_parts.h"
#include "host/host.h"

#include <js/BuildId.h>
#include <js/Initialization.h>

#include <algorithm>
#include <vector>

namespace qb::js {

namespace {

struct EngineState {
  JSContext *cx = nullptr;
  bool stopped = false; // failed to start, or shut down: never started again
  std::vector<qb_js *> pages;
};

EngineState &state()
{
  static EngineState engine;
  return engine;
}

bool write_build_id(JS::BuildIdCharVector *out)
{
  const std::string &id = engine_build_id();
  return out->append(id.data(), id.size());
}

// The engine's own library code, compiled once and kept in the bytecode cache under
// the engine's build id: decoding it is several times cheaper than compiling it at
// every start. The engine reads from the bytes until it shuts down.
constexpr const char *kSelfHostedName = "<engine self-hosted code>";

std::vector<guint8> &self_hosted_bytes()
{
  static std::vector<guint8> bytes;
  return bytes;
}

bool store_self_hosted(JSContext *, JS::SelfHostedCache cache)
{
  const std::string &id = engine_build_id();
  qb_bcache_put(id.data(), id.size(), kSelfHostedName, cache.data(), cache.size());
  return true;
}

JS::SelfHostedCache cached_self_hosted()
{
  const std::string &id = engine_build_id();
  size_t length = 0;
  guint8 *bytes = qb_bcache_get(id.data(), id.size(), kSelfHostedName, &length);
  self_hosted_bytes().assign(bytes, bytes + length);
  g_free(bytes);
  return JS::SelfHostedCache(self_hosted_bytes().data(), self_hosted_bytes().size());
}

// A context with the engine's library code in place, decoded from the cache when it
// holds a copy; a copy the engine rejects gives way to compiling afresh.
JSContext *new_engine_context()
{
  JS::SelfHostedCache cache = cached_self_hosted();
  JSContext *cx = JS_NewContext(context_heap_limit_bytes());
  if (cx && !cache.empty() && !JS::InitSelfHostedCode(cx, cache)) {
    JS_DestroyContext(cx);
    cx = JS_NewContext(context_heap_limit_bytes());
    cache = JS::SelfHostedCache();
  }
  if (cx && cache.empty() && !JS::InitSelfHostedCode(cx, nullptr, store_self_hosted)) {
    JS_DestroyContext(cx);
    return nullptr;
  }
  return cx;
}

JSContext *start_engine()
{
  if (!JS_Init())
    return nullptr;
  // Stencil encoding needs a build id; without one it crashes.
  JS::SetProcessBuildIdOp(write_build_id);
  JSContext *cx = new_engine_context();
  if (!cx)
    return nullptr;
  // JS_NewContext leaves a 32 MiB heap cap behind; the configured one replaces it.
  JS_SetGCParameter(cx, JSGC_MAX_BYTES, context_heap_limit_bytes());
  install_job_queue(cx);
  install_rejection_tracker(cx);
  install_module_hooks(cx);
  install_eval_policy(cx);
  install_page_tracing(cx);
  install_interrupt(cx);
  return cx;
}

} // namespace

const std::string &engine_build_id()
{
  static const std::string id = std::string("quillembrook " QB_VERSION " ") + JS_GetImplementationVersion();
  return id;
}

JSContext *context()
{
  EngineState &engine = state();
  if (!engine.cx && !engine.stopped) {
    engine.cx = start_engine();
    engine.stopped = engine.cx == nullptr;
  }
  return engine.cx;
}

JSContext *context_if_started()
{
  return state().cx;
}

void register_page(qb_js *page)
{
  state().pages.push_back(page);
}

void unregister_page(qb_js *page)
{
  std::vector<qb_js *> &pages = state().pages;
  pages.erase(std::remove(pages.begin(), pages.end(), page), pages.end());
}

const std::vector<qb_js *> &live_pages()
{
  return state().pages;
}

void collect_garbage(bool shrink)
{
  JSContext *cx = context_if_started();
  if (!cx)
    return;
  JS::PrepareForFullGC(cx);
  JS::NonIncrementalGC(cx, shrink ? JS::GCOptions::Shrink : JS::GCOptions::Normal, JS::GCReason::API);
}

void collect_zone_garbage(JS::Zone *zone)
{
  JSContext *cx = context_if_started();
  if (!cx || !zone)
    return;
  JS::PrepareZoneForGC(cx, zone);
  JS::NonIncrementalGC(cx, JS::GCOptions::Normal, JS::GCReason::API);
}

namespace {

long g_gc_stress_every = [] {
  const char *text = g_getenv("QB_JS_GC_STRESS");
  return text ? std::max(0L, atol(text)) : 0L;
}();

} // namespace

void set_gc_stress(long every)
{
  g_gc_stress_every = every;
}

void gc_stress_point(JSContext *cx)
{
  static long calls = 0;
  if (g_gc_stress_every <= 0 || ++calls % g_gc_stress_every != 0)
    return;
  JS::PrepareForFullGC(cx);
  JS::NonIncrementalGC(cx, JS::GCOptions::Shrink, JS::GCReason::API);
}

} // namespace qb::js

const char *qb_js_engine_name(void)
{
  static const std::string name = std::string("SpiderMonkey ") + JS_GetImplementationVersion() + " (bytecode)";
  return name.c_str();
}

void qb_js_engine_shutdown(void)
{
  using namespace qb::js;
  EngineState &engine = state();
  if (!engine.cx) {
    engine.stopped = true;
    return;
  }
  stop_watchdog();
  collect_garbage(false);
  uninstall_page_tracing(engine.cx);
  JS_DestroyContext(engine.cx);
  // The queue outlives the context that points at it.
  uninstall_job_queue();
  engine.cx = nullptr;
  engine.stopped = true;
  JS_ShutDown();
}
