#include "page_styles.h"
#include "qb_css_sheet.h"

#include <gtest/gtest.h>

namespace {

// Every style sheet of the sample pages parses (the sanitizer build checks memory use).
TEST(SheetPages, SampleSheetsParse)
{
  auto pages = sample_pages(QB_TESTDATA_DIR);
  ASSERT_FALSE(pages.empty());
  size_t rules = 0;
  for (const auto &[name, html] : pages)
    for (const std::string &css : page_style_sheets(html)) {
      qb_css_stylesheet *sheet = qb_css_stylesheet_parse(css.data(), static_cast<gssize>(css.size()));
      rules += sheet->rules->len;
      qb_css_stylesheet_free(sheet);
    }
  EXPECT_GT(rules, 100u);
}

} // namespace
