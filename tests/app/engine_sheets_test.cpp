// Stylesheet collection of the page engine against the loopback server: which links
// count, import order and cycles, the depth limit, media and layers, and the fetch
// cache of one page.
#include "engine_test_env.h"
#include "qb_engine.h"
#include "qb_style.h"
#include "test_server.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using qb::test::Gate;
using qb::test::Request;
using qb::test::Response;
using qb::test::Server;

// Serves the sheets of a map (path -> CSS); other paths are 404. With a gate, the
// sheets whose CSS begins with "/*gated*/" are answered once it opens.
class SheetServer {
public:
  explicit SheetServer(std::map<std::string, std::string> sheets, Gate *gate = nullptr)
      : sheets_(std::move(sheets)), gate_(gate), server_([this](const Request &request) { return answer(request); })
  {
  }
  std::string url(const std::string &path = "/") const { return server_.url(path); }
  // Counts each recorded request whose target equals the path exactly, 404 answers included, so
  // tests can also count the fetches of a sheet that is not there.
  size_t requests_for(const std::string &path) const
  {
    size_t n = 0;
    for (const Request &request : server_.requests())
      n += request.target == path;
    return n;
  }

private:
  Response answer(const Request &request)
  {
    Response response;
    // The whole request target is the key, so a sheet is found only under the exact path it was
    // listed with.
    auto it = sheets_.find(request.target);
    if (it == sheets_.end()) {
      response.status = 404;
      response.body = "missing";
    } else {
      // The marker is itself a CSS comment, so it can stay in the body that is sent: it changes no
      // rule, and an @import after it is still valid.
      if (gate_ && it->second.starts_with("/*gated*/"))
        gate_->wait();
      response.header("Content-Type", "text/css");
      response.body = it->second;
    }
    return response;
  }
  // Members are built in this order and destroyed in reverse: the server comes last because its
  // handler reads the map and the gate, which must exist before the first request and outlast the
  // final one.
  std::map<std::string, std::string> sheets_;
  Gate *gate_;
  Server server_;
};

// A sheet that names itself through the custom property --name.
std::string named(const std::string &name, const std::string &more = {})
{
  // The extra text goes first because CSS ignores an @import that follows an ordinary rule.
  return more + ":root { --name: " + name + " }";
}

// The --name of each collected sheet, in order ("?" for a sheet without one).
std::vector<std::string> sheet_names(GPtrArray *sheets)
{
  // Sheets are told apart by content rather than by URL, so one list shows which sheets were
  // collected, how often and in what order. If several rules of a sheet set --name, the last one
  // wins.
  std::vector<std::string> names;
  for (guint i = 0; i < sheets->len; i++) {
    auto *sheet = static_cast<qb_css_stylesheet *>(g_ptr_array_index(sheets, i));
    std::string name = "?";
    for (guint r = 0; r < sheet->rules->len; r++) {
      auto *rule = static_cast<qb_css_rule *>(g_ptr_array_index(sheet->rules, r));
      const char *value =
          rule->extras.custom ? static_cast<const char *>(g_hash_table_lookup(rule->extras.custom, "--name")) : nullptr;
      if (value) {
        // g_strstrip edits its argument in place, so it works on a copy; the value itself belongs
        // to the sheet's rule.
        char *trimmed = g_strstrip(g_strdup(value));
        name = trimmed;
        g_free(trimmed);
      }
    }
    names.push_back(name);
  }
  return names;
}

// One collection of a page; owns the sheets it collected.
struct Collected {
  // Destroying the array hands each sheet to qb_css_stylesheet_free, so pointers taken from it are
  // good only while this object, or another collection sharing the sheet, is alive.
  GPtrArray *sheets = g_ptr_array_new_with_free_func(reinterpret_cast<GDestroyNotify>(qb_css_stylesheet_free));
  Collected(const std::string &html, const std::string &base_url, GHashTable *cache)
  {
    // The document is gone when the constructor returns, so whatever the tests read afterwards has
    // to live in the sheets alone. An empty base URL is passed on as null, meaning a page without
    // a base.
    Document document(html);
    qb_engine_collect_stylesheets(document.root, base_url.empty() ? nullptr : base_url.c_str(), sheets, cache);
  }
  ~Collected() { g_ptr_array_unref(sheets); }
  std::vector<std::string> names() const { return sheet_names(sheets); }
};

