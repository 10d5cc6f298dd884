// The DOM bindings' hot paths from script: building a large tree with createElement and
// appendChild, querySelectorAll over the largest sample page (uncached: the document
// changes between the calls), and innerHTML of a 1 MB fragment.
#include "qb_config.h"
#include "qb_js.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Services {
  Services()
  {
    qb_config_init();
    qb_config_mut()->cache_enabled = 0;
    qb_bcache_init();
  }
} const services;

// A page host with a parsed document installed.
class ScriptPage {
public:
  explicit ScriptPage(const std::string &html)
      : js_(qb_js_new(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)),
        document_(qb_html_parse(html.c_str(), static_cast<gssize>(html.size())))
  {
    qb_js_run_scripts_in_doc(js_, document_, "http://bench.test/");
  }
  ~ScriptPage()
  {
    qb_js_free(js_);
    qb_node_free(document_);
  }
  ScriptPage(const ScriptPage &) = delete;
  ScriptPage &operator=(const ScriptPage &) = delete;

  std::string eval(const std::string &source)
  {
    char *result = qb_js_eval_source(js_, source.c_str(), nullptr);
    std::string text = result ? result : "<refused>";
    g_free(result);
    return text;
  }

private:
  qb_js *js_;
  qb_node *document_;
};

std::string largest_sample_page()
{
  fs::path largest;
  for (const auto &entry : fs::directory_iterator(fs::path(QB_TESTDATA_DIR) / "pages"))
    if (entry.path().extension() == ".html" && (largest.empty() || entry.file_size() > fs::file_size(largest)))
      largest = entry.path();
  std::ifstream in(largest, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  char *decoded = qb_html_decode_body(text.str().data(), text.str().size());
  std::string html = decoded ? decoded : "";
  g_free(decoded);
  return html;
}

void BM_CreateAndAppend100k(benchmark::State &state)
{
  for (auto _ : state) {
    // Making and ending the page is not measured.
    state.PauseTiming();
    {
      ScriptPage page("<body></body>");
      state.ResumeTiming();
      benchmark::DoNotOptimize(page.eval("(function () { var b = document.body;"
                                         " for (var i = 0; i < 100000; i++) b.appendChild(document.createElement('div'));"
                                         " return b.childNodes.length })()"));
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_CreateAndAppend100k)->Unit(benchmark::kMillisecond);

// Each selector 20 times, with an insertion before every call so that no call is
// answered from the query cache.
void BM_QuerySelectorAllLargePage(benchmark::State &state)
{
  static const char *const kSelectors[] = {"a", "div", ".%CLASS%", "#%ID%", "a[href]", "div a", "li > a", "*"};
  ScriptPage page(largest_sample_page());
  std::string common_class = page.eval("(function () { var counts = {}, best = '', most = 0;"
                                       " document.querySelectorAll('[class]').forEach(function (e) {"
                                       "  e.classList.forEach(function (c) { counts[c] = (counts[c] || 0) + 1;"
                                       "   if (counts[c] > most) { most = counts[c]; best = c } }) });"
                                       " return best })()");
  std::string some_id = page.eval("document.querySelector('[id]').id");
  std::string script = "var found = 0, spare = document.createElement('i');";
  for (std::string selector : kSelectors) {
    if (selector == ".%CLASS%")
      selector = "." + common_class;
    if (selector == "#%ID%")
      selector = "#" + some_id;
    script += "for (var n = 0; n < 20; n++) { document.body.appendChild(spare);"
              " found += document.querySelectorAll('" + selector + "').length }";
  }
  script += "found";
  std::string result;
  for (auto _ : state)
    benchmark::DoNotOptimize(result = page.eval(script));
  state.SetLabel("class ." + common_class + ", " + result + " matches a run");
  state.SetItemsProcessed(state.iterations() * 20 * static_cast<int64_t>(std::size(kSelectors)));
}
BENCHMARK(BM_QuerySelectorAllLargePage)->Unit(benchmark::kMillisecond);

std::string one_megabyte_of_markup()
{
  std::string markup;
  for (int i = 0; markup.size() < (1 << 20); i++)
    markup += "<div class=\"row r" + std::to_string(i % 7) + "\" id=\"row" + std::to_string(i) +
              "\"><p>Some <b>bold</b> text &amp; a <a href=\"/x" + std::to_string(i) +
              "\">link</a></p><ul><li>one</li><li>two</li></ul></div>\n";
  return markup;
}

// The fragment replaces the one set before, so its removal is measured too.
void BM_InnerHTML1MB(benchmark::State &state)
{
  ScriptPage page("<body><div id=host></div></body>");
  std::string markup = one_megabyte_of_markup();
  g_autofree char *escaped = g_uri_escape_string(markup.c_str(), nullptr, FALSE);
  page.eval("var markup = decodeURIComponent('" + std::string(escaped) + "')");
  for (auto _ : state)
    benchmark::DoNotOptimize(page.eval("var host = document.getElementById('host'); host.innerHTML = markup;"
                                       " host.childNodes.length"));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(markup.size()));
}
BENCHMARK(BM_InnerHTML1MB)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  qb_js_engine_shutdown();
  return 0;
}
