/*
 * Parses style sheet text and compares a dump of the result, so that rule order, specificity,
 * layers, conditions and at-rule records are checked together. A fixture fixes the viewport before
 * each test, because media conditions are settled during parsing. Other tests look at the sheet
 * itself for length handling, nesting limits and unnamed layers, or change it after parsing by
 * adding an outer layer or resolving URLs. The last one feeds in generated text and passes if the
 * parser returns each time, whatever the result.
 */
#include "qb_css_media.h"
#include "qb_css_sheet.h"
#include "sheet_dump.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The dump holds its own copy of the text, so the sheet can be freed before returning.
std::string parse_dump(const std::string &css)
{
  qb_css_stylesheet *sheet = qb_css_stylesheet_parse(css.c_str(), static_cast<gssize>(css.size()));
  std::string out = dump_sheet(sheet);
  qb_css_stylesheet_free(sheet);
  return out;
}

class SheetParse : public ::testing::Test {
protected:
  // Must run before any parsing. With a width of 1000, "(min-width: 10px)" holds and its rules are
  // kept, while under a narrower viewport the expected dumps could change.
  void SetUp() override { qb_css_set_viewport(1000, 800); }
};

struct Case {
  const char *css;
  const char *dump;
};

// "rule N" is the order number, not a position. In "1a { x: 1 } b {} c; d {} e {}" the refused
// "1a" takes 0 and "c; d" takes 2, so b is 1 and e is 3. ":28" is :scope, and an @scope without a
// prelude starts at ":7". An implied scope adds no specificity, so ".title" stays (0,1,0), but a
// written "&" counts and makes "& > p" (0,1,1). In the @font-face row woff2 outranks woff, and
// c.ttf beats the equally ranked c.otf by coming first.
const Case kCases[] = {
    {"", ""},
    {"a { color: red } b, .c { margin-top: 2px !important }",
     "rule 0: a (0,0,1)\n  color: rgba(255,0,0,255)\n"
     "rule 1: b (0,0,1), .c (0,1,0)\n  margin-top: 2px !important\n"},
    // Conditional blocks are decided at parse time; skipped rules take no order number.
    {"@media print { a {} } @media (min-width: 10px) { b {} } @media { c {} } d {}",
     "rule 0: b (0,0,1)\nrule 1: c (0,0,1)\nrule 2: d (0,0,1)\n"},
    {"@supports (color: red) { a {} } @supports (color: bogus) { b {} } @supports selector(:frob) { c {} }",
     "rule 0: a (0,0,1)\n"},
    // Invalid selectors drop their rule but keep later ones; the dropped one keeps its
    // number (text ending in ";" was already dropped by the nesting pass).
    // A prelude runs to its "{"; one that is not a selector list drops the whole rule,
    // so a stray ";" or an escaped "&gt;" never leaves a broader rule behind.
    {"1a { x: 1 } b {} c; d {} e {}", "rule 1: b (0,0,1)\nrule 3: e (0,0,1)\n"},
    {".x &gt; div { color: red } p, a b! {} q, {} r,, s {} t {}", "rule 4: t (0,0,1)\n"},
    {"@media screen { .x &gt; div { } b {} }", "rule 1: b (0,0,1)\n"},
    {"a:frob, b {}", "rule 0: a! (0,0,1), b (0,0,1)\n"},
    {"<!-- a {} --> } b {}", "rule 0: a (0,0,1)\nrule 1: b (0,0,1)\n"},
    {"@charset \"utf-8\"; @namespace x url(y); @page { margin: 0 } a {}", "rule 0: a (0,0,1)\n"},
    {"@layer a, b; @layer b {} @layer a {}", "layer a\nlayer b\n"},
    {"@layer x { @layer y { p {} } }", "rule 0: p (0,0,1) layer=x.y\nlayer x\nlayer x.y\n"},
    {"@layer a.b { p {} }", "rule 0: p (0,0,1) layer=a.b\nlayer a.b\n"},
    {"@import url(x.css) layer(base) screen; @import 'y.css'; @import url( \"z.css\" ) layer;",
     "layer base\nlayer @anon\nimport x.css layer=base media=screen\nimport y.css layer=- media=-\n"
     "import z.css layer=@anon media=-\n"},
    {"@import url(x.css)", ""},
    // Imports inside a layer register only their full layer name.
    {"@layer outer { @import url(a.css) layer(inner); @import url(b.css); }",
     "layer outer\nlayer outer.inner\nimport a.css layer=outer.inner media=-\n"
     "import b.css layer=outer media=-\n"},
    {"@keyframes f { to { opacity: 1 } from { opacity: 0 } }", "keyframes f: 0%{opacity 0} 100%{opacity 1}\n"},
    {"@keyframes \"g\" { 0%, 100% { color: red } 50 % { transform: rotate(1deg) } bogus { opacity: 1 } }",
     "keyframes g: 0%{color 255,0,0} 50%{transform 1} 100%{color 255,0,0}\n"},
    {"@keyframes e { } @keyframes { to { opacity: 1 } }", ""},
    {"@font-face { font-family: \"A B\"; src: url(a.eot), url(a.woff), url('a.woff2') format('woff2') }"
     "@font-face { font-family: C; src: url(c.ttf), url(c.otf) }"
     "@font-face { src: url(d.woff) } @font-face { font-family: E; src: local(E) }",
     "font-face A B a.woff2\nfont-face C c.ttf\n"},
    {"@property --x { inherits: false; initial-value: 10px } @property --y {} @property x { inherits: true }",
     "property --x inherits=0 initial=\"10px\"\nproperty --y inherits=1 initial=-\n"},
    {"@container card (min-width: 400px) { @container (max-width: 800px) { p {} } }",
     "rule 0: p (0,0,1) container=\"card (min-width: 400px) and (max-width: 800px)\"\nhas container rules\n"},
    {"@container (min-width: 1px) {}", "has container rules\n"},
    {"@scope (.card) { .title {} & > p {} }",
     "rule 0: :is(:28) .title (0,1,0) scope=(.card)\nrule 1: :28 > p (0,1,1) scope=(.card)\n"},
    {"@scope (.a) to (.b) { :scope {} } @scope (::before) { x {} } @scope { y {} }",
     "rule 0: :28 (0,1,0) scope=(.a) to (.b)\nrule 1: :is(:28) y (0,0,1) scope=(:7)\n"},
    // Nested rules are flattened first; a nested conditional group keeps its condition.
    {".a { color: red; .b { color: blue } @media print { color: green } }",
     "rule 0: .a (0,1,0)\n  color: rgba(255,0,0,255)\nrule 1: :is(.a) .b (0,2,0)\n  color: rgba(0,0,255,255)\n"},
    {"a { --Main: 1px; width: var(--Main) }",
     "rule 0: a (0,0,1)\n  --Main: \"1px\"\n  deferred width: \" var(--Main) \"\n"},
};

