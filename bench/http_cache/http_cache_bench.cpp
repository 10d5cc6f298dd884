// Responses stored into the disk cache one after another, as a page with many
// resources (or many pages) does: the cost of a store should not grow with the number
// of entries the cache already holds. Each run fills a new cache folder.
#include "qb_cache.h"
#include "qb_config.h"

#include <benchmark/benchmark.h>
#include <glib/gstdio.h>

#include <string>

namespace {

void remove_tree(const char *path)
{
  GDir *dir = g_dir_open(path, 0, nullptr);
  if (!dir) {
    g_unlink(path);
    return;
  }
  while (const char *name = g_dir_read_name(dir)) {
    char *child = g_build_filename(path, name, nullptr);
    remove_tree(child);
    g_free(child);
  }
  g_dir_close(dir);
  g_rmdir(path);
}

void BM_CacheStores(benchmark::State &state)
{
  const std::string body(2048, 'b');
  for (auto _ : state) {
    state.PauseTiming();
    char *home = g_dir_make_tmp("qb-bench-cache-XXXXXX", nullptr);
    g_setenv("XDG_CACHE_HOME", home, TRUE);
    qb_config_init();
    qb_cache_init();
    state.ResumeTiming();
    for (int64_t i = 0; i < state.range(0); ++i) {
      std::string url = "http://bench.test/resource/" + std::to_string(i);
      qb_cache_put(url.c_str(), nullptr, url.c_str(), 200, "text/plain", nullptr, nullptr, nullptr, "max-age=600",
                   nullptr, nullptr, reinterpret_cast<const guint8 *>(body.data()), body.size());
    }
    state.PauseTiming();
    qb_cache_shutdown();
    remove_tree(home);
    g_free(home);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CacheStores)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
