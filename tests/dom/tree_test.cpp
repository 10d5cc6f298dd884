// The document tree: construction, linking, freeing, cloning, string ownership,
// attributes and the integer reader.
#include "dom_test_util.h"

#include <gtest/gtest.h>

#include <climits>

using namespace qb::test;

namespace {

std::vector<std::string> child_names(const qb_node *parent)
{
  std::vector<std::string> names;
  for (const qb_node *c = parent->first_child; c; c = c->next_sibling)
    names.push_back(c->name ? c->name : "#");
  return names;
}

TEST(Tree, ConstructorsSetKindAndOwnership)
{
  NodePtr doc(qb_node_new_document());
  EXPECT_EQ(doc->kind, QB_NODE_DOCUMENT);
  EXPECT_EQ(doc->flags, 0);
  NodePtr el(qb_node_new_element(nullptr));
  EXPECT_EQ(el->kind, QB_NODE_ELEMENT);
  EXPECT_EQ(el->flags, QB_NODE_NAME_OWNED);
  NodePtr text(qb_node_new_text(g_strdup("x")));
  EXPECT_EQ(text->flags, QB_NODE_TEXT_OWNED);
  NodePtr comment(qb_node_new_comment(g_strdup("c")));
  EXPECT_EQ(comment->kind, QB_NODE_COMMENT);
}

TEST(Tree, AppendMovesAndKeepsLinksConsistent)
{
  NodePtr a(element("a")), b(element("b"));
  qb_node *x = element("x"), *y = element("y"), *z = element("z");
  qb_node_append_child(a.get(), x);
  qb_node_append_child(a.get(), y);
  qb_node_append_child(a.get(), z);
  qb_node_append_child(a.get(), z); // the last child again: order unchanged
  EXPECT_EQ(child_names(a.get()), (std::vector<std::string>{"x", "y", "z"}));
  qb_node_append_child(b.get(), y); // moves out of a
  EXPECT_EQ(child_names(a.get()), (std::vector<std::string>{"x", "z"}));
  EXPECT_EQ(x->next_sibling, z);
  EXPECT_EQ(z->prev_sibling, x);
  EXPECT_EQ(y->parent, b.get());
  EXPECT_EQ(y->prev_sibling, nullptr);
  qb_node_append_child(a.get(), x); // the first child to the end
  EXPECT_EQ(child_names(a.get()), (std::vector<std::string>{"z", "x"}));
  EXPECT_EQ(a->last_child, x);
  EXPECT_EQ(qb_node_root(y), b.get());
  EXPECT_EQ(qb_node_root(nullptr), nullptr);

  qb_node_remove(z);
  EXPECT_EQ(z->parent, nullptr);
  EXPECT_EQ(z->next_sibling, nullptr);
  EXPECT_EQ(a->first_child, x);
  qb_node_remove(z); // parentless: unchanged
  qb_node_free(z);
}

TEST(Tree, AppendRefusesNullWithCriticals)
{
  NodePtr a(element("a"));
  CriticalCatcher catcher;
  qb_node_append_child(nullptr, a.get());
  qb_node_append_child(a.get(), nullptr);
  ASSERT_EQ(catcher.messages().size(), 2u);
  EXPECT_NE(catcher.messages()[0].find("parent != NULL"), std::string::npos);
  EXPECT_NE(catcher.messages()[1].find("child != NULL"), std::string::npos);
  EXPECT_NE(catcher.messages()[0].find("qb_node_append_child"), std::string::npos);
  EXPECT_EQ(a->first_child, nullptr);
}

std::vector<std::string> *g_hook_log;

void record_free(qb_node *node)
{
  // The node is still whole when its hook runs; its children are gone already.
  g_hook_log->push_back(std::string(node->name ? node->name : "#") + (node->first_child ? "+kids" : ""));
}

TEST(Tree, FreeRunsHooksChildrenFirstAndBackingLast)
{
  std::vector<std::string> log;
  g_hook_log = &log;
  qb_node *root = element("root");
  qb_node *a = element("a"), *b = element("b"), *a1 = element("a1");
  qb_node_append_child(root, a);
  qb_node_append_child(root, b);
  qb_node_append_child(a, a1);
  for (qb_node *n : {root, a, b, a1})
    n->free_hook = record_free;
  qb_node_attach_backing(root, &log,
                         [](void *data) { static_cast<std::vector<std::string> *>(data)->push_back("backing"); });
  qb_node_free(root);
  EXPECT_EQ(log, (std::vector<std::string>{"b", "a1", "a", "root", "backing"}));
}

std::vector<std::string> *g_release_log;
void record_release(qb_node *node)
{
  g_release_log->push_back(std::string("release ") + node->name);
}

// Only marked nodes reach the release callbacks, before their free hook, and a
// callback registered twice runs once.
TEST(Tree, ReleaseCallbacksRunForMarkedNodesOnly)
{
  std::vector<std::string> log;
  g_hook_log = g_release_log = &log;
  qb_node_add_release_cb(record_release);
  qb_node_add_release_cb(record_release);
  qb_node *root = element("root");
  qb_node *marked = element("marked");
  qb_node_append_child(root, marked);
  qb_node_append_child(root, element("plain"));
  qb_node_mark_external(marked);
  marked->free_hook = record_free;
  qb_node_free(root);
  EXPECT_EQ(log, (std::vector<std::string>{"release marked", "marked"}));
}

TEST(Tree, AttachBackingReplacesAndNullNodeDestroys)
{
  int destroyed = 0;
  auto destroy = [](void *data) { ++*static_cast<int *>(data); };
  NodePtr doc(qb_node_new_document());
  qb_node_attach_backing(doc.get(), &destroyed, destroy);
  qb_node_attach_backing(doc.get(), nullptr, nullptr); // the old one is destroyed first
  EXPECT_EQ(destroyed, 1);
  qb_node_attach_backing(nullptr, &destroyed, destroy);
  EXPECT_EQ(destroyed, 2);
}

TEST(Tree, HundredThousandDeepTreeIsFreedWithoutRecursion)
{
  NodePtr doc = nested_divs(100000);
  EXPECT_NE(doc->first_child, nullptr);
  doc.reset(); // a recursive free would overflow the stack here (and under ASan)
}

TEST(Tree, TextSettersTrackOwnership)
{
  NodePtr text(qb_node_new_text(g_strdup("owned")));
  static const char kBorrowed[] = "borrowed";
  qb_node_set_text_borrow(text.get(), kBorrowed);
  EXPECT_EQ(text->flags & QB_NODE_TEXT_OWNED, 0);
  qb_node_replace_text_owned(text.get(), g_strdup("again"));
  EXPECT_STREQ(text->text, "again");
  EXPECT_NE(text->flags & QB_NODE_TEXT_OWNED, 0);
  qb_node_replace_text_owned(nullptr, g_strdup("freed at once")); // ASan checks the leak
  NodePtr el(element("p"));
  qb_node_set_name_borrow(el.get(), "span");
  EXPECT_EQ(el->flags & QB_NODE_NAME_OWNED, 0);
}

TEST(Tree, OwnStringsDeepDetachesParsedNodesFromTheirBacking)
{
  NodePtr frag(qb_html_parse_fragment_in("div", "<p class='a b' id=x>text<!--c--></p>", -1));
  qb_node *p = frag->first_child;
  ASSERT_TRUE(qb_node_is_element_named(p, "p"));
  EXPECT_TRUE(qb_node_has_class(p, "b", 1)); // builds the class cache
  qb_node_remove(p);
  qb_node_own_strings_deep(p);
  EXPECT_EQ(p->class_tokens, nullptr);
  frag.reset(); // the backing dies; p must not point into it
  NodePtr moved(p);
  EXPECT_EQ(take(qb_node_outer_html(p)), "<p class=\"a b\" id=\"x\">text<!--c--></p>");
  EXPECT_TRUE(qb_node_has_class(p, "a", 1));
}

TEST(Tree, CloneCopiesStringsAndOnlyTheFragmentFlag)
{
  NodePtr doc = parse("<p id=x Class=y>hi</p>");
  doc->flags |= QB_NODE_FRAGMENT;
  ASSERT_NE(doc->flags & QB_NODE_QUIRKS, 0);
  NodePtr copy(qb_node_clone(doc.get(), TRUE));
  EXPECT_EQ(copy->flags, QB_NODE_FRAGMENT);
  doc.reset();
  EXPECT_EQ(take(qb_node_inner_html(copy.get())),
            "<html><head></head><body><p id=\"x\" class=\"y\">hi</p></body></html>");

  NodePtr shallow(qb_node_clone(copy->first_child, FALSE));
  EXPECT_EQ(shallow->first_child, nullptr);
  qb_node bogus{};
  bogus.kind = 9;
  EXPECT_EQ(qb_node_clone(&bogus, TRUE), nullptr);
  EXPECT_EQ(qb_node_clone(nullptr, TRUE), nullptr);
}

TEST(Tree, CloneCollapsesAttributesEqualIgnoringCase)
{
  NodePtr el(element("div"));
  qb_element_append_attr_borrow(el.get(), "data-a", "1");
  qb_element_append_attr_borrow(el.get(), "DATA-A", "2");
  NodePtr copy(qb_node_clone(el.get(), FALSE));
  ASSERT_NE(copy->attrs, nullptr);
  EXPECT_STREQ(copy->attrs->name, "data-a");
  EXPECT_STREQ(copy->attrs->value, "2");
  EXPECT_EQ(copy->attrs->next, nullptr);
}

TEST(Tree, DeepCloneCopiesEveryLevelAndSkipsInvalidKinds)
{
  NodePtr doc = nested_divs(100000);
  NodePtr copy(qb_node_clone(doc->first_child, TRUE));
  int levels = 0;
  for (qb_node *n = copy.get(); n; n = n->first_child)
    ++levels;
  EXPECT_EQ(levels, 100000);

  NodePtr parent(element("p"));
  qb_node *bad = qb_node_new_document();
  bad->kind = 42;
  qb_node_append_child(parent.get(), bad);
  qb_node_append_child(parent.get(), element("b"));
  NodePtr cloned(qb_node_clone(parent.get(), TRUE));
  EXPECT_EQ(child_names(cloned.get()), (std::vector<std::string>{"b"}));
}

// --- attributes

TEST(Attributes, LookupCaseRules)
{
  NodePtr el(element("svg"));
  qb_element_append_attr_borrow(el.get(), "id", "a");
  qb_element_append_attr_borrow(el.get(), "Title", "b");
  qb_element_append_attr_borrow(el.get(), "viewBox", "c");
  struct {
    const char *query;
    const char *value;
  } cases[] = {
      {"id", "a"},      {"ID", "a"},          {"title", "b"}, // stored upper first letter matches
      {"TITLE", "b"},   {"viewbox", nullptr},                 // lower query, stored camel: no
      {"viewBox", "c"}, {"VIEWBOX", "c"},     {"missing", nullptr},
  };
  for (const auto &c : cases) {
    const char *v = qb_element_get_attr(el.get(), c.query);
    if (c.value)
      EXPECT_STREQ(v, c.value) << c.query;
    else
      EXPECT_EQ(v, nullptr) << c.query;
  }
  NodePtr lower(element("svg"));
  qb_element_append_attr_borrow(lower.get(), "viewbox", "d");
  EXPECT_STREQ(qb_element_get_attr(lower.get(), "viewBox"), "d");
  NodePtr text(qb_node_new_text(g_strdup("t")));
  EXPECT_EQ(qb_element_get_attr(text.get(), "id"), nullptr);
  EXPECT_EQ(qb_element_get_attr(el.get(), nullptr), nullptr);
  EXPECT_EQ(qb_element_get_attr(nullptr, "id"), nullptr);
}

TEST(Attributes, SetKeepsNameAndPositionAndCopies)
{
  NodePtr el(element("div"));
  qb_element_set_attr(el.get(), "Data-X", "1");
  qb_element_set_attr(el.get(), "title", nullptr);
  qb_element_set_attr(el.get(), "data-x", "2");
  EXPECT_STREQ(el->attrs->name, "Data-X");
  EXPECT_STREQ(el->attrs->value, "2");
  EXPECT_STREQ(el->attrs->next->value, "");
  EXPECT_EQ(el->attrs->next->flags, QB_ATTR_NAME_OWNED | QB_ATTR_VALUE_OWNED);

  CriticalCatcher catcher;
  NodePtr text(qb_node_new_text(g_strdup("t")));
  qb_element_set_attr(nullptr, "a", "b");
  qb_element_set_attr(text.get(), "a", "b");
  qb_element_set_attr(el.get(), nullptr, "b");
  ASSERT_EQ(catcher.messages().size(), 3u);
  EXPECT_NE(catcher.messages()[0].find("el != NULL"), std::string::npos);
  EXPECT_NE(catcher.messages()[1].find("el->kind == QB_NODE_ELEMENT"), std::string::npos);
  EXPECT_NE(catcher.messages()[2].find("name != NULL"), std::string::npos);
  EXPECT_EQ(text->attrs, nullptr);
}

TEST(Attributes, RemoveTakesOnlyTheFirstOfEqualNames)
{
  NodePtr el(element("div"));
  qb_element_append_attr_borrow(el.get(), "a", "1");
  qb_element_append_attr_borrow(el.get(), "b", "2");
  qb_element_append_attr_borrow(el.get(), "A", "3");
  qb_element_remove_attr(el.get(), "A");
  EXPECT_STREQ(el->attrs->name, "b");
  EXPECT_STREQ(qb_element_get_attr(el.get(), "A"), "3");
  qb_element_remove_attr(el.get(), "missing");
  qb_element_remove_attr(nullptr, "a");
}

TEST(Attributes, ClassChangesDropTheTokenCache)
{
  NodePtr el(element("div"));
  qb_element_set_attr(el.get(), "class", "one two");
  EXPECT_TRUE(qb_node_has_class(el.get(), "two", 3));
  qb_element_set_attr(el.get(), "CLASS", "three");
  EXPECT_EQ(el->class_tokens, nullptr);
  EXPECT_FALSE(qb_node_has_class(el.get(), "two", 3));
  EXPECT_TRUE(qb_node_has_class(el.get(), "three", 5));
  qb_element_remove_attr(el.get(), "class");
  EXPECT_FALSE(qb_node_has_class(el.get(), "three", 5));
  qb_element_append_attr_borrow(el.get(), "class", "four");
  EXPECT_TRUE(qb_node_has_class(el.get(), "four", 4));
}

TEST(Attributes, IsElementNamedComparesExactly)
{
  NodePtr el(element("div"));
  EXPECT_TRUE(qb_node_is_element_named(el.get(), "div"));
  EXPECT_FALSE(qb_node_is_element_named(el.get(), "DIV"));
  EXPECT_FALSE(qb_node_is_element_named(nullptr, "div"));
  EXPECT_FALSE(qb_node_is_element_named(el.get(), nullptr));
  NodePtr unnamed(qb_node_new_element(nullptr));
  EXPECT_FALSE(qb_node_is_element_named(unnamed.get(), ""));
}

TEST(ParseInt, Table)
{
  struct {
    const char *text;
    gint32 expected;
    gint32 min, max;
  } cases[] = {
      {"  42px", 42, INT_MIN, INT_MAX},
      {"\t", -1, INT_MIN, INT_MAX},
      {"", -1, INT_MIN, INT_MAX},
      {"abc", -1, INT_MIN, INT_MAX},
      {"+7", 7, INT_MIN, INT_MAX},
      {"-5", 0, 0, 100},
      {"99999999999999999999", 100, 0, 100},
      {"-99999999999999999999", -3, -3, 100},
      {"99999999999999999999", 5, 10, 5}, // min above max: max
      {"12", 5, 10, 5},
      {"3000000000", INT_MAX, INT_MIN, INT_MAX},
      {"+", -1, INT_MIN, INT_MAX},
  };
  for (const auto &c : cases)
    EXPECT_EQ(qb_parse_int(c.text, -1, c.min, c.max), c.expected) << c.text;
  EXPECT_EQ(qb_parse_int(nullptr, 9, 0, 10), 9);
}

} // namespace
