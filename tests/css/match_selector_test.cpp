/*
 * Parses small HTML documents and checks whether a selector matches the element with a given id.
 * Most tests are tables of selector, id and expected answer; the rest change the tree or the
 * matcher's state between two checks. Focus node, match scope, target fragment and defined
 * elements are state outside the document, so a test that sets one puts it back before it ends. A
 * MatchPass works the same way: it is not handed to the matcher, it only has to be alive while
 * matching runs, and it may remember answers until it is destroyed.
 */
#include "../../css/match_internal.h"
#include "match_fixture.h"
#include "qb_css_match.h"
#include "qb_css_selector.h"
#include "qb_form_validity.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Parses the selector afresh for each call and drops the list before returning, so no parsed
// selector is shared between two calls.
bool matches(const DocPtr &doc, const char *selector, const char *id)
{
  GPtrArray *list = qb_css_parse_selector_list(selector);
  bool hit = qb_css_selector_list_matches(list, by_id(doc, id));
  g_ptr_array_unref(list);
  return hit;
}

struct Case {
  const char *selector;
  const char *id;
  bool expected;
};

// Parses the document once and runs each case against it, so the cases must not change it. A
// failed ASSERT_TRUE leaves only this helper, not the test that called it.
void run_table(const char *html, std::initializer_list<Case> cases)
{
  DocPtr doc = parse_html(html);
  ASSERT_TRUE(doc);
  for (const Case &c : cases)
    EXPECT_EQ(matches(doc, c.selector, c.id), c.expected) << c.selector << " on #" << c.id;
}

// A combinator chain is matched from the element backwards, and the first candidate may be the
// wrong one. For "a > b c" the nearest b above c is a child of x, so the search has to go on to
// the outer b, which is a child of a. "a > b > c" leaves no such choice, since c has just one
// parent.
TEST(MatchSelector, CombinatorsBacktrack)
{
  run_table("<a><b><x><b><c id=c></c></b></x></b></a><p id=p1></p><i id=i1></i><q id=q1></q><s id=s1></s>",
            {
                {"a > b c", "c", true}, // the outer b is the child of a
                {"a b c", "c", true},
                {"x > b > c", "c", true},
                {"a > b > c", "c", false},
                {"a > x c", "c", false},
                {"body > a b x > b c", "c", true},
                {"p ~ s", "s1", true},
                {"p + s", "s1", false},
                {"p ~ i + q ~ s", "s1", true},
                {"q + i", "i1", false},
                {"a ~ q", "q1", true},
            });
}

TEST(MatchSelector, SiblingBacktrackAfterDescendant)
{
  // The nearest .a ancestor fails, the outer one holds the required sibling.
  run_table("<div class=s></div><div class=a><div class=a><span id=t></span></div></div>",
            {
                {".s + .a span", "t", true},
                {".s + .a > span", "t", false},
                {".s ~ .a .a span", "t", true},
                {".s ~ .a > .a > .a span", "t", false},
            });
}

// Positions count from 1, so 0n+0 selects nothing and -n+3 selects the first three. With "2 of .x"
// only l1, l3 and l4 are counted, which makes l3 the second. For :empty even a comment or a single
// blank counts as content here.
TEST(MatchSelector, NthAndStructural)
{
  run_table("<ul><li id=l1 class=x></li><li id=l2></li><li id=l3 class=x></li><li id=l4 class=x></li>"
            "<li id=l5></li></ul><div id=e></div><div id=c><!-- --></div><p id=w> </p>",
            {
                {"li:nth-child(2n+1)", "l1", true},
                {"li:nth-child(2n+1)", "l2", false},
                {"li:nth-child(2n+1)", "l5", true},
                {":nth-child(-n+3)", "l3", true},
                {":nth-child(-n+3)", "l4", false},
                {":nth-child(0n+0)", "l1", false},
                {":nth-child(2 of .x)", "l3", true},
                {":nth-child(2 of .x)", "l2", false},
                {":nth-last-child(1)", "l5", true},
                {"li:first-child", "l1", true},
                {"li:last-of-type", "l5", true},
                {"li:only-of-type", "l1", false},
                {"div:empty", "e", true},
                {"div:empty", "c", false},
                {"p:empty", "w", false},
                {"html:root", "l1", false},
            });
}

