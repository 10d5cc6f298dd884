// Random trees built and changed from script for a fixed seed, laid out again between
// the rounds as the tab does (the old box tree handed back first, so that the script
// host may free what script dropped): appends, insertions, removals, moves, markup
// setters, attribute, dataset and text changes, clones, normalize, shadow roots, parsed
// documents, template contents and mutation records. After every round the document's
// id, class and tag answers must agree with the selector engine's walk and never name a
// node outside the document. Under the sanitizer build any node freed too early or index
// entry left behind shows up at once.
#include "engine_test_env.h"

#include "qb_engine.h"
#include "qb_js.h"

// The script host's collection stress (js/engine/engine.h): a shrinking collection every N
// native calls. Set here rather than through the environment, which is read once at start.
namespace qb::js {
void set_gc_stress(long every);
}

namespace {

constexpr int kRounds = 100;

// The script engine ends with the test program.
struct EngineEnvironment : ::testing::Environment {
  void TearDown() override { qb_js_engine_shutdown(); }
};
const auto *engine_environment = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

// The page's script: step() makes one round of changes and checks; it returns "ok" or
// the first disagreement found.
constexpr const char kFuzzScript[] = R"JS(
var seed = SEED;
function rnd(n) { seed = (Math.imul(seed, 1103515245) + 12345) >>> 0; return (seed >>> 8) % n; }
var root = document.body;
var pool = [root];
var tags = ["div", "p", "span", "b", "section", "template", "ul", "li"];
var records = 0;
var observer = new MutationObserver(function (list) { records += list.length; });
observer.observe(root, { childList: true, subtree: true, attributes: true, characterData: true,
                                  attributeOldValue: true, characterDataOldValue: true });
function any() { return pool[rnd(pool.length)]; }
// A node in the document, so that the document's own tree grows too.
function inside() { var all = root.getElementsByTagName("*"); return all.length && rnd(4) ? all[rnd(all.length)] : root; }
function element() {
  var e = document.createElement(tags[rnd(tags.length)]);
  if (rnd(2)) e.id = "i" + rnd(20);
  if (rnd(2)) e.className = "c" + rnd(6) + (rnd(2) ? " c" + rnd(6) : "");
  pool.push(e);
  return e;
}
var markup = ["<p class=c1 id=i3>x<b class=c2>y</b></p>", "<div><span id=i7 class='c3 c1'></span>t</div>",
              "<ul><li class=c0>a</li><li id=i1>b</li></ul>", "", "text only", "<template><i class=c5></i></template>"];
var operations = [
  function () { (rnd(2) ? inside() : any()).appendChild(rnd(3) ? element() : document.createTextNode("t" + rnd(9))); },
  function () { var p = rnd(2) ? inside() : any(); p.insertBefore(element(), p.firstChild); },
  function () { var e = any(); if (e !== root) inside().appendChild(e); },
  function () { var e = any(); if (e !== root) e.remove(); },
  function () { var a = any(), b = any(); if (b !== root) a.appendChild(b); },
  function () { any().innerHTML = markup[rnd(markup.length)]; },
  function () { var e = any(); if (e.setAttribute) e.setAttribute(rnd(2) ? "id" : "class", "c" + rnd(6)); },
  function () { var e = any(); if (e.classList) e.classList.toggle("c" + rnd(6)); },
  function () { any().textContent = "text" + rnd(5); },
  function () { var e = any(); if (e !== root && e.parentNode) e.outerHTML = markup[rnd(markup.length)]; },
  function () { any().insertAdjacentHTML(["beforebegin", "afterbegin", "beforeend", "afterend"][rnd(4)], markup[rnd(markup.length)]); },
  function () { pool.push(any().cloneNode(true)); },
  function () { var e = any(); e.append("a", element(), "b"); e.normalize(); },
  function () { var e = any(); if (e !== root && e.parentNode) e.replaceWith(element(), "r"); },
  function () { var e = any(); if (e.firstChild) e.replaceChild(element(), e.firstChild); },
  function () { var e = any(); e.replaceChildren.apply(e, pool.slice(-4).filter(function (n) { return n !== root; })); },
  function () { pool = pool.filter(function () { return rnd(4) !== 0; }); pool.push(root); },
  function () { var t = any().firstChild; if (t && t.nodeType === 3) { t.appendData("d"); if (t.length > 1) t.splitText(1); } },
  function () { var e = any(); if (e !== root) try { e.attachShadow({ mode: "open" }).innerHTML = markup[rnd(markup.length)]; } catch (x) {} },
  function () { var e = any(); if (e !== root && e.parentNode) e.insertAdjacentElement(["beforebegin", "afterend"][rnd(2)], element()); },
  function () { var e = any(); e.dataset["k" + rnd(3)] = "v"; e.toggleAttribute("data-t"); e.removeAttribute(rnd(2) ? "id" : "class"); },
  function () { any().innerText = "a\nb"; },
  function () { var d = new DOMParser().parseFromString(markup[rnd(markup.length)], "text/html");
                if (d.body && d.body.firstChild) any().appendChild(d.body.firstChild); },
  function () { var t = document.createElement("template"); t.innerHTML = markup[rnd(markup.length)];
                t.content.appendChild(element()); any().appendChild(rnd(2) ? t : t.content); },
];
function sameList(a, b) {
  if (a.length !== b.length) return false;
  for (var i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}
function check() {
  for (var k = 0; k < 6; k++) {
    var byIndex = document.querySelectorAll(".c" + k);
    if (!sameList(byIndex, document.querySelectorAll("[class~=c" + k + "]"))) return "class c" + k + " differs";
    if (!sameList(byIndex, document.getElementsByClassName("c" + k))) return "getElementsByClassName c" + k + " differs";
  }
  for (var i = 0; i < 20; i++) {
    var first = document.getElementById("i" + i);
    if (first !== document.querySelector("[id=i" + i + "]")) return "id i" + i + " differs";
    // isConnected, not document.contains: the indexes also hold the elements of shadow
    // trees, which contains() does not enter.
    if (first && !first.isConnected) return "id i" + i + " is not in the document";
  }
  for (var t = 0; t < tags.length; t++)
    if (!sameList(document.getElementsByTagName(tags[t]), document.querySelectorAll(tags[t] + ":not(.none)")))
      return "tag " + tags[t] + " differs";
  return "ok";
}
function step() {
  if (root !== document.body) return "the body was replaced";
  for (var n = 0; n < 40; n++) {
    if (pool.length > 400) pool = pool.slice(-200).concat([root]);
    operations[rnd(operations.length)]();
  }
  return check();
}
)JS";

class DomScriptFuzz : public EngineTest {
protected:
  void SetUp() override
  {
    EngineTest::SetUp();
    qb::js::set_gc_stress(50);
    js_ = qb_js_new(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(js_, nullptr);
    // QB_DOM_FUZZ_SEED explores other seeds by hand; the suite runs the fixed one.
    const char *seed = g_getenv("QB_DOM_FUZZ_SEED");
    std::string script = kFuzzScript;
    script.replace(script.find("SEED"), 4, seed && *seed ? seed : "20240611");
    std::string html = "<body><script>" + script + "</script></body>";
    document_ = qb_html_parse(html.c_str(), static_cast<gssize>(html.size()));
    cache_ = qb_engine_sheet_cache_new();
    qb_js_run_scripts_in_doc(js_, document_, "http://fuzz.test/");
    relayout();
  }
  void TearDown() override
  {
    qb_js_set_layout_root(js_, nullptr);
    qb_js_set_style_table(js_, nullptr);
    qb_js_free(js_);
    drop_layout();
    qb_node_free(document_);
    g_hash_table_destroy(cache_);
    qb::js::set_gc_stress(0);
    EngineTest::TearDown();
  }

  // As the tab does: the host lets go of the old tree before it is freed, then gets the
  // new one (which lets it free the detached nodes nothing reaches).
  void relayout()
  {
    qb_js_set_layout_root(js_, nullptr);
    qb_js_set_style_table(js_, nullptr);
    drop_layout();
    styles_ = qb_engine_relayout(document_, "http://fuzz.test/", 800, nullptr, nullptr, js_, 600, cache_, nullptr, 0,
                                 0, &boxes_, nullptr, nullptr, nullptr);
    qb_js_set_style_table(js_, styles_);
    qb_js_set_layout_root(js_, boxes_);
  }

  std::string eval(const char *source)
  {
    char *result = qb_js_eval_source(js_, source, "fuzz");
    std::string text = result ? result : "<refused>";
    g_free(result);
    return text;
  }

  qb_js *js_ = nullptr;

private:
  void drop_layout()
  {
    qb_box_free(boxes_);
    boxes_ = nullptr;
    if (styles_)
      g_hash_table_destroy(styles_);
    styles_ = nullptr;
  }

  qb_node *document_ = nullptr;
  GHashTable *cache_ = nullptr;
  GHashTable *styles_ = nullptr;
  qb_box *boxes_ = nullptr;
};

TEST_F(DomScriptFuzz, RandomTreeChangesKeepQueriesAndMemorySound)
{
  for (int round = 0; round < kRounds; round++) {
    ASSERT_EQ(eval("step()"), "ok") << "round " << round;
    qb_js_drain_jobs(js_);
    relayout();
  }
  EXPECT_NE(eval("records"), "0");
}

} // namespace
