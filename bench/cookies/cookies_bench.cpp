// document.cookie writes in a loop: one page's script sets 3,000 cookies of one host
// (each write reads the cookies of its name, merges, caps the host and may rewrite the
// jar), then reads them back once.
#include "qb_config.h"
#include "qb_net.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// The jars go to a temporary configuration folder; each run is a new site.
struct Services {
  Services()
  {
    char *dir = g_dir_make_tmp("qb-bench-cookies-XXXXXX", nullptr);
    g_setenv("XDG_CONFIG_HOME", dir ? dir : "/tmp", TRUE);
    g_free(dir);
    qb_config_init();
    qb_net_init();
  }
} const services;

void BM_ScriptCookieWrites(benchmark::State &state)
{
  int run = 0;
  for (auto _ : state) {
    std::string page = "http://run" + std::to_string(run++) + ".bench.test/";
    for (int i = 0; i < 3000; ++i)
      benchmark::DoNotOptimize(qb_net_set_cookie_from_js(page.c_str(), ("c" + std::to_string(i) + "=v").c_str()));
    char *visible = qb_net_cookies_for_js(page.c_str());
    benchmark::DoNotOptimize(visible);
    g_free(visible);
  }
}
BENCHMARK(BM_ScriptCookieWrites)->Unit(benchmark::kMillisecond);

} // namespace