// Positions in long sibling lists (past the short walk, through the kept positions)
// in both directions, of each type among mixed names, and again after the list
// changed. The positions were found by walking every sibling before each element,
// which made a long list quadratic to style.
TEST(MatchSelector, NthPositionsInLongListsFollowChanges)
{
  // Every third element is a span and the others are p, with one em after e150. Up to e150 the
  // number in the id is the position; after it the position is one higher, so e200 is child 201 of
  // 301.
  std::string html = "<div id=list>";
  for (int i = 1; i <= 300; i++) {
    html += (i % 3 ? "<p id=e" : "<span id=e") + std::to_string(i) + (i % 3 ? "></p>" : "></span>");
    if (i == 150)
      html += "<em id=only></em>";
  }
  DocPtr doc = parse_html((html + "</div>").c_str());
  ASSERT_TRUE(doc);
  // Expected values follow from that layout. From the end e200 is 301 - 201 + 1 = 101. Among spans
  // e180 is 180 / 3 = 60th, and among p elements e179 is 179 - 59 = 120th, because 59 spans come
  // before it.
  struct Row {
    const char *selector, *id;
    bool expected;
  } rows[] = {
      {":nth-child(201)", "e200", true},          {":nth-child(201)", "e201", false},
      {":nth-last-child(1)", "e300", true},       {":nth-last-child(101)", "e200", true},
      {":nth-last-child(101)", "e199", false},    {"span:nth-of-type(60)", "e180", true},
      {"p:nth-of-type(120)", "e179", true},       {"p:nth-last-of-type(1)", "e299", true},
      {"span:nth-last-of-type(2)", "e297", true}, {":nth-child(odd)", "e200", true},
      {":nth-child(151)", "only", true},          {"em:only-of-type", "only", true},
      {"span:first-of-type", "e3", true},         {"span:first-of-type", "e6", false},
      {"p:last-of-type", "e299", true},           {"p:last-of-type", "e298", false},
  };
  for (const Row &r : rows)
    EXPECT_EQ(matches(doc, r.selector, r.id), r.expected) << r.selector << " on #" << r.id;
  // The node is taken out of the tree before it is freed, because the document frees whatever it
  // still holds when it goes out of scope.
  qb_node *first = by_id(doc, "e1");
  qb_node_remove(first);
  qb_node_free(first);
  // Without e1 each later element moves up by one, so positions kept from the checks above would
  // now be wrong. The position counted from the end stays 101, since nothing after e200 changed.
  EXPECT_TRUE(matches(doc, ":nth-child(200)", "e200")) << "the list without #e1, with #only";
  EXPECT_TRUE(matches(doc, "p:nth-of-type(119)", "e179"));
  EXPECT_TRUE(matches(doc, ":nth-last-child(101)", "e200"));
}

