// The HTML parse bridge: tree conversion, names, templates, declarative shadow
// roots, quirks, fragments and the private-attribute rule.
#include "dom_test_util.h"
#include "qb_text.h"
#include "qb_dom_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace qb::test;

namespace {

qb_node *body_of(qb_node *doc)
{
  return qb_node_find_first_element(doc, "body");
}

TEST(Parse, DoctypeIsDroppedAndCommentsStay)
{
  NodePtr doc = parse("<!DOCTYPE html><!--a--><html><body>x</body></html><!--b-->");
  EXPECT_EQ(dump(doc.get()),
            "#document\n"
            "  <!--a-->\n"
            "  <html>\n"
            "    <head>\n"
            "    <body>\n"
            "      \"x\"\n"
            "  <!--b-->\n"); // a comment after </html> belongs to the document
  EXPECT_EQ(doc->flags & QB_NODE_QUIRKS, 0);
  EXPECT_NE(doc->backing, nullptr);
}

TEST(Parse, QuirksModeFlag)
{
  NodePtr quirks = parse("<p>no doctype");
  EXPECT_NE(quirks->flags & QB_NODE_QUIRKS, 0);
  NodePtr limited = parse("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                          "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\"><p>");
  EXPECT_EQ(limited->flags & QB_NODE_QUIRKS, 0);
}

TEST(Parse, ForeignNamesKeepTheirCase)
{
  NodePtr doc = parse("<svg viewBox='0 0 1 1' xlink:href=#a xmlns:xlink=x><clipPath/><linearGradient/><foreignObject>"
                      "<clipPath></clipPath><MyTag></MyTag></foreignObject><feDropShadow/></svg>"
                      "<math definitionURL=u><mi/></math><Custom-Tag/>");
  qb_node *svg = qb_node_find_first_element(doc.get(), "svg");
  ASSERT_NE(svg, nullptr);
  EXPECT_STREQ(qb_element_get_attr(svg, "viewBox"), "0 0 1 1");
  EXPECT_STREQ(qb_element_get_attr(svg, "xlink:href"), "#a");
  EXPECT_STREQ(qb_element_get_attr(svg, "xmlns:xlink"), "x");
  for (const char *name : {"clipPath", "linearGradient", "foreignObject", "feDropShadow", "custom-tag"})
    EXPECT_NE(qb_node_find_first_element(doc.get(), name), nullptr) << name;
  // Inside foreignObject, HTML rules apply again: lower-case names.
  qb_node *fo = qb_node_find_first_element(doc.get(), "foreignObject");
  EXPECT_TRUE(qb_node_is_element_named(fo->first_child, "clippath"));
  EXPECT_TRUE(qb_node_is_element_named(fo->last_child, "mytag"));
  qb_node *math = qb_node_find_first_element(doc.get(), "math");
  EXPECT_STREQ(qb_element_get_attr(math, "definitionURL"), "u");
}

TEST(Parse, TemplateContentBecomesChildren)
{
  NodePtr doc = parse("<template><td>cell</td></template>");
  qb_node *tpl = qb_node_find_first_element(doc.get(), "template");
  ASSERT_NE(tpl, nullptr);
  EXPECT_TRUE(qb_node_is_element_named(tpl->first_child, "td"));
}

TEST(Parse, DeclarativeShadowRoots)
{
  struct {
    const char *markup;
    const char *name;
    const char *marker; // the shadow root's mode, or NULL for none
  } cases[] = {
      {"<div><template shadowrootmode=open><p></p></template></div>", "div", "open"},
      {"<div><template shadowrootmode=CLOSED></template></div>", "div", "closed"},
      {"<div><template shadowroot=closed></template></div>", "div", "closed"},
      {"<div><template shadowrootmode=other shadowroot=open></template></div>", "template", nullptr},
      {"<div><template></template></div>", "template", nullptr},
  };
  for (const auto &c : cases) {
    NodePtr doc = parse(c.markup);
    qb_node *host = body_of(doc.get())->first_child;
    qb_node *root = host->first_child;
    ASSERT_NE(root, nullptr) << c.markup;
    EXPECT_STREQ(root->name, c.name) << c.markup;
    const char *marker = nullptr;
    if (qb_node_is_shadow_root(root))
      marker = root->flags & QB_NODE_SHADOW_CLOSED ? "closed" : "open";
    EXPECT_STREQ(marker, c.marker) << c.markup;
    EXPECT_EQ(qb_element_get_attr(root, "data-qb-shadow-root"), nullptr) << c.markup; // no attribute tells
  }
  NodePtr doc = parse("<div><template shadowrootmode=open><p>x</p></template></div>");
  qb_node *root = body_of(doc.get())->first_child->first_child;
  EXPECT_STREQ(qb_element_get_attr(root, "shadowrootmode"), "open"); // the mode attribute stays
  EXPECT_TRUE(qb_node_is_element_named(root->first_child, "p"));
}

TEST(Parse, NestedAndTooDeepShadowRoots)
{
  NodePtr nested = parse("<div><template shadowrootmode=open><span><template shadowrootmode=closed></template></span>"
                         "</template></div>");
  EXPECT_EQ(qb_node_find_first_element(nested.get(), "template"), nullptr);

  // html, body and 510 divs: the template, written 513 levels down, joins the last div
  // at the parser's depth cap and becomes a shadow root there like any other.
  std::string deep;
  for (int i = 0; i < 510; ++i)
    deep += "<div>";
  deep += "<template shadowrootmode=open></template>";
  NodePtr doc = parse(deep);
  EXPECT_EQ(qb_node_find_first_element(doc.get(), "template"), nullptr);
  qb_node *n = doc.get();
  int depth = 0;
  while (n->last_child) {
    n = n->last_child;
    ++depth;
  }
  EXPECT_EQ(depth, 511);
  EXPECT_TRUE(qb_node_is_shadow_root(n));
  EXPECT_FALSE(n->flags & QB_NODE_SHADOW_CLOSED);
  EXPECT_STREQ(n->prev_sibling->name, "div");
}

TEST(Parse, PrivateAttributesFromMarkupAreDropped)
{
  NodePtr doc = parse("<input data-qb-file-path=/etc/passwd DATA-QB-custom-validity=x data-qbx=kept>"
                      "<div><template shadowrootmode=open data-qb-shadow-root=closed></template></div>");
  qb_node *input = qb_node_find_first_element(doc.get(), "input");
  EXPECT_EQ(qb_element_get_attr(input, "data-qb-file-path"), nullptr);
  EXPECT_EQ(qb_element_get_attr(input, "data-qb-custom-validity"), nullptr);
  EXPECT_STREQ(qb_element_get_attr(input, "data-qbx"), "kept");
  qb_node *root = qb_node_find_first_element(doc.get(), "div")->first_child;
  EXPECT_EQ(qb_element_get_attr(root, "data-qb-shadow-root"), nullptr);
  EXPECT_TRUE(qb_node_is_shadow_root(root));
  EXPECT_FALSE(root->flags & QB_NODE_SHADOW_CLOSED); // the markup's mode, not the attribute's

  NodePtr frag(qb_html_parse_fragment_in("div", "<svg data-qb-x=1 data-qb-y></svg>", -1));
  EXPECT_EQ(frag->first_child->attrs, nullptr);
}

TEST(Parse, FragmentsParseInTheirContext)
{
  NodePtr row(qb_html_parse_fragment_in("tr", "<td>a</td><td>b</td>", -1));
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(qb_node_is_element_named(row->first_child, "td"));
  EXPECT_EQ(row->flags, 0);
  NodePtr upper(qb_html_parse_fragment_in("TR", "<td>a</td>", -1));
  EXPECT_TRUE(qb_node_is_element_named(upper->first_child, "td"));
  NodePtr body(qb_html_parse_fragment_in("no-such-element", "<td>a</td>", -1));
  EXPECT_EQ(body->first_child->kind, QB_NODE_TEXT); // td outside a table is dropped
  NodePtr plain(qb_html_parse_fragment_in(nullptr, "x<b>y</b>", 4));
  EXPECT_EQ(take(qb_node_inner_html(plain.get())), "x<b></b>");
  NodePtr tpl(qb_html_parse_fragment_in("div", "<template shadowrootmode=open></template>", -1));
  EXPECT_TRUE(qb_node_is_element_named(tpl->first_child, "template")); // no rewriting in fragments
  EXPECT_EQ(qb_html_parse_fragment_in("div", nullptr, 0), nullptr);
  EXPECT_EQ(qb_html_parse(nullptr, 0), nullptr);
}

TEST(Parse, EmbeddedNulAndExplicitLength)
{
  const char markup[] = "<p>a\0b</p><i>";
  NodePtr doc(qb_html_parse(markup, sizeof markup - 1));
  EXPECT_NE(qb_node_find_first_element(doc.get(), "i"), nullptr);
}

// What a parsed tree holds, counted without recursion.
struct TreeShape {
  int depth = 0;    // of the deepest node below the document
  int elements = 0; // named as asked
};

TreeShape shape_of(qb_node *doc, const char *name)
{
  TreeShape shape;
  std::vector<std::pair<qb_node *, int>> stack{{doc, 0}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    shape.depth = std::max(shape.depth, depth);
    if (qb_node_is_element_named(node, name))
      shape.elements++;
    for (qb_node *child = node->first_child; child; child = child->next_sibling)
      stack.push_back({child, depth + 1});
  }
  return shape;
}

std::string repeat(const std::string &text, int times)
{
  std::string out;
  out.reserve(text.size() * static_cast<size_t>(times));
  for (int i = 0; i < times; ++i)
    out += text;
  return out;
}

// Deep markup costs gumbo a scan of its whole element stack per tag. Elements past
// the depth cap are closed at once, their content following them as siblings, and
// their end tags dropped: the page parses in linear time, keeps every element at or
// above the cap, and markup after the deep part lands where it belongs.
TEST(Parse, DeepMarkupIsCappedAtTheParserDepth)
{
  struct Case {
    const char *what;
    std::string html;
    const char *element;
    int elements;
  };
  const int n = 100000;
  const Case cases[] = {
      {"closed divs", repeat("<div>", n) + "x" + repeat("</div>", n) + "<p id=after></p>", "div", n},
      {"unclosed divs", repeat("<div>", n) + "x", "div", n},
      {"spans", repeat("<span>", n), "span", n},
      {"lists", repeat("<ul><li>", 20000) + "x", "li", 20000},
      {"unknown names", repeat("<my-tag a='>'>", n) + repeat("</my-tag>", n) + "<p id=after></p>", "my-tag", n},
      {"svg", "<svg>" + repeat("<g>", n) + repeat("</g>", n) + "</svg><p id=after></p>", "g", n},
  };
  for (const Case &c : cases) {
    NodePtr doc = parse(c.html);
    ASSERT_NE(doc, nullptr) << c.what;
    TreeShape shape = shape_of(doc.get(), c.element);
    EXPECT_EQ(shape.depth, 511) << c.what;
    EXPECT_EQ(shape.elements, c.elements) << c.what;
    char *text = qb_node_collect_all_text(doc.get()); // the text below the deep part is kept
    EXPECT_STREQ(text, c.html.find(">x") != std::string::npos ? "x" : "") << c.what;
    g_free(text);
    if (qb_node *after = qb_node_find_by_id(doc.get(), "after"))
      EXPECT_EQ(after->parent, body_of(doc.get())) << c.what;
    else
      EXPECT_EQ(c.html.find("after"), std::string::npos) << c.what;
  }
}

// The cap must leave ordinary pages alone: markup with thousands of elements whose
// end tags the parser implies nests shallowly and parses exactly as written.
TEST(Parse, SloppyButShallowMarkupIsNotCapped)
{
  struct Case {
    std::string html;
    const char *parent, *child;
    int children;
  };
  const int n = 3000;
  const Case cases[] = {
      {"<ul>" + repeat("<li><p>item <a href=#>link<b>bold", n), "ul", "li", n},
      {"<table>" + repeat("<tr><td>a<td><p>b", n), "tbody", "tr", n},
      {"<dl>" + repeat("<dt>term<dd><p>text", n), "dl", "dd", n},
      {"<select>" + repeat("<optgroup><option>one<option>two", n), "select", "optgroup", n},
      {"<div id=p>" + repeat("<p>one <span>two <h2>three", n), "div", "h2", n},
      {"<ruby>" + repeat("<rb>a<rt>b<rp>c", n), "ruby", "rp", n},
  };
  for (const Case &c : cases) {
    NodePtr doc = parse(c.html);
    qb_node *parent = qb_node_find_first_element(doc.get(), c.parent);
    ASSERT_NE(parent, nullptr) << c.html.substr(0, 60);
    int children = 0;
    for (qb_node *child = parent->first_child; child; child = child->next_sibling)
      children += qb_node_is_element_named(child, c.child);
    EXPECT_EQ(children, c.children) << c.html.substr(0, 60);
    EXPECT_LT(shape_of(doc.get(), "").depth, 100) << c.html.substr(0, 60);
  }

  // Tags inside raw text, comments and attribute values open nothing.
  NodePtr doc = parse("<script>" + repeat("<div>", n) + "</script><textarea>" + repeat("<div>", n) + "</textarea>" +
                      repeat("<!-- <div> --><img alt='<div>'>", n) + "<p id=last></p>");
  qb_node *last = qb_node_find_by_id(doc.get(), "last");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->parent, body_of(doc.get()));
  EXPECT_STREQ(last->prev_sibling->name, "img");
  EXPECT_STREQ(qb_element_get_attr(last->prev_sibling, "alt"), "<div>");
  EXPECT_STREQ(last->prev_sibling->prev_sibling->text, " <div> ");
  EXPECT_EQ(strlen(qb_node_find_first_element(doc.get(), "script")->first_child->text), 5u * n);
}

