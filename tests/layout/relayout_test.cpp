// The relayout driver: meta viewport widths, zoom of font sizes and the second
// pass for container queries.
#include <gtest/gtest.h>

#include <string>

#include "fixture_style.h"
#include "qb_css_sheet.h"
#include "qb_render.h"
#include "qb_style.h"

namespace {

TEST(RelayoutMeta, ViewportWidthOfContent)
{
  struct Case {
    const char *content;
    double width;
  } cases[] = {
      {"width=device-width, initial-scale=1", 0},
      {"initial-scale=1; width=1200", 1200},
      {"width=200", 0},
      {"width=5000", 0},
      {"width=800px", 800},
      {"width = 900 , width=1000", 900},
      {"width=abc, width=640", 640},
      {"", 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.width, qb_render_meta_viewport_width(c.content)) << c.content;
  EXPECT_EQ(0, qb_render_meta_viewport_width(nullptr));
}

struct RelayoutDriver : testing::Test {
  qb_box *root = nullptr;
  GHashTable *styles = nullptr;
  void TearDown() override
  {
    qb_box_free(root);
    if (styles)
      g_hash_table_destroy(styles);
  }
  void run(Fixture &f, double width, double zoom = 1, qb_css_stylesheet *sheet = nullptr)
  {
    qb_box_free(root);
    if (styles)
      g_hash_table_destroy(styles);
    qb_render_request r = {};
    r.root = f.doc;
    r.sheets = sheet ? &sheet : nullptr;
    r.sheet_count = sheet ? 1 : 0;
    r.layout_width = width;
    r.viewport_height = 600;
    r.zoom = zoom;
    styles = qb_render_relayout(&r, &root);
  }
};

TEST_F(RelayoutDriver, MetaViewportOnlyWidens)
{
  Fixture f("<head><meta name='Viewport' content='initial-scale=1, width=1200'></head><body>x</body>");
  run(f, 390);
  ASSERT_NE(nullptr, root);
  EXPECT_EQ(1200, root->width);
  run(f, 1400);
  EXPECT_EQ(1400, root->width);
}

TEST_F(RelayoutDriver, NullArguments)
{
  EXPECT_EQ(nullptr, qb_render_relayout(nullptr, nullptr));
  qb_box *out = reinterpret_cast<qb_box *>(0x1);
  EXPECT_EQ(nullptr, qb_render_relayout(nullptr, &out));
  EXPECT_EQ(nullptr, out);
}

TEST_F(RelayoutDriver, ZoomScalesEachFontSizeOnce)
{
  Fixture f("<body><p id='a'>one</p><p id='b'>two</p></body>");
  qb_css_stylesheet *sheet = qb_css_stylesheet_parse("p { font-size: 16px }", -1);
  for (int round = 0; round < 2; round++) {
    run(f, 800, 1.25, sheet);
    qb_style *a = static_cast<qb_style *>(g_hash_table_lookup(styles, f.element("a")));
    ASSERT_NE(nullptr, a);
    EXPECT_DOUBLE_EQ(20, qb_css_length_or(a->values[QB_CSS_PROP_FONT_SIZE], 0));
  }
  run(f, 800, 1.0005, sheet);
  qb_style *b = static_cast<qb_style *>(g_hash_table_lookup(styles, f.element("b")));
  EXPECT_DOUBLE_EQ(16, qb_css_length_or(b->values[QB_CSS_PROP_FONT_SIZE], 0));
  qb_css_stylesheet_free(sheet);
}

TEST_F(RelayoutDriver, ContainerQueriesTakeASecondPass)
{
  Fixture f("<body style='margin:0'><div id='c' style='container-type:inline-size; width:300px'>"
            "<p id='p'>x</p></div></body>");
  qb_css_stylesheet *sheet = qb_css_stylesheet_parse("@container (min-width: 200px) { p { height: 77px } }", -1);
  run(f, 800, 1, sheet);
  qb_box *p = qb_box_find_by_id(root, "p");
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(77, p->height);
  qb_css_stylesheet_free(sheet);
}

} // namespace