// A subsequent-sibling combinator over a long list, back from an element and forward
// from a :has() anchor, in a matching pass (where the searches are kept per sibling)
// and outside one, with backtracking through `+`.
TEST(MatchSelector, SubsequentSiblingsInLongLists)
{
  // An h1 with class x comes first, followed by e1 to e200, where e100 is the single h2 and the
  // others are p. The element #after stands outside the div, so it is a sibling of none of them.
  std::string html = "<div><h1 id=x class=x></h1>";
  for (int i = 1; i <= 200; i++)
    html += (i == 100 ? "<h2 id=e" : "<p id=e") + std::to_string(i) + (i == 100 ? "></h2>" : "></p>");
  DocPtr doc = parse_html((html + "</div><p id=after></p>").c_str());
  ASSERT_TRUE(doc);
  // In "h2 + p ~ p" the middle p can only be e101, so e150 matches but e101 itself does not: it
  // would need another p of that kind before it. The :has() rows search forward instead, so e40
  // sees the h2 at e100 while e150 is already past it.
  struct Row {
    const char *selector, *id;
    bool expected;
  } rows[] = {
      {".x ~ p", "e150", true},       {".x ~ p", "after", false},       {"h2 + p ~ p", "e150", true},
      {"h2 + p ~ p", "e101", false},  {"h2 + p ~ p", "e99", false},     {"h2 ~ h2", "e100", false},
      {"p ~ h2 ~ p", "e200", true},   {"h2 ~ p", "e40", false},         {"p:has(~ h2)", "e40", true},
      {"p:has(~ h2)", "e150", false}, {"p:has(~ #after)", "e1", false},
  };
  // NB: a pass keeps answers by selector, so its selectors live as long as it does.
  std::vector<GPtrArray *> lists;
  for (const Row &r : rows)
    lists.push_back(qb_css_parse_selector_list(r.selector));
  // The first round runs with a null pointer and so without a pass, the second with one. Both must
  // give the same answers, as a pass may save work but not change a result.
  for (int in_pass = 0; in_pass < 2; in_pass++) {
    // Declared inside the loop so that the pass ends with its round, before the selector lists are
    // released below.
    std::unique_ptr<qb::css::MatchPass> pass(in_pass ? new qb::css::MatchPass : nullptr);
    for (size_t i = 0; i < lists.size(); i++)
      EXPECT_EQ(qb_css_selector_list_matches(lists[i], by_id(doc, rows[i].id)) != 0, rows[i].expected)
          << rows[i].selector << " on #" << rows[i].id << " pass " << in_pass;
  }
  for (GPtrArray *list : lists)
    g_ptr_array_unref(list);
}

// "|=" accepts the exact value or the value followed by a hyphen, so en and en-US match "en" but
// english does not. "~=" compares whole words: "k  m" holds the word m despite the double blank,
// and an empty string is never a word. The i flag lets "us" match "US".
TEST(MatchSelector, Attributes)
{
  run_table("<p id=a data-a=\"\" lang=en></p><p id=b data-a=x lang=en-US></p><p id=c lang=english class=\"k  m\"></p>",
            {
                {"[data-a^=\"\"]", "a", true},
                {"[data-a^=\"\"]", "c", false},
                {"[lang|=en]", "a", true},
                {"[lang|=en]", "b", true},
                {"[lang|=en]", "c", false},
                {"[lang$=US]", "b", true},
                {"[lang$=us i]", "b", true},
                {"[lang*=gli]", "c", true},
                {"[class~=m]", "c", true},
                {"[class~=\"\"]", "c", false},
            });
}

// Within one matching pass the nearest language is remembered per element: the
// answers must still differ per subtree, and a new pass must see a changed tree.
TEST(MatchSelector, LangWithinAndAcrossPasses)
{
  DocPtr doc = parse_html("<div id=d lang=fr><p id=a><i id=i></i></p><p id=b lang=de><i id=j></i></p></div>"
                          "<p id=c xml:lang=nl><i id=k></i></p><p id=e></p>");
  // Lists each pair of element and language that matches, in the order of the two loops. Each call
  // has a pass of its own, so nothing remembered in one call reaches the next.
  auto languages = [&] {
    qb::css::MatchPass pass;
    std::string out;
    for (const char *id : {"i", "a", "j", "k", "e"})
      for (const char *lang : {"fr", "de", "nl"})
        if (matches(doc, (std::string(":lang(") + lang + ")").c_str(), id))
          out += std::string(id) + "=" + lang + " ";
    return out;
  };
  // Elements i and a take fr from the div, while j takes de from the nearer p. For k the language
  // comes from xml:lang, and e has no language at all, so it does not appear.
  EXPECT_EQ(languages(), "i=fr a=fr j=de k=nl ");
  // Only the elements that inherit from the div may change; j keeps de because #b sets its own
  // language.
  qb_element_set_attr(by_id(doc, "d"), "lang", "nl");
  EXPECT_EQ(languages(), "i=nl a=nl j=de k=nl ");
}