// Gumbo compares each attribute with all earlier ones of its tag; attributes past
// the first few hundred are parsed apart and joined afterwards, with the same
// decoding, name adjustment, order and first-wins rule as the tag's own.
TEST(Parse, TagsWithThousandsOfAttributesKeepThemAll)
{
  // `count` attributes a0, a1, ... with `extra` after the one numbered `at`.
  auto attributes = [](int count, int at, const std::string &extra) {
    std::string out;
    for (int i = 0; i < count; ++i)
      out += " a" + std::to_string(i) + "='v" + std::to_string(i) + "&amp;'" + (i == at ? extra : "");
    return out;
  };
  NodePtr doc = parse("<div id=d" + attributes(3000, 700, " a5=second data-qb-x=1 title=\"&lt;>\" checked") +
                      ">x</div><svg><rect" + attributes(400, 300, " viewbox='0 0 1 1' xlink:href=#h") +
                      "/><circle id='c'/></svg><p id=after>");
  qb_node *div = qb_node_find_by_id(doc.get(), "d");
  ASSERT_NE(div, nullptr);
  std::vector<std::string> expected{"id"}, names;
  for (int i = 0; i < 3000; ++i) {
    expected.push_back("a" + std::to_string(i));
    if (i == 700)
      expected.insert(expected.end(), {"title", "checked"});
  }
  for (qb_attr *a = div->attrs; a; a = a->next)
    names.push_back(a->name);
  EXPECT_EQ(names, expected);
  EXPECT_STREQ(qb_element_get_attr(div, "a2999"), "v2999&");
  EXPECT_STREQ(qb_element_get_attr(div, "a5"), "v5&");
  EXPECT_STREQ(qb_element_get_attr(div, "title"), "<>");
  EXPECT_STREQ(div->first_child->text, "x");

  qb_node *rect = qb_node_find_first_element(doc.get(), "rect");
  ASSERT_NE(rect, nullptr);
  EXPECT_STREQ(qb_element_get_attr(rect, "viewBox"), "0 0 1 1");
  EXPECT_STREQ(qb_element_get_attr(rect, "xlink:href"), "#h");
  EXPECT_STREQ(qb_element_get_attr(rect, "a399"), "v399&");
  EXPECT_EQ(rect->first_child, nullptr); // still self-closed
  EXPECT_EQ(qb_node_find_by_id(doc.get(), "c")->prev_sibling, rect);
  EXPECT_EQ(qb_node_find_by_id(doc.get(), "after")->parent, body_of(doc.get()));
}

