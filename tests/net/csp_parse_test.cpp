// Parsing Content-Security-Policy header values into per-directive source lists.
#include "qb_csp.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Feeds header strings to qb_csp_parse and reads the present flags and sources arrays of the
// result directly, so these tests depend on the layout of qb_csp as well as on the parser. Each
// policy is held by a CspPtr, which frees it through qb_csp_free, and sources() copies one
// directive's list into strings so that it can be compared by value.
struct CspFree {
  void operator()(qb_csp *policy) const { qb_csp_free(policy); }
};
using CspPtr = std::unique_ptr<qb_csp, CspFree>;

std::vector<std::string> sources(const qb_csp *policy, qb_csp_directive directive)
{
  std::vector<std::string> out;
  const GPtrArray *list = policy->sources[directive];
  // A null list and an empty one both come out as an empty vector; a test that must tell them
  // apart looks at the pointer itself.
  for (guint i = 0; list && i < list->len; ++i)
    out.emplace_back(static_cast<const char *>(g_ptr_array_index(list, i)));
  return out;
}

using Sources = std::vector<std::string>;

TEST(CspParse, EmptyHeaderGivesNoPolicy)
{
  EXPECT_EQ(qb_csp_parse(nullptr), nullptr);
  EXPECT_EQ(qb_csp_parse(""), nullptr);
  // Bare separators still give a policy object, with nothing present in it.
  CspPtr blank(qb_csp_parse(" ; ;"));
  ASSERT_TRUE(blank);
  for (int i = 0; i < QB_CSP_DIRECTIVE_COUNT; ++i) {
    EXPECT_EQ(blank->present[i], 0);
    EXPECT_EQ(blank->sources[i], nullptr);
  }
}

TEST(CspParse, SplitsDirectivesAndSources)
{
  CspPtr policy(qb_csp_parse(" Default-SRC 'self'  https://CDN.example.com\t*.Example.org ;"
                             "img-src;report-uri /r; frame-ancestors 'none';unknown-src x"));
  ASSERT_TRUE(policy);
  EXPECT_EQ(policy->present[QB_CSP_DEFAULT_SRC], 1);
  // Names match in any case, but sources keep their spelling.
  EXPECT_EQ(sources(policy.get(), QB_CSP_DEFAULT_SRC), (Sources{"'self'", "https://CDN.example.com", "*.Example.org"}));
  // A directive without sources is present with an empty list.
  EXPECT_EQ(policy->present[QB_CSP_IMG_SRC], 1);
  ASSERT_NE(policy->sources[QB_CSP_IMG_SRC], nullptr);
  EXPECT_EQ(policy->sources[QB_CSP_IMG_SRC]->len, 0u);
  EXPECT_EQ(sources(policy.get(), QB_CSP_FRAME_ANCESTORS), (Sources{"'none'"}));
  EXPECT_EQ(policy->present[QB_CSP_SCRIPT_SRC], 0);
  EXPECT_EQ(policy->sources[QB_CSP_SCRIPT_SRC], nullptr);
}

TEST(CspParse, RepeatedDirectiveCollectsBothOccurrences)
{
  CspPtr policy(qb_csp_parse("script-src a.com, b.com; SCRIPT-SRC c.com"));
  ASSERT_TRUE(policy);
  // A comma is not a separator: "a.com," stays one source.
  EXPECT_EQ(sources(policy.get(), QB_CSP_SCRIPT_SRC), (Sources{"a.com,", "b.com", "c.com"}));
}

} // namespace