TEST(MatchSelector, LangDirTargetScope)
{
  DocPtr doc = parse_html("<html lang=en-GB><body><div dir=RTL><p id=r dir=auto></p></div><p id=l></p>"
                          "<a id=n name=frag></a><span id=frag2></span></body></html>");
  // The language comes from the html element, and "en" covers en-GB as a prefix. The list in
  // ":lang(de, en)" needs just one entry that fits.
  EXPECT_TRUE(matches(doc, ":lang(en)", "r"));
  EXPECT_TRUE(matches(doc, ":lang(\"*-GB\")", "r"));
  EXPECT_TRUE(matches(doc, ":lang(de, en)", "r"));
  EXPECT_FALSE(matches(doc, ":lang(de)", "r"));
  // #r is empty, so dir=auto finds no text to decide by and the direction of the surrounding div
  // applies.
  EXPECT_TRUE(matches(doc, ":dir(rtl)", "r"));
  EXPECT_TRUE(matches(doc, ":dir(ltr)", "l"));
  EXPECT_FALSE(matches(doc, ":target", "n"));
  // The fragment can name an element by the name attribute of a link as well as by id, as the
  // frag2 case shows next. A null fragment leaves no target.
  qb_css_set_target_fragment("frag");
  EXPECT_TRUE(matches(doc, "a:target", "n"));
  qb_css_set_target_fragment("frag2");
  EXPECT_TRUE(matches(doc, ":target", "frag2"));
  qb_css_set_target_fragment(nullptr);
  EXPECT_FALSE(matches(doc, ":target", "frag2"));
  DocPtr bare = parse_html("<p id=x></p>");
  EXPECT_FALSE(matches(bare, ":lang(en)", "x"));
  qb_node *html = qb_node_find_first_element(bare.get(), "html");
  // While no scope is set, :scope stands for the root element. Setting one moves the match to that
  // element, and the html element no longer matches.
  GPtrArray *scope = qb_css_parse_selector_list(":scope");
  EXPECT_TRUE(qb_css_selector_list_matches(scope, html));
  qb_node *previous = qb_css_set_match_scope(by_id(bare, "x"));
  EXPECT_TRUE(qb_css_selector_list_matches(scope, by_id(bare, "x")));
  EXPECT_FALSE(qb_css_selector_list_matches(scope, html));
  // Puts the former scope back while the document is still alive, so no pointer to a freed node
  // remains set.
  qb_css_set_match_scope(previous);
  g_ptr_array_unref(scope);
}

TEST(MatchSelector, HasIsNotAndDynamic)
{
  run_table("<figure id=f1><img></figure><figure id=f2><div><img></div></figure><h2 id=h></h2><p></p>"
            "<a id=l href=x></a><a id=nl></a><my-el id=m></my-el><div id=d></div>",
            {
                {"figure:has(> img)", "f1", true},
                {"figure:has(> img)", "f2", false},
                {"figure:has(img)", "f2", true},
                {"h2:has(+ p)", "h", true},
                {"h2:has(~ div)", "h", true},
                {"figure:has(div img)", "f2", false},
                {":is(p, figure)", "f1", true},
                {":where(.q)", "f1", false},
                {"figure:not(:has(> img))", "f2", true},
                {"a:link", "l", true},
                {"a:link", "nl", false},
                {"a:visited, a:hover, a:active", "l", false},
                {":defined", "d", true},
                {":defined", "m", false},
            });
  DocPtr doc = parse_html("<my-el id=m><input id=i></my-el>");
  // A name with a hyphen is not :defined until it is registered. Upper case is used here to show
  // that registration ignores case. Clearing the registry makes the same element undefined again.
  qb_css_register_defined_element("MY-EL");
  EXPECT_TRUE(matches(doc, ":defined", "m"));
  qb_css_clear_defined_elements();
  EXPECT_FALSE(matches(doc, ":defined", "m"));
  // Focus belongs to one node: :focus matches that input alone, while :focus-within also matches
  // the element around it. The old focus node is set again below, before this document is freed.
  qb_node *old = qb_css_set_focus_node(by_id(doc, "i"));
  EXPECT_TRUE(matches(doc, ":focus", "i"));
  EXPECT_TRUE(matches(doc, ":focus-within", "m"));
  EXPECT_FALSE(matches(doc, ":focus", "m"));
  qb_css_set_focus_node(old);
}

