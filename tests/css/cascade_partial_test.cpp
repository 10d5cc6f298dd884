// Styling again only where a change reaches: after each change the partial result must
// equal a full computation element for element, and a change that can reach anywhere
// (or the root element) must refuse.
#include "computed_dump.h"
#include "qb_tree_walk.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Every value of a style and of its pseudo-element styles, as text.
std::string style_text(const qb_style *style)
{
  // An element missing from a table reads as "(none)", so a style present on one side only still
  // shows up as a difference.
  if (!style)
    return "(none)";
  std::string text;
  // Walks every property id and writes an unset one as "5=;", so a value that is set in one style
  // and absent in the other makes the texts differ.
  for (int p = 0; p < QB_CSS_PROP_COUNT; p++) {
    char *value = style->values[p] ? qb_css_value_serialize(style->values[p]) : nullptr;
    text += std::to_string(p) + "=" + (value ? value : "") + ";";
    g_free(value);
  }
  // Pseudo-element styles are qb_style objects too, so the same function serialises them, and
  // their own values are compared as well.
  for (const qb_style *pseudo : style->pseudo)
    if (pseudo)
      text += "[" + style_text(pseudo) + "]";
  return text;
}

std::vector<qb_node *> elements_of(qb_node *root)
{
  std::vector<qb_node *> elements;
  qb::walk_subtree(root, qb::kUnlimitedDepth, [&](qb_node *n, int) {
    if (n->kind == QB_NODE_ELEMENT)
      elements.push_back(n);
    return true;
  });
  return elements;
}

// Owns the document and the parsed sheets, and frees both. Pass it by reference, because a copy
// would free the same pointers again. The sheets are gathered once, in the constructor, so a
// change to the tree afterwards does not parse them anew.
struct Page {
  qb_node *doc;
  std::vector<qb_css_stylesheet *> sheets;
  explicit Page(const std::string &html) : doc(qb_html_parse(html.c_str(), -1))
  {
    collect_style_element_sheets(doc, sheets);
  }
  ~Page()
  {
    for (qb_css_stylesheet *sheet : sheets)
      qb_css_stylesheet_free(sheet);
    qb_node_free(doc);
  }
  // Each call builds a new table, which the caller must destroy.
  GHashTable *full() { return qb_css_compute(doc, sheets.data(), int(sheets.size())); }
  qb_node *by_id(const char *id) { return qb_node_find_by_id(doc, id); }
};

// A change made to the page: returns the elements it reports as changed.
using Change = std::function<std::vector<qb_node *>(Page &)>;

struct Case {
  const char *name;
  const char *css;
  const char *body;
  Change change;
  bool partial; // false: the partial computation must refuse
};

// Reports only the element whose attribute was set. Finding out which other elements that affects
// is left to the partial computation.
std::vector<qb_node *> set_attr(Page &page, const char *id, const char *name, const char *value)
{
  qb_node *element = page.by_id(id);
  qb_element_set_attr(element, name, value);
  return {element};
}

TEST(CascadePartial, EqualsAFullComputationOrRefuses)
{
  // In the first case p becomes 2em of an inherited 30px, a 60px margin, and b inherits the red.
  // In the second, #a gains class k, so the next p turns from first to second of .k and gets order
  // 3, while both spans turn green. In the third, p goes to 7px wide and 14px high, while #q keeps
  // its 5px fallback.
  const Case cases[] = {
      {"class reaches descendants and inheritance", ".on { font-size: 30px; color: red } .on p { margin-left: 2em }",
       "<div id=a><p id=p>x</p><p>y <b>z</b></p></div><div id=b><p>w</p></div>",
       [](Page &p) { return set_attr(p, "a", "class", "on"); }, true},
      {"sibling combinators", ".on + p { color: blue } .on ~ p span { color: green } p:nth-child(2 of .k) { order: 3 }",
       "<p id=a>1</p><p class=k>2<span>s</span></p><p>3<span>t</span></p><div><p class=k>4</p></div>",
       [](Page &p) { return set_attr(p, "a", "class", "on k"); }, true},
      {"style attribute and custom properties", "p { width: var(--w, 5px) } #a p { height: calc(var(--w) * 2) }",
       "<section id=a><p>x</p></section><p id=q>y</p>",
       [](Page &p) { return set_attr(p, "a", "style", "--w: 7px; display: flex"); }, true},
      {"children added", "li:first-child { color: red } li:last-child { color: blue } ul:empty { margin: 9px } "
                         "li:nth-child(odd) { order: 1 } ul + p { padding: 3px }",
       "<ul id=u></ul><p>after</p>",
       [](Page &p) {
         // Only the list is reported, not the three new items, which have no entry in the earlier
         // table. The list stops matching ul:empty, and items 1 and 3 match the odd rule.
         qb_node *list = p.by_id("u");
         for (int i = 0; i < 3; i++)
           qb_node_append_child(list, qb_node_new_element(g_strdup("li")));
         return std::vector<qb_node *>{list};
       },
       true},
      {"pseudo-elements", ".on::before { content: 'x'; color: red } .on::after { content: attr(id) }",
       "<div id=a><span>x</span></div>", [](Page &p) { return set_attr(p, "a", "class", "on"); }, true},
      {":has reaches ancestors", "div:has(.on) { color: red }", "<div><p id=a>x</p></div>",
       [](Page &p) { return set_attr(p, "a", "class", "on"); }, false},
      {"the root element", ".on { font-size: 40px } p { width: 2rem }", "<p id=a>x</p>",
       [](Page &p) {
         // The first element in walk order is the root. Its font size is what rem counts in, so
         // 2rem in p becomes 80px.
         qb_node *html = elements_of(p.doc).front();
         qb_element_set_attr(html, "class", "on");
         return std::vector<qb_node *>{html};
       },
       false},
  };
  for (const Case &c : cases) {
    Page page(std::string("<!doctype html><html><head><style>") + c.css + "</style></head><body>" + c.body +
              "</body></html>");
    // Must run before the change, since it stands for the state that the partial computation
    // starts from.
    GHashTable *before = page.full();
    std::vector<qb_node *> changed = c.change(page);
    GHashTable *partial =
        qb_css_compute_partial(page.doc, page.sheets.data(), int(page.sheets.size()), before, changed.data(),
                               guint(changed.size()));
    // Destroyed before the partial result is read, so that result has to stay valid without the
    // earlier table.
    g_hash_table_destroy(before);
    if (!c.partial) {
      EXPECT_EQ(partial, nullptr) << c.name;
      if (partial)
        g_hash_table_destroy(partial);
      continue;
    }
    // A fatal assertion leaves the whole test, so the cases after a wrong refusal do not run.
    ASSERT_NE(partial, nullptr) << c.name;
    GHashTable *after = page.full();
    // The loop below looks up only elements now in the page; comparing sizes also catches surplus
    // entries.
    EXPECT_EQ(g_hash_table_size(partial), g_hash_table_size(after)) << c.name;
    for (qb_node *element : elements_of(page.doc))
      EXPECT_EQ(style_text(static_cast<qb_style *>(g_hash_table_lookup(partial, element))),
                style_text(static_cast<qb_style *>(g_hash_table_lookup(after, element))))
          << c.name << " <" << element->name << ">";
    g_hash_table_destroy(partial);
    g_hash_table_destroy(after);
  }
}

} // namespace
