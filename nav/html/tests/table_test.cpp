// Table layout: column widths, cell placement in the grid, cell and table heights, dropped
// tables, and tables at the limits of the grid.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nav/html/html_table.h"
#include "nav/html/tests/html_fixture.h"

namespace {

using htmltest::Html;
using htmltest::Item;

struct Cell {
  int offset, column, colspan, row, rowspan, x, top, width, height;
};

class Tables : public Html {
 protected:
  std::vector<Cell> cells() const {
    std::vector<Cell> out;
    for (const Item& it : of_kind(HTML_CELL)) {
      const int o = it.offset;
      if (HtmlDoc_IsTableEnd(view_->stream, o)) continue;
      out.push_back({o, u8(o + HtmlCellItem::column), u8(o + HtmlCellItem::colspan), u8(o + HtmlCellItem::row),
                     u8(o + HtmlCellItem::rowspan), u16(o + HtmlCellItem::x), u16(o + HtmlCellItem::top),
                     u16(o + HtmlCellItem::width), u16(o + HtmlCellItem::height)});
    }
    return out;
  }
  // The text runs inside the cell at `cell`.
  std::string cell_text(const Cell& cell) const {
    std::string out;
    const int end = cell.offset + u16(cell.offset + HtmlCellItem::total);
    for (const Item& it : runs())
      if (it.offset > cell.offset && it.offset < end) out += it.text;
    return out;
  }
  int table() const {
    const auto t = of_kind(HTML_TABLE);
    return t.empty() ? -1 : t[0].offset;
  }
};

TEST_F(Tables, ColumnWidths) {
  struct Case {
    const char* table;
    int inner;
    std::vector<int> widths;
  };
  const Case cases[] = {
      {"<tr><td width=30%>a<td>b", 200, {60, 140}},
      {"<tr><td width=150>a<td width=100>b<td width=80>c", 200, {150, 50, 0}},  // cut in column order
      {"<tr><td>a<td>b<td>c", 200, {66, 66, 68}},                               // the last free column takes the rest
      {"<tr><td width=40>a<td>b<tr><td>c<td width=90>d", 200, {40, 90}},         // the widest of a column
      {"<tr><td colspan=2 width=50>a<td>b<tr><td>c<td>d<td>e", 200, {75, 50, 75}},
      {"<tr><td colspan=40>a", 200, {0}},  // cut to the 16 columns: the last one
  };
  for (const Case& c : cases) {
    std::string text = c.table;
    int widths[HTML_TABLE_COLUMNS];
    int rows = 0;
    const int count = HtmlTable_ColumnWidths(text.data(), 0, static_cast<int>(text.size()), c.inner, widths,
                                             HTML_TABLE_COLUMNS, &rows);
    if (std::strstr(c.table, "colspan=40")) {
      EXPECT_EQ(count, 0) << c.table;  // columns 0..14 have no width of their own
      EXPECT_EQ(widths[15], 0) << c.table;
      continue;
    }
    EXPECT_EQ(std::vector<int>(widths, widths + count), c.widths) << c.table;
  }
}

TEST_F(Tables, CellsAndHeights) {
  const int line = h() + 2;
  // The cell widths of the inner width; a rowspan in the first column sends the second row's
  // first cell to column 1.
  layout("<table width=200><tr><td width=30% rowspan=2>a</td><td>b</td></tr><tr><td>c</td></tr></table>");
  auto c = cells();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].width, 60);
  EXPECT_EQ(c[1].width, 140);
  EXPECT_EQ(c[1].x, 60);
  EXPECT_EQ(c[2].column, 1);
  EXPECT_EQ(c[2].row, 1);
  EXPECT_EQ(c[2].x, 60);
  EXPECT_EQ(c[2].top, line);

  // A cell height keeps its value; a cell without one stretches to the bottom of its last row.
  layout("<table width=200><tr><td height=5>one<br>two<br>three</td><td rowspan=2>x</td></tr>"
         "<tr><td>y</td></tr></table>after");
  c = cells();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].height, 5);
  EXPECT_EQ(c[1].top, 0);
  EXPECT_EQ(c[1].height, 5 + line);
  EXPECT_EQ(c[2].top, 5);
  EXPECT_EQ(c[2].height, line);
  const int t = table();
  EXPECT_EQ(u16(t + HtmlTableItem::height), 5 + line);
  EXPECT_EQ(u16(t + HtmlTableItem::y), 5 + line);
  EXPECT_EQ(view_->line_count, 2);  // the table is one line, "after" the next
  EXPECT_EQ(HtmlDoc_LineBottom(view_, 0), 5 + line);
  EXPECT_EQ(run("after").y, 5 + 2 * line);
  // Cell content stands from the cell's top.
  EXPECT_EQ(run("one").y, line);
  EXPECT_EQ(cell_text(c[0]), "onetwothree");

  // Spacing, padding and border enter the cell's height and the table's total.
  layout("<table border=2 cellspacing=3 cellpadding=4 width=100><tr><td>x</td></tr></table>");
  c = cells();
  ASSERT_EQ(c.size(), 1u);
  const int cell_height = line + 2 * (4 + 1) + 3;
  EXPECT_EQ(c[0].height, cell_height + 3);  // the bottom of its row plus the spacing
  EXPECT_EQ(c[0].width, 100 - 2 * 2 - 3 + 3);
  EXPECT_EQ(u16(table() + HtmlTableItem::height), cell_height + 3 + 2 * 2);
  EXPECT_EQ(u8(table() + HtmlTableItem::border), 2);

  // "border" without a value is one pixel.
  layout("<table border><tr><td>x</td></tr></table>");
  EXPECT_EQ(u8(table() + HtmlTableItem::border), 1);
}