// Declared before the collections that use it, so it is destroyed after them.
struct PageCache {
  GHashTable *table = qb_engine_sheet_cache_new();
  ~PageCache() { g_hash_table_destroy(table); }
};

class EngineSheets : public EngineTest {};

struct LinkCase {
  const char *markup;
  bool loaded;
};

// The rel value is a list of words split at whitespace, form feed and tab included, and compared
// without regard to case; the word "alternate" rules a link out even beside "stylesheet". A media
// list counts when one of its entries matches the screen. A sheet answered with 404 adds no entry
// at all, not even an empty one.
TEST_F(EngineSheets, WhichLinksCount)
{
  SheetServer server({{"/s.css", named("S")}});
  const LinkCase cases[] = {
      {"<link rel=stylesheet href=/s.css>", true},
      {"<link rel=STYLESHEET href=/s.css>", true},
      {"<link rel=\"icon\fStyleSheet\" href=/s.css>", true},
      {"<link rel=\"alternate stylesheet\" href=/s.css>", false},
      {"<link rel=\"stylesheet\tALTERNATE\" href=/s.css>", false},
      {"<link rel=icon href=/s.css>", false},
      {"<link rel=stylesheets href=/s.css>", false},
      {"<link rel=stylesheet href=\"\">", false},
      {"<link rel=stylesheet>", false},
      {"<link rel=stylesheet href=/s.css media=print>", false},
      {"<link rel=stylesheet href=/s.css media=\"screen, print\">", true},
      {"<noscript><link rel=stylesheet href=/s.css></noscript>", false},
      {"<link rel=stylesheet href=/missing.css>", false},
  };
  for (const LinkCase &c : cases) {
    // A fresh cache for each case, as they share one URL: a body or failure kept from an earlier
    // case would otherwise decide the next.
    PageCache cache;
    Collected run(std::string("<!doctype html><head>") + c.markup + "</head>", server.url("/page.html"), cache.table);
    EXPECT_EQ(run.names(), c.loaded ? std::vector<std::string>{"S"} : std::vector<std::string>{}) << c.markup;
  }
}

// The link's address is absolute and could be fetched as it stands, so it is the missing base
// alone that keeps it out, and the request count shows it is not even asked for.
TEST_F(EngineSheets, LinksNeedABaseUrlStyleElementsDoNot)
{
  SheetServer server({{"/s.css", named("S")}});
  PageCache cache;
  std::string html =
      "<link rel=stylesheet href=\"" + server.url("/s.css") + "\"><style>" + named("inline") + "</style>";
  Collected run(html, "", cache.table);
  EXPECT_EQ(run.names(), std::vector<std::string>{"inline"});
  EXPECT_EQ(server.requests_for("/s.css"), 0u);
}

// The empty style element leaves no entry; if it did, a "?" would stand between the two names.
TEST_F(EngineSheets, WhichStyleElementsCount)
{
  PageCache cache;
  Collected run("<style media=print>" + named("print") + "</style><style media='screen'>" + named("screen") +
                    "</style><style></style><noscript><style>" + named("noscript") + "</style></noscript><style>" +
                    named("plain") + "</style>",
                "", cache.table);
  EXPECT_EQ(run.names(), (std::vector<std::string>{"screen", "plain"}));
}

TEST_F(EngineSheets, DocumentOrderWithImportsFirst)
{
  SheetServer server({{"/a.css", named("A", "@import 'i.css';")}, {"/i.css", named("I")}, {"/s.css", named("S")}});
  PageCache cache;
  Collected run("<style>@import '/s.css';" + named("one") + "</style><link rel=stylesheet href=a.css><body><style>" +
                    named("two") + "</style>",
                server.url("/dir/../page.html"), cache.table);
  EXPECT_EQ(run.names(), (std::vector<std::string>{"S", "one", "I", "A", "two"}));
}

