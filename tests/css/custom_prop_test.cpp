/*
 * Tests var() substitution, first directly on a hand-made table and then through the whole
 * cascade. The direct tests look at both the resulting text and the success flag, since an empty
 * result can be a success. The cascade test shows that a failed substitution leaves an earlier
 * declaration in force.
 */
#include "computed_dump.h"
#include "qb_style.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Substituted {
  std::string text;
  int ok;
};

// Copies the result into a std::string and frees the original, so that callers can compare without
// owning anything.
Substituted substitute(const char *text, GHashTable *table)
{
  int ok = 1;
  char *out = qb_css_substitute_var(text, table, 0, &ok);
  Substituted s{out ? out : "(null)", ok};
  g_free(out);
  return s;
}

GHashTable *table_of(std::initializer_list<std::pair<const char *, const char *>> entries)
{
  // The table frees its keys and values, so each entry has to be a heap copy.
  GHashTable *t = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  for (auto [k, v] : entries)
    g_hash_table_insert(t, g_strdup(k), g_strdup(v));
  return t;
}

TEST(CustomProperties, Substitution)
{
  // The value of --a loses its outer spaces when inserted. A value of "unset" counts as missing,
  // so the fallback is used, or the substitution fails if there is none. --c1 and --c2 refer to
  // each other.
  GHashTable *t = table_of({{"--a", " 10px "},
                            {"--b", "var(--a) var(--a)"},
                            {"--w", "unset"},
                            {"--e", ""},
                            {"--c1", "var(--c2)"},
                            {"--c2", "var(--c1)"}});
  EXPECT_EQ(substitute("calc(var(--a) + 1px)", t).text, "calc(10px + 1px)");
  EXPECT_EQ(substitute("var(--b)", t).text, "10px 10px");
  EXPECT_EQ(substitute("var(--w, 3px)", t).text, "3px");
  EXPECT_FALSE(substitute("var(--w)", t).ok);
  EXPECT_FALSE(substitute("var(--e)", t).ok);
  EXPECT_EQ(substitute("var(--missing,)", t).text, "");
  EXPECT_TRUE(substitute("var(--missing,)", t).ok);
  EXPECT_EQ(substitute("a var(--a", t).text, "a "); // no closing parenthesis: cut
  EXPECT_FALSE(substitute("var(nodash, 1px)", nullptr).text.empty());
  Substituted cycle = substitute("var(--c1)", t);
  EXPECT_NE(cycle.text.find("var("), std::string::npos); // stops at depth 17
  g_hash_table_destroy(t);
}

// Ten references per level, twenty levels deep: the work budget ends it quickly
// and the declaration is dropped instead of growing without bound.
TEST(CustomProperties, FanOutIsBounded)
{
  // Full expansion of --v20 would take 10 to the power of 20 copies of "x".
  std::string css = ":root { --v0: x; ";
  for (int i = 1; i <= 20; i++) {
    css += "--v" + std::to_string(i) + ":";
    for (int k = 0; k < 10; k++)
      css += " var(--v" + std::to_string(i - 1) + ")";
    css += "; ";
  }
  css += "} #t { width: 5px; } #t { width: var(--v20); }";
  std::string html = "<style>" + css + "</style><p id=t></p>";
  std::string dump = computed_style_dump(html, {"width"});
  EXPECT_NE(dump.find("#t: width=5px"), std::string::npos) << dump;
}

} // namespace
