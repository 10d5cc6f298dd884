// Computed-style expectation tests over the fixtures: each fixtures/NAME.html is
// dumped and compared with fixtures/NAME.expected (UPDATE_EXPECTATIONS=1 rewrites).
#include "computed_dump.h"

#include "qb_css.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path &path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class CascadeFixture : public testing::TestWithParam<std::string> {};

TEST_P(CascadeFixture, MatchesExpectation)
{
  fs::path dir = fs::path(QB_TEST_SOURCE_DIR) / "fixtures";
  fs::path html_path = dir / (GetParam() + ".html");
  fs::path expected_path = dir / (GetParam() + ".expected");
  qb_css_set_viewport(1000, 800);
  std::string html = read_file(html_path);
  std::string actual = computed_style_dump(html, dump_props_of(html));
  const char *update = g_getenv("UPDATE_EXPECTATIONS");
  if (update && *update == '1') {
    std::ofstream(expected_path, std::ios::binary) << actual;
    return;
  }
  ASSERT_TRUE(fs::exists(expected_path)) << expected_path << " missing; run with UPDATE_EXPECTATIONS=1";
  EXPECT_EQ(actual, read_file(expected_path)) << GetParam();
}

std::vector<std::string> fixture_names()
{
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(fs::path(QB_TEST_SOURCE_DIR) / "fixtures"))
    if (entry.path().extension() == ".html")
      names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CascadeFixture, testing::ValuesIn(fixture_names()),
                         [](const testing::TestParamInfo<std::string> &info) {
                           std::string name = info.param;
                           for (char &c : name)
                             if (!isalnum(static_cast<unsigned char>(c)))
                               c = '_';
                           return name;
                         });

} // namespace
