// The script host's hot paths: making a page host, making node wrappers, calls from
// script into natives, compiling a 1 MB script cold versus from the bytecode cache,
// dispatching events through a deep tree with listeners, and running 10,000 timers.
#include "scripts/eval.h"
#include "host/host.h"
#include "host/polyfills.h"
#include "qb_config.h"
#include "qb_js.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// The configuration, with the bytecode cache kept in memory only (no files written).
struct Services {
  Services()
  {
    qb_config_init();
    qb_config_mut()->cache_enabled = 0;
    qb_bcache_init();
  }
} const services;

std::string eval(qb_js *js, const char *source)
{
  char *result = qb_js_eval_source(js, source, nullptr);
  std::string text = result ? result : "<refused>";
  g_free(result);
  return text;
}

// A host with a document of `elements` empty <i> elements in its body.
struct Page {
  qb_js *js = qb_js_new(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  qb_node *document = nullptr;
  explicit Page(int elements = 0)
  {
    std::string html = "<body>";
    for (int i = 0; i < elements; i++)
      html += "<i></i>";
    document = qb_html_parse(html.c_str(), static_cast<gssize>(html.size()));
    install();
  }
  void install() { qb_js_run_scripts_in_doc(js, document, "http://bench.test/"); }
  ~Page()
  {
    qb_js_free(js);
    qb_node_free(document);
  }
};

void BM_PageHostCreateAndFree(benchmark::State &state)
{
  for (auto _ : state)
    qb_js_free(qb_js_new(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}
BENCHMARK(BM_PageHostCreateAndFree);

// 100,000 nodes get their wrappers (a new document installed between runs unlinks them).
void BM_Wrap100kNodes(benchmark::State &state)
{
  Page page(100000);
  for (auto _ : state) {
    state.PauseTiming();
    page.install();
    state.ResumeTiming();
    benchmark::DoNotOptimize(eval(page.js, "document.getElementsByTagName('i').length"));
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_Wrap100kNodes)->Unit(benchmark::kMillisecond);

void BM_Native1MCalls(benchmark::State &state)
{
  Page page;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        eval(page.js, "(function () { var b = document.body, n = 0;"
                      " for (let i = 0; i < 1000000; i++) n += b.nodeType; return n })()"));
  state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_Native1MCalls)->Unit(benchmark::kMillisecond);

// Installing a document into a page host, the script library included, and the
// library's own share: its evaluation with the bytecode cache warm (after the first
// installation), as every document after the first pays it.
void BM_DocumentInstall(benchmark::State &state)
{
  Page page(100);
  for (auto _ : state)
    page.install();
}
BENCHMARK(BM_DocumentInstall)->Unit(benchmark::kMicrosecond);

void BM_ScriptLibraryEvaluation(benchmark::State &state)
{
  Page page;
  for (auto _ : state)
    qb::js::eval_classic(page.js, qb::js::polyfill_library(), "<polyfills>",
                         qb::js::new_script_origin(page.js, "http://bench.test/", "", true));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(qb::js::polyfill_library().size()));
}
BENCHMARK(BM_ScriptLibraryEvaluation)->Unit(benchmark::kMicrosecond);

std::string one_megabyte_script(int variant)
{
  std::string source = "// variant " + std::to_string(variant) + "\n";
  for (int i = 0; source.size() < (1 << 20); i++)
    source += "function f" + std::to_string(i) + "(a, b) { var x = a * " + std::to_string(i) +
              " + b; if (x > 1000) { return x % 7; } var o = {k: " + std::to_string(i) +
              ", s: 'text'}; for (var j = 0; j < 3; j++) { x += o.k * j; } return [x, o.s]; }\n";
  return source;
}

Page *g_compile_page = nullptr; // freed before the engine stops

bool compile(const std::string &source)
{
  if (!g_compile_page)
    g_compile_page = new Page;
  JSContext *cx = qb::js::context();
  JSAutoRealm realm(cx, g_compile_page->js->global.get());
  JS::CompileOptions options(cx);
  options.setFileAndLine("big.js", 1);
  bool cached = false;
  JS::RootedScript script(cx, qb::js::compile_classic(cx, options, source, &cached));
  return cached;
}

void BM_Compile1MB(benchmark::State &state)
{
  bool from_cache = state.range(0) == 1;
  std::string cached_source = one_megabyte_script(-1);
  compile(cached_source);
  static int variant = 0; // the benchmark function runs more than once
  for (auto _ : state) {
    state.PauseTiming();
    std::string source = from_cache ? cached_source : one_megabyte_script(variant++);
    state.ResumeTiming();
    if (compile(source) != from_cache) {
      state.SkipWithError("the cache did not answer as expected");
      break;
    }
  }
  state.SetLabel(from_cache ? "cached" : "cold (compile and store)");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(cached_source.size()));
}
BENCHMARK(BM_Compile1MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A click from the window at the innermost of 20 nested elements, each with a capture
// and a bubble listener: 41 listener calls per event.
void BM_DispatchThrough20Levels(benchmark::State &state)
{
  std::string html = "<body>";
  for (int i = 0; i < 20; i++)
    html += "<div>";
  Page page;
  qb_node_free(page.document);
  page.document = qb_html_parse(html.c_str(), static_cast<gssize>(html.size()));
  page.install();
  eval(page.js, "var calls = 0; function count() { calls++ }"
                "var node = document.body; while (node) {"
                "  node.addEventListener('click', count, true); node.addEventListener('click', count);"
                "  node = node.firstElementChild }");
  qb_node *target = qb_node_find_first_element(page.document, "body");
  while (target->first_child && qb_node_is_element_named(target->first_child, "div"))
    target = target->first_child;
  for (auto _ : state) {
    int prevented = 0;
    qb_js_dispatch_mouse_event(page.js, target, "click", 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, nullptr, &prevented);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("calls=" + eval(page.js, "calls"));
}
BENCHMARK(BM_DispatchThrough20Levels)->Unit(benchmark::kMicrosecond);

// 10,000 timers over 0 to 49 ms, scheduled and run to the last.
void BM_TenThousandTimers(benchmark::State &state)
{
  Page page;
  for (auto _ : state) {
    eval(page.js, "var fired = 0; for (var i = 0; i < 10000; i++) setTimeout(function () { fired++ }, i % 50)");
    while (eval(page.js, "fired") != "10000")
      g_main_context_iteration(nullptr, TRUE);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_TenThousandTimers)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete g_compile_page;
  qb_js_engine_shutdown();
  return 0;
}
