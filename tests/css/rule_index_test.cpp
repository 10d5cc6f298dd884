/*
 * Checks how the rules of a stylesheet are filed into buckets by id, class, tag and attribute,
 * separately for each pseudo-element, and how collection turns them into cascade entries for one
 * element. Sheet parses the CSS and builds the index, bucket reads the rule numbers under a key,
 * and collect runs the collection on an element from parsed HTML. Rules are numbered from 0 in
 * source order, and the expected values rest on those numbers.
 */
#include "../../css/cascade_internal.h"

#include "match_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Owns the parsed sheet; the index must be built before index() is used, so the constructor does
// both. Pass it by reference, because a copy would free the same sheet again.
struct Sheet {
  qb_css_stylesheet *sheet;
  explicit Sheet(const char *css) : sheet(qb_css_stylesheet_parse(css, -1)) { qb_css_ensure_rule_index(sheet); }
  ~Sheet() { qb_css_stylesheet_free(sheet); }
  const qb_css_rule_index *index() const { return sheet->rule_index; }
};

// A key that is not in the table gives an empty vector, so "no bucket" and "empty bucket" compare
// equal.
std::vector<guint32> bucket(GHashTable *table, const char *key)
{
  auto *rules = static_cast<GArray *>(g_hash_table_lookup(table, key));
  std::vector<guint32> out;
  for (guint i = 0; rules && i < rules->len; i++)
    out.push_back(g_array_index(rules, guint32, i));
  return out;
}

std::vector<qb_css_cascade_entry> collect(const Sheet &s, qb_node *element)
{
  std::vector<qb_css_cascade_entry> entries;
  qb_css_collect_rules(s.sheet, 1, 1, element, 0, {&entries, nullptr, nullptr}, nullptr, nullptr);
  return entries;
}

TEST(RuleIndex, Buckets)
{
  // Numbering: "#a, div" is 0, "*" 1, ":first-child" 2, "DIV" 3, ".Foo" 4, "[data-x]" 5,
  // "a::before" 6 and "p, ::after" 7.
  Sheet s("#a, div { color: red } * { color: blue } :first-child { color: green } DIV { width: 1px }"
          ".Foo { width: 2px } [data-x] { width: 3px } a::before { content: 'x' } p, ::after { color: red }");
  EXPECT_EQ(bucket(s.index()->buckets[0]->by_id, "a"), std::vector<guint32>{0});
  // Rule 0 is filed once per selector, under both the id and the tag. "DIV" joins "div" because
  // tag keys are lower case, whereas the class key "Foo" keeps its case.
  EXPECT_EQ(bucket(s.index()->buckets[0]->by_tag, "div"), (std::vector<guint32>{0, 3}));
  EXPECT_EQ(bucket(s.index()->buckets[0]->by_class, "Foo"), std::vector<guint32>{4});
  EXPECT_EQ(bucket(s.index()->buckets[0]->by_attr, "data-x"), std::vector<guint32>{5});
  // The rest list takes selectors with no id, class, tag or attribute to file them under. Such
  // rules have to be tried on every element.
  std::vector<guint32> rest((guint32 *)s.index()->buckets[0]->rest->data,
                           (guint32 *)s.index()->buckets[0]->rest->data + s.index()->buckets[0]->rest->len);
  EXPECT_EQ(rest, (std::vector<guint32>{1, 2}));
  EXPECT_EQ(s.sheet->pseudo_element_mask, (1u << QB_PSEUDO_BEFORE) | (1u << QB_PSEUDO_AFTER));
  // A selector is filed under its own pseudo-element only.
  EXPECT_EQ(bucket(s.index()->buckets[0]->by_tag, "a"), std::vector<guint32>{});
  EXPECT_EQ(bucket(s.index()->buckets[0]->by_tag, "p"), std::vector<guint32>{7});
  EXPECT_EQ(bucket(s.index()->buckets[QB_PSEUDO_BEFORE]->by_tag, "a"), std::vector<guint32>{6});
  const GArray *after = s.index()->buckets[QB_PSEUDO_AFTER]->rest;
  ASSERT_EQ(after->len, 1u);
  EXPECT_EQ(g_array_index(after, guint32, 0), 7u);
  // A pseudo-element that no rule uses has a null bucket set, so check the pointer before reading
  // it.
  EXPECT_EQ(s.index()->buckets[QB_PSEUDO_MARKER], nullptr);
}

TEST(RuleIndex, PseudoElementPassesSeeTheirOwnRules)
{
  DocPtr doc = parse_html("<a id=a></a>");
  Sheet s("a { color: red } a::before { content: 'x'; color: blue } a, a::after { width: 1px }");
  struct Row {
    guint32 pseudo;
    std::vector<int> rules;
  };
  // Entries are made per declaration: rule 1 has two, so the ::before pass lists it twice. Rule 2
  // appears in both the element pass and the ::after pass, through a different selector each time.
  for (const Row &row : {Row{0, {0, 2}}, Row{QB_PSEUDO_BEFORE, {1, 1}}, Row{QB_PSEUDO_AFTER, {2}},
                         Row{QB_PSEUDO_MARKER, {}}}) {
    std::vector<qb_css_cascade_entry> entries;
    qb_css_collect_rules(s.sheet, 1, 1, by_id(doc, "a"), row.pseudo, {&entries, nullptr, nullptr}, nullptr, nullptr);
    std::vector<int> rules;
    for (const qb_css_cascade_entry &e : entries)
      rules.push_back(e.rule_order);
    EXPECT_EQ(rules, row.rules) << row.pseudo;
  }
}

// Element a matches rule 0 through #a (1,0,0) and div (0,0,1), and the entry keeps the higher. In
// rule 2, div.x.x (0,2,1) beats .x (0,1,0).
TEST(RuleIndex, CollectionOncePerRuleWithBestSpecificity)
{
  DocPtr doc = parse_html("<div id=a class=\"Foo x\"></div><div id=b class=foo></div>");
  Sheet s("#a, div { color: red } .Foo { width: 2px } .x, div.x.x { height: 1px }");
  std::vector<qb_css_cascade_entry> a = collect(s, by_id(doc, "a"));
  ASSERT_EQ(a.size(), 3u); // the first rule once, though it sits in two buckets
  EXPECT_EQ(a[0].spec_a, 1);
  EXPECT_EQ(a[2].spec_b, 2); // the more specific of the two matching selectors
  EXPECT_EQ(a[2].spec_c, 1);
  std::vector<qb_css_cascade_entry> b = collect(s, by_id(doc, "b"));
  ASSERT_EQ(b.size(), 1u); // .Foo is not .foo
  EXPECT_EQ(b[0].spec_a, 0);
  EXPECT_EQ(b[0].spec_c, 1);
}

TEST(RuleIndex, LayerOrderAndUnknownLayers)
{
  DocPtr doc = parse_html("<p id=p></p>");
  Sheet s("@layer one { p { color: red } } @layer two { p { color: blue } }");
  GHashTable *order = g_hash_table_new(g_str_hash, g_str_equal);
  // The table stores the position plus one, as a missing key reads as 0. The stored 1 therefore
  // comes out as layer_order 0.
  g_hash_table_insert(order, (gpointer) "two", GINT_TO_POINTER(1));
  std::vector<qb_css_cascade_entry> entries;
  qb_css_collect_rules(s.sheet, 1, 1, by_id(doc, "p"), 0, {&entries, nullptr, nullptr}, order, nullptr);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].layer_order, INT_MAX); // "one" is not in the table
  EXPECT_EQ(entries[1].layer_order, 0);
  g_hash_table_destroy(order);
}

} // namespace
