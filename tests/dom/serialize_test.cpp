// HTML serialisation, escaping and the tree dump.
#include "dom_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace qb::test;

namespace {

// Builds small trees by hand or from markup, writes them out and compares the result with the
// exact expected string. Outer HTML includes the node itself, inner HTML only what lies below it,
// and a dump gives an indented line per node. The serialiser works on the tree as it stands, so
// hand-built trees reach states that parsed markup does not. Nodes appended to a tree are freed
// with its root, which a NodePtr holds.
qb_node *text_node(const char *text)
{
  return qb_node_new_text(g_strdup(text));
}

TEST(Serialize, EscapingOfTextAndAttributes)
{
  NodePtr p(element("p"));
  // The apostrophe stays because values are written in double quotes, and the no-break space
  // (bytes C2 A0) passes through as it is, not as an entity.
  qb_element_set_attr(p.get(), "title", "a<b\"c&d>'\xC2\xA0");
  qb_element_set_attr(p.get(), "hidden", "");
  // Quotes stay raw in element text, whereas qb_html_escape_text below turns them into &quot; as
  // well.
  qb_node_append_child(p.get(), text_node("1<2 \"q\" & 3>2"));
  EXPECT_EQ(take(qb_node_outer_html(p.get())),
            "<p title=\"a&lt;b&quot;c&amp;d&gt;'\xC2\xA0\" hidden=\"\">1&lt;2 \"q\" &amp; 3&gt;2</p>");
  EXPECT_EQ(take(qb_html_escape_text("<\"&>")), "&lt;&quot;&amp;&gt;");
  EXPECT_EQ(take(qb_html_escape_text(nullptr)), "");
  GString *buffer = g_string_new("x");
  // A null string appends nothing, and with FALSE a quote is left alone, so "x" grows only to x".
  qb_html_escape_append(buffer, nullptr, FALSE);
  qb_html_escape_append(buffer, "\"", FALSE);
  EXPECT_STREQ(buffer->str, "x\"");
  g_string_free(buffer, TRUE);
}

TEST(Serialize, VoidElements)
{
  for (const char *name :
       {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source", "track", "wbr"})
    EXPECT_TRUE(qb_html_is_void(name)) << name;
  // Names are matched by exact case, which is why the "BR" element below gets an end tag.
  EXPECT_FALSE(qb_html_is_void("BR"));
  EXPECT_FALSE(qb_html_is_void("div"));
  EXPECT_FALSE(qb_html_is_void(nullptr));
  NodePtr br(element("br"));
  // The child stays in the tree, but a void element is written without content or end tag.
  qb_node_append_child(br.get(), text_node("child")); // as a script might
  EXPECT_EQ(take(qb_node_outer_html(br.get())), "<br>");
  NodePtr upper(element("BR"));
  EXPECT_EQ(take(qb_node_outer_html(upper.get())), "<BR></BR>");
}

TEST(Serialize, RawTextOnlyForScriptAndStyle)
{
  // The parser decodes &lt; in the title, so its tree text is a bare "<" that the serialiser must
  // escape again.
  NodePtr doc = parse("<script>if (a < b && c) x = \"<\";</script><style>a > b {}</style><textarea><b></textarea>"
                      "<title>&lt;</title><xmp><i></xmp><!-- a -- b -->");
  qb_node *script = qb_node_find_first_element(doc.get(), "script");
  EXPECT_EQ(take(qb_node_outer_html(script)), "<script>if (a < b && c) x = \"<\";</script>");
  EXPECT_EQ(take(qb_node_inner_html(script)), "if (a < b && c) x = \"<\";");
  EXPECT_EQ(take(qb_node_outer_html(qb_node_find_first_element(doc.get(), "style"))), "<style>a > b {}</style>");
  EXPECT_EQ(take(qb_node_outer_html(qb_node_find_first_element(doc.get(), "textarea"))),
            "<textarea>&lt;b&gt;</textarea>");
  EXPECT_EQ(take(qb_node_outer_html(qb_node_find_first_element(doc.get(), "title"))), "<title>&lt;</title>");
  EXPECT_EQ(take(qb_node_outer_html(qb_node_find_first_element(doc.get(), "xmp"))), "<xmp>&lt;i&gt;</xmp>");
  // A text node on its own is escaped even when its parent is a script.
  EXPECT_EQ(take(qb_node_outer_html(script->first_child)), "if (a &lt; b &amp;&amp; c) x = \"&lt;\";");
  EXPECT_NE(take(qb_node_outer_html(doc.get())).find("<!-- a -- b -->"), std::string::npos);
}

TEST(Serialize, DocumentsDoctypesAndNulls)
{
  NodePtr doc(qb_node_new_document());
  // Parsing drops doctypes, so one is made here by changing the kind of a document node.
  qb_node *doctype = qb_node_new_document();
  doctype->kind = QB_NODE_DOCTYPE;
  qb_node_set_name_borrow(doctype, "html");
  qb_node_append_child(doc.get(), doctype);
  qb_node_append_child(doc.get(), element("html"));
  EXPECT_EQ(take(qb_node_outer_html(doc.get())), "<!DOCTYPE html><html></html>");
  EXPECT_EQ(take(qb_node_outer_html(nullptr)), "");
  EXPECT_EQ(take(qb_node_inner_html(nullptr)), "");
  // A null name or comment text is written as an empty string, leaving only the punctuation around
  // it.
  NodePtr unnamed(qb_node_new_element(nullptr));
  qb_node_append_child(unnamed.get(), qb_node_new_comment(nullptr));
  EXPECT_EQ(take(qb_node_outer_html(unnamed.get())), "<><!----></>");
}

// Trees that script builds can be deeper than any parsed page: all of it is written.
TEST(Serialize, AnyDepthIsWritten)
{
  // At this depth a writer that called itself once per level could run out of stack.
  const int depth = 100000;
  qb_node *innermost = nullptr;
  NodePtr doc = nested_divs(depth, &innermost);
  qb_node *script = element("script");
  qb_node_append_child(innermost, script);
  qb_node_append_child(script, text_node("a<b"));
  std::string html = take(qb_node_outer_html(doc->first_child));
  size_t opens = 0;
  for (size_t pos = html.find("<div>"); pos != std::string::npos; pos = html.find("<div>", pos + 1))
    ++opens;
  EXPECT_EQ(opens, size_t(depth));
  // Each level adds 5 bytes for the start tag and 6 for the end tag: 1,100,000 in all, plus 20 for
  // the script.
  EXPECT_EQ(html.size(), size_t(depth) * (5 + 6) + strlen("<script>a<b</script>"));
  EXPECT_EQ(take(qb_node_inner_html(innermost)), "<script>a<b</script>");
}

TEST(Dump, LinesEscapesAndCuts)
{
  NodePtr p(element("p"));
  // Attribute values are dumped whole, while text is cut after 120 characters and ends in an
  // ellipsis (E2 80 A6).
  qb_element_set_attr(p.get(), "title", std::string(200, 'v').c_str());
  qb_node_append_child(p.get(), text_node(std::string(200, 'a').c_str()));
  // Newline, tab and \x01 come out as visible escapes and the backslash is doubled, but the quote
  // and 0x7F stay raw.
  qb_node_append_child(p.get(), text_node("l\nt\t\x01\\\"\x7F"));
  qb_node_append_child(p.get(), qb_node_new_comment(g_strdup("c")));
  qb_node_append_child(p.get(), qb_node_new_element(nullptr));
  EXPECT_EQ(dump(p.get()), "<p title=\"" + std::string(200, 'v') +
                               "\">\n"
                               "  \"" +
                               std::string(120, 'a') +
                               "\xE2\x80\xA6\"\n"
                               "  \"l\\nt\\t\\x01\\\\\"\x7F\"\n"
                               "  <!--c-->\n"
                               "  <?>\n");
  // A null node still yields a GString, an empty one, which the caller frees.
  GString *empty = qb_node_dump(nullptr);
  EXPECT_EQ(empty->len, 0u);
  g_string_free(empty, TRUE);
}

TEST(Dump, InvalidKindsAndDeepLevels)
{
  NodePtr doc(qb_node_new_document());
  qb_node *odd = qb_node_new_document();
  // A node of unknown kind gets no line, yet its children are dumped at their real level: <i> is
  // at level 2, hence four spaces.
  odd->kind = 7;
  qb_node_append_child(doc.get(), odd);
  qb_node_append_child(odd, element("i"));
  EXPECT_EQ(dump(doc.get()), "#document\n    <i>\n");

  // Past 64 levels the indent stops growing and the level is written instead, so
  // that a deep tree's dump stays linear in its size.
  NodePtr chain = nested_divs(600);
  // The outermost div is level 0, so level 63 has 126 spaces and level 64 has 128; level 65 keeps
  // 128 and adds "(65)".
  std::string text = dump(chain->first_child);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 600);
  // The leading newline pins the 126 spaces to a line start; without it they could match the tail
  // of a longer indent.
  EXPECT_NE(text.find("\n" + std::string(126, ' ') + "<div>\n" + std::string(128, ' ') + "<div>\n" +
                      std::string(128, ' ') + "(65) <div>\n"),
            std::string::npos);
  EXPECT_TRUE(text.ends_with(std::string(128, ' ') + "(599) <div>\n"));
}

} // namespace
