// Document indexes (id, class, tag), their upkeep on moves and removals, and the
// element queries.
#include "dom_test_util.h"

#include <gtest/gtest.h>
#include <vector>

using namespace qb::test;

namespace {

class Indexes : public ::testing::Test {
protected:
  void build(const std::string &html)
  {
    doc_ = parse(html);
    qb_doc_indexes_build(doc_.get());
  }
  qb_node *by_id(const char *id) { return qb_node_find_by_id(doc_.get(), id); }
  guint class_count(const char *token)
  {
    GPtrArray *list = qb_doc_class_index_lookup(doc_.get(), token);
    return list ? list->len : 0;
  }
  // Takes a subtree out of the document as the DOM bindings do.
  NodePtr remove(qb_node *node)
  {
    qb_doc_id_index_subtree_removed(doc_.get(), node);
    qb_doc_class_index_subtree_removed(doc_.get(), node);
    qb_doc_tag_index_subtree_removed(doc_.get(), node);
    qb_node_remove(node);
    qb_node_own_strings_deep(node);
    return NodePtr(node);
  }
  void insert(qb_node *parent, qb_node *node)
  {
    qb_node_append_child(parent, node);
    qb_doc_id_index_subtree_added(doc_.get(), node);
    qb_doc_class_index_subtree_added(doc_.get(), node);
    qb_doc_tag_index_subtree_added(doc_.get(), node);
  }
  NodePtr doc_;
};

TEST_F(Indexes, DuplicateIdsAnswerTheFirstAndTheNextOneAfterRemoval)
{
  build("<p id=a class=first></p><div><span id=a class=second></span></div><b id=a class=third></b>");
  qb_node *first = by_id("a");
  ASSERT_TRUE(qb_node_has_class(first, "first", 5));
  NodePtr gone = remove(first);
  // The next element of that id in tree order takes over at once.
  qb_node *next = by_id("a");
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(qb_node_has_class(next, "second", 6));
  NodePtr div = remove(next->parent);
  EXPECT_TRUE(qb_node_has_class(by_id("a"), "third", 5));
  NodePtr last = remove(by_id("a"));
  EXPECT_EQ(by_id("a"), nullptr);
  // Moving an element back in registers it again.
  qb_node *body = qb_node_find_first_element(doc_.get(), "body");
  insert(body, div.release());
  EXPECT_TRUE(qb_node_has_class(by_id("a"), "second", 6));
}

TEST_F(Indexes, IdAttributeChangeKeepsTheIndexCurrent)
{
  build("<p id=a class=one></p><p id=a class=two></p>");
  qb_node *first = by_id("a");
  qb_element_set_attr(first, "id", "b");
  qb_doc_id_index_unregister(doc_.get(), "a", first);
  qb_doc_id_index_register(doc_.get(), "b", first);
  EXPECT_EQ(by_id("b"), first);
  EXPECT_TRUE(qb_node_has_class(by_id("a"), "two", 3));
  qb_doc_id_index_register(doc_.get(), "", first); // empty ids are never entered
  EXPECT_EQ(by_id(""), nullptr);
  // A descendant of the element that gave up the id can take it over.
  build("<div id=c class=outer><span id=c class=inner></span></div>");
  qb_node *outer = by_id("c");
  qb_doc_id_index_unregister(doc_.get(), "c", outer);
  EXPECT_TRUE(qb_node_has_class(by_id("c"), "inner", 5));
  // Unregistering for an element the entry does not point at changes nothing.
  qb_doc_id_index_unregister(doc_.get(), "c", outer);
  EXPECT_TRUE(qb_node_has_class(by_id("c"), "inner", 5));
}

TEST_F(Indexes, ClassIndexHoldsAnElementOnceAndKeepsEmptyArrays)
{
  build("<p class='x x\ty'></p><p class=x></p>");
  EXPECT_EQ(class_count("x"), 2u);
  EXPECT_EQ(class_count("y"), 1u);
  qb_node *first = qb_node_find_first_element(doc_.get(), "p");
  qb_doc_class_index_unregister(doc_.get(), "x y", first);
  EXPECT_EQ(class_count("x"), 1u);
  EXPECT_NE(g_hash_table_lookup(doc_->class_index, "y"), nullptr); // empty, not gone
  EXPECT_EQ(class_count("y"), 0u);
  qb_doc_class_index_register(doc_.get(), "x", first);
  qb_doc_class_index_register(doc_.get(), "x", first);
  EXPECT_EQ(class_count("x"), 2u);
  GPtrArray *list = qb_doc_class_index_lookup(doc_.get(), "x");
  EXPECT_EQ(list->pdata[1], first); // registration order, not document order
}

// Adding a subtree that is already listed lists nobody twice, and removing one keeps
// the others in their order.
TEST_F(Indexes, SubtreesAddedTwiceAndRemovedKeepEachElementOnceInOrder)
{
  std::string items;
  for (int i = 0; i < 3000; ++i)
    items += "<i class='k j'></i>";
  build("<b class=k></b><div id=a>" + items + "</div><div id=b>" + items + "</div><u class=k></u>");
  EXPECT_EQ(class_count("k"), 6002u);
  qb_node *a = by_id("a");
  qb_doc_class_index_subtree_added(doc_.get(), a);
  qb_doc_tag_index_subtree_added(doc_.get(), a);
  EXPECT_EQ(class_count("k"), 6002u);
  EXPECT_EQ(qb_doc_tag_index_lookup(doc_.get(), "i")->len, 6000u);
  NodePtr gone = remove(by_id("b"));
  EXPECT_EQ(class_count("k"), 3002u);
  EXPECT_EQ(class_count("j"), 3000u);
  GPtrArray *list = qb_doc_class_index_lookup(doc_.get(), "k");
  EXPECT_STREQ(static_cast<qb_node *>(list->pdata[0])->name, "b");
  EXPECT_EQ(static_cast<qb_node *>(list->pdata[1])->parent, a);
  EXPECT_STREQ(static_cast<qb_node *>(list->pdata[3001])->name, "u");
}

TEST_F(Indexes, LongClassTokensAreIndexed)
{
  std::string token(300, 'k');
  build("<p class=" + token + "></p>");
  EXPECT_EQ(class_count(token.c_str()), 1u);
}

TEST_F(Indexes, TagIndexLowerCasesAndKeepsEmptyArrays)
{
  build("<div></div><div><div></div></div>");
  GPtrArray *divs = qb_doc_tag_index_lookup(doc_.get(), "DIV");
  ASSERT_NE(divs, nullptr);
  EXPECT_EQ(divs->len, 3u);
  EXPECT_EQ(qb_node_find_first_element(doc_.get(), "DIV"), divs->pdata[0]);
  NodePtr gone = remove(static_cast<qb_node *>(divs->pdata[1]));
  EXPECT_EQ(qb_doc_tag_index_lookup(doc_.get(), "div")->len, 1u);
  NodePtr last = remove(static_cast<qb_node *>(divs->pdata[0]));
  GPtrArray *empty = qb_doc_tag_index_lookup(doc_.get(), "div");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->len, 0u);
  EXPECT_EQ(qb_node_find_first_element(doc_.get(), "div"), nullptr);
  EXPECT_EQ(qb_doc_tag_index_lookup(doc_.get(), ""), nullptr);
  EXPECT_EQ(qb_doc_tag_index_lookup(doc_.get(), "video"), nullptr);
}

