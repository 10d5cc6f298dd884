// localStorage at its 5 MiB quota: a page fills the table with 1 KiB items until the
// quota error, reads every item back, and the whole table is written to its key file.
#include "dom/document/storage.h"
#include "host/host.h"
#include "qb_config.h"
#include "qb_js.h"

#include <benchmark/benchmark.h>
#include <glib/gstdio.h>

#include <string>

namespace {

// The key files go to a temporary data folder, removed at the end.
struct Services {
  std::string data_dir;
  Services()
  {
    char *dir = g_dir_make_tmp("qb-bench-storage-XXXXXX", nullptr);
    data_dir = dir ? dir : "/tmp";
    g_free(dir);
    g_setenv("XDG_DATA_HOME", data_dir.c_str(), TRUE);
    qb_config_init();
    qb_config_mut()->cache_enabled = 0;
    qb_bcache_init();
  }
  // Called at the end of main, after the last page wrote its file.
  void remove_files() const
  {
    std::string product = data_dir + "/quillembrook", files = product + "/localstorage";
    if (GDir *dir = g_dir_open(files.c_str(), 0, nullptr)) {
      while (const char *name = g_dir_read_name(dir))
        g_unlink((files + "/" + name).c_str());
      g_dir_close(dir);
    }
    for (const std::string &path : {files, product, data_dir})
      g_rmdir(path.c_str());
  }
} const services;

// A page of one origin whose scripts give numbers.
class Page {
public:
  Page() { qb_js_run_scripts_in_doc(js_, document_, "http://bench.test/"); }
  ~Page()
  {
    qb_js_free(js_);
    qb_node_free(document_);
  }
  // The number the expression gives (0 when it gives none).
  double number(const char *expression)
  {
    char *text = qb_js_eval_source(js_, expression, nullptr);
    double value = text ? g_ascii_strtod(text, nullptr) : 0;
    g_free(text);
    return value;
  }
  qb::js::StorageState &storage() { return *js_->storage; }

private:
  qb_js *js_ = qb_js_new(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  qb_node *document_ = qb_html_parse("<body>", 6);
};

// Fills the page's localStorage with 1 KiB items until the quota stops it; the count.
constexpr const char kFill[] = "(function () { localStorage.clear(); var value = 'v'.repeat(1024), n = 0;"
                               " try { for (;;) localStorage.setItem('item' + n++, value) } catch (e) {"
                               " if (e.name != 'QuotaExceededError') throw e }"
                               " return localStorage.length })()";

void BM_LocalStorageFillToQuota(benchmark::State &state)
{
  Page page;
  double count = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(count = page.number(kFill));
  state.counters["items"] = count;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}
BENCHMARK(BM_LocalStorageFillToQuota)->Unit(benchmark::kMillisecond);

void BM_LocalStorageReadAllAtQuota(benchmark::State &state)
{
  Page page;
  double count = page.number(kFill);
  for (auto _ : state)
    benchmark::DoNotOptimize(page.number("(function () { var bytes = 0;"
                                           " for (var i = 0; i < localStorage.length; i++)"
                                           " bytes += localStorage.getItem('item' + i).length;"
                                           " return bytes })()"));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}
BENCHMARK(BM_LocalStorageReadAllAtQuota)->Unit(benchmark::kMillisecond);

// The key file of a table at the quota, replaced whole.
void BM_LocalStorageKeyFileWriteAtQuota(benchmark::State &state)
{
  Page page;
  page.number(kFill);
  qb::js::StorageState &storage = page.storage();
  for (auto _ : state)
    qb::js::storage_save(storage);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(qb::js::kStorageQuota));
}
BENCHMARK(BM_LocalStorageKeyFileWriteAtQuota)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  qb_js_engine_shutdown();
  services.remove_files();
  return 0;
}