// Unnamed layers get a generated name after "@anon:", which a fixed expectation cannot contain, so
// the name is cut down to "@anon".
std::string without_anon_addresses(std::string text)
{
  // The replacement has no colon, so a name already handled is not found again and the loop ends.
  for (size_t at; (at = text.find("@anon:")) != std::string::npos;) {
    // A dot does not end the name, so the parts of a layer nested in an unnamed one are cut as
    // well. If no space or newline follows, the end is npos and replace stops at the end of the
    // text.
    size_t end = text.find_first_of(" \n", at);
    text.replace(at, end - at, "@anon");
  }
  return text;
}

TEST_F(SheetParse, Table)
{
  for (const Case &c : kCases)
    EXPECT_EQ(without_anon_addresses(parse_dump(c.css)), c.dump) << "css: " << c.css;
}

TEST_F(SheetParse, NullAndNegativeLength)
{
  // Null text gives an empty sheet, not a null one, and the optional arrays are never created.
  qb_css_stylesheet *sheet = qb_css_stylesheet_parse(nullptr, 0);
  EXPECT_EQ(sheet->rules->len, 0u);
  EXPECT_EQ(sheet->imports, nullptr);
  EXPECT_EQ(sheet->layer_names, nullptr);
  qb_css_stylesheet_free(sheet);
  // A negative length means the text runs to its terminator. With length 3 below, only "a{}" is
  // seen.
  sheet = qb_css_stylesheet_parse("a{} b{}", -1);
  EXPECT_EQ(sheet->rules->len, 2u);
  qb_css_stylesheet_free(sheet);
  sheet = qb_css_stylesheet_parse("a{} b{}", 3);
  EXPECT_EQ(sheet->rules->len, 1u);
  qb_css_stylesheet_free(sheet);
}

