// The HTML parser and line breaker: reads a page text once, from start to end, and writes the
// item stream of the view record (html_doc.h) with every line already broken and placed. It
// measures every character it writes (html_sizes.h), wraps words at their rewind point, and
// gives every visual item the bottom y of its line. Tables are laid out by html_table.h, which
// calls back into HtmlParse_Content for the content of every cell.
//
// The page text is UTF-8 as it comes: a byte 0xC0..0xDF begins a two-byte character, 0xE0..0xEF
// a three-byte one, every other byte is a character of its own. Tag names are lower-cased in
// the text in place. Text positions are byte offsets into the text; a range is start..end.
//
// Limits: the parse stops at the first item that would not fit the stream (room is kept for
// the items that close the ranges still open) or that would begin a 256th line of the index;
// the page then shows what was laid out up to there (HtmlView::parse_stopped is set).
#pragma once

#include <cstdint>

#include "nav/html/html_doc.h"

// Lays out the page text for a view size (the layout width is `width` less 14 with property
// bit 0) and builds the line index. -> 1.
int HtmlParse_Layout(HtmlView* view, char* text, int length, int width, int height);
// Parses text[start..end) at the current position, breaking lines at `width`; the range ends
// with a line end item. in_cell: the content of a table cell (a nested table is dropped).
int HtmlParse_Content(HtmlView* view, char* text, int start, int end, int width, int height, bool in_cell);
// Fills the entity and access-key tables of a new view record.
void HtmlParse_InitTables(HtmlView* view);

// The n-th (n >= 1) field of a separated list into out (at most size - 1 bytes, NUL-terminated;
// with strip every blank is removed); null when the text ends before field n begins.
char* HtmlParse_GetField(const char* text, int n, char separator, char* out, int size, bool strip);

// ---- tags and attributes ----

// The position right after the first ">" from pos, or end.
int HtmlParse_TagEnd(const char* text, int pos, int end);
// Lower-cases the tag name at pos (after "<" and "/", up to the first blank or ">").
void HtmlParse_LowerTagName(char* text, int pos, int tag_end);
// Whether the tag at pos (text[pos] == '<') is `name` (a closing tag: "</name"); carriage
// returns and line feeds are passed over and the character after the name is not examined.
bool HtmlParse_IsTag(const char* text, int pos, int end, const char* name, bool closing = false);
// The position of the "<" of the first closing tag from `from` whose text and `name` agree on
// their common length (lower-cased in place while comparing), or -1.
int HtmlParse_FindClose(HtmlView* view, char* text, int end, int from, const char* name);
// The value of attribute `name` of the tag text[tag_start..tag_end) into out (at most size - 1
// bytes, NUL-terminated); "" for an attribute without a value; null when it is missing.
char* HtmlParse_GetAttr(const char* text, int tag_start, int tag_end, const char* name, char* out, int size);
// atoi of at most 15 characters of the value; the fallback when the attribute is missing.
int HtmlParse_GetAttrNumber(const char* text, int tag_start, int tag_end, const char* name, int fallback);

// ---- values ----

// 0xRRGGBB from "#" and hexadecimal digits (others count as 0; the low 24 bits of a 32-bit
// value) or a colour name (any case); the fallback for null, a text shorter than 2 characters
// or an unknown name.
std::uint32_t HtmlParse_Colour(const char* text, std::uint32_t fallback);
// atoi of the n-th comma-separated field with blanks removed (cut to 63 bytes), or the fallback.
int HtmlParse_FieldNumber(const char* text, int n, int fallback);
int HtmlParse_Align(const char* text);    // "center" 1, "right" 2, else 0
int HtmlParse_VAlign(const char* text);   // "top" 0, "bottom" 32, else 16
// total for null; "N%" with total != -1: min(N, 100) x total / 100; else atoi; total below 1.
int HtmlParse_Length(const char* text, int total);
// "text-decoration:" none 0, underline 1, overline 2, line-through 3; else the fallback.
int HtmlParse_Decoration(const char* style, int fallback);

// ---- writing items (the parser's and the table layout's) ----

// Appends an item of `size` bytes (its kind in bytes[0]) and keeps `extra` further bytes free
// for items that must follow; -> its offset, or -1 when a limit stopped the parse.
int HtmlParse_PutItem(HtmlView* view, const std::uint8_t* bytes, int size, int extra = 0);
// Appends an item that closes a range (a line end, a table end) into room kept for it.
int HtmlParse_PutClosing(HtmlView* view, const std::uint8_t* bytes, int size);
// Writes text[start..end) as a chunked string of `kind`; with decode, carriage returns, line
// feeds and tabs are dropped, entities decoded and characters kept whole. -> its offset or -1.
int HtmlParse_PutString(HtmlView* view, const char* text, int start, int end, int kind, bool decode);
// The decoded value of an attribute as a string; -1 when the attribute is missing.
int HtmlParse_PutAttrString(HtmlView* view, const char* text, int tag_start, int tag_end, const char* name, int kind);
// The picture source of an image, table or cell: its decoded attribute as a string and its
// image slot. A source an earlier item already named shares that item's slot and writes no
// string (reference HTML_NONE); a new one takes the next slot; no attribute gives HTML_NONE
// and slot 255.
struct HtmlSource {
  int reference;
  int slot;
};
HtmlSource HtmlParse_PutSource(HtmlView* view, const char* text, int tag_start, int tag_end, const char* name);
// A line end and a font size item with the current size; the current run ends unless it is a
// link run. Callers move the line top and bottom.
void HtmlParse_NewLine(HtmlView* view);
// The current text colour (attribute 1, else the body's) and text size (attribute 3, else the
// base size).
std::uint32_t HtmlParse_CurrentColour(const HtmlView* view);
int HtmlParse_CurrentSize(const HtmlView* view);
