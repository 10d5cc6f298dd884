// The byte-range scanners: comments, strings, escapes and nesting.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "qb_css.h"

namespace {

// Offsets instead of pointers keep the expectations readable.
long skip_ws(std::string_view s)
{
  return qb_css_skip_ws(s.data(), s.data() + s.size()) - s.data();
}

struct scan_result {
  long offset;
  char found;
};

scan_result scan(std::string_view s, const char *delimiters)
{
  char found = 'x';
  const char *p = qb_css_scan_until(s.data(), s.data() + s.size(), delimiters, &found);
  return {p - s.data(), found};
}

long skip_block(std::string_view s)
{
  return qb_css_skip_block(s.data(), s.data() + s.size()) - s.data();
}

long find_var(std::string_view s)
{
  const char *p = qb_css_find_var(s.data(), s.data() + s.size());
  return p ? p - s.data() : -1;
}

struct read_result {
  std::string text;
  long cursor;
};

read_result read_with(char *(*reader)(const char **, const char *), std::string_view s)
{
  const char *p = s.data();
  char *text = reader(&p, s.data() + s.size());
  read_result r{text, p - s.data()};
  g_free(text);
  return r;
}

read_result read_hex(std::string_view s)
{
  GString *out = g_string_new(nullptr);
  const char *p = s.data();
  qb_css_read_hex_escape(out, &p, s.data() + s.size());
  read_result r{std::string(out->str, out->len), p - s.data()};
  g_string_free(out, TRUE);
  return r;
}

TEST(CssScan, SkipWhitespaceAndComments)
{
  EXPECT_EQ(skip_ws("  /* a */\n/**/x"), 14);
  EXPECT_EQ(skip_ws("  /* open"), 9);
  EXPECT_EQ(skip_ws("\v"), 0);        // vertical tab is not whitespace
  EXPECT_EQ(skip_ws("/*/ x */y"), 8); // the opening star cannot close it
  EXPECT_EQ(skip_ws("/ *"), 0);
  EXPECT_EQ(skip_ws(""), 0);
}

TEST(CssScan, ScanUntilRespectsNesting)
{
  struct scan_case {
    const char *text;
    const char *delimiters;
    long offset;
    char found;
  };
  const scan_case cases[] = {
      {"a(b;c);d", ";", 6, ';'},     {"a[x=\";\"];", ";", 8, ';'},
      {"abc", ";", 3, '\0'},         {"a { b ; } ;", "{;}", 2, '{'},
      {"b) c", ")", 1, ')'},         {"a\\;b;", ";", 4, ';'}, // an escaped delimiter is ordinary
      {"a /* ; */ ;", ";", 10, ';'},                          // comments are skipped
      {"a /* ; ", ";", 7, '\0'},                              // an unterminated comment runs to the end
      {"'a;\n;", ";", 4, ';'},                                // a newline ends the string, the scan goes on
      {"\"a;", ";", 3, '\0'},                                 // an unterminated string runs to the end
      {") ] ;", ";", 4, ';'},                                 // unmatched closers pass at depth 0
      {"{a;}b;", ";", 5, ';'},       {"f(a, [b, {c, d}]), e", ",", 17, ','},
      {"a\\", ";", 2, '\0'}, // a final backslash is an ordinary byte
      {"x(;", ";", 3, '\0'}, // an open parenthesis hides the rest
  };
  for (const scan_case &c : cases) {
    scan_result r = scan(c.text, c.delimiters);
    EXPECT_EQ(r.offset, c.offset) << c.text;
    EXPECT_EQ(r.found, c.found) << c.text;
  }
}

TEST(CssScan, SkipBlock)
{
  EXPECT_EQ(skip_block("{a{b}c}d"), 7);
  EXPECT_EQ(skip_block("{a \"}\" /* } */ b}x"), 17);
  EXPECT_EQ(skip_block("a: b; } rest"), 7); // started inside a block
  EXPECT_EQ(skip_block("{ never closed"), 14);
  EXPECT_EQ(skip_block("{ a \\} }z"), 8); // an escaped brace does not count
  EXPECT_EQ(skip_block("{ a (}) }"), 6);  // parentheses are not counted
  EXPECT_EQ(skip_block("{ a \\"), 5);
}

TEST(CssScan, FindVar)
{
  EXPECT_EQ(find_var("calc(var(--x))"), 5);
  EXPECT_EQ(find_var("VAR(--x)"), 0);
  EXPECT_EQ(find_var("--my-var(x)"), -1);
  EXPECT_EQ(find_var("\"var(--x)\""), -1);
  EXPECT_EQ(find_var("/* var(--x) */"), -1);
  EXPECT_EQ(find_var("'a' var(--x)"), 4);
  EXPECT_EQ(find_var("'open var(--x)"), -1); // unterminated string
  EXPECT_EQ(find_var("var("), 0);
  EXPECT_EQ(find_var("var"), -1);
  EXPECT_EQ(find_var("\\var(x)"), -1); // escaped v
  EXPECT_EQ(find_var("1px,var(--y)"), 4);
}

TEST(CssScan, HexEscape)
{
  struct hex_case {
    const char *text;
    const char *decoded;
    long cursor;
  };
  const hex_case cases[] = {
      {"41 b", "A", 3},
      {"0", "\xEF\xBF\xBD", 1},
      {"110000", "\xEF\xBF\xBD", 6},
      {"D800", "\xEF\xBF\xBD", 4},
      {"0000411", "A", 6},        // six digits at most; the seventh stays
      {"e9\r\nx", "\xC3\xA9", 3}, // only one whitespace byte is consumed
      {"1F600", "\xF0\x9F\x98\x80", 5},
      {"", "\xEF\xBF\xBD", 0},
  };
  for (const hex_case &c : cases) {
    read_result r = read_hex(c.text);
    EXPECT_EQ(r.text, c.decoded) << c.text;
    EXPECT_EQ(r.cursor, c.cursor) << c.text;
  }
}

TEST(CssScan, ReadIdent)
{
  struct ident_case {
    const char *text;
    const char *ident;
    long cursor;
  };
  const ident_case cases[] = {
      {"a\\62 c{", "abc", 6},
      {"\\31 0px", "10px", 7},
      {"--Main: x", "--Main", 6},
      {"a\\:b c", "a:b", 4},
      {"caf\xC3\xA9 x", "caf\xC3\xA9", 5},
      {"a\\\nb", "a\xEF\xBF\xBD", 2}, // escaped newline stops with U+FFFD
      {"ab\\", "ab\xEF\xBF\xBD", 3},
      {":x", "", 0},
      {"9lives", "9lives", 6},
  };
  for (const ident_case &c : cases) {
    read_result r = read_with(qb_css_read_ident, c.text);
    EXPECT_EQ(r.text, c.ident) << c.text;
    EXPECT_EQ(r.cursor, c.cursor) << c.text;
  }
}

TEST(CssScan, ReadString)
{
  struct string_case {
    const char *text;
    const char *value;
    long cursor;
  };
  const string_case cases[] = {
      {"\"ab\" x", "ab", 4},   {"'a\"b'", "a\"b", 5},   {"\"a\nb\"", "a", 2}, // newline ends the string, cursor on it
      {"\"a\\\nb\"", "ab", 6},                                                // line continuation
      {"\"\\41 B\"", "AB", 7}, {"\"\\\"q\"", "\"q", 5}, {"\"open", "open", 5},
      {"\"a\\", "a\\", 3}, // final backslash kept literally
      {"x\"a\"", "", 0},   // not on a quote
  };
  for (const string_case &c : cases) {
    read_result r = read_with(qb_css_read_string, c.text);
    EXPECT_EQ(r.text, c.value) << c.text;
    EXPECT_EQ(r.cursor, c.cursor) << c.text;
  }
}

TEST(CssScan, RangesNeedNoTerminator)
{
  // The range ends before the ";" although the text goes on.
  const std::string text = "color: red; x";
  char found = 'x';
  const char *end = text.data() + 10;
  EXPECT_EQ(qb_css_scan_until(text.data(), end, ";", &found), end);
  EXPECT_EQ(found, '\0');
  const char *p = text.data();
  char *ident = qb_css_read_ident(&p, text.data() + 3);
  EXPECT_STREQ(ident, "col");
  g_free(ident);
}

} // namespace