// nested_media(1) gives "@media all { p {}} q {}". The rule after the blocks shows whether parsing
// picks up again at the right brace.
std::string nested_media(int levels)
{
  std::string css;
  for (int i = 0; i < levels; i++)
    css += "@media all { ";
  css += "p {}";
  css.append(static_cast<size_t>(levels), '}');
  return css + " q {}";
}

TEST_F(SheetParse, BlockDepthLimit)
{
  EXPECT_EQ(parse_dump(nested_media(32)), "rule 0: p (0,0,1)\nrule 1: q (0,0,1)\n");
  // One level too many loses p but not q. The dropped rule takes no order number, so q becomes
  // rule 0 instead of 1.
  EXPECT_EQ(parse_dump(nested_media(33)), "rule 0: q (0,0,1)\n");
  EXPECT_EQ(parse_dump(nested_media(100000)), "rule 0: q (0,0,1)\n");
}

// If two unnamed layers shared a name, their rules would fall into one layer and the order between
// the two blocks would be lost.
TEST_F(SheetParse, UnnamedLayersAreUnique)
{
  qb_css_stylesheet *sheet = qb_css_stylesheet_parse("@layer { a {} } @layer { b {} }", -1);
  // Both entries are read below, so a wrong count has to stop the test here.
  ASSERT_EQ(sheet->layer_names->len, 2u);
  std::string first = static_cast<char *>(g_ptr_array_index(sheet->layer_names, 0));
  std::string second = static_cast<char *>(g_ptr_array_index(sheet->layer_names, 1));
  // rfind with position 0 can only match at the very start, which makes it a prefix test.
  EXPECT_EQ(first.rfind("@anon:", 0), 0u);
  EXPECT_NE(first, second);
  qb_css_stylesheet_free(sheet);
}

TEST_F(SheetParse, ForceLayer)
{
  qb_css_stylesheet *sheet =
      qb_css_stylesheet_parse("@layer a { @layer b { x {} } } y {} @import url(i.css) layer(l);", -1);
  // The name goes in front of every existing layer, "a.b" becoming "vendor.a.b", while a rule
  // without a layer is put in "vendor" itself. Layer names and imports are renamed along with the
  // rules so that they still agree.
  qb_css_stylesheet_force_layer(sheet, "vendor");
  EXPECT_EQ(dump_sheet(sheet), "rule 0: x (0,0,1) layer=vendor.a.b\nrule 1: y (0,0,1) layer=vendor\n"
                               "layer vendor\nlayer vendor.a\nlayer vendor.a.b\nlayer vendor.l\n"
                               "import i.css layer=vendor.l media=-\n");
  // Nothing is compared after these two calls. They check that an empty name and a null sheet are
  // accepted.
  qb_css_stylesheet_force_layer(sheet, "");
  qb_css_stylesheet_force_layer(nullptr, "x");
  qb_css_stylesheet_free(sheet);
}

