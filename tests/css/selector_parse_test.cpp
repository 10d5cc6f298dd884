/*
 * Checks the selector parser by turning its result back into text and comparing that with a
 * hand-written expectation. Table rows go through the list parser and pin structure and
 * specificity together. Further tests call the single-selector, depth-taking and scope-prelude
 * parsers directly, since what matters there is a cursor position, a list length or a null result.
 * The nesting test builds its input in code and looks for the never-matching mark instead of
 * comparing the whole dump.
 */
#include "qb_css_selector.h"
#include "selector_dump.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The dump is a std::string of its own, so the list can be released before returning. An empty
// list dumps as "".
std::string parse(const char *text)
{
  GPtrArray *list = qb_css_parse_selector_list(text);
  std::string out = dump_selector_list(list, true);
  g_ptr_array_unref(list);
  return out;
}

// An expected "" means the whole list was refused. "1a, b" is malformed and loses both items,
// whereas "a:frobnicate, b" is well formed with an unknown name: both items stay and the first is
// marked as never matching.
struct Case {
  const char *input;
  const char *expected;
};

// Pseudo-class ids: 0 first-child, 15 nth-child, 16 nth-last-child, 17 nth-of-type,
// 22 hover, 24 focus, 32 lang, 33 dir. Pseudo-elements: 1 before, 8 placeholder.
const Case kCases[] = {
    {"div.a#b[title]", "div#b.a[title] (1,2,1)"},
    {"Ab > Bc + Cd ~ De Ef", "ab > bc + cd ~ de ef (0,0,5)"},
    {"> img", "> img (0,0,1)"},
    {"a:hover::before", "a:22::1 (0,1,2)"},
    {"p:before", "p::1 (0,0,2)"},
    {"P::First-Line", "p::4 (0,0,2)"},
    {"::before", "::1 (0,0,1)"},
    {"input::-webkit-input-placeholder", "input::8 (0,0,2)"},
    {"a::before::after", "a::2 (0,0,3)"},
    {"a:frobnicate, b", "a! (0,0,1), b (0,0,1)"},
    {"a::frob", "a! (0,0,1)"},
    {":is(#x, .y)", ":is(#x, .y) (1,0,0)"},
    {":where(#x)", ":is(#x) (0,0,0)"},
    {":not(.a, #b)", ":not(.a, #b) (1,0,0)"},
    {"a:not()", "a (0,0,1)"},
    {"a:is()", "a! (0,0,1)"},
    {"a:has(> img)", "a:has(> img) (0,0,1)"},
    {"a:has()", "a! (0,0,1)"},
    {":nth-child(2n+1)", ":15(2n+1) (0,1,0)"},
    {":nth-child(-n + 3)", ":15(-1n+3) (0,1,0)"},
    {":nth-child(odd)", ":15(2n+1) (0,1,0)"},
    {":NTH-CHILD(EVEN)", ":15(2n+0) (0,1,0)"},
    {":nth-child(5)", ":15(0n+5) (0,1,0)"},
    {":nth-child(+n)", ":15(1n+0) (0,1,0)"},
    {":nth-child(99999999999)", ":15(0n+1000000) (0,1,0)"},
    {":nth-child(2n+1 of .item)", ":15(2n+1 of .item) (0,2,0)"},
    {":nth-last-child(n of #a, .b)", ":16(1n+0 of #a, .b) (1,1,0)"},
    {":nth-child(2n of )", "! (0,0,0)"},
    {":nth-of-type(2n of .x)", ":17(2n+0) (0,1,0)"},
    {"[data-x=\"1\" i]", "[data-x=\"1\" i] (0,1,0)"},
    {"[lang|=en]", "[lang|=\"en\"] (0,1,0)"},
    {"[ HREF ^= 'http' s ]", "[href^=\"http\"] (0,1,0)"},
    {"[a$=b][c*=d][e~=f]", "[a$=\"b\"][c*=\"d\"][e~=\"f\"] (0,3,0)"},
    {"[x=]", "[x=\"\"] (0,1,0)"},
    {"[]", ""},
    {":lang( en-US )", ":32(en-US) (0,1,0)"},
    {":lang()", "! (0,0,0)"},
    {":dir(RTL)", ":33(rtl) (0,1,0)"},
    {":dir(up)", "! (0,0,0)"},
    {":focus-visible:FOCUS", ":24:24 (0,2,0)"},
    {"#", "# (1,0,0)"},
    {"a. b", "a b (0,0,2)"},
    {"*|a", "* (0,0,0)"},
    {"a /* c */ b", "a b (0,0,2)"},
    {"a >", "a (0,0,1)"},
    {"a > > b", "a > b (0,0,2)"},
    {"d\\69 v", "div (0,0,1)"},
    {".r\\65 d#\\31 x[d\\61ta-x=v\\61l]", "#1x.red[data-x=\"val\"] (1,2,0)"},
    {"a, , b", "a (0,0,1), b (0,0,1)"},
    {"1a, b", ""},
    {"", ""},
};

TEST(SelectorParse, Table)
{
  for (const Case &c : kCases)
    EXPECT_EQ(parse(c.input), c.expected) << "input: " << c.input;
}

