// Declaration blocks: reading, errors, !important, custom properties and
// var()-dependent declarations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "declaration_test_util.h"

namespace {

using css_test::declarations;
using css_test::parsed_block;
using list = std::vector<std::string>;

TEST(CssDeclarations, ReadsInOrderAndFoldsNames)
{
  // Both declarations stay in the list; choosing the later one is not the reader's task.
  EXPECT_EQ(declarations("color: red; color: blue"), (list{"color #ff0000ff", "color #0000ffff"}));
  EXPECT_EQ(declarations("COLOR: Red"), (list{"color #ff0000ff"}));
  // Logical names and aliases are stored under the property they map to, so later code meets only
  // one name.
  EXPECT_EQ(declarations("margin-block-start: 3px; inline-size: 50%; word-wrap: Anywhere"),
            (list{"margin-top 3px", "width 50%", "overflow-wrap anywhere"}));
  EXPECT_EQ(declarations(" ;; /* c */ ; display : /* x */ block ;"), (list{"display block"}));
}

TEST(CssDeclarations, ErrorsDropOneDeclaration)
{
  // Without a colon the text up to the next ";" is lost, and reading resumes there. The margin
  // shorthand then yields its four longhands.
  EXPECT_EQ(declarations("color red; margin: 0"),
            (list{"margin-top 0", "margin-right 0", "margin-bottom 0", "margin-left 0"}));
  EXPECT_EQ(declarations("bogus: 1px; width: 2px"), (list{"width 2px"}));
  // A value must be used up completely: "1px 2px" drops the width altogether and does not keep the
  // 1px.
  EXPECT_EQ(declarations("width: 1px 2px; color: bogus; height: 3px"), (list{"height 3px"}));
  EXPECT_EQ(declarations(": x; @y; color: red"), (list{"color #ff0000ff"}));
  EXPECT_EQ(declarations("--x: 1px; width: 1px"), (list{"width 1px"})); // custom names need a rule
  // The delimiter scan keeps strings, brackets and escapes together.
  EXPECT_EQ(declarations("content: \";}\"; width: 1px"), (list{"content ;}", "width 1px"}));
  // The ";" inside the parentheses does not end the declaration, so the whole calc() is one
  // invalid value and height is read next.
  EXPECT_EQ(declarations("width: calc(1px; 2px); height: 1px"), (list{"height 1px"}));
  // Text that starts no name is dropped to the next ";", blocks inside it whole.
  EXPECT_EQ(declarations("display: inline-block; *display: inline"), (list{"display inline-block"}));
  // Skipping goes on after the block up to the next ";", so width is lost as well.
  EXPECT_EQ(declarations("&:hover { color: blue } width: 1px; height: 2px"), (list{"height 2px"}));
  // An at-rule, by contrast, ends with its block, and the width after it is kept.
  EXPECT_EQ(declarations("@media print { a { color: red } } width: 1px"), (list{"width 1px"}));
}

TEST(CssDeclarations, EscapesInWordsAreDecoded)
{
  // A hex escape ends at the first character that is not a hex digit, and one space after it
  // belongs to it: "r\65 d" is "red", and in "imp\6frtant" the r ends the escape. Names, units and
  // the important marker are all compared after decoding.
  EXPECT_EQ(declarations("color: r\\65 d; display: \\62 lock; width: 10p\\78 !imp\\6frtant"),
            (list{"color #ff0000ff", "display block", "width 10px !"}));
  EXPECT_EQ(declarations("border: 1px so\\6cid \\62 lue"),
            (list{"border-top-width 1px", "border-right-width 1px", "border-bottom-width 1px", "border-left-width 1px",
                  "border-top-style solid", "border-right-style solid", "border-bottom-style solid",
                  "border-left-style solid", "border-top-color #0000ffff", "border-right-color #0000ffff",
                  "border-bottom-color #0000ffff", "border-left-color #0000ffff"}));
  // An escaped digit cannot start a number, and strings keep their escapes for the string reader.
  EXPECT_EQ(declarations("width: \\31 0px; content: \"\\41 \""), (list{"content A"}));
}

TEST(CssDeclarations, BlockEndsAtItsBrace)
{
  parsed_block closed("color: red } width: 1px", false);
  EXPECT_EQ(closed.list(), (list{"color #ff0000ff"}));
  // The brace is at index 11 and is consumed, so the cursor stands just behind it.
  EXPECT_EQ(closed.cursor, 12);
  parsed_block open("color: red; width: 1px", false);
  EXPECT_EQ(open.list(), (list{"color #ff0000ff", "width 1px"}));
  // Without a brace the block ends with the text, here after 22 characters.
  EXPECT_EQ(open.cursor, 22);
  parsed_block malformed("a b } width: 1px", false);
  EXPECT_TRUE(malformed.list().empty());
  // The brace ends the block even inside a malformed declaration, so the error does not swallow
  // what follows.
  EXPECT_EQ(malformed.cursor, 5);
}

TEST(CssDeclarations, ImportantMarker)
{
  EXPECT_EQ(declarations("color: red !important"), (list{"color #ff0000ff !"}));
  EXPECT_EQ(declarations("color: red ! IMPORTANT /* c */ ; width: 1px"), (list{"color #ff0000ff !", "width 1px"}));
  // A word that merely starts with "important" makes the declaration invalid; it is not kept as an
  // unmarked one.
  EXPECT_EQ(declarations("color: red !importantly"), (list{}));
  EXPECT_EQ(declarations("content: \"!important\""), (list{"content !important"}));
}

TEST(CssDeclarations, StripImportant)
{
  struct strip_case {
    const char *text;
    const char *rest;
    int flag;
  };
  // Only a marker at the very end counts, together with the spaces around it. In "a !b !important"
  // the earlier "!" stays, and a marker inside parentheses is left alone.
  const strip_case cases[] = {
      {"red !important", "red", 1},
      {"red\t!  Important  ", "red", 1},
      {"red !important x", "red !important x", 0},
      {"red !important-x", "red !important-x", 0},
      {"a !b !important", "a !b", 1},
      {"f(!important)", "f(!important)", 0},
      {"!important", "", 1},
      {"red !imp", "red !imp", 0},
      {"red", "red", 0},
  };
  for (const strip_case &c : cases) {
    // The function edits its argument in place, so it needs a writable copy of the literal.
    g_autofree char *text = g_strdup(c.text);
    // Starts at -1 to show that the flag is written as 0 too when there is no marker.
    int flag = -1;
    qb_css_strip_important(text, &flag);
    EXPECT_STREQ(text, c.rest) << c.text;
    EXPECT_EQ(flag, c.flag) << c.text;
  }
}

TEST(CssDeclarations, VarFallbacks)
{
  struct fallback_case {
    const char *text;
    const char *resolved;
  };
  // Every var() takes its fallback, because no table is involved. Nested ones resolve from within:
  // --b falls back to --c and that to 2px. An empty fallback leaves the spaces on both sides,
  // hence the two in "1px  2px". An unclosed var() cuts off the rest, and quoted text is not
  // touched.
  const fallback_case cases[] = {
      {"var(--a)", ""},
      {"var(--a, 10px)", "10px"},
      {"calc(var(--a, 1px) + var(--b, var(--c, 2px)))", "calc(1px + 2px)"},
      {"1px var(--a, ) 2px", "1px  2px"},
      {"a var(--x, f(1, 2)) b", "a f(1, 2) b"},
      {"x var(--open, 1px", "x "},
      {"'var(--x)'", "'var(--x)'"},
      {"plain", "plain"},
  };
  for (const fallback_case &c : cases) {
    g_autofree char *resolved = qb_css_resolve_var_fallbacks(c.text);
    EXPECT_STREQ(resolved, c.resolved) << c.text;
  }
  EXPECT_EQ(qb_css_resolve_var_fallbacks(nullptr), nullptr);
}

TEST(CssDeclarations, DeeplyNestedFallbacksStayBounded)
{
  std::string text;
  // Builds 5000 well-formed levels with the only real value, 1px, in the innermost one.
  for (int i = 0; i < 5000; i++)
    text += "var(--a, ";
  text += "1px";
  text += std::string(5000, ')');
  g_autofree char *resolved = qb_css_resolve_var_fallbacks(text.c_str());
  EXPECT_STREQ(resolved, ""); // fallbacks beyond the nesting limit are dropped
}

TEST(CssDeclarations, CustomPropertiesKeepTheirCase)
{
  // The two spellings are separate properties, so two entries remain, and the later --Main
  // replaces 4px with 6px. The bare "--" is not stored. The value is kept without outer spaces and
  // without its marker.
  parsed_block block("--Main: 4px !important; --main:  5px ; --Main: 6px !important; --: 1px; color: red", true);
  EXPECT_EQ(block.list(), (list{"color #ff0000ff"}));
  ASSERT_NE(block.extras.custom, nullptr);
  EXPECT_EQ(g_hash_table_size(block.extras.custom), 2u);
  EXPECT_STREQ(static_cast<const char *>(g_hash_table_lookup(block.extras.custom, "--Main")), "6px");
  EXPECT_STREQ(static_cast<const char *>(g_hash_table_lookup(block.extras.custom, "--main")), "5px");
  ASSERT_NE(block.extras.important_custom, nullptr);
  EXPECT_TRUE(g_hash_table_contains(block.extras.important_custom, "--Main"));
  EXPECT_FALSE(g_hash_table_contains(block.extras.important_custom, "--main"));

  // A later declaration without the marker also removes the mark left by the earlier one.
  parsed_block unmarked("--a: 1px !important; --a: 2px", true);
  EXPECT_FALSE(g_hash_table_contains(unmarked.extras.important_custom, "--a"));
}

TEST(CssDeclarations, VarDependentDeclarationsAreSetAside)
{
  // A value with var() cannot be checked until the variables are known, so it is kept as text, in
  // source order. The name is folded to lower case and the marker moves to a flag, but the leading
  // space stays. The shorthand is still a single entry, not four.
  parsed_block block("width: var(--w, 10px); Margin: 0 var(--m) !important; color: blue", true);
  EXPECT_EQ(block.list(), (list{"color #0000ffff"}));
  ASSERT_NE(block.extras.deferred, nullptr);
  ASSERT_EQ(block.extras.deferred->len, 2u);
  const auto &width = g_array_index(block.extras.deferred, qb_css_deferred_decl, 0);
  EXPECT_STREQ(width.name, "width");
  EXPECT_STREQ(width.value, " var(--w, 10px)");
  EXPECT_EQ(width.important, 0);
  const auto &margin = g_array_index(block.extras.deferred, qb_css_deferred_decl, 1);
  EXPECT_STREQ(margin.name, "margin");
  EXPECT_STREQ(margin.value, " 0 var(--m)");
  EXPECT_EQ(margin.important, 1);
  // Without a rule the fallback stands in.
  EXPECT_EQ(declarations("width: var(--w, 10px)"), (list{"width 10px"}));
  // The function name is matched in either case, and the marker survives the substitution.
  EXPECT_EQ(declarations("width: VAR(--w, 1px) !important"), (list{"width 1px !"}));
}

TEST(CssDeclarations, ResetValuesAreAccepted)
{
  EXPECT_EQ(declarations("max-width: none; line-height: normal"), (list{"max-width none", "line-height normal"}));
  EXPECT_EQ(declarations("box-shadow: none").size(), 1u);
  // Both relative sizes are kept as separate entries, even though they set the same property.
  EXPECT_EQ(declarations("font-size: smaller; font-size: larger").size(), 2u);
}

} // namespace
