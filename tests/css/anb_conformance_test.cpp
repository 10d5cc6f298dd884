// An+B of css-parsing-tests through the :nth-child() argument reader. Known
// differences are listed with their reasons in anb_expected_failures.txt.
#include "conformance_support.h"
#include "qb_css_selector.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>

namespace {

// The selector parser's reading of ":nth-child(<input>)": a and b, or false when the
// compound was rejected.
bool parse_nth(const std::string &input, int *a, int *b)
{
  std::string selector = ":nth-child(" + input + ")";
  GPtrArray *list = qb_css_parse_selector_list(selector.c_str());
  bool ok = false;
  if (list->len == 1) {
    auto *sel = static_cast<qb_css_selector *>(g_ptr_array_index(list, 0));
    auto *compound = static_cast<qb_css_compound *>(g_ptr_array_index(sel->compounds, 0));
    if (!compound->never_matches && compound->pseudo_classes->len == 1) {
      const auto &pc = g_array_index(compound->pseudo_classes, qb_css_pseudo_class, 0);
      *a = pc.a;
      *b = pc.b;
      ok = true;
    }
  }
  g_ptr_array_unref(list);
  return ok;
}

TEST(AnBConformance, CssParsingTests)
{
  std::ifstream in(std::string(QB_TESTDATA_DIR) + "/css-parsing-tests/An+B.json");
  ASSERT_TRUE(in);
  nlohmann::json cases = nlohmann::json::parse(in);
  ConformanceTally tally("An+B", read_expected_failures("anb_expected_failures.txt", "An+B.json"));
  for (size_t i = 0; i + 1 < cases.size(); i += 2) {
    std::string input = cases[i].get<std::string>();
    const nlohmann::json &expected = cases[i + 1];
    int a = 0, b = 0;
    bool parsed = parse_nth(input, &a, &b);
    bool ok = expected.is_null() ? !parsed : parsed && a == expected[0].get<int>() && b == expected[1].get<int>();
    tally.check(input, ok);
  }
  tally.print_summary();
}

} // namespace