TEST(MatchSelector, DeepHasSearchIsBounded)
{
  // Built node by node: the parser closes elements nested this deep.
  DocPtr doc = parse_html("<div id=top></div>");
  // Each new span becomes the parent of the next, giving a single chain of 600 with the b inside
  // the last one.
  qb_node *parent = by_id(doc, "top");
  for (int i = 0; i < 600; i++) {
    qb_node *span = qb_node_new_element(g_strdup("span"));
    qb_node_append_child(parent, span);
    parent = span;
  }
  qb_node_append_child(parent, qb_node_new_element(g_strdup("b")));
  EXPECT_FALSE(matches(doc, "div:has(b)", "top")); // 600 levels down: beyond the bound
  // The first span is a direct child, so it is found long before the depth limit matters.
  EXPECT_TRUE(matches(doc, "div:has(span)", "top"));
}

TEST(MatchSelector, NestedHasOverDeepTree)
{
  // 400 nested divs: nested :has() must come out right and end (each level's answer per
  // element is searched once, not once per path to it).
  std::string html;
  // Counting down makes d400 the outermost div and d1 the innermost, the one that holds x
  // directly.
  for (int i = 400; i > 0; i--)
    html += "<div id=d" + std::to_string(i) + ">";
  html += "<x></x>";
  DocPtr doc = parse_html(html.c_str());
  // Each :has() needs at least one level of its own. The innermost is met by d1, the next by d2,
  // then d3, so d4 is the deepest div that can match as a whole.
  const char *four = "*:has(*:has(*:has(*:has(x))))";
  EXPECT_TRUE(matches(doc, four, "d400"));
  EXPECT_TRUE(matches(doc, four, "d4"));
  EXPECT_FALSE(matches(doc, four, "d3")); // only three levels of divs below it hold x
  // There is no y, so no search can stop early. This is the costly case, where repeating the
  // search for each path would multiply the work at every level.
  EXPECT_FALSE(matches(doc, "*:has(*:has(*:has(*:has(y))))", "d400"));
  // The only child of d1 is x, so it has no div child and :not() holds. The child of d2 is d1,
  // which does hold x, so :not() fails there.
  EXPECT_TRUE(matches(doc, "div:not(:has(> div:has(> x)))", "d1"));
  EXPECT_FALSE(matches(doc, "div:not(:has(> div:has(> x)))", "d2"));
}

// Constraints apply only where they make sense: n1 fails because 5 is below its min of 10, while
// the empty n2 is valid. A pattern that does not compile, such as "(", is ignored. Hidden and
// readonly inputs take no part in validation, so they match neither :valid nor :invalid. An input
// inside a disabled fieldset is disabled without an attribute of its own.
TEST(MatchSelector, FormStates)
{
  run_table("<form><input id=n1 type=number value=5 min=10><input id=n2 type=number value=\"\">"
            "<textarea id=t maxlength=3>abcd</textarea><input id=r required><input id=rv required value=x>"
            "<input id=ml1 maxlength=abc value=long><input id=ml2 maxlength=-2 value=long>"
            "<input id=p pattern=\"[a-z]+\" value=abc><input id=p2 pattern=\"[a-z]+\" value=ab1>"
            "<input id=bad pattern=\"(\" value=x><input id=e type=email value=\"a@b.c\">"
            "<input id=e2 type=email value=\"a@\"><input id=h type=hidden><input id=ro readonly>"
            "<input id=c type=checkbox checked><fieldset disabled><input id=dis></fieldset>"
            "<input id=u type=url value=\"https://x.y/\"><input id=u2 type=url value=\"nope\">"
            "<input id=cv data-qb-custom-validity=\"no\"><input id=ph placeholder=x>"
            "<textarea id=tph placeholder=x> </textarea><div id=ce contenteditable></div></form>",
            {
                {":invalid", "n1", true},
                {":valid", "n2", true},
                {":invalid", "t", true},
                {":valid", "ml1", true}, // an unparsable maxlength sets no limit
                {":valid", "ml2", true},
                {":invalid", "r", true},
                {":valid", "rv", true},
                {":valid", "p", true},
                {":invalid", "p2", true},
                {":valid", "bad", true},
                {":valid", "e", true},
                {":invalid", "e2", true},
                {":valid, :invalid", "h", false},
                {":valid, :invalid", "ro", false},
                {":read-only", "ro", true},
                {":read-write", "rv", true},
                {":read-write", "ce", true},
                {":checked", "c", true},
                {":disabled", "dis", true},
                {":enabled", "rv", true},
                {":required", "r", true},
                {":optional", "n2", true},
                {":valid", "u", true},
                {":invalid", "u2", true},
                {":placeholder-shown", "ph", true},
                {":placeholder-shown", "tph", true},
            });
}