TEST_F(Indexes, TemplateContentIsNeverIndexed)
{
  build("<template id=t><p id=inner class=c></p></template>");
  EXPECT_NE(by_id("t"), nullptr);
  EXPECT_EQ(by_id("inner"), nullptr);
  EXPECT_EQ(class_count("c"), 0u);
  EXPECT_EQ(qb_doc_tag_index_lookup(doc_.get(), "p"), nullptr);
  NodePtr plain = parse("<template id=t><p id=inner></p></template>");
  EXPECT_EQ(qb_node_find_by_id(plain.get(), "inner"), nullptr);
  EXPECT_NE(qb_node_find_by_id(plain.get(), "t"), nullptr);
  // The first-element walk does look into template content.
  EXPECT_NE(qb_node_find_first_element(plain.get(), "p"), nullptr);
}

// The indexes hold every element of the document however deep, so that a subtree
// registered at one depth and removed from another leaves nothing behind.
TEST_F(Indexes, ElementsAtAnyDepthAreRegisteredAndLeaveWithTheirSubtree)
{
  qb_node *innermost = nullptr;
  doc_ = nested_divs(600, &innermost);
  qb_element_set_attr(innermost, "id", "deep");
  qb_element_set_attr(innermost, "class", "c");
  qb_doc_id_index_build(doc_.get());
  qb_doc_class_index_build(doc_.get());
  qb_doc_tag_index_build(doc_.get());
  EXPECT_EQ(by_id("deep"), innermost);
  EXPECT_EQ(class_count("c"), 1u);
  qb_node *outer = qb_node_find_first_element(doc_.get(), "div");
  qb_node *inner = outer->first_child->first_child;
  qb_doc_indexes_subtrees_removed(doc_.get(), &inner, 1);
  EXPECT_EQ(by_id("deep"), nullptr);
  EXPECT_EQ(class_count("c"), 0u);
  EXPECT_EQ(qb_doc_tag_index_lookup(doc_.get(), "div")->len, 2u);
}

