// The HTML engine's table layout: the table item, every cell placed in a grid of at most 16
// columns and 256 rows, each cell's content laid out through the parser, then the cells'
// vertical positions and the table's height. A whole table is one line of the line index.
//
// What the limits do: rows past 256, and a cell that finds no free place within the 16 columns
// of its row, are dropped with their content; a rowspan or colspan that would reach past the
// grid is cut to it; a colspan or rowspan below 1 counts as 1. A table whose total height is
// negative (no rows, no border, no spacing) is dropped entirely.
#pragma once

#include "nav/html/html_doc.h"

// Lays out the table whose tag is text[tag_start..tag_end) and whose closing "table" tag
// begins at `close`, for the available width; `end` is the end of the range the table stands in
// (a cell without its closing tag takes the next one before it).
void HtmlTable_Layout(HtmlView* view, char* text, int end, int tag_start, int tag_end, int close, int available);
// The column widths of the table text from..to for the inner width (up to `max` columns, -1
// for none); the row count into *rows. -> the column count.
int HtmlTable_ColumnWidths(char* text, int from, int to, int inner_width, int* widths, int max, int* rows);