TEST(SelectorParse, ComplexSelectorStopsAtCommaAndBrace)
{
  const char *text = "a b, c { }";
  const char *cursor = text;
  // The cursor is moved by the call, and the second argument is the end of the text, one past its
  // last character.
  qb_css_selector *sel = qb_css_parse_complex_selector(&cursor, text + strlen(text), 0);
  ASSERT_NE(sel, nullptr);
  EXPECT_EQ(*cursor, ',');
  qb_css_selector_free(sel);
  // The parser stops on the comma without consuming it, so the caller has to step over it or the
  // next call would start on a delimiter.
  cursor++;
  sel = qb_css_parse_complex_selector(&cursor, text + strlen(text), 0);
  ASSERT_NE(sel, nullptr);
  EXPECT_EQ(*cursor, '{');
  qb_css_selector_free(sel);

  const char *bad = "{";
  cursor = bad;
  // With no compound before the brace there is no selector at all, so the result is null and there
  // is nothing to free.
  EXPECT_EQ(qb_css_parse_complex_selector(&cursor, bad + 1, 0), nullptr);
}

TEST(SelectorParse, DepthListSkipsMalformedStretches)
{
  // Inside :is() and its kin, an item that is not one whole selector is left out alone.
  const char *text = "a, 1x, b c!, .x &gt; d, ,b";
  // Four of the six items fail: "1x" is no identifier, "b c!" and ".x &gt; d" have leftover
  // characters, and one is empty. The first and last survive.
  GPtrArray *list = qb_css_parse_selector_list_depth(text, strlen(text), 0);
  EXPECT_EQ(dump_selector_list(list), "a, b");
  g_ptr_array_unref(list);
  // One level past the limit the result is an empty list, not null, so callers can read its length
  // and release it as usual.
  list = qb_css_parse_selector_list_depth(text, strlen(text), QB_CSS_SELECTOR_MAX_DEPTH + 1);
  EXPECT_EQ(list->len, 0u);
  g_ptr_array_unref(list);
  EXPECT_EQ(qb_css_parse_selector_list(nullptr)->len, 0u);
}

// nested_is(2) gives ":is(:is(a))". The brackets balance at every depth, so a failure can only
// come from the nesting limit.
std::string nested_is(int levels)
{
  std::string text;
  for (int i = 0; i < levels; i++)
    text += ":is(";
  text += "a";
  text.append(static_cast<size_t>(levels), ')');
  return text;
}

TEST(SelectorParse, NestingIsBounded)
{
  // The top-level list is depth 0; 48 nested lists still parse, the 49th is empty.
  GPtrArray *ok = qb_css_parse_selector_list(nested_is(48).c_str());
  // This has to be an ASSERT, since the next line reads element 0.
  ASSERT_EQ(ok->len, 1u);
  EXPECT_EQ(dump_selector(static_cast<qb_css_selector *>(g_ptr_array_index(ok, 0))).find('!'), std::string::npos);
  g_ptr_array_unref(ok);

  GPtrArray *deep = qb_css_parse_selector_list(nested_is(49).c_str());
  ASSERT_EQ(deep->len, 1u);
  // The refused 49th list is empty, and an :is() with an empty list never matches, as in the
  // "a:is()" row. That is why the limit shows up as a "!" in the dump.
  EXPECT_NE(dump_selector(static_cast<qb_css_selector *>(g_ptr_array_index(deep, 0))).find('!'), std::string::npos);
  g_ptr_array_unref(deep);

  // Hostile depth: far beyond the limit, bounded work and no stack overflow.
  GPtrArray *hostile = qb_css_parse_selector_list(nested_is(100000).c_str());
  EXPECT_EQ(hostile->len, 1u);
  g_ptr_array_unref(hostile);
}

// A null start or end means that part is absent from a valid prelude, which differs from the "-"
// of a refused one.
struct ScopeCase {
  const char *prelude;
  const char *start; // "-" for an invalid prelude
  const char *end;
};

TEST(SelectorParse, ScopePrelude)
{
  const ScopeCase cases[] = {
      {"(.a) to (.b)", ".a", ".b"},    {" ( .card ) ", ".card", nullptr},
      {"", nullptr, nullptr},          {"TO (.x)", nullptr, ".x"},
      {"(.a) to", "-", nullptr},       {"(.a) foo", "-", nullptr},
      {"(::before)", "-", nullptr},    {"()", "-", nullptr},
      {"(.a", "-", nullptr},           {"(.a) to (.b) extra", "-", nullptr},
      {"(.a) tox (.b)", "-", nullptr},
  };
  for (const ScopeCase &c : cases) {
    qb_css_scope_prelude *p = qb_css_parse_scope_prelude(c.prelude, c.prelude + strlen(c.prelude));
    // The start may be null, which strcmp does not accept, so it is replaced by "" for this test.
    if (strcmp(c.start ? c.start : "", "-") == 0) {
      EXPECT_EQ(p, nullptr) << c.prelude;
      continue;
    }
    ASSERT_NE(p, nullptr) << c.prelude;
    // EXPECT_STREQ treats two nulls as equal and null as different from any string, so "TO (.x)"
    // also proves that no start was made up.
    EXPECT_STREQ(p->start, c.start) << c.prelude;
    EXPECT_STREQ(p->end, c.end) << c.prelude;
    qb_css_scope_prelude_free(p);
  }
}

} // namespace
