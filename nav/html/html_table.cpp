// Table layout of the HTML engine.
#include "nav/html/html_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "nav/html/html_parse.h"

namespace {

// Lays out one table as a run of items in the view's stream: a table item, its cells with their
// content behind them, and an end item. A first pass over the tags fixes the column widths, since
// a cell's content can only be broken into lines once its width is known. The second pass places
// the cells in a grid, lays out their content at once and collects the row bottoms. A last pass
// over the finished items sets tops and heights, which later cells and row spans may still have
// moved. The view's line position is borrowed for each cell and put back, and a table that cannot
// be kept is undone by restoring the stream length and the tally.
constexpr int kValueSize = 256;

// A background or focus colour list: colour 1, colour 2 and a mode.
struct Fill {
  std::uint32_t colour1, colour2;
  int mode;
};
struct Borders {
  std::uint32_t light, dark;
};
// What a table hands its rows and a row its cells.
struct CellDefaults {
  int align, valign;
  Fill background, focus;
  Borders borders;
};

// With the attribute: its three fields (colour 2 defaults to colour 1); without: `absent`.
Fill read_fill(const char* text, int ts, int te, const char* name, const Fill& absent, std::uint32_t colour1,
               int mode) {
  char value[kValueSize], field[kValueSize];
  const char* list = HtmlParse_GetAttr(text, ts, te, name, value, sizeof value);
  if (!list) return absent;
  Fill f;
  f.colour1 = HtmlParse_Colour(HtmlParse_GetField(list, 1, ',', field, sizeof field, true), colour1);
  // Colour 1 must be read first because it is the fallback here: a list of one colour gives the
  // same value twice, and the mode the caller passed.
  f.colour2 = HtmlParse_Colour(HtmlParse_GetField(list, 2, ',', field, sizeof field, true), f.colour1);
  f.mode = HtmlParse_FieldNumber(list, 3, mode);
  return f;
}

Borders read_borders(const char* text, int ts, int te, const Borders& defaults) {
  char value[kValueSize];
  const char* colour = HtmlParse_GetAttr(text, ts, te, "bordercolor", value, sizeof value);
  if (!colour) return defaults;
  // The attribute names one colour for both edges, so a given border colour looks flat, while the
  // defaults keep a light and a dark edge. The fallback is taken per edge.
  return {HtmlParse_Colour(colour, defaults.light), HtmlParse_Colour(colour, defaults.dark)};
}

// The defaults a "tr" or a cell reads from its tag, over those of its table or row.
CellDefaults read_defaults(const char* text, int ts, int te, const CellDefaults& outer, bool row) {
  char value[kValueSize];
  CellDefaults d;
  const char* align = HtmlParse_GetAttr(text, ts, te, "align", value, sizeof value);
  // A row without the attribute takes HtmlParse_Align's answer for null and not the table's
  // alignment, while a cell without it inherits from its row. The vertical alignment below works
  // the same way.
  d.align = row ? HtmlParse_Align(align) : (align ? HtmlParse_Align(align) : outer.align);
  const char* valign = HtmlParse_GetAttr(text, ts, te, "valign", value, sizeof value);
  d.valign = row ? HtmlParse_VAlign(valign) : (valign ? HtmlParse_VAlign(valign) : outer.valign);
  // Without the attribute the whole fill is inherited, mode included. With it, a list that leaves
  // out the mode gets 2, not the mode of the outer fill.
  d.background = read_fill(text, ts, te, "bgcolor", outer.background, outer.background.colour1, 2);
  d.focus = read_fill(text, ts, te, "fscolor", outer.focus, outer.focus.colour1, 2);
  d.borders = read_borders(text, ts, te, outer.borders);
  return d;
}

int span_number(const char* text, int ts, int te, const char* name) {
  // A missing span counts as 1, and 0 or a negative number is raised to 1, so a cell takes up at
  // least one place in the grid.
  return std::max(HtmlParse_GetAttrNumber(text, ts, te, name, 1), 1);
}

// The occupancy grid: bit (row x 16 + column), most significant bit first in each byte.
class Grid {
 public:
  // There is no range check: row + rows and column + columns must stay within the grid.
  // HtmlTable_Layout cuts both spans before it calls this or mark().
  bool free(int row, int column, int rows, int columns) const {
    for (int r = row; r < row + rows; ++r)
      for (int c = column; c < column + columns; ++c)
        if (bits_[index(r, c) >> 3] & mask(r, c)) return false;
    return true;
  }
  void mark(int row, int column, int rows, int columns) {
    for (int r = row; r < row + rows; ++r)
      for (int c = column; c < column + columns; ++c) bits_[index(r, c) >> 3] |= mask(r, c);
  }