TEST_F(Tables, DroppedTablesAndContent) {
  // No rows, no border, no spacing: the table is dropped.
  layout("a<table></table>b");
  EXPECT_EQ(table(), -1);
  EXPECT_TRUE(of_kind(HTML_CELL).empty());
  EXPECT_EQ(all_text(), "ab");
  layout("a<table border=1></table>b");  // with a border it stays, empty
  EXPECT_NE(table(), -1);

  // A table inside a cell is dropped with its content.
  layout("<table border=1><tr><td>a<table><tr><th>b</table>c</td></tr></table>");
  const auto c = cells();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(cell_text(c[0]), "ac");
  EXPECT_EQ(of_kind(HTML_TABLE).size(), 1u);
  EXPECT_EQ(all_text().find('b'), std::string::npos);

  // Cells take the attributes of their row and table unless they have their own.
  layout("<table bgcolor=red fscolor=blue bordercolor=#010203><tr bgcolor=\"#00ff00,#0000ff,0\" valign=top>"
         "<td>a</td><td valign=bottom bgcolor=yellow align=right>b</td></tr><tr><td>c</td></tr></table>");
  const auto d = cells();
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(HtmlDoc_Colour(view_->stream, d[0].offset + HtmlCellItem::background1), 0x00FF00u);
  EXPECT_EQ(HtmlDoc_Colour(view_->stream, d[0].offset + HtmlCellItem::background2), 0x0000FFu);
  EXPECT_EQ(u8(d[0].offset + HtmlCellItem::background_mode), 0);
  EXPECT_EQ(u8(d[0].offset + HtmlCellItem::valign), 0);
  EXPECT_EQ(HtmlDoc_Colour(view_->stream, d[1].offset + HtmlCellItem::background1), 0xFFFF00u);
  EXPECT_EQ(HtmlDoc_Colour(view_->stream, d[1].offset + HtmlCellItem::background2), 0xFFFF00u);
  EXPECT_EQ(u8(d[1].offset + HtmlCellItem::valign), 32);
  EXPECT_EQ(HtmlDoc_Colour(view_->stream, d[2].offset + HtmlCellItem::background1), 0xFF0000u);
  EXPECT_EQ(HtmlDoc_Colour(view_->stream, d[2].offset + HtmlCellItem::focus1), 0x0000FFu);
  EXPECT_EQ(u8(d[2].offset + HtmlCellItem::focus_mode), 3);
  EXPECT_EQ(HtmlDoc_Colour(view_->stream, d[2].offset + HtmlCellItem::dark), 0x010203u);
  EXPECT_EQ(u8(run("b").offset + HtmlTextItem::align), 2);
}

// Tables past the grid lay out without a write past it (AddressSanitizer watches).
TEST_F(Tables, TablesAtTheLimitsOfTheGrid) {
  std::string rows = "<table border=1>";
  for (int i = 0; i < 300; ++i) rows += "<tr><td>" + std::to_string(i) + "</td></tr>";
  layout(rows + "</table>");
  auto c = cells();
  ASSERT_EQ(c.size(), 256u);  // rows past 256 are dropped with their content
  EXPECT_EQ(c.back().row, 255);
  EXPECT_EQ(all_text().find("256"), std::string::npos);

  layout("<table border=1><tr><td rowspan=500 colspan=40>a</td><td>b</td></tr><tr><td>c</td></tr></table>");
  c = cells();
  ASSERT_EQ(c.size(), 1u);  // b and c find no free column: dropped
  EXPECT_EQ(c[0].rowspan, 255);
  EXPECT_EQ(c[0].colspan, 16);

  layout("<table border=1><tr><td colspan=0 rowspan=0>a</td><td>b</td></tr></table>");
  c = cells();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].colspan, 1);
  EXPECT_EQ(c[0].rowspan, 1);
  EXPECT_EQ(c[1].column, 1);

  // A cell before any "tr" belongs to row 1; cells past the 16 columns of a row are dropped.
  std::string wide = "<table border=1><td>first</td>";
  for (int i = 0; i < 20; ++i) wide += "<td>x</td>";
  layout(wide + "</table>");
  c = cells();
  ASSERT_EQ(c.size(), 16u);
  EXPECT_EQ(c[0].row, 0);
  EXPECT_EQ(c[15].column, 15);
}

}  // namespace