TEST_F(Indexes, BatchRemovalGivesADuplicateIdToTheNextHolderOutsideTheLeavingSubtrees)
{
  build("<p id=x class=k></p><p id=x></p><div><p id=x></p></div><p id=x class=k></p>");
  GPtrArray *ps = qb_doc_tag_index_lookup(doc_.get(), "p");
  ASSERT_EQ(ps->len, 4u);
  qb_node *first = static_cast<qb_node *>(ps->pdata[0]);
  qb_node *second = static_cast<qb_node *>(ps->pdata[1]);
  qb_node *last = static_cast<qb_node *>(ps->pdata[3]);
  qb_node *div = qb_node_find_first_element(doc_.get(), "div");
  qb_node *leaving[] = {first, second, div};
  qb_doc_indexes_subtrees_removed(doc_.get(), leaving, 3);
  std::vector<NodePtr> gone;
  for (qb_node *node : leaving) {
    qb_node_remove(node);
    qb_node_own_strings_deep(node);
    gone.emplace_back(node);
  }
  EXPECT_EQ(by_id("x"), last);
  EXPECT_EQ(class_count("k"), 1u);
  EXPECT_EQ(qb_doc_tag_index_lookup(doc_.get(), "p")->len, 1u);
  EXPECT_EQ(qb_doc_tag_index_lookup(doc_.get(), "div")->len, 0u);
}

// The one-walk build and the three separate builds give the same lists, also when
// rebuilt over elements already listed, and index what follows a template's content.
TEST_F(Indexes, OneWalkBuildMatchesTheSeparateBuilds)
{
  build("<template><p id=a class='c c'></p><template><i class=c></i></template></template>"
        "<p id=a class='c d'></p><div><template></template><b id=a class=c></b></div><I class=d></I>");
  auto lists = [&] {
    std::string out = qb_node_find_by_id(doc_.get(), "a") ? qb_node_find_by_id(doc_.get(), "a")->name : "-";
    for (const char *token : {"c", "d"})
      out += " ." + std::string(token) + "=" + std::to_string(class_count(token));
    for (const char *tag : {"p", "i", "b", "template"}) {
      GPtrArray *list = qb_doc_tag_index_lookup(doc_.get(), tag);
      out += " " + std::string(tag) + "=" + std::to_string(list ? list->len : 0);
    }
    return out;
  };
  const std::string expected = "p .c=2 .d=2 p=1 i=1 b=1 template=2";
  EXPECT_EQ(lists(), expected);
  qb_doc_indexes_build(doc_.get());
  EXPECT_EQ(lists(), expected);
  qb_doc_id_index_build(doc_.get());
  qb_doc_class_index_build(doc_.get());
  qb_doc_tag_index_build(doc_.get());
  EXPECT_EQ(lists(), expected);
}

TEST(Queries, WalksWithoutIndexes)
{
  NodePtr doc = parse("<section><p id=a></p><DIV id=b></DIV></section>");
  qb_node *section = qb_node_find_first_element(doc.get(), "section");
  ASSERT_NE(section, nullptr);
  EXPECT_TRUE(qb_node_is_element_named(qb_node_find_by_id(section, "b"), "div"));
  EXPECT_EQ(qb_node_find_first_element(section, "DIV"), nullptr);     // exact names without an index
  EXPECT_EQ(qb_node_find_first_element(section, "section"), section); // the start node counts
  EXPECT_EQ(qb_node_find_by_id(section, ""), nullptr);
  EXPECT_EQ(qb_node_find_by_id(nullptr, "a"), nullptr);
  EXPECT_EQ(qb_node_find_first_element(section, nullptr), nullptr);
}

TEST(Queries, HasClassEdgeCases)
{
  NodePtr doc = parse("<p class='  '></p><i class='\fa\r\nbc '></i>");
  qb_node *p = qb_node_find_first_element(doc.get(), "p");
  EXPECT_FALSE(qb_node_has_class(p, "", 0));
  EXPECT_FALSE(qb_node_has_class(p, " ", 1));
  qb_node *i = qb_node_find_first_element(doc.get(), "i");
  EXPECT_TRUE(qb_node_has_class(i, "a", 1));
  EXPECT_TRUE(qb_node_has_class(i, "bc", 2));
  EXPECT_FALSE(qb_node_has_class(i, "b", 1));
  EXPECT_TRUE(qb_node_has_class(i, "bcd", 2)); // length counts, not NUL
  EXPECT_FALSE(qb_node_has_class(nullptr, "a", 1));
  EXPECT_FALSE(qb_node_has_class(doc.get(), "a", 1));
}

} // namespace