 private:
  static int index(int row, int column) { return row * HTML_TABLE_COLUMNS + column; }
  // Row 1, column 3 is bit 19, which is byte 2 (19 >> 3) and mask 0x10 (0x80 >> 3).
  static std::uint8_t mask(int row, int column) { return static_cast<std::uint8_t>(0x80 >> (index(row, column) & 7)); }
  std::uint8_t bits_[HTML_TABLE_ROWS * HTML_TABLE_COLUMNS / 8] = {};
};

// The sum of the widths of columns from..to-1; a column past the table's has no width.
int sum_widths(const int* widths, int columns, int from, int to) {
  int sum = 0;
  for (int c = from; c < to; ++c)
    if (c < columns) sum += widths[c];
  return sum;
}

void put_colour(std::uint8_t* item, int offset, std::uint32_t colour) { HtmlDoc_PutColour(item, offset, colour); }

// The stream as it was before the table, for a table that is dropped.
struct Mark {
  int stream_length;
  HtmlLineTally tally;
};

}  // namespace

// While the tags are read, an entry of -1 means that no cell has ended in the column, 0 that one
// has but without a width, and a positive number is the widest width asked for. The tag names in
// `text` are lowered in place. Returns how many columns from the left are in use.
int HtmlTable_ColumnWidths(char* text, int from, int to, int inner_width, int* widths, int max, int* rows) {
  max = std::clamp(max, 0, HTML_TABLE_COLUMNS);
  for (int i = 0; i < max; ++i) widths[i] = -1;
  int column = 0, row_count = 0;
  for (int p = from; p < to; ++p) {
    if (text[p] != '<') continue;
    const int te = HtmlParse_TagEnd(text, p, to);
    HtmlParse_LowerTagName(text, p, te);
    if (HtmlParse_IsTag(text, p, to, "tr")) {
      ++row_count;
      column = 0;
    } else if ((HtmlParse_IsTag(text, p, to, "td") || HtmlParse_IsTag(text, p, to, "th")) && column < max) {
      column += std::min(span_number(text, p, te, "colspan"), max - column);
      // A spanning cell speaks for its last column alone. The columns before it stay at -1 unless
      // a cell of another row ends in them, and the count below stops at the first -1.
      int& last = widths[column - 1];
      char value[kValueSize];
      if (const char* width = HtmlParse_GetAttr(text, p, te, "width", value, sizeof value))
        last = std::max(last, HtmlParse_Length(width, inner_width));
      else if (last <= 0)
        last = 0;
    }
    p = te - 1;
  }
  if (rows) *rows = row_count;
  // Fixed widths are served from the left, each cut to what is left, and the columns without a
  // width share the rest. If there are none, the rest stays unused.
  int count = 0;
  while (count < max && widths[count] != -1) ++count;
  int remaining = inner_width, free = 0;
  for (int i = 0; i < count; ++i) {
    if (widths[i] > 0) {
      widths[i] = std::min(widths[i], remaining);
      remaining -= widths[i];
    } else if (widths[i] == 0) {
      ++free;
    }
  }
  if (free > 0) {
    const int share = remaining / free;
    for (int i = 0, seen = 0; i < count; ++i) {
      if (widths[i] != 0) continue;
      // The last free column takes what the division leaves over: 100 pixels for three columns
      // give 33, 33 and 34, so the sum is exact.
      widths[i] = ++seen < free ? share : remaining - share * (free - 1);
    }
  }
  return count;
}

