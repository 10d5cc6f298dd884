// Generated content and CSS counters: ::before/::after text with strings,
// attr(), counter(), counters() and quotes, the counter scopes of CSS Lists 3,
// and ::marker text of inside markers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "fixture_style.h"
#include "qb_inline_text.h"
#include "qb_layout.h"
#include "qb_list_marker.h"

namespace {

TEST(GeneratedContent, DumpMatchesExpectation)
{
  std::string html = read_test_file("fixtures/generated_content.html");
  // Stops before an update run could replace the expectation with the dump of an empty page.
  ASSERT_FALSE(html.empty());
  Fixture fixture(html);
  std::string dump = fixture.layout(800, 600);
  const std::string expected_path = "expected/generated_content.txt";
  // In this mode the new dump is written to the source tree and nothing is compared; the test
  // passes whatever the dump contains.
  if (getenv("UPDATE_EXPECTATIONS")) {
    std::ofstream(std::string(QB_TEST_SOURCE_DIR) + "/" + expected_path) << dump;
    return;
  }
  EXPECT_EQ(read_test_file(expected_path), dump);
}

} // namespace

namespace {

// Walks the child links in document order and appends each inline text. The bar is put in only
// when something was written before, so an empty text at the very start leaves no trace, while a
// later empty one shows as an extra "|".
void collect_texts(const qb_box *box, std::string &out)
{
  if (box->kind == QB_BOX_INLINE && box->text) {
    if (!out.empty())
      out += "|";
    out += box->text;
  }
  for (const qb_box *c = box->first_child; c; c = c->next_sibling)
    collect_texts(c, out);
}

// The texts of the inline boxes of a page, in tree order, joined by "|".
std::string laid_out_texts(const std::string &css, const std::string &body)
{
  // The margin reset comes before the css of the test, so a test's own rule of equal weight wins
  // over it.
  Fixture f("<style>body{margin:0} div,p,li,ol,ul{margin:0}" + css + "</style><body>" + body + "</body>");
  f.layout(800);
  std::string out;
  if (f.root)
    collect_texts(f.root, out);
  return out;
}

// One page and the texts it must give, joined by "|" as laid_out_texts does it; the name is only
// used to tell a failing case apart.
struct ScopeCase {
  const char *name;
  const char *css;
  const char *body;
  const char *texts;
};

// Each case is a small page whose ::before or ::after texts print the counter values, so the scope
// rules can be read off the joined string. In the first, the steps are 5, then a reset to 5 plus 5
// gives 10, then the following sibling continues that instance with 15.
TEST(CounterScopes, FollowCssLists)
{
  // The ordering case runs reset 5, increment 2 to 7, and for .s the set to 10 last. In the
  // counter styles, 1994 in letters is BXR (2 * 676 + 24 * 26 + 18), 28 in the 24 Greek letters is
  // the first followed by the fourth, and numbers a style cannot write, such as Roman 4000 or
  // alphabetic 0, fall back to decimal. The style none prints nothing, hence the comma at each
  // end.
  const ScopeCase cases[] = {
      {"reset on a later sibling replaces the earlier instance",
       "div{counter-increment:t 5} #r{counter-reset:t 5}"
       " div::before{content:counter(t)}",
       "<div></div><div id=r></div><div></div>", "5|10|15"},
      {"a reset's scope reaches following siblings",
       "h1{counter-reset:s} h2{counter-increment:s}"
       " h2::before{content:counter(s)}",
       "<h1></h1><h2></h2><h2></h2><h1></h1><h2></h2>", "1|2|1"},
      {"nested lists make nested instances; counters() joins them",
       "ol{counter-reset:i} li{counter-increment:i} li::before{content:counters(i, \" / \") \";\"}",
       "<ol><li></li><li><ol><li></li><li><ol><li></li></ol></li></ol></li><li></li></ol>",
       "1;|2;|2 / 1;|2 / 2;|2 / 2 / 1;|3;"},
      {"counter() reads the innermost instance",
       "ol{counter-reset:i} li{counter-increment:i}"
       " li::before{content:counter(i)}",
       "<ol><li></li><li><ol><li></li></ol></li><li></li></ol>", "1|2|1|3"},
      {"a sibling does not hide the parent's counter", // counters-scope-001
       ".scope{counter-reset:c 1} .scope::before,.scope::after,.c::before{content:counter(c)}"
       " .one::before{counter-reset:c 2} .two{counter-reset:c 3}",
       "<div class=scope><div class='one c'><div class=c></div></div><div class=c></div></div><div class=c></div>"
       "<div class=scope><div class='two c'><div class=c></div></div><div class=c></div></div><div class=c></div>",
       "1|2|1|1|1|1|1|3|3|1|1|1"},
      {"pseudo-element increments and nested resets", // counters-scope-002
       "#scope,span#reset{counter-reset:c 0} span::before{counter-increment:c 1;content:\"B\" counters(c,\".\") \"-\"}"
       " span::after{counter-increment:c 1;content:\"A\" counters(c,\".\") \"-\"}",
       "<div id=scope><span><span><span id=reset><span></span><span></span></span><span><span></span></span>"
       "</span></span></div>",
       "B1-B2-B2.1-B2.2-A2.3-B2.4-A2.5-A2.6-B3-B4-A5-A6-A7-A8-"},
      {"a ::before reset is seen by that ::before only", // counters-scope-003
       "body,span#reset:before{counter-reset:c 0} span::before{counter-increment:c 1;"
       "content:\"B\" counters(c,\".\") \"-\"} span::after{counter-increment:c 1;content:\"A\" counters(c,\".\") "
       "\"-\"}",
       "<div><span><span id=reset><span></span></span></span></div>", "B1-B1.1-B2-A3-A4-A5-"},
      {"::after sees the children's increments",
       "div{counter-reset:n} p{counter-increment:n}"
       " div::after{content:counter(n)}",
       "<div><p></p><p></p><p></p></div>", "3"},
      {"an element that makes no box counts nothing",
       "p{counter-increment:n} p::before{content:counter(n)}"
       " .gone{display:none}",
       "<p></p><p class=gone></p><div class=gone><p></p></div><p></p>", "1|2"},
      {"a counter not in scope is made on the pseudo-element", "p::before{counter-increment:x;content:counter(x)}",
       "<p></p><p></p>", "1|1"},
      {"reset, increment and set apply in that order",
       "p{counter-reset:x 5;counter-increment:x 2}"
       " p::before{content:counter(x)}"
       " .s{counter-set:x 10} .m{counter-increment:x -1}",
       "<p></p><p class=s></p><div class=m></div>", "7|10"},
      {"a never reset counter starts at 0", "div{counter-increment:y -1} div::before{content:counter(y)}",
       "<div></div>", "-1"},
      {"none ends the list", "div{counter-reset:none x} div{counter-increment:x 0} div::before{content:counter(x)}",
       "<div></div>", "0"},
      {"list-item follows the ordinals of the list", "li::before{content:counters(list-item,\".\") \" \"}",
       "<ol start=5><li></li><li><ol reversed><li></li><li></li></ol></li><li value=9></li></ol>",
       "5 |6 |6.2 |6.1 |9 "},
      {"other list items add 1 to list-item",
       "div{display:list-item} div::before{content:counter(list-item)}"
       " .own{counter-increment:list-item 5}",
       "<div></div><div></div><div class=own></div>", "1|2|7"},
      {"counter styles",
       "div::before{content:counter(x,lower-roman) \",\" counter(x,upper-alpha) \",\""
       " counter(x,lower-greek) \",\" counter(x,decimal-leading-zero) \",\" counter(x,none)}"
       " #a{counter-reset:x 1994} #b{counter-reset:x 4000} #c{counter-reset:x 0}"
       " #d{counter-reset:x 28} #e{counter-reset:x -3}",
       "<div id=a></div><div id=b></div><div id=c></div><div id=d></div><div id=e></div>",
       "mcmxciv,BXR,\xCE\xB3\xCE\xBB\xCE\xB2,1994,|4000,EWV,\xCE\xB6\xCF\x87\xCF\x80,4000,|0,0,0,00,|xxviii,AB,"
       "\xCE\xB1\xCE\xB4,28,|-3,-3,-3,-3,"},
  };
  for (const ScopeCase &c : cases)
    EXPECT_EQ(laid_out_texts(c.css, c.body), c.texts) << c.name;
}

} // namespace

