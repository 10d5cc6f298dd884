// Table layout: box dumps of table fixtures against checked-in expectations
// (UPDATE_EXPECTATIONS=1 rewrites them), and the numbers the dumps round or
// leave out (fractional widths, collapsed borders, the caps on hostile tables).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "fixture_style.h"

namespace {

// Each table of a fixture page (laid out at 800 x 600), dumped under its id.
std::string table_dumps(const std::string &name)
{
  Fixture fixture(read_test_file("fixtures/" + name + ".html"));
  fixture.layout(800, 600);
  std::string out;
  std::vector<qb_box *> stack{fixture.root};
  while (!stack.empty()) {
    qb_box *box = stack.back();
    stack.pop_back();
    if (!box)
      continue;
    if (box->kind == QB_BOX_TABLE) {
      const char *id = box->node ? qb_element_get_attr(box->node, "id") : nullptr;
      GString *dump = qb_box_dump(box);
      out += std::string("# ") + (id ? id : "(no id)") + "\n" + dump->str;
      g_string_free(dump, TRUE);
      continue;
    }
    std::vector<qb_box *> children;
    for (qb_box *c = box->first_child; c; c = c->next_sibling)
      children.push_back(c);
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return out;
}

TEST(TableDumps, MatchExpectedDumps)
{
  for (const char *name :
       {"table_auto", "table_fixed", "table_spans", "table_captions", "table_collapse", "table_hostile"}) {
    std::string dump = table_dumps(name);
    std::string path = std::string("expected/") + name + ".txt";
    if (getenv("UPDATE_EXPECTATIONS"))
      std::ofstream(std::string(QB_TEST_SOURCE_DIR) + "/" + path) << dump;
    else
      EXPECT_EQ(read_test_file(path), dump) << name;
  }
}

qb_box *nth_child(qb_box *box, int n)
{
  qb_box *c = box ? box->first_child : nullptr;
  while (c && n-- > 0)
    c = c->next_sibling;
  return c;
}

qb_box *cell_at(qb_box *table, int row, int cell)
{
  return nth_child(nth_child(table, row), cell);
}

struct LaidOut {
  Fixture fixture;
  explicit LaidOut(const char *name) : fixture(read_test_file(std::string("fixtures/") + name + ".html"))
  {
    fixture.layout(800, 600);
  }
};

TEST(TableLayout, AutoColumnsShareTheWidthByMinAndMax)
{
  LaidOut page("table_auto");
  qb_box *squeeze = page.fixture.box("squeeze");
  ASSERT_NE(nullptr, squeeze);
  EXPECT_NEAR(50 + 50 * 100.0 / 300, cell_at(squeeze, 0, 0)->width, 0.01);
  EXPECT_NEAR(50 + 250 * 100.0 / 300, cell_at(squeeze, 0, 1)->width, 0.01);
  EXPECT_DOUBLE_EQ(226, page.fixture.box("shrink")->width);
  qb_box *centred = page.fixture.box("centred");
  EXPECT_DOUBLE_EQ(250, centred->margin[QB_SIDE_LEFT]);
  EXPECT_DOUBLE_EQ(250, centred->margin[QB_SIDE_RIGHT]);
}

TEST(TableLayout, CollapsedBordersDropTheInnerRightAndBottomEdges)
{
  LaidOut page("table_collapse");
  struct Case {
    const char *id;
    double right, bottom;
  } cases[] = {{"tl", 0, 0},
               {"tr", 2, 0},
               {"bl", 0, 2},
               {"br", 2, 2},
               // A cell spanning both rows has a neighbour on its right in each.
               {"s", 0, 2},
               {"s1", 2, 0},
               {"s2", 2, 2}};
  for (const Case &c : cases) {
    qb_box *cell = page.fixture.box(c.id);
    ASSERT_NE(nullptr, cell) << c.id;
    EXPECT_DOUBLE_EQ(c.right, cell->border[QB_SIDE_RIGHT]) << c.id;
    EXPECT_DOUBLE_EQ(c.bottom, cell->border[QB_SIDE_BOTTOM]) << c.id;
    EXPECT_DOUBLE_EQ(2, cell->border[QB_SIDE_LEFT]) << c.id;
    EXPECT_DOUBLE_EQ(2, cell->border[QB_SIDE_TOP]) << c.id;
    // A dropped border's room stays in the cell, so that the borders along it reach
    // the neighbour's.
    EXPECT_DOUBLE_EQ(2, cell->border[QB_SIDE_RIGHT] + cell->padding[QB_SIDE_RIGHT]) << c.id;
    EXPECT_DOUBLE_EQ(2, cell->border[QB_SIDE_BOTTOM] + cell->padding[QB_SIDE_BOTTOM]) << c.id;
  }
}

// Where only one of two meeting cells has a border on that side, or one is wider, the
// wider is kept: rows parted by their cells' bottom borders alone keep them.
TEST(TableLayout, CollapsedBordersKeepTheWiderOfTwoMeetingEdges)
{
  Fixture f("<style>body{margin:0} table{border-collapse:collapse;width:400px} td{padding:0}"
            " .under td{border-bottom:2px solid} .wide{border-right:3px solid} .thin{border-left:1px solid}</style>"
            "<table class=under><tr><td id=a>a</td><td id=b>b</td></tr><tr><td id=c>c</td><td id=d>d</td></tr></table>"
            "<table><tr><td id=w class=wide>w</td><td id=t class=thin>t</td></tr></table>");
  f.layout(800, 600);
  struct Case {
    const char *id;
    int side;
    double width;
  } cases[] = {{"a", QB_SIDE_BOTTOM, 2}, {"b", QB_SIDE_BOTTOM, 2}, {"c", QB_SIDE_BOTTOM, 2},
               {"c", QB_SIDE_TOP, 0},    {"w", QB_SIDE_RIGHT, 3},  {"t", QB_SIDE_LEFT, 0}};
  for (const Case &c : cases) {
    qb_box *cell = f.box(c.id);
    ASSERT_NE(nullptr, cell) << c.id;
    EXPECT_DOUBLE_EQ(c.width, cell->border[c.side]) << c.id << " side " << c.side;
  }
  EXPECT_DOUBLE_EQ(1, f.box("t")->padding[QB_SIDE_LEFT]) << "the dropped border's room stays";
}

// 300 rows of ten cells spanning 100 columns each: 1,000 columns, so the border
// grid holds the first 100 rows; the rows past it keep their full borders.
TEST(TableLayout, HostileTableIsCappedInColumnsAndBorderGrid)
{
  std::string html =
      "<style>body{margin:0} table{border-collapse:collapse;width:800px} td{border:1px solid;padding:0}</style>"
      "<table id=t>";
  for (int r = 0; r < 300; r++) {
    html += "<tr>";
    for (int c = 0; c < 10; c++)
      html += "<td colspan=100></td>";
    html += "</tr>";
  }
  html += "</table>";
  Fixture fixture(html);
  fixture.layout(800, 600);
  qb_box *table = fixture.box("t");
  ASSERT_NE(nullptr, table);
  EXPECT_EQ(0, cell_at(table, 0, 0)->border[QB_SIDE_RIGHT]);
  EXPECT_EQ(0, cell_at(table, 0, 0)->border[QB_SIDE_BOTTOM]);
  EXPECT_EQ(1, cell_at(table, 0, 9)->border[QB_SIDE_RIGHT]);
  EXPECT_EQ(0, cell_at(table, 98, 3)->border[QB_SIDE_BOTTOM]);
  EXPECT_EQ(1, cell_at(table, 99, 3)->border[QB_SIDE_BOTTOM]); // the grid's last row
  EXPECT_EQ(1, cell_at(table, 150, 3)->border[QB_SIDE_RIGHT]);
  EXPECT_EQ(1, cell_at(table, 150, 3)->border[QB_SIDE_BOTTOM]);
  EXPECT_NEAR(800.0 / 1000 * 100, cell_at(table, 0, 0)->width + 2, 0.01);
}

// Without a style table, so that only construction and layout take time.
TEST(TableLayout, HostileTableKeepsTheFirstHundredThousandRows)
{
  std::string html = "<table id=t><tr id=first><td>a</td></tr>";
  for (int r = 0; r < 100005; r++)
    html += "<tr><td></td></tr>";
  Fixture fixture(html, true);
  fixture.layout(800, 600);
  qb_box *table = fixture.box("t");
  ASSERT_NE(nullptr, table);
  size_t rows = 0;
  for (qb_box *row = table->first_child; row; row = row->next_sibling)
    rows += row->kind == QB_BOX_ROW;
  EXPECT_EQ(100000u, rows);
  EXPECT_EQ(fixture.element("first"), table->first_child->node);
}

} // namespace

// Nested tables measure their cells once per level: the work grows with the depth,
// not exponentially (each level used to measure its content twice).
TEST(TableLayout, DeeplyNestedTablesLayOutInLinearWork)
{
  std::string html = "<!doctype html><body>";
  for (int i = 0; i < 100; i++) // 400 levels of table, row group, row and cell
    html += "<table><tr><td>";
  html += "<div id=inner>x</div>";
  Fixture f(html);
  f.layout(800);
  EXPECT_NE(f.box("inner"), nullptr);
}