void HtmlTable_Layout(HtmlView* view, char* text, int end, int ts, int te, int close, int available) {
  // Taken before anything is written, so that both ways of dropping the table can return to this
  // state.
  const Mark mark{view->stream_length, view->tally};
  char value[kValueSize];

  // The table's attributes.
  const char* align = HtmlParse_GetAttr(text, ts, te, "align", value, sizeof value);
  // Without an align attribute the table follows the alignment in force around it.
  const int table_align = align ? HtmlParse_Align(align) : HtmlDoc_TopAttr(view, HTML_ATTR_ALIGN, 0);
  const int width =
      std::min(HtmlParse_Length(HtmlParse_GetAttr(text, ts, te, "width", value, sizeof value), available), available);
  // -1 stands for "not given" here and for the cells. Stored in an item's 16-bit field it reads
  // back as HTML_NONE, which the last pass tests for.
  const int height_attr = HtmlParse_Length(HtmlParse_GetAttr(text, ts, te, "height", value, sizeof value), -1);
  int border = 0;
  // A bare "border" counts as 1, a negative number as 0.
  if (const char* b = HtmlParse_GetAttr(text, ts, te, "border", value, sizeof value)) border = *b ? std::max(std::atoi(b), 0) : 1;
  // Cells reserve one pixel per side for their frame however thick the table's own border is.
  const int border_flag = border > 0 ? 1 : 0;
  const int spacing = std::max(HtmlParse_GetAttrNumber(text, ts, te, "cellspacing", 0), 0);
  const int padding = std::max(HtmlParse_GetAttrNumber(text, ts, te, "cellpadding", 0), 0);
  CellDefaults table;
  // The table's align attribute places the table itself and is not passed on. These two values
  // reach just the cells that stand before the first "tr".
  table.align = 0;
  table.valign = 16;
  const Fill body{view->background1, view->background2, view->background_mode};
  table.background = read_fill(text, ts, te, "bgcolor", body, view->background1, 2);
  table.focus = read_fill(text, ts, te, "fscolor", Fill{0xFFFFFF, 0xFFFFFF, 3}, 0xFFFFFF, 3);
  table.borders = read_borders(text, ts, te, Borders{0xFFFFFF, 0x808080});
  const HtmlSource source = HtmlParse_PutSource(view, text, ts, te, "background");

  // The table item, after the line before it ends.
  const int y0 = view->line_bottom;
  HtmlParse_NewLine(view);
  std::uint8_t item[HtmlTableItem::size] = {HTML_TABLE, HtmlTableItem::size};
  HtmlDoc_PutU16(item, HtmlTableItem::y, y0);
  // The item keeps these in a byte each, so larger numbers are held at 255 instead of wrapping
  // round.
  item[HtmlTableItem::border] = static_cast<std::uint8_t>(std::min(border, 255));
  item[HtmlTableItem::spacing] = static_cast<std::uint8_t>(std::min(spacing, 255));
  item[HtmlTableItem::padding] = static_cast<std::uint8_t>(std::min(padding, 255));
  item[HtmlTableItem::align] = static_cast<std::uint8_t>(std::clamp(table_align, 0, 255));
  HtmlDoc_PutU16(item, HtmlTableItem::width, width);
  HtmlDoc_PutU16(item, HtmlTableItem::height, height_attr);
  put_colour(item, HtmlTableItem::background, table.background.colour1);
  item[HtmlTableItem::slot] = static_cast<std::uint8_t>(source.slot);
  put_colour(item, HtmlTableItem::light, table.borders.light);
  put_colour(item, HtmlTableItem::dark, table.borders.dark);
  HtmlDoc_PutU16(item, HtmlTableItem::source, source.reference);
  // Asks for room for the end item as well, so that a table is not begun unless it can also be
  // closed.
  const int table_offset = HtmlParse_PutItem(view, item, sizeof item, HtmlTableEndItem::size);
  if (table_offset < 0) {
    view->stream_length = mark.stream_length;
    view->tally = mark.tally;
    return;
  }
  // Holds that room back while cells and their content fill the stream. It is given back just
  // before the end item is written.
  view->stream_reserve += HtmlTableEndItem::size;

  int widths[HTML_TABLE_COLUMNS];
  int rows_seen = 0;
  // The columns share what both borders and one spacing leave: a width of 200 with border 2 and
  // spacing 4 gives 192.
  const int columns =
      HtmlTable_ColumnWidths(text, te, close, width - 2 * border - spacing, widths, HTML_TABLE_COLUMNS, &rows_seen);
  Grid grid;
  // Bottoms are counted from the table's content top, and 0 means that no cell has ended in the
  // row yet.
  int row_bottom[HTML_TABLE_ROWS] = {};
  CellDefaults row_defaults = table;
  // `row` counts from 1 once a row has begun, hence the row - 1 in the grid and the items.
  // `cursor` is the first column tried for the next cell.
  int row = 0, cursor = 0;

  for (int p = te; p < close && !view->parse_stopped;) {
    if (text[p] != '<') {
      ++p;
      continue;
    }
    const int tag_end = HtmlParse_TagEnd(text, p, close);
    HtmlParse_LowerTagName(text, p, tag_end);
    if (HtmlParse_IsTag(text, p, close, "tr")) {
      // Built from the table's defaults and not from the row before, so one row's colours do not
      // run on into the next.
      row_defaults = read_defaults(text, p, tag_end, table, true);
      ++row;
      cursor = 0;
      p = tag_end;
      continue;
    }
    const bool td = HtmlParse_IsTag(text, p, close, "td");
    if (!td && !HtmlParse_IsTag(text, p, close, "th")) {
      p = tag_end;
      continue;
    }
    // The cell ends at the first closing tag of its own name, wherever it stands in the page.
    const int cell_close = HtmlParse_FindClose(view, text, end, tag_end, td ? "td" : "th");
    // A cell that is not closed gets no content, and reading goes on right behind its opening tag.
    const int content_end = cell_close >= 0 ? cell_close : tag_end;
    const int next = cell_close >= 0 ? HtmlParse_TagEnd(text, cell_close, end) : tag_end;
    if (row == 0) row = 1;  // a cell before any "tr" belongs to row 1
    if (row > HTML_TABLE_ROWS) {
      p = next;
      continue;
    }
    const CellDefaults cell = read_defaults(text, p, tag_end, row_defaults, false);
    const int colspan = span_number(text, p, tag_end, "colspan");
    // Cut to the grid's rows below this one (and to what the item's byte holds).
    const int rowspan = std::min({span_number(text, p, tag_end, "rowspan"), HTML_TABLE_ROWS - (row - 1), 255});
    const int height = HtmlParse_Length(HtmlParse_GetAttr(text, p, tag_end, "height", value, sizeof value), -1);

    int column = cursor, span = 0;
    for (; column < HTML_TABLE_COLUMNS; ++column) {
      // A span that would pass the right edge is cut to fit: at column 14 of 16, a colspan of 5
      // becomes 2. If a rowspan from the row above holds column 0, a new row's first cell moves on
      // to column 1.
      span = std::min(colspan, HTML_TABLE_COLUMNS - column);
      if (grid.free(row - 1, column, rowspan, span)) break;
    }
    if (column >= HTML_TABLE_COLUMNS) {
      p = next;  // no free place in the row: the cell and its content are dropped
      continue;
    }
    grid.mark(row - 1, column, rowspan, span);
    const int spanned = sum_widths(widths, columns, column, column + span);
    // A first estimate from the row above as it stands now; the last pass writes the final top.
    const int top = row >= 2 ? row_bottom[row - 2] : 0;
    const HtmlSource background = HtmlParse_PutSource(view, text, p, tag_end, "background");

    // The 0 in the third byte marks a real cell. The table's end item has the same kind and
    // carries a 1 there.
    std::uint8_t c[HtmlCellItem::size] = {HTML_CELL, HtmlCellItem::size, 0};
    c[HtmlCellItem::column] = static_cast<std::uint8_t>(column);
    c[HtmlCellItem::colspan] = static_cast<std::uint8_t>(span);
    c[HtmlCellItem::row] = static_cast<std::uint8_t>(row - 1);
    c[HtmlCellItem::rowspan] = static_cast<std::uint8_t>(rowspan);
    HtmlDoc_PutU16(c, HtmlCellItem::x, sum_widths(widths, columns, 0, column));
    HtmlDoc_PutU16(c, HtmlCellItem::top, top);
    HtmlDoc_PutU16(c, HtmlCellItem::width, spanned + spacing);
    HtmlDoc_PutU16(c, HtmlCellItem::height, height);
    c[HtmlCellItem::background_mode] = static_cast<std::uint8_t>(cell.background.mode);
    c[HtmlCellItem::valign] = static_cast<std::uint8_t>(cell.valign);
    put_colour(c, HtmlCellItem::background1, cell.background.colour1);
    c[HtmlCellItem::slot] = static_cast<std::uint8_t>(background.slot);
    put_colour(c, HtmlCellItem::light, cell.borders.light);
    c[HtmlCellItem::focus_mode] = static_cast<std::uint8_t>(cell.focus.mode);
    put_colour(c, HtmlCellItem::dark, cell.borders.dark);
    HtmlDoc_PutU16(c, HtmlCellItem::source, background.reference);
    put_colour(c, HtmlCellItem::background2, cell.background.colour2);
    put_colour(c, HtmlCellItem::focus1, cell.focus.colour1);
    put_colour(c, HtmlCellItem::focus2, cell.focus.colour2);
    // Room is kept for the line end that closes the cell's content.
    const int cell_offset = HtmlParse_PutItem(view, c, sizeof c, HtmlLineEndItem::size);
    // When the stream is full the loop ends, but the table is still closed and measured with the
    // cells it has so far.
    if (cell_offset < 0) break;

    // The cell's content, laid out from the cell's top at the cell's inner width.
    const int saved_top = view->line_top, saved_bottom = view->line_bottom;
    view->line_top = view->line_bottom = 0;
    view->cell_start = view->stream_length;
    // Padding and frame come off both sides and the spacing once: 100 pixels with padding 3, a
    // border and spacing 2 leave 90.
    const int inner = spanned - 2 * (padding + border_flag) - spacing;
    const int saved_chars_per_line = view->chars_per_line;
    view->chars_per_line = 2 * inner / std::max(view->char_unit, 1);
    // Both this count and pen_x are set just past their limits, so the line counts as full and the
    // cell's first content starts a line of its own.
    view->chars_on_line = view->chars_per_line + 1;
    view->pen_x = available + 1;
    // No text run may continue across the cell's edge, so the current run is dropped here and once
    // more after the content.
    view->current_run = -1;
    HtmlDoc_PushAttr(view, HTML_ATTR_ALIGN, cell.align);
    HtmlParse_Content(view, text, tag_end, content_end, inner, view->rect.dy, true);
    HtmlDoc_PopAttr(view, HTML_ATTR_ALIGN);
    view->chars_per_line = saved_chars_per_line;
    view->current_run = -1;

    const int total = view->stream_length - cell_offset;
    // Counts the cell item and everything laid out behind it, and can be filled in only now that
    // the content is there.
    HtmlDoc_PutU16(view->stream, cell_offset + HtmlCellItem::total, total);
    // A given height is used as it is, even if the content is taller. Otherwise content 40 high
    // with padding 3, a border and spacing 2 makes 40 + 8 + 2 = 50.
    const int cell_height =
        height != -1 ? height
                     : HtmlDoc_RangeBottom(view->stream + cell_offset + HtmlCellItem::size, total - HtmlCellItem::size) +
                           2 * (padding + border_flag) + spacing;
    // A spanning cell pushes down the last row it covers, not the one it starts in: a cell in row
    // 1 with a rowspan of 2 raises row_bottom[1]. The max keeps the tallest cell of a row.
    int& bottom = row_bottom[row - 1 + rowspan - 1];
    bottom = std::max(bottom, top + cell_height);
    view->line_top = saved_top;
    view->line_bottom = saved_bottom;
    // One column on is enough even after a wide cell, since the grid already marks the rest of its
    // span as taken.
    cursor = column + 1;
    p = next;
  }

  // Must come before the end item is written, which uses the room freed here.
  view->stream_reserve -= HtmlTableEndItem::size;
  const std::uint8_t table_end[HtmlTableEndItem::size] = {HTML_CELL, HtmlTableEndItem::size, 1};
  HtmlParse_PutClosing(view, table_end, sizeof table_end);

  int table_height = height_attr;
  if (table_height == -1) {
    // Takes the bottom of the last row before the first one that has none. Without such a row the
    // height stays at -1.
    for (int r = 0; r < HTML_TABLE_ROWS && row_bottom[r] > 0; ++r) table_height = row_bottom[r];
  }
  const int total = table_height + spacing + 2 * border;
  // With no row height, no spacing and no border the total is -1, and the table is removed as if
  // it had not begun. The current run is dropped too, as it may lie in the part cut off.
  if (total < 0) {
    view->stream_length = mark.stream_length;
    view->tally = mark.tally;
    view->current_run = -1;
    return;
  }
  std::uint8_t* s = view->stream;
  // The item's y changes meaning here: from the table's top, written at the start, to its bottom.
  HtmlDoc_PutU16(s, table_offset + HtmlTableItem::y, y0 + total);
  HtmlDoc_PutU16(s, table_offset + HtmlTableItem::height, total);
  // Cells were written before their row was complete, and a taller neighbour or a row span may
  // have moved the rows since. The walk ends at the table's own end item.
  for (int o = table_offset; o < view->stream_length; o = HtmlDoc_Next(view, o)) {
    if (s[o] != HTML_CELL) continue;
    if (HtmlDoc_IsTableEnd(s, o)) break;
    const int cell_row = s[o + HtmlCellItem::row];
    const int top = cell_row > 0 ? row_bottom[cell_row - 1] : 0;
    HtmlDoc_PutU16(s, o + HtmlCellItem::top, top);
    if (HtmlDoc_U16(s, o + HtmlCellItem::height) == HTML_NONE) {
      const int last_row = std::clamp(cell_row + s[o + HtmlCellItem::rowspan] - 1, 0, HTML_TABLE_ROWS - 1);
      // Cells without a given height are stretched to the end of their last row: with bottoms 50
      // and 90 and spacing 2, a cell in the first row gets 52 and one in the second 90 + 2 - 50 =
      // 42.
      HtmlDoc_PutU16(s, o + HtmlCellItem::height, row_bottom[last_row] + spacing - top);
    }
  }
  // The whole table now counts as one line of the page, so what follows starts below it.
  view->line_top = y0;
  view->line_bottom = y0 + total;
  (void)rows_seen;
}
