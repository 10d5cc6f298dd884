// Canvas records: the size rules of the attributes, remaking on a size change, the
// context kinds, the memory budget, and dropping records with their element or table.
#include "canvas_fixture.h"

#include <gtest/gtest.h>

TEST(CanvasTable, SizeComesFromTheAttributesWithDefaultsAndCap)
{
  struct Case {
    const char *width, *height;
    int expected_width, expected_height;
  } cases[] = {
      {nullptr, nullptr, 300, 150},  {"", "", 300, 150},         {"0", "0", 300, 150},
      {"-5", "abc", 300, 150},       {"12px", " 7", 12, 7},      {"8192", "8193", 8192, 8192},
      {"99999999999", "1", 8192, 1}, {"640", nullptr, 640, 150},
  };
  for (const Case &c : cases) {
    qb_node *element = qb_node_new_element(g_strdup("canvas"));
    if (c.width)
      qb_element_set_attr(element, "width", c.width);
    if (c.height)
      qb_element_set_attr(element, "height", c.height);
    int width = 0, height = 0;
    qb_canvas_size_of(element, &width, &height);
    EXPECT_EQ(width, c.expected_width) << (c.width ? c.width : "(none)");
    EXPECT_EQ(height, c.expected_height) << (c.height ? c.height : "(none)");
    qb_node_free(element);
  }
}

TEST(CanvasTable, SameSizeKeepsTheDrawingAndANewSizeBlanksIt)
{
  TestCanvas t(20, 10);
  qb_js_canvas2d_surface *first = t.cv;
  qb_canvas2d_fill_rect(t.cv, 0, 0, 20, 10);
  qb_element_set_attr(t.element, "width", "20");
  ASSERT_EQ(t.refresh(), QB_CANVAS_OK);
  EXPECT_EQ(t.cv, first);
  EXPECT_EQ(t.pixel(5, 5), (Rgba8{0, 0, 0, 255}));
  qb_element_set_attr(t.element, "width", "30");
  ASSERT_EQ(t.refresh(), QB_CANVAS_OK);
  EXPECT_EQ(qb_canvas2d_width(t.cv), 30);
  EXPECT_EQ(t.pixel(5, 5), (Rgba8{0, 0, 0, 0}));
}

// save() before a resize leaves snapshots the new record never saved: restore() must
// then pop nothing from cairo, and the context must keep drawing.
TEST(CanvasTable, RestoreAfterResizeLeavesTheContextUsable)
{
  TestCanvas t(20, 20);
  qb_canvas2d_save(t.cv);
  qb_canvas2d_save(t.cv);
  qb_element_set_attr(t.element, "height", "30");
  ASSERT_EQ(t.refresh(), QB_CANVAS_OK);
  EXPECT_EQ(qb_canvas2d_restore(t.cv), 0);
  EXPECT_EQ(qb_canvas2d_restore(t.cv), 0);
  qb_canvas2d_set_fill_color(t.cv, "lime");
  qb_canvas2d_fill_rect(t.cv, 0, 0, 5, 5);
  EXPECT_EQ(t.pixel(2, 2), (Rgba8{0, 255, 0, 255}));
}

// A freed element takes its record with it, so an element made later at the same
// address starts blank instead of finding the old pixels.
TEST(CanvasTable, FreedElementDropsItsRecord)
{
  qb_canvas_table *table = qb_canvas_table_new(nullptr);
  qb_canvas_budget *budget = qb_canvas_table_budget(table);
  qb_node *element = canvas_element(10, 10);
  qb_js_canvas2d_surface *record = nullptr;
  ASSERT_EQ(qb_canvas_table_get(table, element, &record), QB_CANVAS_OK);
  qb_canvas2d_fill_rect(record, 0, 0, 10, 10);
  ASSERT_TRUE(qb_canvas_table_claim_context(table, element, QB_CANVAS_CONTEXT_2D));
  EXPECT_EQ(qb_canvas_budget_used(budget), 400u);
  const qb_node *old_address = element;
  qb_node_free(element);
  EXPECT_EQ(qb_canvas_table_peek(table, old_address), nullptr);
  EXPECT_EQ(qb_canvas_table_context(table, old_address), QB_CANVAS_CONTEXT_NONE);
  EXPECT_EQ(qb_canvas_budget_used(budget), 0u);
  qb_canvas_table_free(table);
}

TEST(CanvasTable, RecordsAreFoundByPageAndGoWithTheTable)
{
  auto *page = reinterpret_cast<qb_js *>(0x1000); // only a key: never dereferenced
  qb_canvas_table *table = qb_canvas_table_new(page);
  qb_node *element = canvas_element(4, 4);
  qb_js_canvas2d_surface *record = nullptr;
  EXPECT_EQ(qb_js_canvas_surface(page, element), nullptr); // never made by the painter
  ASSERT_EQ(qb_canvas_table_get(table, element, &record), QB_CANVAS_OK);
  EXPECT_EQ(qb_js_canvas_surface(page, element), qb_canvas2d_surface(record));
  EXPECT_EQ(qb_js_canvas_surface(reinterpret_cast<qb_js *>(0x2000), element), nullptr);
  qb_canvas_table_free(table);
  EXPECT_EQ(qb_js_canvas_surface(page, element), nullptr);
  qb_node_free(element); // after its table: nothing left to drop
}

TEST(CanvasTable, FirstContextKindWins)
{
  TestCanvas t(4, 4);
  qb_node *gl = canvas_element(4, 4);
  EXPECT_TRUE(qb_canvas_table_claim_context(t.table, gl, QB_CANVAS_CONTEXT_WEBGL));
  EXPECT_FALSE(qb_canvas_table_claim_context(t.table, gl, QB_CANVAS_CONTEXT_2D));
  EXPECT_TRUE(qb_canvas_table_claim_context(t.table, t.element, QB_CANVAS_CONTEXT_2D));
  EXPECT_TRUE(qb_canvas_table_claim_context(t.table, t.element, QB_CANVAS_CONTEXT_2D));
  EXPECT_FALSE(qb_canvas_table_claim_context(t.table, t.element, QB_CANVAS_CONTEXT_WEBGL));
  qb_node_free(gl);
}

// Over the page's budget a record is refused (and an old one of another size is gone),
// never an abort; a smaller size fits again.
TEST(CanvasTable, BudgetRefusesRecordsBeyondIt)
{
  TestCanvas t(100, 100);
  qb_canvas_budget *budget = qb_canvas_table_budget(t.table);
  qb_canvas_budget_set_limit(budget, 100 * 100 * 4 + 50 * 50 * 4);
  qb_node *second = canvas_element(50, 50);
  qb_js_canvas2d_surface *record = nullptr;
  EXPECT_EQ(qb_canvas_table_get(t.table, second, &record), QB_CANVAS_OK);
  qb_element_set_attr(second, "width", "51");
  EXPECT_EQ(qb_canvas_table_get(t.table, second, &record), QB_CANVAS_OVER_BUDGET);
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(qb_canvas_budget_used(budget), 100u * 100 * 4);
  qb_element_set_attr(second, "width", "40");
  EXPECT_EQ(qb_canvas_table_get(t.table, second, &record), QB_CANVAS_OK);
  // The largest canvas of all needs 256 MiB: refused under the default budget's half.
  qb_canvas_budget_set_limit(budget, QB_CANVAS_DEFAULT_BUDGET / 2);
  qb_element_set_attr(second, "width", "8192");
  qb_element_set_attr(second, "height", "8192");
  EXPECT_EQ(qb_canvas_table_get(t.table, second, &record), QB_CANVAS_OVER_BUDGET);
  qb_node_free(second);
}
