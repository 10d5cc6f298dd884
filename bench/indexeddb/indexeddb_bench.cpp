// IndexedDB on its SQLite files: 10,000 puts in one transaction (into a store with an
// index), 10,000 reads by key, a cursor over 10,000 records, and getAll of them.
// The databases live in a temporary data folder removed at the end.
#include "qb_config.h"
#include "qb_dom.h"
#include "qb_js.h"

#include <benchmark/benchmark.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <string>

namespace {

// Runs before GLib caches the user folders.
struct DataFolder {
  std::string path;
  DataFolder()
  {
    char *dir = g_dir_make_tmp("qb-idb-bench-XXXXXX", nullptr);
    path = dir;
    g_free(dir);
    g_setenv("XDG_DATA_HOME", path.c_str(), TRUE);
    qb_config_init();
    qb_config_mut()->cache_enabled = 0;
    qb_bcache_init();
  }
  ~DataFolder() { remove_tree(path); }
  static void remove_tree(const std::string &dir)
  {
    if (GDir *listing = g_dir_open(dir.c_str(), 0, nullptr)) {
      while (const char *name = g_dir_read_name(listing)) {
        std::string child = dir + "/" + name;
        if (g_file_test(child.c_str(), G_FILE_TEST_IS_DIR))
          remove_tree(child);
        else
          g_unlink(child.c_str());
      }
      g_dir_close(listing);
    }
    g_rmdir(dir.c_str());
  }
} const folder;

struct Page {
  qb_js *js = qb_js_new(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  qb_node *document = qb_html_parse("<p>bench</p>", 12);
  Page() { qb_js_run_scripts_in_doc(js, document, "http://bench.test/"); }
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
  // Starts `script`, which sets window.done, and runs the main loop until it did.
  std::string run(const std::string &script)
  {
    eval("window.done = undefined;" + script);
    while (eval("window.done === undefined") == "true")
      g_main_context_iteration(nullptr, TRUE);
    return eval("String(window.done)");
  }
};

constexpr int kRecords = 10000;

// A database "bench" with the store "items" (key path "id", an index on "group") and,
// when `fill`, kRecords records in it.
void prepare(Page &page, bool fill)
{
  page.run(R"JS(
    var open = indexedDB.open("bench", 1);
    open.onupgradeneeded = function () {
      open.result.createObjectStore("items", { keyPath: "id" }).createIndex("group", "group");
    };
    open.onsuccess = function () { window.db = open.result; window.done = "open"; };
  )JS");
  if (fill)
    page.run("var t = db.transaction('items', 'readwrite'), s = t.objectStore('items');"
             "for (var i = 0; i < " + std::to_string(kRecords) + "; i++)"
             "  s.put({ id: i, group: i % 100, text: 'record number ' + i });"
             "t.oncomplete = function () { window.done = 'filled'; };");
}

void BM_Put10kInOneTransaction(benchmark::State &state)
{
  Page page;
  prepare(page, false);
  for (auto _ : state)
    page.run("var t = db.transaction('items', 'readwrite'), s = t.objectStore('items');"
             "for (var i = 0; i < " + std::to_string(kRecords) + "; i++)"
             "  s.put({ id: i, group: i % 100, text: 'record number ' + i });"
             "t.oncomplete = function () { window.done = 'complete'; };");
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Put10kInOneTransaction)->Unit(benchmark::kMillisecond);

void BM_Get10kByKey(benchmark::State &state)
{
  Page page;
  prepare(page, true);
  for (auto _ : state)
    page.run("var s = db.transaction('items').objectStore('items'), n = 0;"
             "for (var i = 0; i < " + std::to_string(kRecords) + "; i++)"
             "  s.get(i).onsuccess = function (e) { if (++n === " + std::to_string(kRecords) +
             ") window.done = e.target.result.id; };");
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Get10kByKey)->Unit(benchmark::kMillisecond);

void BM_Cursor10k(benchmark::State &state)
{
  Page page;
  prepare(page, true);
  for (auto _ : state)
    page.run("var n = 0, r = db.transaction('items').objectStore('items').openCursor();"
             "r.onsuccess = function () { if (r.result) { n++; r.result.continue(); } else window.done = n; };");
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Cursor10k)->Unit(benchmark::kMillisecond);

void BM_IndexGetAll10k(benchmark::State &state)
{
  Page page;
  prepare(page, true);
  for (auto _ : state)
    page.run("db.transaction('items').objectStore('items').index('group').getAll().onsuccess ="
             "  function (e) { window.done = e.target.result.length; };");
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_IndexGetAll10k)->Unit(benchmark::kMillisecond);

} // namespace
int main(int argc, char **argv)
{
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  qb_js_engine_shutdown();
  return 0;
}