// Loading a.css reaches b.css, whose import of a.css is dropped because that sheet is already
// being loaded. B is therefore finished first. The names matter as well as the counts, since the
// cache would hide a second use of the same sheet.
TEST_F(EngineSheets, ImportCycleLoadsEachSheetOnce)
{
  SheetServer server({{"/a.css", named("A", "@import 'b.css';")}, {"/b.css", named("B", "@import 'a.css';")}});
  PageCache cache;
  Collected run("<link rel=stylesheet href=/a.css>", server.url("/"), cache.table);
  EXPECT_EQ(run.names(), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(server.requests_for("/a.css"), 1u);
  EXPECT_EQ(server.requests_for("/b.css"), 1u);
}

// The linked s1 is no import, so s2 to s9 make up the eight levels and s10 would be the ninth. The
// server does have s10, so its absence comes from the limit and not from a 404.
TEST_F(EngineSheets, NestedImportsStopBelowTheEighthLevel)
{
  std::map<std::string, std::string> sheets;
  for (int i = 1; i <= 10; i++)
    sheets["/s" + std::to_string(i) + ".css"] =
        named("s" + std::to_string(i), "@import 's" + std::to_string(i + 1) + ".css';");
  SheetServer server(sheets);
  PageCache cache;
  Collected run("<link rel=stylesheet href=/s1.css>", server.url("/"), cache.table);
  EXPECT_EQ(run.names(), (std::vector<std::string>{"s9", "s8", "s7", "s6", "s5", "s4", "s3", "s2", "s1"}));
  EXPECT_EQ(server.requests_for("/s10.css"), 0u);
}

// An import whose media does not match is dropped before any fetch, hence no request for
// print.css.
TEST_F(EngineSheets, ImportMediaAndLayer)
{
  SheetServer server({{"/print.css", named("P")},
                      {"/screen.css", named("Q")},
                      {"/layered.css", named("L", "@layer inner { p { color: red } }")}});
  PageCache cache;
  Collected run("<style>@import 'print.css' print; @import 'screen.css' screen; @import 'layered.css' layer(base);" +
                    named("top") + "</style>",
                server.url("/"), cache.table);
  ASSERT_EQ(run.names(), (std::vector<std::string>{"Q", "L", "top"}));
  EXPECT_EQ(server.requests_for("/print.css"), 0u);
  // Index 1 is the sheet imported into layer(base). Its rule inside "@layer inner" gets the joined
  // name base.inner, and the :root rule after it, which names no layer, gets just base.
  auto *layered = static_cast<qb_css_stylesheet *>(g_ptr_array_index(run.sheets, 1));
  std::vector<std::string> layers;
  for (guint r = 0; r < layered->rules->len; r++) {
    auto *rule = static_cast<qb_css_rule *>(g_ptr_array_index(layered->rules, r));
    layers.push_back(rule->layer ? rule->layer : "(none)");
  }
  EXPECT_EQ(layers, (std::vector<std::string>{"base.inner", "base"}));
}

// url() values of an imported sheet resolve against that sheet, not the page.
TEST_F(EngineSheets, UrlsResolveAgainstTheirOwnSheet)
{
  // The linked /css/a.css is not served and adds nothing, so the two sheets are the import, at
  // index 0, and the style element. Against the page the image would be /img/x.png; against its
  // own sheet it is /css/img/x.png.
  SheetServer server({{"/css/b.css", std::string("p { background-image: url(img/x.png) }")}});
  PageCache cache;
  Collected run("<link rel=stylesheet href=/css/a.css><style>@import 'css/b.css';</style>", server.url("/page.html"),
                cache.table);
  ASSERT_EQ(run.sheets->len, 2u);
  auto *sheet = static_cast<qb_css_stylesheet *>(g_ptr_array_index(run.sheets, 0));
  auto *rule = static_cast<qb_css_rule *>(g_ptr_array_index(sheet->rules, 0));
  ASSERT_EQ(rule->declarations->len, 1u);
  const qb_css_value *value = g_array_index(rule->declarations, qb_css_decl, 0).value;
  ASSERT_EQ(value->kind, QB_CSS_VALUE_URL);
  EXPECT_EQ(std::string(value->text), server.url("/css/img/x.png"));
}

// A failed sheet is remembered for the page as an empty body: later collections (one
// per relayout) neither fetch it again nor use it.
TEST_F(EngineSheets, FetchCacheRemembersFailures)
{
  // The import fails while its importer is served, so S must still be collected without it.
  SheetServer server({{"/s.css", named("S", "@import 'gone.css';")}});
  PageCache cache;
  std::string html = "<link rel=stylesheet href=/s.css><link rel=stylesheet href=/missing.css>";
  for (int i = 0; i < 2; i++) {
    Collected run(html, server.url("/"), cache.table);
    EXPECT_EQ(run.names(), std::vector<std::string>{"S"});
  }
  for (const char *path : {"/s.css", "/missing.css", "/gone.css"})
    EXPECT_EQ(server.requests_for(path), 1u) << path;
  // Entries are keyed by absolute URL, one each for s.css, gone.css and missing.css: failures take
  // a place just as successes do.
  EXPECT_EQ(g_hash_table_size(cache.table), 3u);
  auto *missing = static_cast<GBytes *>(g_hash_table_lookup(cache.table, server.url("/missing.css").c_str()));
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(g_bytes_get_size(missing), 0u);
}

TEST_F(EngineSheets, SheetsOverFileUrls)
{
  TempFolder folder;
  folder.write("base.css", named("base"));
  folder.write("main.css", named("main", "@import url(base.css);"));
  // The file is empty because only its URL is needed, as the base against which main.css resolves.
  std::string page = folder.write("page.html", "");
  PageCache cache;
  Collected run("<link rel=stylesheet href=main.css>", page, cache.table);
  EXPECT_EQ(run.names(), (std::vector<std::string>{"base", "main"}));
}

// Sheet fetches name the page as their referrer, so a page from the web reads no
// local file, neither linked nor imported.
TEST_F(EngineSheets, WebPagesGetNoLocalSheets)
{
  TempFolder folder;
  std::string local = folder.write("local.css", named("local"));
  SheetServer server({{"/a.css", named("A", "@import '" + local + "';")}});
  PageCache cache;
  // A is still collected: a refused import costs only itself, not the sheet that asked for it.
  Collected run("<link rel=stylesheet href='" + local + "'><link rel=stylesheet href=/a.css>", server.url("/"),
                cache.table);
  EXPECT_EQ(run.names(), std::vector<std::string>{"A"});
}

// The prefetch asks for every linked sheet at once and for the imports of each as it
// arrives (also those of a style element); the collections afterwards find every
// sheet, and every failure, in the cache and touch the network no more.
TEST_F(EngineSheets, PrefetchFetchesLinksTogetherThenTheirImports)
{
  Gate gate;
  SheetServer server({{"/a.css", "/*gated*/" + named("A", "@import 'c.css';")},
                      {"/b.css", "/*gated*/" + named("B")},
                      {"/c.css", named("C")},
                      {"/d.css", named("D")}},
                     &gate);
  PageCache cache;
  std::string html = "<style>@import '/d.css';" + named("inline") +
                     "</style><link rel=stylesheet href=/a.css><link rel=stylesheet href=/b.css>"
                     "<link rel=stylesheet href=/missing.css>";
  Document document(html);
  std::string base = server.url("/page.html");
  qb_subresource_loader *loader = qb_subresource_loader_new(base.c_str(), 0);
  qb_engine_prefetch_stylesheets(document.root, base.c_str(), cache.table, loader);
  // Both gated answers must be pending at the same moment, which a loader fetching one sheet after
  // another could not achieve. The gate has to open before the wait below, which would otherwise
  // wait for answers that are being held back.
  EXPECT_TRUE(gate.await_waiting(2));
  gate.open();
  qb_subresource_loader_wait(loader);
  qb_subresource_loader_free(loader);
  for (int i = 0; i < 2; i++) {
    Collected run(html, base, cache.table);
    EXPECT_EQ(run.names(), (std::vector<std::string>{"D", "inline", "C", "A", "B"}));
  }
  for (const char *path : {"/a.css", "/b.css", "/c.css", "/d.css", "/missing.css"})
    EXPECT_EQ(server.requests_for(path), 1u) << path;
}

// A page collects its sheets for every relayout: the same text under the same base
// and scope is parsed once and shared, and a sheet outlives the collection it came
// from while another still holds it.
TEST_F(EngineSheets, CollectionsShareParsedSheets)
{
  SheetServer server({{"/s.css", named("S")}});
  PageCache cache;
  std::string html = "<link rel=stylesheet href=/s.css><style>" + named("inline") + "</style>";
  // Despite its name this collection is made first; it lives outside the block, so it still holds
  // the sheets after the others have let go of theirs.
  auto later = std::make_unique<Collected>(html, server.url("/a/"), cache.table);
  {
    Collected first(html, server.url("/a/"), cache.table);
    ASSERT_EQ(first.sheets->len, 2u);
    for (guint i = 0; i < 2; i++)
      EXPECT_EQ(g_ptr_array_index(first.sheets, i), g_ptr_array_index(later->sheets, i)) << i;
    Collected other_base(html, server.url("/b/"), cache.table);
    // The linked sheet's base is its own URL, the same for both pages, so it is shared. The style
    // element takes the page's URL as base, and /a/ and /b/ differ, so it is parsed anew.
    EXPECT_EQ(g_ptr_array_index(other_base.sheets, 0), g_ptr_array_index(first.sheets, 0));
    EXPECT_NE(g_ptr_array_index(other_base.sheets, 1), g_ptr_array_index(first.sheets, 1));
  }
  EXPECT_EQ(later->names(), (std::vector<std::string>{"S", "inline"}));
  // Same base as before but other text, which must not be answered with the earlier parse.
  Collected changed("<style>" + named("changed") + "</style>", server.url("/a/"), cache.table);
  EXPECT_EQ(changed.names(), std::vector<std::string>{"changed"});
}

// The cascade applies the collected sheets, imported ones before their importer.
TEST_F(EngineSheets, CascadeUsesTheCollectedSheets)
{
  SheetServer server({{"/a.css", "@import 'b.css'; p { z-index: 2 }"}, {"/b.css", "p { z-index: 1; order: 7 }"}});
  PageCache cache;
  Document document("<link rel=stylesheet href=/a.css><p id=p>x</p>");
  // b.css comes first in the cascade, so its z-index 1 loses to the 2 of a.css, while its order 7
  // stays because a.css sets none. The reverse order would give z-index 1.
  GHashTable *styles = qb_engine_compute_cascade(document.root, server.url("/").c_str(), cache.table, nullptr);
  ASSERT_NE(styles, nullptr);
  qb_node *p = qb_node_find_by_id(document.root, "p");
  auto *style = static_cast<qb_style *>(g_hash_table_lookup(styles, p));
  ASSERT_NE(style, nullptr);
  ASSERT_NE(style->values[QB_CSS_PROP_Z_INDEX], nullptr);
  ASSERT_NE(style->values[QB_CSS_PROP_ORDER], nullptr);
  EXPECT_EQ(style->values[QB_CSS_PROP_Z_INDEX]->length.number, 2);
  EXPECT_EQ(style->values[QB_CSS_PROP_ORDER]->length.number, 7);
  g_hash_table_destroy(styles);
}

} // namespace
