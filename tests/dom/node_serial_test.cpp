// Change serials: stable while a subtree is unchanged, fresh after any change in
// it, and never shared between two nodes.
#include "dom_test_util.h"

#include <gtest/gtest.h>

#include <set>

using namespace qb::test;

namespace {

struct Tree {
  NodePtr doc{qb_html_parse("<body><div id=outer><svg id=s><g id=g><rect id=r></rect></g></svg>"
                            "<p id=p>text</p></div></body>",
                            -1)};
  qb_node *el(const char *id) const { return qb_node_find_by_id(doc.get(), id); }
};

TEST(NodeSerial, StableUntilTheSubtreeChanges)
{
  Tree t;
  qb_node *svg = t.el("s");
  guint64 first = qb_node_serial(svg);
  EXPECT_NE(first, 0u);
  EXPECT_EQ(first, qb_node_serial(svg));
  // A change outside the subtree (a sibling, an ancestor's attribute) keeps it.
  qb_element_set_attr(t.el("p"), "class", "x");
  qb_element_set_attr(t.el("outer"), "title", "y");
  EXPECT_EQ(first, qb_node_serial(svg));
}

TEST(NodeSerial, EveryKindOfChangeBelowGivesAFreshSerial)
{
  Tree t;
  qb_node *svg = t.el("s");
  std::set<guint64> seen{qb_node_serial(svg)};
  auto changed = [&](const char *what) {
    guint64 s = qb_node_serial(svg);
    EXPECT_TRUE(seen.insert(s).second) << what;
  };
  qb_element_set_attr(t.el("r"), "fill", "red");
  changed("attribute set deep below");
  qb_element_remove_attr(t.el("r"), "fill");
  changed("attribute removed");
  qb_element_remove_attr(t.el("r"), "absent");
  EXPECT_EQ(*seen.rbegin(), qb_node_serial(svg)) << "removing an absent attribute changes nothing";
  qb_node_append_child(t.el("g"), qb_node_new_element(g_strdup("circle")));
  changed("child appended");
  qb_node *text = qb_node_new_text(g_strdup("a"));
  qb_node_append_child(t.el("r"), text);
  changed("text appended");
  qb_node_replace_text_owned(text, g_strdup("b"));
  changed("text replaced");
  qb_node_set_text_borrow(text, "c");
  changed("text borrowed");
  qb_node_remove(text);
  qb_node_free(text);
  changed("child removed");
  // Moving the rect out of the svg changes the svg and the new parent.
  guint64 p_before = qb_node_serial(t.el("p"));
  qb_node_append_child(t.el("p"), t.el("r"));
  changed("child moved away");
  EXPECT_NE(p_before, qb_node_serial(t.el("p")));
  qb_element_set_attr(svg, "width", "10");
  changed("own attribute");
}

TEST(NodeSerial, ReadingAnAncestorKeepsLaterChangesVisible)
{
  Tree t;
  qb_node *svg = t.el("s");
  guint64 svg_serial = qb_node_serial(svg);
  qb_element_set_attr(t.el("r"), "x", "1");
  // The document is read first: the svg's subtree gets fresh serials too.
  qb_node_serial(t.doc.get());
  guint64 after = qb_node_serial(svg);
  EXPECT_NE(svg_serial, after);
  qb_element_set_attr(t.el("r"), "x", "2");
  EXPECT_NE(after, qb_node_serial(svg));
}

TEST(NodeSerial, NeverSharedEvenAtARecycledAddress)
{
  // The plain allocator hands a freed node's address out again at once.
  std::set<guint64> seen;
  for (int i = 0; i < 64; i++) {
    qb_node *el = qb_node_new_element(g_strdup("svg"));
    EXPECT_TRUE(seen.insert(qb_node_serial(el)).second) << i;
    qb_node_free(el);
  }
  NodePtr a(qb_node_new_element(g_strdup("svg")));
  NodePtr b(qb_node_clone(a.get(), TRUE));
  EXPECT_NE(qb_node_serial(a.get()), qb_node_serial(b.get()));
  EXPECT_EQ(0u, qb_node_serial(nullptr));
}

} // namespace