TEST_F(SheetParse, ResolveUrls)
{
  qb_css_stylesheet *sheet = qb_css_stylesheet_parse(
      "a { background-image: url(img/a.png) } b { background-image: url(data:image/png;base64,AA) }"
      "c { background-image: url(#frag) } @font-face { font-family: F; src: url(../f.woff2) }",
      -1);
  // Changes the sheet in place. Relative URLs replace the last part of the base path, so img/a.png
  // lands under /css/, and ../f.woff2 climbs out of it to the root. Data URLs and bare fragments
  // stay as written.
  qb_css_stylesheet_resolve_urls(sheet, "https://example.test/css/site.css");
  std::string dump = dump_sheet(sheet);
  EXPECT_NE(dump.find("url(https://example.test/css/img/a.png)"), std::string::npos) << dump;
  EXPECT_NE(dump.find("url(data:image/png;base64,AA)"), std::string::npos) << dump;
  EXPECT_NE(dump.find("url(#frag)"), std::string::npos) << dump;
  EXPECT_NE(dump.find("font-face F https://example.test/f.woff2"), std::string::npos) << dump;
  qb_css_stylesheet_resolve_urls(sheet, nullptr);
  qb_css_stylesheet_free(sheet);
}

TEST_F(SheetParse, FontSourceRank)
{
  // A higher rank is preferred and a negative one marks a source that is not usable. The extension
  // is compared without regard to case and without the query or fragment, so "a.ttf?x=1" ranks 60
  // like "a.ttc". A name without an extension may still be a font and gets a low 10.
  struct {
    const char *url;
    int rank;
  } cases[] = {{nullptr, -1},
               {"", -1},
               {"a.woff2", 80},
               {"a.WOFF", 70},
               {"a.ttf?x=1", 60},
               {"a.otf#f", 60},
               {"a.ttc", 60},
               {"a.eot?#iefix", -1},
               {"a.svg", -1},
               {"font", 10},
               {"a", 10},
               {"data:font/woff2;base64,", 80},
               {"data:font/woff;x", 70},
               {"data:font/ttf", 40},
               {"data:application/x", 20}};
  for (const auto &c : cases)
    EXPECT_EQ(qb_css_font_src_rank(c.url), c.rank) << (c.url ? c.url : "(null)");
}

// Random and truncated input never crashes or hangs the parser.
TEST_F(SheetParse, RandomAndTruncatedInput)
{
  // Whole fragments rather than single characters, so that random joins open strings, comments,
  // functions and at-rules and leave them unclosed.
  const std::string pieces[] = {"a",
                                "{",
                                "}",
                                ";",
                                ":",
                                "(",
                                ")",
                                "[",
                                "]",
                                "\"",
                                "'",
                                "/*",
                                "*/",
                                "\\",
                                "@media ",
                                "@layer",
                                "@import url(",
                                "@keyframes k",
                                "@font-face",
                                "@scope (",
                                "@container",
                                "@supports (",
                                "&",
                                ">",
                                ",",
                                " ",
                                "!important",
                                "color: red",
                                ":is(",
                                "--x:",
                                "var(",
                                "@property --p",
                                "<!--",
                                "-->",
                                "\n",
                                "#",
                                ".",
                                "0%",
                                "url(x)"};
  // The seed is fixed, so each run builds the same texts and a failure can be repeated.
  guint32 seed = 12345;
  // The lambda captures the seed by reference to advance it on each call. The unsigned 32-bit
  // product wraps, which is well defined.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int round = 0; round < 400; round++) {
    std::string css;
    int length = static_cast<int>(next() % 60);
    for (int i = 0; i < length; i++)
      css += pieces[next() % G_N_ELEMENTS(pieces)];
    // Parses several prefixes of the same text, ending wherever the cut falls. For 70 bytes the
    // step is 11, giving cuts at 0, 11 and so on up to 66. The added 1 keeps the step above zero
    // for short or empty text.
    for (size_t cut = 0; cut <= css.size(); cut += 1 + css.size() / 7) {
      qb_css_stylesheet *sheet = qb_css_stylesheet_parse(css.data(), static_cast<gssize>(cut));
      qb_css_stylesheet_free(sheet);
    }
  }
}

} // namespace