namespace {

TEST(CssScan, CopyWithoutComments)
{
  struct strip_case {
    const char *text;
    const char *copy;
  };
  const strip_case cases[] = {
      {"red /* brand */", "red  "}, {"1px/**/2px", "1px 2px"}, {"\"/* kept */\" x", "\"/* kept */\" x"},
      {"a \\/* b", "a \\/* b"},     {"a /* open", "a  "},      {"", ""},
  };
  for (const strip_case &c : cases) {
    const std::string_view text(c.text);
    g_autofree char *copy = qb_css_copy_without_comments(text.data(), text.data() + text.size());
    EXPECT_STREQ(copy, c.copy) << c.text;
  }
}

TEST(CssScan, DecodeWordEscapes)
{
  struct decode_case {
    const char *text;
    const char *decoded; // NULL: no backslash, nothing to decode
  };
  const decode_case cases[] = {
      {"red", nullptr},
      {"r\\65 d", "red"},
      {"\\72 ed", "red"},
      {"r\\65 d b\\lue", "red blue"},
      {"\\66\\6f o", "foo"},
      {"#\\66 00", "#f00"},
      {"10p\\78", "10px"},
      {"h\\31", "h1"},
      // A digit or "-" that would begin a word keeps the word from becoming a number.
      {"\\31 0px", "\\31 0px"},
      {"\\2d 1px", "\\2d 1px"},
      // Escaped punctuation, strings, comments and url() arguments stay as written.
      {"a\\,b", "a\\,b"},
      {"\"\\61\" \\61", "\"\\61\" a"},
      {"/* \\61 */ \\61", "/* \\61 */ a"},
      {"url(a\\62.png) \\62", "url(a\\62.png) b"},
      {"\\", "\\"},
      {"\\0", "\xEF\xBF\xBD"},
  };
  for (const decode_case &c : cases) {
    const std::string_view text(c.text);
    g_autofree char *decoded = qb_css_decode_word_escapes(text.data(), text.data() + text.size());
    if (!c.decoded)
      EXPECT_EQ(decoded, nullptr) << c.text;
    else
      EXPECT_STREQ(decoded, c.decoded) << c.text;
  }
}

} // namespace