namespace {

// Takes ownership of a text allocated by GLib and frees it. NULL turns into "(null)", so a missing
// text cannot pass for an empty one.
std::string take(char *text)
{
  std::string out = text ? text : "(null)";
  g_free(text);
  return out;
}

// Without a layout in progress there are no counter instances, so counters read 0, which
// upper-roman cannot write and so prints as a digit. Images and gradients are dropped with their
// nested brackets, as is the alternative text after the slash. An unclosed string runs to the end
// of the value.
TEST(GeneratedContent, ContentTextsOutsideABuild)
{
  // Only the first element has data-x: attr() gives its value there and nothing on the other one,
  // while the strings around it remain. In the first case the space after the hex digits ends the
  // escape and is not part of the text.
  Fixture f("<p id=x data-x=v></p><p id=y></p>");
  struct Case {
    const char *content;
    const char *id;
    const char *text;
  } cases[] = {
      {"\"\\2022 \"", "x", "\xE2\x80\xA2"},
      {"\"a\\\"b\"", "x", "a\"b"},
      {"\"(\" attr(data-x) \")\"", "y", "()"},
      {"\"(\" attr( data-x ) \")\"", "x", "(v)"},
      {"'single' \"double\"", "x", "singledouble"},
      {"\"open", "x", "open"},
      {"\"tail\\", "x", "tail\\"},
      {"counter(x) \".\"", "x", "0."},
      {"counters(x, \".\", upper-roman)", "x", "0"},
      {"plain words stay", "x", "plain words stay"},
      {"url(\"a.png\") \"x\" linear-gradient(red, rgb(0, 0, 1)) \"y\"", "x", "xy"},
      {"\"\\2605\" / \"star\"", "x", "\xE2\x98\x85"},
      {"open-quote \"q\" close-quote", "x", "\xE2\x80\x9Cq\xE2\x80\x9D"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(take(qb_layout_content_text(c.content, f.element(c.id))), c.text) << c.content;
  // Without an element attr() yields an empty text, not NULL.
  EXPECT_EQ(take(qb_layout_content_text("attr(data-x)", nullptr)), "");
  // For a marker these values mean that there is no text of its own, reported as NULL so that a
  // caller can tell it from an empty one.
  for (const char *none : {"", "none", "normal", "no-open-quote", "no-close-quote"})
    EXPECT_EQ(qb_layout_marker_text(none, nullptr), nullptr) << none;
  // Outside a build the nesting depth is not consulted, so a lone close-quote still gives its
  // mark; on a page, the next test shows that it gives none.
  EXPECT_EQ(take(qb_layout_marker_text("close-quote", nullptr)), "\xE2\x80\x9D");
}

TEST(GeneratedContent, QuoteKeywordsAndEmptyStringsMakeBoxesOrNot)
{
  // The body order is d, a, c, b. The close-quote of d has no open quote before it and writes
  // nothing, a opens, c closes, and b writes nothing; an empty box for b would show as a trailing
  // bar.
  EXPECT_EQ(laid_out_texts("#a::before{content:open-quote} #b::before{content:no-close-quote}"
                           " #c::after{content:close-quote} #d::before{content:close-quote}",
                           "<div id=d></div><div id=a></div><div id=c></div><div id=b></div>"),
            "\xE2\x80\x9C|\xE2\x80\x9D");
  EXPECT_EQ(laid_out_texts("div{quotes:none} div::before{content:open-quote \"x\" close-quote}", "<div></div>"), "x");
  // An empty result here could also mean that no box was made, so the page is laid out again below
  // and the box itself is looked at.
  EXPECT_EQ(laid_out_texts("div::before{content:\"\"}", "<div></div>"), "");
  Fixture f("<style>div::before{content:\"\"}</style><div id=e></div>");
  f.layout(800);
  ASSERT_NE(f.box("e"), nullptr);
  ASSERT_NE(f.box("e")->first_child, nullptr);
  EXPECT_STREQ(f.box("e")->first_child->text, "");
}

// A quoted string that spells a keyword or a function is still plain text: "none" does not remove
// the box, and 'counter(x)' is not evaluated.
TEST(GeneratedContent, OneStringShowsAsWritten)
{
  EXPECT_EQ(laid_out_texts("#a::before{content:\"it's\"} #b::before{content:\"none\"}"
                           " #c::before{content:\"f(x) = \\\"y\\\"\"} #d::before{content:\"open-quote\"}"
                           " #e::before{content:'counter(x)'}",
                           "<div id=a></div><div id=b></div><div id=c></div><div id=d></div><div id=e></div>"),
            "it's|none|f(x) = \"y\"|open-quote|counter(x)");
}

// The style of the pseudo-element reaches the text as runs, each covering both bytes of "ab".
// Colours are packed with red in the lowest byte, so #ff0000 is 0xff0000ff.
TEST(GeneratedContent, PseudoElementStyleBecomesRuns)
{
  Fixture f("<style>div::before{content:\"ab\";color:#ff0000;background-color:#00ff00;font-size:20px;"
            "font-weight:bold;font-style:italic}</style><div id=d></div>");
  f.layout(800);
  ASSERT_NE(f.box("d"), nullptr);
  const qb_box *before = f.box("d")->first_child;
  ASSERT_NE(before, nullptr);
  ASSERT_STREQ(before->text, "ab");
  ASSERT_NE(before->runs, nullptr);
  std::string kinds;
  for (guint i = 0; i < before->runs->len; i++) {
    const qb_box_style_run &run = g_array_index(before->runs, qb_box_style_run, i);
    EXPECT_EQ(run.start, 0u);
    EXPECT_EQ(run.length, 2u);
    kinds += std::to_string(run.kind) + " ";
    if (run.kind == QB_RUN_COLOR) {
      EXPECT_EQ(run.color, 0xff0000ffu);
    } else if (run.kind == QB_RUN_BACKGROUND) {
      EXPECT_EQ(run.color, 0xff00ff00u);
    } else if (run.kind == QB_RUN_FONT_SIZE) {
      EXPECT_EQ(run.value, 20);
    } else if (run.kind == QB_RUN_FONT_WEIGHT) {
      EXPECT_EQ(run.weight, 700);
    }
  }
  // Colour, background, font size, weight and italic, as numbers of the run kinds. This fixes both
  // the set and the order of the runs, and it changes when a kind is inserted before one of these
  // in the enumeration.
  EXPECT_EQ(kinds, "17 19 15 16 1 ");
}

TEST(GeneratedContent, ElementsNestedPastTheParserDepthAreCounted)
{
  std::string nest;
  for (int i = 0; i < 520; i++)
    nest += "<div>";
  for (int i = 0; i < 520; i++)
    nest += "</div>";
  // The document is level 0, html 1, body 2: the divs written deeper than level 511
  // stand on it side by side, and all of them count.
  EXPECT_EQ(laid_out_texts("div{counter-increment:d} p::before{content:counter(d)}", nest + "<p></p>"), "520");
}

// The markers are asked for straight from the computed styles, without a layout. A marker with
// content shows just that, while one from list-style-type gets a full stop and a space after the
// number. The items are numbered by place, so the third is III and the fourth 4.
TEST(GeneratedContent, InsideMarkerTexts)
{
  Fixture f("<style>#n::marker{content:none} #g::marker{content:'\\3B1\\3B1\\3B1\\3B1\\3B1'}"
            " #r{list-style-type:upper-roman} #q::marker{content:open-quote counter(list-item) close-quote}</style>"
            "<ol><li id=n></li><li id=g></li><li id=r></li><li id=q></li></ol>");
  // The size passed in may be smaller than the buffer, which lets a case force the text to be cut;
  // it must not exceed 64. The return value is 1 even where the text is empty.
  auto marker = [&](const char *id, size_t size) {
    char buffer[64];
    const qb_style *style = static_cast<const qb_style *>(g_hash_table_lookup(f.styles, f.element(id)));
    EXPECT_EQ(1, qb_paint_li_marker_text(f.element(id), style, buffer, size)) << id;
    return std::string(buffer);
  };
  EXPECT_EQ(marker("n", 64), "");
  // Five two-byte letters need 10 bytes. Of the 8 allowed one goes to the terminating NUL, and the
  // remaining 7 hold three whole letters.
  EXPECT_EQ(marker("g", 8), "\xCE\xB1\xCE\xB1\xCE\xB1"); // never a cut character
  EXPECT_EQ(marker("r", 64), "III. ");
  // The literal is split because a hex escape would take the digit 4 into its number.
  EXPECT_EQ(marker("q", 64), "\xE2\x80\x9C"
                             "4\xE2\x80\x9D");
}

// Ordinals are numbered once per list and kept while the list is unchanged: every
// change below must show in the next answer.
TEST(ListOrdinals, FollowChangesToTheList)
{
  // The second list is there to show that a change to the first one leaves its numbering alone: x
  // stays 1 throughout.
  Fixture f("<ol id=l><li id=a></li><li id=b></li><li id=c></li></ol><ol id=m><li id=x></li></ol>", true);
  auto ordinals = [&] {
    std::string out;
    for (const char *id : {"a", "b", "c", "x"})
      if (qb_node *li = f.element(id); li && li->parent)
        out += std::to_string(qb_paint_li_ordinal(li)) + " ";
    return out;
  };
  qb_node *list = f.element("l");
  EXPECT_EQ(ordinals(), "1 2 3 1 ");
  qb_element_set_attr(f.element("b"), "value", "7");
  // A value attribute renumbers the items after it too: b is 7, so c goes on with 8.
  EXPECT_EQ(ordinals(), "1 7 8 1 ");
  qb_node *first = qb_node_new_element(g_strdup("li"));
  // The new item has no id, so ordinals() does not print it; it shows only by moving a from 1 to
  // 2.
  qb_node_insert_before(list, first, list->first_child);
  EXPECT_EQ(ordinals(), "2 7 8 1 ");
  qb_element_set_attr(list, "reversed", "");
  qb_element_remove_attr(f.element("b"), "value");
  // Reversed without a start counts down from the number of items: the new one is 4, then a, b and
  // c are 3, 2 and 1.
  EXPECT_EQ(ordinals(), "3 2 1 1 ");
  qb_element_set_attr(list, "start", "10");
  // With start 10 the unnamed first item takes 10, and the rest go down from 9.
  EXPECT_EQ(ordinals(), "9 8 7 1 ");
  qb_node *gone = f.element("a");
  // Removing only unlinks the item; it then belongs to the test, which frees it. The order
  // matters, since the list must not keep a link to freed memory.
  qb_node_remove(gone);
  qb_node_free(gone);
  EXPECT_EQ(ordinals(), "9 8 1 ");
}

} // namespace

