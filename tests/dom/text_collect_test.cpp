// Rendered text, all text and flattening of contenteditable hosts.
#include "form_test_tree.h"
#include "qb_text.h"

#include <gtest/gtest.h>

// Checks the text collectors and the flattening built on the same idea of rendered text, using
// hand-built trees. Rendered text leaves out script, style, noscript and template content, while
// all text keeps it; comments count in neither. Flattening reduces an editable host's content to a
// single text node.
TEST(TextCollect, RenderedAndAllText)
{
  qb_test_tree tree({
      qbt_el("p", {{"id", "p"}},
             {qbt_text("a"), qbt_el("script", {}, {qbt_text("b")}), qbt_text("c"),
              qb_node_new_comment(g_strdup("note")), qbt_el("noscript", {}, {qbt_text("n")}),
              qbt_el("template", {}, {qbt_text("t")})}),
      qbt_el("style", {{"id", "style"}}, {qbt_text("p{}")}),
      qbt_el("div", {{"id", "br"}}, {qbt_text("a"), qbt_el("br"), qbt_text("b")}),
      qbt_el("div", {{"id", "upper"}}, {qbt_el("STYLE", {}, {qbt_text("kept")})}),
  });
  // In "p" the rendered text is "a" plus "c", and all text adds "b", "n" and "t". The skip also
  // applies to the starting node, so "style" renders as empty, and a br adds no line break.
  struct {
    const char *id;
    const char *rendered;
    const char *all;
  } cases[] = {
      {"p", "ac", "abcnt"},
      {"style", "", "p{}"},
      {"br", "ab", "ab"},
      {"upper", "kept", "kept"}, // only the lower-case names are skipped
  };
  for (const auto &c : cases) {
    EXPECT_STREQ(qbt_str(qb_node_collect_text(tree.id(c.id))), c.rendered) << c.id;
    EXPECT_STREQ(qbt_str(qb_node_collect_all_text(tree.id(c.id))), c.all) << c.id;
  }
  qb_node *text = tree.id("p")->first_child;
  EXPECT_STREQ(qbt_str(qb_node_collect_text(text)), "a");
  EXPECT_STREQ(qbt_str(qb_node_collect_all_text(text)), "a");
  qb_node *comment = tree.id("p")->first_child->next_sibling->next_sibling->next_sibling;
  EXPECT_STREQ(qbt_str(qb_node_collect_text(comment)), "");
  EXPECT_STREQ(qbt_str(qb_node_collect_text(nullptr)), "");
  EXPECT_STREQ(qbt_str(qb_node_collect_all_text(nullptr)), "");
}

TEST(TextCollect, TextAtAnyDepth)
{
  qb_node *root = qbt_el("div");
  const auto chain = qbt_chain(root, 100000);
  qb_node_append_child(chain[510], qbt_text("shallow"));
  qb_node_append_child(chain.back(), qbt_text("deep"));
  // The rest of the chain was already a child of chain[510] when "shallow" was appended, so "deep"
  // comes first in document order.
  EXPECT_STREQ(qbt_str(qb_node_collect_text(root)), "deepshallow");
  EXPECT_STREQ(qbt_str(qb_node_collect_all_text(root)), "deepshallow");
  qb_node_free(root);
}

TEST(TextCollect, FlattenEditable)
{
  qb_test_tree tree({
      qbt_el("div", {{"id", "host"}, {"contenteditable", "true"}},
             {qbt_el("b", {}, {qbt_text("x")}), qbt_text("y"), qbt_el("script", {}, {qbt_text("z")})}),
      qbt_el("div", {{"id", "plain"}}, {qbt_el("b", {}, {qbt_text("x")})}),
      qbt_el("textarea", {{"id", "ta"}, {"contenteditable", ""}}, {qbt_text("1"), qbt_text("2")}),
  });
  qb_node *host = tree.id("host");
  qb_node_flatten_editable(host);
  // An emptied host would also have equal first and last children, both null.
  ASSERT_NE(host->first_child, nullptr);
  EXPECT_EQ(host->first_child, host->last_child);
  EXPECT_STREQ(host->first_child->text, "xy");

  // Without contenteditable the content is left as it was, b element included.
  qb_node *plain = tree.id("plain");
  qb_node_flatten_editable(plain);
  EXPECT_TRUE(qb_node_is_element_named(plain->first_child, "b"));

  // Two text nodes make a wrong flattening visible, as it would merge them into one.
  qb_node *ta = tree.id("ta");
  qb_node_flatten_editable(ta); // a textarea is never a host
  EXPECT_NE(ta->first_child, ta->last_child);
  qb_node_flatten_editable(nullptr);
}
