// Page hosts: realms of the one engine context, their lifetime (also when freed from
// inside their own running script), evaluation results and the small accessors.
#include "script_test_env.h"

#include "host/host.h"
#include "qb_config.h"

namespace qb::test {

namespace {

using PageHost = ScriptTest;

TEST_F(PageHost, PagesAreIsolatedRealmsAndTheNewestIsCurrent)
{
  EXPECT_EQ(qb_js_current_page(), js);
  qb_js *second = new_host();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(qb_js_current_page(), second);
  EXPECT_EQ(eval("var secret = 'first'; secret"), "first");
  EXPECT_EQ(eval(second, "typeof secret"), "undefined");
  EXPECT_EQ(eval(second, "typeof document + ' ' + typeof console.log"), "undefined function");
}

TEST_F(PageHost, EvaluationGivesTheValueTheErrorOrUndefined)
{
  struct Case {
    const char *source;
    const char *text;
  };
  const Case cases[] = {
      {"1+1", "2"},
      {"throw new Error('x')", "error: Error: x"},
      {"undefined", "undefined"},
      {"var a = 1", "undefined"},
      {"'multi\\nline'", "multi\nline"},
      {"(", "error: SyntaxError: expected expression, got end of script"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(eval(c.source), c.text) << c.source;
  EXPECT_EQ(qb_js_eval_source(nullptr, "1", nullptr), nullptr);
}

TEST_F(PageHost, AccessorsBeforeAndAfterADocument)
{
  EXPECT_STREQ(qb_js_current_url(js), "");
  EXPECT_EQ(qb_js_storage_partition(js), nullptr);
  EXPECT_STREQ(qb_js_current_url(nullptr), "");
  load("<p id=a>x</p>", "http://example.test/one");
  EXPECT_STREQ(qb_js_current_url(js), "http://example.test/one");
  EXPECT_STREQ(qb_js_storage_partition(js), "http://example.test");
  // Documents without an origin get partitions of their own, numbered from 1.
  load("<p>y</p>", "about:blank");
  EXPECT_STREQ(qb_js_storage_partition(js), "opaque://1");
  load("<p>y</p>", "about:blank");
  EXPECT_STREQ(qb_js_storage_partition(js), "opaque://2");
}

TEST_F(PageHost, MutationFlagIsConsumedOnce)
{
  load("<body><p id=a>x</p></body>");
  qb_js_consume_mutated(js);
  EXPECT_EQ(eval("document.getElementById('a').textContent = 'y'"), "y");
  EXPECT_EQ(qb_js_consume_mutated(js), 1);
  EXPECT_EQ(qb_js_consume_mutated(js), 0);
  EXPECT_EQ(qb_js_consume_mutated(nullptr), 0);
}

// Changes to trees no document holds show nowhere: they leave the page unchanged until
// the tree is inserted, and a node taken out of the document changes it.
TEST_F(PageHost, ChangesOutsideTheDocumentLeaveItUnchanged)
{
  load("<body><p id=a>x</p></body>");
  struct Case {
    const char *script;
    int mutated;
  };
  const Case cases[] = {
      {"var d = document.createElement('div'); 1", 0},
      {"d.className = 'k'; 1", 0},
      {"d.innerHTML = '<b>x</b>'; 1", 0},
      {"var f = document.createDocumentFragment(); f.appendChild(document.createElement('i')).id = 'z'; 1", 0},
      {"var t = document.createElement('template'); t.content.appendChild(document.createTextNode('x')); 1", 0},
      {"d.firstChild.remove(); d.setAttribute('title', 't'); 1", 0},
      {"document.body.appendChild(d); 1", 1},
      {"d.className = 'other'; 1", 1},
      {"var p = document.getElementById('a'); p.remove(); 1", 1},
      {"p.title = 'gone'; 1", 0},
      {"f.appendChild(d); 1", 1},
  };
  qb_js_consume_mutated(js);
  for (const Case &c : cases) {
    eval(c.script);
    EXPECT_EQ(qb_js_consume_mutated(js), c.mutated) << c.script;
  }
}

// What the host may style again by itself: the elements of attribute changes that stay
// on their element and the parents of added nodes and changed text; anything else asks
// for the whole document.
TEST_F(PageHost, RestyleNamesWhatChanged)
{
  load("<body><div id=a><p id=p>x</p></div><ul id=u></ul></body>");
  struct Case {
    const char *script;
    int local;
    const char *ids; // of the elements named, in order
  };
  const Case cases[] = {
      {"1", 1, ""},
      {"document.getElementById('a').className = 'on'; document.getElementById('p').dataset.k = 1", 1, "a p"},
      {"document.getElementById('u').appendChild(document.createElement('li'))", 1, "u"},
      {"document.getElementById('p').firstChild.data = 'y'", 1, "p"},
      {"document.getElementById('a').setAttribute('lang', 'fr')", 0, ""},
      {"document.getElementById('u').firstChild.remove()", 0, ""},
      {"document.createElement('div').className = 'x'", 1, ""},
  };
  qb_js_take_restyle(js, nullptr);
  for (const Case &c : cases) {
    eval(c.script);
    GPtrArray *elements = g_ptr_array_new();
    EXPECT_EQ(qb_js_take_restyle(js, elements), c.local) << c.script;
    std::string ids;
    for (guint i = 0; i < elements->len; i++) {
      const char *id = qb_element_get_attr(static_cast<qb_node *>(g_ptr_array_index(elements, i)), "id");
      ids += std::string(ids.empty() ? "" : " ") + (id ? id : "?");
    }
    EXPECT_EQ(ids, c.ids) << c.script;
    g_ptr_array_unref(elements);
  }
}

TEST_F(PageHost, HaltedPageRunsNothingMore)
{
  qb_js_halt(js);
  EXPECT_EQ(qb_js_is_halted(js), 1);
  EXPECT_EQ(eval("1"), "<null>");
  EXPECT_EQ(qb_js_is_halted(nullptr), 0);
}

// The tab closes a page while that page's own script is running (the interrupt handler
// pumps the main loop): the page is halted at once and freed only once the script has
// unwound, and it never calls back into its owner, which is gone (the sanitizer build
// would see either).
TEST_F(PageHost, FreedFromInsideItsOwnScriptGoesAfterTheStackUnwinds)
{
  qb_config_mut()->js_eval_budget_ms = 5000;
  auto *owner_lines = new std::vector<std::string>;
  auto keep = [](const char *line, void *lines) { static_cast<std::vector<std::string> *>(lines)->push_back(line); };
  qb_js *victim = qb_js_new(keep, owner_lines, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(victim, nullptr);
  struct Closer {
    qb_js *page;
    std::vector<std::string> *owner_lines;
    bool freed_inside = false;
  } closer{victim, owner_lines};
  g_timeout_add(50, [](gpointer data) -> gboolean {
    auto *c = static_cast<Closer *>(data);
    qb_js_free(c->page);
    delete c->owner_lines; // the owner goes with its page
    c->freed_inside = true;
    return G_SOURCE_REMOVE;
  }, &closer);
  qb_node *document = qb_html_parse("<script>while (true) {}</script>", -1);
  gint64 start = g_get_monotonic_time();
  qb_js_run_scripts_in_doc(victim, document, "http://example.test/");
  EXPECT_TRUE(closer.freed_inside);
  EXPECT_LT(g_get_monotonic_time() - start, 2 * G_USEC_PER_SEC);
  qb_node_free(document);
  // The other page goes on.
  EXPECT_EQ(eval("6*7"), "42");
}

// A page replaced before the next one runs a script (a refresh loop, quick clicks) is
// the last to hold its heap: freeing it hands the memory back at once.
TEST_F(PageHost, FreedPageTakesItsHeapAlong)
{
  JSContext *cx = qb::js::context();
  auto heap_bytes = [cx] { return JS_GetGCParameter(cx, JSGC_BYTES); };
  qb::js::collect_garbage(false);
  const uint32_t before = heap_bytes();
  qb_js *page = qb_js_new(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(eval(page, "globalThis.kept = Array.from({length: 200000}, (_, i) => ({i, s: 'x' + i})); kept.length"),
            "200000");
  const uint32_t held = heap_bytes();
  ASSERT_GT(held, before + (8u << 20));
  qb_js_free(page);
  EXPECT_LT(heap_bytes(), before + (2u << 20)) << "held " << (held >> 20) << " MiB";
}

// The interrupt handler's main-loop pump never starts a script of the page whose script
// it interrupted: an entry requested meanwhile is refused, another page may run.
TEST_F(PageHost, PumpStartsNoScriptOfTheSamePage)
{
  qb_config_mut()->js_eval_budget_ms = 400;
  qb_js *other = new_host();
  struct Probe {
    qb_js *same, *other;
    std::string same_result, other_result;
  } probe{js, other, {}, {}};
  g_timeout_add(50, [](gpointer data) -> gboolean {
    auto *p = static_cast<Probe *>(data);
    char *same = qb_js_eval_source(p->same, "'ran'", nullptr);
    char *other = qb_js_eval_source(p->other, "'ran'", nullptr);
    p->same_result = same ? same : "<refused>";
    p->other_result = other ? other : "<refused>";
    g_free(same);
    g_free(other);
    return G_SOURCE_REMOVE;
  }, &probe);
  EXPECT_EQ(eval("while (true) {}"), "error: stopped: the script ran past its time budget");
  EXPECT_EQ(probe.same_result, "<refused>");
  EXPECT_EQ(probe.other_result, "ran");
  EXPECT_EQ(eval("'usable'"), "usable");
}

// A second page's endless script started from inside the first page's pump keeps the
// main loop going in turn: the window never waits for a script of any page.
TEST_F(PageHost, PumpsOfDifferentPagesNest)
{
  qb_config_mut()->js_eval_budget_ms = 600;
  struct Nesting {
    qb_js *other;
    gint64 inner_started = 0;
    gint64 inner_ended = 0;
    gint64 tick_during_inner = 0;
  } nesting{new_host()};
  g_timeout_add(50, [](gpointer data) -> gboolean {
    auto *n = static_cast<Nesting *>(data);
    n->inner_started = g_get_monotonic_time();
    g_timeout_add(150, [](gpointer data) -> gboolean {
      static_cast<Nesting *>(data)->tick_during_inner = g_get_monotonic_time();
      return G_SOURCE_REMOVE;
    }, n);
    g_free(qb_js_eval_source(n->other, "while (true) {}", nullptr));
    n->inner_ended = g_get_monotonic_time();
    return G_SOURCE_REMOVE;
  }, &nesting);
  eval("while (true) {}");
  ASSERT_GT(nesting.inner_ended, 0);
  EXPECT_GT(nesting.tick_during_inner, nesting.inner_started);
  EXPECT_LT(nesting.tick_during_inner, nesting.inner_ended);
}

TEST_F(PageHost, EngineNameReportsSpiderMonkey)
{
  EXPECT_EQ(std::string(qb_js_engine_name()).rfind("SpiderMonkey ", 0), 0u) << qb_js_engine_name();
}

} // namespace

} // namespace qb::test