// Markup past the tag limit is refused whole by both parsers; markup at the limit and
// the real pages of the test data parse.
TEST(Parse, MarkupPastTheParseLimitsIsRefusedWhole)
{
  std::string at_limit(QB_HTML_MAX_PARSE_TAGS, '<');
  EXPECT_FALSE(qb_html_over_parse_limits(at_limit.data(), static_cast<gssize>(at_limit.size())));
  std::string over = at_limit + "<";
  EXPECT_TRUE(qb_html_over_parse_limits(over.data(), static_cast<gssize>(over.size())));
  EXPECT_EQ(qb_html_parse(over.data(), static_cast<gssize>(over.size())), nullptr);
  EXPECT_EQ(qb_html_parse_fragment_in("div", over.data(), static_cast<gssize>(over.size())), nullptr);

  GDir *pages = g_dir_open(QB_TESTDATA_DIR "/pages", 0, nullptr);
  ASSERT_NE(pages, nullptr);
  int checked = 0;
  while (const char *name = g_dir_read_name(pages)) {
    if (!g_str_has_suffix(name, ".html"))
      continue;
    char *path = g_build_filename(QB_TESTDATA_DIR "/pages", name, nullptr);
    gchar *text = nullptr;
    gsize length = 0;
    ASSERT_TRUE(g_file_get_contents(path, &text, &length, nullptr)) << path;
    EXPECT_FALSE(qb_html_over_parse_limits(text, static_cast<gssize>(length))) << name;
    NodePtr doc(qb_html_parse(text, static_cast<gssize>(length)));
    EXPECT_NE(qb_node_find_first_element(doc.get(), "body"), nullptr) << name;
    checked++;
    g_free(text);
    g_free(path);
  }
  g_dir_close(pages);
  EXPECT_GT(checked, 0);
}

TEST(Parse, EngineReport)
{
  EXPECT_STREQ(qb_html_engine_name(), "gumbo");
  EXPECT_STREQ(qb_html_engine_version(), "0.10.1");
}

} // namespace