TEST(MatchSelector, CustomValidityMarksInvalid)
{
  DocPtr doc = parse_html("<input id=cv value=x>");
  EXPECT_TRUE(matches(doc, ":valid", "cv"));
  // A page can write this attribute itself, so it must not affect validity. Only the function call
  // below sets the message that makes the control invalid.
  qb_element_set_attr(by_id(doc, "cv"), "data-qb-custom-validity", "no"); // not a way in
  EXPECT_TRUE(matches(doc, ":valid", "cv"));
  qb_form_set_custom_validity(by_id(doc, "cv"), "no");
  EXPECT_TRUE(matches(doc, ":invalid", "cv"));
}

// :invalid marks exactly the control that stops its form from being submitted.
TEST(MatchSelector, InvalidIsWhatStopsTheForm)
{
  // Each row's markup goes inside a form with id f and must give the control under test the id x.
  // The hex bytes in the \w+ row are é in UTF-8, so the value is été and \w has to cover letters
  // outside ASCII.
  struct Row {
    const char *what, *control;
    bool invalid;
  } rows[] = {
      {"an address without a full stop after the at sign", "<input id=x type=email value=a@b>", true},
      {"an address list needs multiple", "<input id=x type=email value='a@b.c,d@e.f'>", true},
      {"an address with blanks around it", "<input id=x type=email value=' a@b.c '>", false},
      {"a required select whose chosen option is disabled",
       "<select id=x required><option selected disabled value=v>A</select>", true},
      {"unnamed radio buttons of one form are one group",
       "<input id=x type=radio required><input type=radio checked>", false},
      {"a pattern that backtracks without end",
       "<input id=x pattern=(a+)+ value=aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!>", true},
      {"a pattern with Unicode classes", "<input id=x pattern=\\w+ value='\xC3\xA9t\xC3\xA9'>", false},
      {"a maxlength that does not parse", "<input id=x maxlength=abc value=long>", false},
      {"a date past its max", "<input id=x type=date max=2024-01-01 value=2024-02-01>", true},
  };
  for (const Row &row : rows) {
    DocPtr doc = parse_html((std::string("<form id=f>") + row.control + "</form>").c_str());
    qb_node *control = by_id(doc, "x");
    qb_node *root = qb_node_root(control);
    EXPECT_EQ(matches(doc, ":invalid", "x"), row.invalid) << row.what;
    EXPECT_EQ(matches(doc, ":valid", "x"), !row.invalid) << row.what;
    // Submission looks for the first invalid control of the form. It must be x exactly when
    // :invalid matches x, so styling and submission cannot disagree.
    EXPECT_EQ(qb_form_first_invalid(by_id(doc, "f"), root, root) == control, row.invalid) << row.what;
  }
}

TEST(MatchSelector, CatastrophicPatternCountsAsNoMatch)
{
  // A run of 40 a's can be split among the nested repeats in 2^39 ways, and the final "!" makes
  // each of them fail, since the pattern has to cover the whole value.
  std::string value(40, 'a');
  value += "!";
  std::string html = "<input id=x pattern=\"(a+)+\" value=\"" + value + "\">";
  DocPtr doc = parse_html(html.c_str());
  EXPECT_TRUE(matches(doc, ":invalid", "x")); // the step limit ends the match
}

} // namespace
