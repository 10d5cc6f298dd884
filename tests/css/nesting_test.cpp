#include "qb_css_sheet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string flatten(const std::string &text)
{
  GString *out = g_string_new(nullptr);
  qb_css_flatten_nesting(out, text.data(), text.data() + text.size(), 0);
  std::string result(out->str, out->len);
  g_string_free(out, TRUE);
  return result;
}

struct Case {
  const char *input;
  const char *expected;
};

const Case kCases[] = {
    {"a { x: 1 }  /* c */ b{y:2}", "a{ x: 1 }b{y:2}"},
    {".a { color: red; .b { color: blue } }", ".a{color: red;}:is(.a) .b{ color: blue }"},
    {".a, .b { &:hover { x: 1 } }", ":is(.a, .b):hover{ x: 1 }"},
    {".a { .c & { } }", ".c :is(.a){ }"},
    {".a { > img { } }", ":is(.a) > img{ }"},
    {".a { .x, .y { } }", ":is(.a) .x, :is(.a) .y{ }"},
    {".a { .b { .c { } } }", ":is(:is(.a) .b) .c{ }"},
    {".a { [title=\"&\"] { } }", ":is(.a) [title=\"&\"]{ }"},
    {".a { &[x='&'] { } }", ":is(.a)[x='&']{ }"},
    {".a { .b { } x: 1; }", ".a{x: 1;}:is(.a) .b{ }"},
    {".a { /* note */ .b { } }", ".a{/* note */}:is(.a) .b{ }"},
    // A conditional group inside a rule keeps its condition.
    {".a { color: red; @media (min-width: 1px) { color: blue } }",
     ".a{color: red;}@media (min-width: 1px){.a{ color: blue }}"},
    {".a { @supports (display: grid) { & > b { x: 1 } } }", "@supports (display: grid){:is(.a) > b{ x: 1 }}"},
    {"@media screen { .a { .b { } } }", "@media screen {:is(.a) .b{ }}"},
    {"@font-face { src: url(x) } @import 'y';", "@font-face { src: url(x) }@import 'y';"},
    {"<!-- a { } --> } b { }", "a{ }b{ }"},
    {"a; b { } c } d { }", "a; b{ }d{ }"},
    {"a { x: 1", "a{ x: 1}"},
    {"", ""},
};

TEST(Nesting, Table)
{
  for (const Case &c : kCases)
    EXPECT_EQ(flatten(c.input), c.expected) << "input: " << c.input;
}

std::string nested_rules(int levels)
{
  std::string text;
  for (int i = 0; i < levels; i++)
    text += ".n" + std::to_string(i) + " { ";
  text += "x: 1;";
  text.append(static_cast<size_t>(levels), '}');
  return text;
}

TEST(Nesting, LevelLimit)
{
  // 128 levels: the innermost rule is still emitted; one more level is dropped.
  EXPECT_NE(flatten(nested_rules(128)).find("x: 1;"), std::string::npos);
  EXPECT_EQ(flatten(nested_rules(129)).find("x: 1;"), std::string::npos);
  // A hostile depth costs bounded recursion.
  EXPECT_EQ(flatten(nested_rules(50000)).find("x: 1;"), std::string::npos);
}

// Every level multiplies the parent list: "& &, & > &" repeats it four times.
std::string exponential_rules(const char *top, int levels)
{
  std::string text = std::string(top) + " {";
  for (int i = 0; i < levels; i++)
    text += " x" + std::to_string(i) + ": 1; & &, & > & {";
  text += " y: 1;";
  text.append(static_cast<size_t>(levels + 1), '}');
  return text;
}

TEST(Nesting, ExpansionIsBounded)
{
  // The first levels still come out; the level whose selector would pass 64 KiB is
  // dropped with everything inside it, so the output stays small.
  std::string out = flatten(exponential_rules("div, p, span, b", 12));
  EXPECT_NE(out.find("x4: 1;"), std::string::npos);
  EXPECT_EQ(out.find("x7: 1;"), std::string::npos);
  EXPECT_EQ(out.find("y: 1;"), std::string::npos);
  EXPECT_LT(out.size(), 512u * 1024);
  // Lists that double per level, and a never-closed chain of them, are bounded alike.
  std::string doubling;
  for (int i = 0; i < 40; i++)
    doubling += ".a, .b { color: red; ";
  EXPECT_LT(flatten(doubling).size(), 512u * 1024);
  // A whole sheet shares one budget: many rules just under the cap cannot add up to
  // more than the budget allows.
  std::string many;
  for (int i = 0; i < 200; i++)
    many += exponential_rules(".q", 6);
  EXPECT_LT(flatten(many).size(), 2u * 1024 * 1024);
}

} // namespace
