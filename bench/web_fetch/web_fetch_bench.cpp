// fetch() from a page against a loopback server: 1,000 sequential requests of a small
// resource, 100 at once, and a 50 MB download read as an ArrayBuffer (with the peak
// resident memory of the process afterwards).
#include "qb_cache.h"
#include "qb_config.h"
#include "qb_dom.h"
#include "qb_js.h"
#include "qb_net.h"
#include "test_server.h"

#include <benchmark/benchmark.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Private XDG folders, made before GLib reads them, and the network layer without a
// disk cache.
struct Services {
  std::string home;
  Services()
  {
    char *dir = g_dir_make_tmp("qb-bench-web-XXXXXX", nullptr);
    home = dir;
    g_free(dir);
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
      // Each folder is named after its variable, such as <home>/XDG_CACHE_HOME, and is open to its
      // owner only.
      std::string path = home + "/" + name;
      g_mkdir_with_parents(path.c_str(), 0700);
      g_setenv(name, path.c_str(), TRUE);
    }
    // Proxy settings inherited from the shell could otherwise send the loopback requests
    // elsewhere.
    for (const char *name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
      g_unsetenv(name);
    qb_config_init();
    // Set after the configuration exists and before the network and cache layers start, so that
    // both start with it off.
    qb_config_mut()->cache_enabled = 0;
    qb_net_init();
    qb_cache_init();
  }
} services;

// The server's answer to every request. "/big/<n>" streams n bytes, the number being read after
// the 5 characters of the prefix; any other target, the page's own included, gets a 14-byte text.
qb::test::Response answer(const qb::test::Request &request)
{
  qb::test::Response response;
  if (request.target.rfind("/big/", 0) == 0) {
    response.stream_bytes = std::strtoul(request.target.c_str() + 5, nullptr, 10);
    response.header("Content-Type", "application/octet-stream");
    return response;
  }
  response.body = "small resource";
  response.header("Content-Type", "text/plain");
  return response;
}

// A page of the server's origin; runs an async script body to its end.
struct Page {
  // Declared first, so it is running before the constructor asks for its URL and is destroyed
  // last, after the script host and the document are freed.
  qb::test::Server server{answer};
  qb_node *document = qb_html_parse("<p>", 3);
  qb_js *js = qb_js_new(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  Page() { qb_js_run_scripts_in_doc(js, document, server.url("/page.html").c_str()); }
  ~Page()
  {
    qb_js_free(js);
    qb_node_free(document);
  }
  std::string eval(const std::string &source)
  {
    char *result = qb_js_eval_source(js, source.c_str(), nullptr);
    std::string text = result ? result : "<refused>";
    g_free(result);
    return text;
  }
  // The value the body returns, as text.
  std::string run(const std::string &body)
  {
    // The mark is reset first, so the result of an earlier run cannot end the wait below. The
    // prefix tells a returned value from a rejection: a body returning 5 gives "ok:5", and one
    // returning nothing gives "ok:undefined", which still ends the wait.
    eval("globalThis.__done = undefined; (async () => {" + body +
         "})().then(v => { __done = 'ok:' + v; }, e => { __done = 'error:' + e; });");
    // The script goes on only as the main loop delivers its events; TRUE lets each turn sleep
    // until there is something to do.
    while (eval("String(globalThis.__done)") == "undefined")
      g_main_context_iteration(nullptr, TRUE);
    return eval("__done");
  }
};

// The highest resident size the process has reached so far, in kB, from Linux's VmHWM line; 0 when
// the status file cannot be read.
long peak_rss_kb()
{
  FILE *status = fopen("/proc/self/status", "r");
  char line[256];
  long kb = 0;
  while (status && fgets(line, sizeof line, status))
    if (strncmp(line, "VmHWM:", 6) == 0)
      kb = strtol(line + 6, nullptr, 10);
  if (status)
    fclose(status);
  return kb;
}

void BM_Fetch1000Sequential(benchmark::State &state)
{
  Page page;
  for (auto _ : state) {
    // Each request is awaited before the next starts, and the query gives each its own URL.
    std::string result = page.run("let n = 0; for (let i = 0; i < 1000; i++)"
                                  " n += (await (await fetch('/small?' + i)).text()).length; return n");
    // 1,000 answers of 14 characters make 14,000; a missing or different body shows up as another
    // total or an error text.
    if (result != "ok:14000")
      state.SkipWithError(result.c_str());
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
// Measured in wall time, since much of a fetch is waiting that the thread's CPU time would not
// show.
BENCHMARK(BM_Fetch1000Sequential)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Fetch100Parallel(benchmark::State &state)
{
  Page page;
  for (auto _ : state) {
    // All requests are started before any is awaited. The joined text has 100 times 14, or 1,400
    // characters.
    std::string result = page.run("const all = []; for (let i = 0; i < 100; i++)"
                                  " all.push(fetch('/small?' + i).then(r => r.text()));"
                                  " return (await Promise.all(all)).join('').length");
    if (result != "ok:1400")
      state.SkipWithError(result.c_str());
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_Fetch100Parallel)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Download50MBAsArrayBuffer(benchmark::State &state)
{
  Page page;
  // The peak never falls, so the growth counts only what the downloads add above the highest point
  // reached before, earlier benchmarks included.
  long before = peak_rss_kb();
  for (auto _ : state) {
    std::string result = page.run("return (await (await fetch('/big/52428800')).arrayBuffer()).byteLength");
    if (result != "ok:52428800")
      state.SkipWithError(result.c_str());
  }
  state.counters["peak_rss_MB"] = static_cast<double>(peak_rss_kb()) / 1024.0;
  state.counters["peak_rss_growth_MB"] = static_cast<double>(peak_rss_kb() - before) / 1024.0;
  // 50 times 1024 times 1024 bytes, the same number as in the URL above.
  state.SetBytesProcessed(state.iterations() * 52428800);
}
// A fixed count of three downloads, instead of letting the library choose how often to repeat
// them.
BENCHMARK(BM_Download50MBAsArrayBuffer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

// The engine and the network layer stop before the process's exit handlers run.
int main(int argc, char **argv)
{
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Each page is local to its benchmark, so none is left when the engine stops. The layers then
  // stop in the reverse of the order in which Services started them.
  qb_js_engine_shutdown();
  qb_cache_shutdown();
  qb_net_shutdown();
  qb_config_shutdown();
  return 0;
}
