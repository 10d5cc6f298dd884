// Table box construction: row groups and their order, where rows are found,
// cells and their spans, column records, captions and loose content.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture_style.h"
#include "qb_css.h"
#include "qb_style.h"

namespace {

std::string id_of(const qb_box *box)
{
  const char *id = box->node ? qb_element_get_attr(box->node, "id") : nullptr;
  return id ? id : box->node && box->node->name ? box->node->name : "(anon)";
}

// The ids (else tag names) of a box's children, kinds prefixed: "row:r1".
std::vector<std::string> children_of(const qb_box *box)
{
  std::vector<std::string> out;
  for (const qb_box *c = box->first_child; c; c = c->next_sibling)
    out.push_back(std::string(qb_box_kind_name(c->kind)) + ":" + id_of(c));
  return out;
}

using Names = std::vector<std::string>;

TEST(TableConstruction, RowsAreGatheredHeadBodyFootFromAnyWrapper)
{
  Fixture f(
      "<table id=t><caption id=late-caption-is-first hidden></caption>"
      "<tfoot><tr id=f1><td></td></tr></tfoot>"
      "<tbody><tr id=b1><td></td></tr><div-wrap><tr id=b2><td></td></tr></div-wrap></tbody>"
      "<thead><tr id=h1><td></td></tr></thead>"
      "<tbody><tr id=b3><td><table id=inner><tr id=inner-row><td></td></tr></table></td></tr></tbody>"
      "<caption id=cap>c</caption></table>"
      "<div id=d style='display:table'><div style='display:table-footer-group'><div id=df style='display:table-row'>"
      "</div></div><div id=dr style='display:table-row'></div></div>");
  f.layout(800);
  EXPECT_EQ((Names{"caption:late-caption-is-first", "caption:cap", "row:h1", "row:b1", "row:b2", "row:b3", "row:f1"}),
            children_of(f.box("t")));
  qb_box *inner = f.box("inner");
  ASSERT_NE(nullptr, inner);
  EXPECT_EQ(QB_BOX_CELL, inner->parent->kind);
  EXPECT_EQ((Names{"row:inner-row"}), children_of(inner));
  EXPECT_EQ((Names{"row:dr", "row:df"}), children_of(f.box("d")));
}

TEST(TableConstruction, CellSpansAreClampedAndOtherRowContentGetsAnonymousCells)
{
  Fixture f("<table><tr id=r><td id=zero colspan=0 rowspan=x></td><td id=big colspan=500 rowspan=500></td>"
            "<th id=head colspan=' 3'></th></tr></table>"
            "<div style='display:table'><div id=r2 style='display:table-row'>text<span id=cell "
            "style='display:table-cell'>in</span>"
            "<p>after</p></div></div>");
  f.layout(800);
  qb_box *row = f.box("r");
  ASSERT_NE(nullptr, row);
  EXPECT_EQ((Names{"cell:zero", "cell:big", "cell:head"}), children_of(row));
  // The text before the cell and the paragraph after it each get a cell of their own.
  EXPECT_EQ((Names{"cell:(anon)", "cell:cell", "cell:(anon)"}), children_of(f.box("r2")));
  struct Case {
    const char *id;
    int colspan, rowspan;
  } cases[] = {{"zero", 1, 1}, {"big", 100, 100}, {"head", 3, 1}, {"cell", 1, 1}};
  for (const Case &c : cases) {
    qb_box *cell = f.box(c.id);
    ASSERT_NE(nullptr, cell) << c.id;
    EXPECT_EQ(c.colspan, cell->colspan) << c.id;
    EXPECT_EQ(c.rowspan, cell->rowspan) << c.id;
  }
}

TEST(TableConstruction, ColumnRecordsFromColAndColgroupChildren)
{
  Fixture f("<style>.w{width:10px}</style><table id=t><col span=2000 class=w><colgroup span=3></colgroup>"
            "<colgroup span=5 class=w><col><col span=2 style='width:20px'></colgroup>"
            "<tr><td></td></tr></table>");
  f.layout(800);
  qb_box *table = f.box("t");
  ASSERT_NE(nullptr, table);
  ASSERT_NE(nullptr, table->columns);
  ASSERT_EQ(4u, table->columns->len);
  auto column = [&](guint i) { return g_array_index(table->columns, qb_box_table_column, i); };
  EXPECT_EQ(1000, column(0).span);
  EXPECT_EQ(3, column(1).span);
  EXPECT_EQ(1, column(2).span);
  EXPECT_EQ(2, column(3).span);
  // Each record keeps the style of the element it came from.
  EXPECT_EQ(10, qb_css_length_or(column(0).style->values[QB_CSS_PROP_WIDTH], -1));
  EXPECT_EQ(20, qb_css_length_or(column(3).style->values[QB_CSS_PROP_WIDTH], -1));
}

TEST(TableConstruction, ATableWithoutRowsShowsItsContentInOneAnonymousCell)
{
  Fixture f("<div id=t style='display:table'><div style='display:table-caption'>cap</div> text <b>bold</b>"
            "<p id=p>para</p><span style='display:none'>gone</span></div>"
            "<div id=empty style='display:table'>  <div style='display:table-caption'>only</div></div>");
  f.layout(800);
  qb_box *table = f.box("t");
  ASSERT_NE(nullptr, table);
  ASSERT_EQ((Names{"caption:div", "row:t"}), children_of(table));
  qb_box *row = table->last_child;
  EXPECT_EQ(nullptr, row->style);
  EXPECT_EQ((Names{"cell:(anon)"}), children_of(row));
  qb_box *cell = row->first_child;
  EXPECT_EQ(nullptr, cell->node);
  ASSERT_EQ((Names{"inline:(anon)", "block:p"}), children_of(cell));
  EXPECT_STREQ("text bold", cell->first_child->text);
  EXPECT_EQ((Names{"caption:div"}), children_of(f.box("empty")));
}

// Cells and content without rows get anonymous rows and cells: consecutive
// cells share one row, other content goes into a cell of its own.
TEST(TableConstruction, MissingRowsAndCellsAreMadeAnonymously)
{
  struct Case {
    const char *html;
    Names table, first_row;
  } cases[] = {
      {"<div id=t class=t><div id=a class=c></div><div id=b class=c></div></div>", {"row:t"}, {"cell:a", "cell:b"}},
      {"<div id=t class=t>text <div id=a class=c></div> more <p>para</p><div id=b class=c></div></div>",
       {"row:t"},
       {"cell:(anon)", "cell:a", "cell:(anon)", "cell:b"}},
      {"<div id=t class=t><div id=a class=c></div><div id=r class=r><div class=c></div></div>"
       "<div class=c></div></div>",
       {"row:t", "row:r", "row:t"},
       {"cell:a"}},
      {"<div id=t class=t><div style='display:table-row-group'><div id=a class=c></div></div></div>",
       {"row:t"},
       {"cell:a"}},
      // The parser leaves a form empty between table parts; scripts and blank text make nothing.
      {"<table id=t><tr id=r><form></form><td id=a></td> <script></script><td id=b></td></tr></table>",
       {"row:r"},
       {"cell:a", "cell:b"}},
  };
  for (const Case &c : cases) {
    Fixture f(std::string("<style>.t{display:table}.r{display:table-row}.c{display:table-cell}</style>") + c.html);
    f.layout(800);
    qb_box *table = f.box("t");
    ASSERT_NE(nullptr, table) << c.html;
    EXPECT_EQ(c.table, children_of(table)) << c.html;
    ASSERT_NE(nullptr, table->first_child) << c.html;
    EXPECT_EQ(c.first_row, children_of(table->first_child)) << c.html;
  }
}

// The parser keeps rows written deeper than the search's depth limit within its reach.
TEST(TableConstruction, RowSearchFindsRowsWrittenPastTheParserDepth)
{
  auto nested = [](int depth, const char *id) {
    std::string html;
    for (int i = 0; i < depth; i++)
      html += "<div>";
    html += std::string("<div id=") + id + " style='display:table-row'><div style='display:table-cell'></div></div>";
    for (int i = 0; i < depth; i++)
      html += "</div>";
    return html;
  };
  Fixture f("<div id=t style='display:table'>" + nested(10, "shallow") + nested(600, "deep") + "</div>");
  f.layout(800);
  EXPECT_EQ((Names{"row:shallow", "row:deep"}), children_of(f.box("t")));
}

} // namespace
