// Node wrappers: one object per node, kept while the node is in the document, moved
// safely by compacting collections, and letting a node go only when nothing reaches it.
#include "script_test_env.h"

#include "qb_box.h"

#include "host/host.h"

namespace qb::test {

namespace {

using NodeWrappers = ScriptTest;

const char kPage[] = "<html><head></head><body><h3 id=h>title</h3><div id=d><p>one</p><p>two</p></div></body></html>";

TEST_F(NodeWrappers, OneObjectPerNodeAndTheDocumentIsTheDocumentObject)
{
  load(kPage);
  EXPECT_EQ(eval("var d = document.getElementById('d'); d.firstChild === d.firstChild"), "true");
  EXPECT_EQ(eval("d.firstChild.mark = 7; d.firstElementChild.mark"), "7");
  EXPECT_EQ(eval("document.body.parentNode.parentNode === document"), "true");
  EXPECT_EQ(eval("d.ownerDocument === document && document.documentElement.tagName"), "HTML");
}

TEST_F(NodeWrappers, ReadOnlyMembersIgnoreAssignmentsEvenInStrictCode)
{
  load(kPage);
  EXPECT_EQ(eval("'use strict'; var h = document.getElementById('h'); h.tagName = 'X'; h.nodeType = 3;"
                 "h.tagName + ' ' + h.nodeType"),
            "H3 1");
}

TEST_F(NodeWrappers, InstanceofFollowsTheNodeNotTheClass)
{
  load(kPage);
  struct Case {
    const char *expression;
    const char *result;
  };
  const Case cases[] = {
      {"document.createElement('h3') instanceof HTMLHeadingElement", "true"},
      {"document.createElement('h3') instanceof HTMLDivElement", "false"},
      {"document.createElement('my-div') instanceof HTMLDivElement", "false"},
      {"({}) instanceof HTMLDivElement", "false"},
      {"document.createTextNode('t') instanceof Text", "true"},
      {"document.createTextNode('t') instanceof CharacterData", "true"},
      {"document.createComment('c') instanceof Comment", "true"},
      {"document.createComment('c') instanceof Text", "false"},
      {"document.createElement('td') instanceof HTMLTableCellElement", "true"},
      {"document.body instanceof HTMLElement && document.body instanceof Node", "true"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(eval(c.expression), c.result) << c.expression;
}

TEST_F(NodeWrappers, StubsAreHonest)
{
  load(kPage);
  EXPECT_EQ(eval("document.body.requestVideoFrameCallback(() => 0) > 0"), "true");
  EXPECT_EQ(eval("document.body.naturalHeight === 0"), "true");
  EXPECT_EQ(eval("document.body.lookupPrefix('x')"), "null");
}

// Every N native calls a compacting collection runs: wrappers move, and every one kept
// in the host must still lead to its node.
TEST_F(NodeWrappers, WrappersSurviveCompactingCollections)
{
  load(kPage);
  qb::js::set_gc_stress(7);
  EXPECT_EQ(eval("var list = []; for (let i = 0; i < 300; i++) { let e = document.createElement('i');"
                 " e.n = i; if (i % 3 == 0) document.body.appendChild(e); list.push(e); }"
                 "list = null; var found = document.getElementsByTagName('i');"
                 "found.length + ' ' + found.every((e, k) => e.n === k * 3 && e.parentNode === document.body)"),
            "100 true");
  qb::js::set_gc_stress(0);
  qb::js::collect_garbage(true);
  EXPECT_EQ(eval("document.getElementsByTagName('i')[99].n"), "297");
}

// A node that script removed is freed only after its wrapper is gone and a new box tree
// was handed over; the sanitizer build catches a node freed too early.
TEST_F(NodeWrappers, RemovedNodeIsFreedOnlyWhenNothingReachesIt)
{
  load(kPage);
  EXPECT_EQ(eval("var kept = document.getElementById('d'); kept.remove(); kept.firstChild.textContent"), "one");
  qb_js_set_layout_root(js, nullptr);
  qb::js::collect_garbage(true);
  qb_box *tree = qb_box_alloc(QB_BOX_BLOCK); // any new tree
  qb_js_set_layout_root(js, tree);
  EXPECT_EQ(js->script_owned.size(), 1u) << "a node whose wrapper is alive stays";
  EXPECT_EQ(eval("kept.lastChild.textContent + kept.childNodes.length"), "two2");

  EXPECT_EQ(eval("kept = null; 'dropped'"), "dropped");
  qb::js::collect_garbage(true);
  EXPECT_EQ(js->script_owned.size(), 1u) << "no new box tree yet";
  qb_js_set_layout_root(js, nullptr);
  qb_js_set_layout_root(js, tree);
  EXPECT_EQ(js->script_owned.size(), 0u);
  qb_js_set_layout_root(js, nullptr);
  qb_box_free(tree);
}

// After its node was freed (a new document replaced the old one), a wrapper that script
// still holds answers with the defaults.
TEST_F(NodeWrappers, WrapperOfAFreedNodeGivesDefaults)
{
  load(kPage);
  eval("globalThis.old = document.getElementById('h')");
  load("<p>second document</p>");
  EXPECT_EQ(eval("[old.tagName, old.textContent, old.firstChild, old.getAttribute('id')].join('|')"), "|||");
  EXPECT_EQ(eval("old.tagName === null && old.textContent === null"), "true");
}

} // namespace

} // namespace qb::test
