// The HTML engine's document: the view record HtmlView, the item stream it keeps a page in,
// the line index, the attribute stack and the shared read-only queries on the stream.
//
// A page is not a tree of elements. The parser (html_parse.h) turns the page text into one flat
// byte stream of items that is already broken into lines and already carries the vertical
// position of every line; the painter, the form controls, focus and activation, page state and
// image loading read that stream. Horizontal positions are never stored: they come from the
// widths of a line's items and its alignment at paint time (html_sizes.h).
//
// The stream's layout is exact, because its offsets travel in page-state strings:
//   byte 0 the kind (HtmlItemKind), byte 1 the item length including these two (at most 255);
//   numbers wider than a byte are big-endian; a reference to another item is its 16-bit stream
//   offset, HTML_NONE (0xFFFF) for none; colours take three bytes R, G, B; "y" is the bottom of
//   the item's line in pixels from the top of the document (from the top of the cell's content
//   inside a table cell); alignment 0 left, 1 centre, 2 right.
// The offsets of each kind's fields are the constants of the Html*Item records below; read
// items through them and the accessors, never through bare numbers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nav/draw/draw.h"
#include "nav/env/env.h"
#include "nav/env/object.h"
#include "nav/html/html_notify.h"

// ---- limits ----

constexpr int HTML_STREAM_SIZE = 51200;      // bytes of items
constexpr int HTML_MAX_LINES = 255;          // lines of the index (256 entries with the closing one)
constexpr int HTML_ATTR_STACK_SIZE = 1024;   // bytes of attribute stack (170 entries of 6 bytes)
constexpr int HTML_ITEM_MAX = 255;           // bytes of one item
constexpr int HTML_CHUNK_MAX = 252;          // string bytes in one chunk of a kind-4 or kind-5 string
constexpr int HTML_ACCESS_KEYS = 18;
// Items that named an access key, in stream order: one per item of at least 13 bytes fits.
constexpr int HTML_KEYED_ITEMS = HTML_STREAM_SIZE / 13 + 1;
constexpr int HTML_ENTITIES = 100;
constexpr int HTML_TABLE_COLUMNS = 16;
constexpr int HTML_TABLE_ROWS = 256;
constexpr int HTML_MAX_SLOT = 254;           // image slots 0..254; 255 means none
constexpr int HTML_TEXT_SLOT_SIZE = 260;     // bytes of one text control's value
constexpr int HTML_WORK_SIZE = 4096;
constexpr int HTML_BASE_ADDRESS_SIZE = 1024;
constexpr int HTML_ADDRESS_SIZE = 2048;
constexpr std::uint16_t HTML_NONE = 0xFFFF;  // no reference, no y, absent attribute
constexpr std::uint8_t HTML_NO_SLOT = 255;   // no image slot, no state slot yet, no link group

// ---- item kinds and their fields ----

enum HtmlItemKind : std::uint8_t {
  HTML_TEXT = 0,        // text run
  HTML_RULE = 1,        // horizontal rule
  HTML_LINK = 2,        // link run
  HTML_IMAGE = 3,
  HTML_ANCHOR = 4,      // anchor name (a chunked string)
  HTML_STRING = 5,      // chunked string: addresses, alt, src, names, values, contents
  HTML_FORM = 6,
  HTML_INPUT = 7,
  HTML_SELECT = 8,
  HTML_OPTION = 9,
  HTML_TEXTAREA = 10,
  HTML_LINE_END = 11,
  HTML_TABLE = 12,
  HTML_CELL = 13,       // table cell (end marker 0) or table end (end marker 1)
  HTML_FONT_SIZE = 14,
};

// Every item.
struct HtmlItem {
  static constexpr int kind = 0, length = 1;
};
// Kind 0: the length grows as text is appended after the header.
struct HtmlTextItem {
  static constexpr int y = 2, colour = 4, group = 7 /* always 255 */, align = 8, header = 9;
};
// Kind 1.
struct HtmlRuleItem {
  static constexpr int y = 2, colour = 4, zero = 7, size = 8;
};
// Kind 2: group is the number of the "a" tag the run belongs to (the runs of a wrapped link
// share it); href refers to a kind-5 string; decoration 0 none, 1 underline, 2 overline,
// 3 line-through; image is 1 when an image was laid out in the link before any text.
struct HtmlLinkItem {
  static constexpr int y = 2, colour = 4, group = 7, align = 8, href = 9, decoration = 11, image = 12, header = 13;
};
// Kind 3: width and height are the attributes as given (HTML_NONE when absent); link refers to
// the enclosing link's first run (HTML_NONE outside a link).
struct HtmlImageItem {
  static constexpr int y = 2, slot = 4, align = 5, alt = 6, src = 8, width = 10, height = 12, link = 14, size = 16;
};
// Kinds 4 and 5: a string is one or more chunks of the same kind; last is 1 on the last chunk;
// the chunk's bytes follow the header (length - 3 of them, at most 252). A reference to a
// string is the offset of its first chunk.
struct HtmlChunkItem {
  static constexpr int last = 2, header = 3;
};
// Kind 6: method 1 for "post", 0 otherwise.
struct HtmlFormItem {
  static constexpr int action = 2, method = 4, zero = 5, size = 6;
};
// Kind 7: align holds the alignment plus 4 when the tag has the attribute "z"; slot is written
// 255 and assigned by the form controls; form refers to the form item.
struct HtmlInputItem {
  static constexpr int y = 2, type = 4, name = 5, value = 7, size_chars = 9, max_length = 10, input_mode = 11,
                       checked = 12, align = 13, slot = 14, form = 15, size = 17;
};
enum HtmlInputType : std::uint8_t {
  HTML_INPUT_TEXT = 0,
  HTML_INPUT_PASSWORD = 1,
  HTML_INPUT_CHECKBOX = 2,
  HTML_INPUT_RADIO = 3,
  HTML_INPUT_HIDDEN = 4,
  HTML_INPUT_SUBMIT = 5,
  HTML_INPUT_RESET = 6,
};
// Kind 8: the option items stand before the select item, from first_option to end_option
// (the offset right after the last one); longest is the byte length of the longest option text.
struct HtmlSelectItem {
  static constexpr int y = 2, name = 4, rows = 6, zero = 7, first_option = 8, end_option = 10, longest = 12,
                       align = 13, slot = 14, form = 15, size = 17;
};
// Kind 9: the option text follows the header; the whole item is shorter than 256 bytes.
struct HtmlOptionItem {
  static constexpr int value = 2, selected = 4, start = 5, marker = 6 /* always 255 */, header = 7;
};
// Kind 10.
struct HtmlTextareaItem {
  static constexpr int y = 2, name = 4, content = 6, rows = 8, columns = 9, max_length = 10, input_mode = 11,
                       align = 12, slot = 13, form = 14, size = 16;
};
// Kind 11.
struct HtmlLineEndItem {
  static constexpr int size = 2;
};
// Kind 12: y is the bottom of the table; height its total height.
struct HtmlTableItem {
  static constexpr int y = 2, border = 4, spacing = 5, padding = 6, align = 7, width = 8, height = 10,
                       background = 12, slot = 15, light = 16, zero1 = 19, dark = 20, zero2 = 23, source = 24,
                       size = 26;
};
// Kind 13 with end_marker 0: total is the length of the cell item plus all its content items,
// which follow it; x and top are within the table; valign 0 top, 16 middle, 32 bottom.
struct HtmlCellItem {
  static constexpr int end_marker = 2, total = 3, column = 5, colspan = 6, row = 7, rowspan = 8, x = 9, top = 11,
                       width = 13, height = 15, background_mode = 17, valign = 18, background1 = 19, slot = 22,
                       light = 23, focus_mode = 26, dark = 27, zero = 30, source = 31, background2 = 33,
                       focus1 = 36, focus2 = 39, size = 42;
};
// Kind 13 with end_marker 1: closes the table.
struct HtmlTableEndItem {
  static constexpr int end_marker = 2, size = 3;
};
// Kind 14.
struct HtmlFontSizeItem {
  static constexpr int font_size = 2, size = 3;
};

// ---- the view record ----

// Attribute ids of the attribute stack.
enum HtmlAttr : int {
  HTML_ATTR_ALIGN = 0,   // "center", "div" with "align", a cell's "align" for its content
  HTML_ATTR_COLOUR = 1,  // "font" with "color"
  HTML_ATTR_FORM = 2,    // offset of the current form item
  HTML_ATTR_SIZE = 3,    // "font" with "size"
  HTML_ATTR_COUNT = 4,
};
constexpr std::uint8_t HTML_ATTR_POPPED = 255;  // id byte of an entry that was popped

struct HtmlAccessKey {
  std::uint32_t key;  // KEY_0 .. KEY_SELECT (nav/env/applet.h)
  char name[16];
};

// The parse's running count of the lines of the index, kept as items are written so that the
// parser can stop before a 256th line; the rules are those of HtmlDoc_BuildLineIndex.
struct HtmlLineTally {
  std::int32_t lines = 1;
  bool in_table = false;
  bool line_has_visual = false;
  bool new_line_due = false;
};

// Where HtmlParse_FindClose last found a closing tag, so that repeated searches for a tag that
// is never closed stay linear.
struct HtmlCloseCache {
  const char* name = nullptr;
  std::int32_t end = 0, from = 0, found = -1;
};

// The view record. Interfaces are referenced by the record; colours are 0xRRGGBB.
struct HtmlView : IHtmlViewer {
  // 1. Object header (ops: the viewer object's table, null until the viewer object sets it).
  std::int32_t refs;
  IShell* shell;
  IDisplay* display;
  IModule* module;
  IGraphics* graphics;

  // 2. Properties: bit 0 scroll bar shown (layout width = view width - 14), bit 1 in-place editing.
  std::uint32_t properties;

  // 3. Parse and layout state.
  std::int32_t current_run;      // offset of the text or link run receiving characters, -1 none
  std::int32_t stream_length;
  std::uint8_t* stream;          // HTML_STREAM_SIZE bytes
  std::int32_t cell_start;       // where the content of the cell being laid out begins
  std::int32_t chars_per_line;
  std::int32_t chars_on_line;
  std::int32_t line_height;      // of the current font size
  std::int32_t char_unit;        // width of "**" in the normal font
  std::int32_t pen_x;            // pixels used on the current line
  std::int32_t layout_width;     // the width lines are broken at (the page's, or a cell's)

  // 4. Geometry.
  NavRect rect;
  NavRect last_rect;

  // 5. Page source: a heap copy, NUL-terminated (the parser lower-cases tag names in it).
  char* text;
  std::int32_t text_length;
  std::int32_t parsed_length;    // source bytes the last layout read before it ended or stopped

  // 6. Scroll and focus.
  std::int32_t first_line;
  std::int32_t end_line;         // exclusive
  std::int32_t focus;            // item offset, -1 none
  std::int32_t initial_focus;    // first control or link with focus=1, -1 none
  std::int32_t scroll_offset;    // pixels of the first shown line above the view top

  // 7. Attribute stack: entries of value (32-bit big-endian), size 6, id; top[id] is the offset
  // of the id byte of the attribute's newest entry, -1 when it has none.
  std::uint8_t* attr_stack;      // HTML_ATTR_STACK_SIZE bytes
  std::int32_t attr_length;
  std::int32_t attr_top[HTML_ATTR_COUNT];

  // 8. Line index: line i runs from line_start[i] to line_start[i + 1]; the entry after the last
  // line is the stream length.
  std::int32_t line_start[HTML_MAX_LINES + 1];
  std::int32_t line_count;

  // 9. Line positions (from the document top, or the cell top while a cell is laid out).
  std::int32_t line_bottom;
  std::int32_t line_top;

  // 10. Access keys: target i is the item whose "accesskey" names entry i (-1 unused).
  std::int32_t access_target[HTML_ACCESS_KEYS];
  HtmlAccessKey access_keys[HTML_ACCESS_KEYS];
  // Every item whose tag named an entry, with the entry, in stream order (a key press goes to
  // the last one; the element query answers each its own).
  std::int32_t keyed_count;
  std::uint16_t keyed_item[HTML_KEYED_ITEMS];
  std::uint8_t keyed_entry[HTML_KEYED_ITEMS];

  // 11. Counters.
  std::int32_t choice_count;     // checkboxes, radio buttons, selects
  std::int32_t text_count;       // text, password, textarea
  std::int32_t link_count;       // next link group number
  std::int32_t image_count;      // next image slot (at most 255: none)

  // 12. Images: one IImage per slot of the table (html_image.h), referenced.
  IImage** images;
  std::int32_t image_slots;

  // 13. Page colours of the "body" tag.
  std::uint32_t background1, background2;
  std::int32_t background_mode;
  std::uint32_t alink_colour, text_colour, link_colour, button_colour;

  // 14. Flags.
  std::uint8_t font_colour_open, font_size_open, image_without_height, relayout_forced;

  // 15. Form state.
  std::int32_t* choices;         // one value per choice slot
  char* text_values;             // HTML_TEXT_SLOT_SIZE bytes per text slot
  char base_address[HTML_BASE_ADDRESS_SIZE];
  char address[HTML_ADDRESS_SIZE];
  char* work;                    // HTML_WORK_SIZE bytes

  // 16. Notification: the owner's function (null: nothing is sent) and its user pointer.
  HtmlNotifyFn notify;
  void* notify_user;

  // 17. The method words the link and submit notifications point at.
  char method_get[4];
  char method_post[5];

  // 18.
  std::uint8_t background_fixed;       // "bgproperties" was "fixed"
  std::uint8_t inline_edit_allowed;    // 1 at creation

  // 19. Image loading.
  IWeb* web;
  IWebResponse* response;
  EnvCallback callback;
  std::uint8_t* body;
  std::int32_t body_size, body_read;
  std::int32_t fetch_item;             // -1 the page background
  std::uint8_t loading;
  std::uint8_t images_started;
  IImage* background_image;
  std::int32_t fetch_slot;             // the slot of the item being fetched
  // Slots the pass has tried for this page without getting a picture: it passes over them.
  // Failed slots also keep their broken-image mark across relayouts.
  std::uint8_t tried_slots[32];
  std::uint8_t failed_slots[32];

  // 20. Editing.
  std::int32_t edit_index;
  std::uint8_t editor_creating;
  ITextCtl* editor;
  ISoftKeyCtl* editor_keys;
  IMenuCtl* option_list;

  // 21. Text sizes (html_sizes.h): the normal and bold fonts are read, not referenced; each size
  // font holds a reference of its own.
  std::int32_t base_size;
  IFont* normal_font;
  IFont* bold_font;
  IFont* size_fonts[4];
  std::int32_t size_heights[4];

  // 22. Entity names, each in an 8-byte cell.
  char entity_names[HTML_ENTITIES][8];

  // 23.
  ITextCtl* inline_text;
  std::int32_t inline_item;            // -1 none
  std::int32_t drag_x, drag_y;         // 0x7FFFFFFF: no scroll-bar drag
  IBase* further;
  char* background_address;            // heap copy of the body's "background"
  IImage* broken_image;
  std::uint8_t line_broken;

  // Parse bookkeeping.
  HtmlLineTally tally;
  std::int32_t stream_reserve;         // bytes kept for the closing items of open ranges
  std::uint8_t parse_stopped;          // a limit was reached: the rest of the page is not laid out
  HtmlCloseCache close_cache[8];
};

// ---- reading and writing fields ----

inline std::uint16_t HtmlDoc_U16(const std::uint8_t* stream, int offset) {
  return static_cast<std::uint16_t>(stream[offset] << 8 | stream[offset + 1]);
}
inline void HtmlDoc_PutU16(std::uint8_t* stream, int offset, int value) {
  stream[offset] = static_cast<std::uint8_t>(value >> 8);
  stream[offset + 1] = static_cast<std::uint8_t>(value);
}
inline std::uint32_t HtmlDoc_Colour(const std::uint8_t* stream, int offset) {
  return static_cast<std::uint32_t>(stream[offset]) << 16 | static_cast<std::uint32_t>(stream[offset + 1]) << 8 |
         stream[offset + 2];
}
inline void HtmlDoc_PutColour(std::uint8_t* stream, int offset, std::uint32_t colour) {
  stream[offset] = static_cast<std::uint8_t>(colour >> 16);
  stream[offset + 1] = static_cast<std::uint8_t>(colour >> 8);
  stream[offset + 2] = static_cast<std::uint8_t>(colour);
}
inline int HtmlDoc_Kind(const HtmlView* view, int offset) { return view->stream[offset + HtmlItem::kind]; }
inline int HtmlDoc_Length(const HtmlView* view, int offset) { return view->stream[offset + HtmlItem::length]; }
// The offset of the item after the one at `offset`; the stream's end for a malformed length.
inline int HtmlDoc_Next(const HtmlView* view, int offset) {
  const int length = view->stream[offset + HtmlItem::length];
  return length < 2 ? view->stream_length : offset + length;
}
// The item's y (bytes 2-3) for the kinds that carry one.
inline int HtmlDoc_Y(const std::uint8_t* stream, int offset) { return HtmlDoc_U16(stream, offset + 2); }
inline bool HtmlDoc_IsTableEnd(const std::uint8_t* stream, int offset) {
  return stream[offset] == HTML_CELL && stream[offset + HtmlCellItem::end_marker] == 1;
}

// ---- shared queries ----

// Kinds 0, 1, 2, 3, 7 (not hidden), 8, 10 and 12 carry a position.
bool HtmlDoc_IsVisual(int kind, const std::uint8_t* stream, int offset);
// The largest y among the visual items of the line before its first line end; 0 for a line
// below 0 or past the index, or without such an item.
int HtmlDoc_LineBottom(const HtmlView* view, int line);
// The bottom of the last complete line of the items from..to, cell content in table
// coordinates; a table end sets the cell top back to 0 and keeps the other two values.
int HtmlDoc_RangeBaseline(const HtmlView* view, int from, int to);
// The largest y among the visual items of a run of items (0 when empty).
int HtmlDoc_RangeBottom(const std::uint8_t* bytes, int length);
// The text length of the chunked string at offset (0 for an offset at or past end).
int HtmlDoc_StringLength(const std::uint8_t* stream, int offset, int end);
// Copies the chunked string into out, at most size - 1 bytes, NUL-terminated; an offset at or
// past end (HTML_NONE included) gives an empty string.
char* HtmlDoc_ReadString(const std::uint8_t* stream, int offset, int end, char* out, int size);
// The slot of an earlier image, table or cell whose source equals the string at offset, or -1.
int HtmlDoc_FindImageBySource(const HtmlView* view, int offset);
// The link group of the focused item when it is a link run, else -1.
int HtmlDoc_FocusedLinkGroup(const HtmlView* view);
// The height of a control (sub: the input type, or a select's rows) at the current line height.
int HtmlDoc_ControlHeight(const HtmlView* view, int kind, int sub, bool tall);
// The next (forward) or previous focusable item after or before `from` whose bottom lies in
// top + its control height .. bottom, over the shown lines up to end_line - 1; -1 none.
int HtmlDoc_FindFocusable(const HtmlView* view, int from, int first_line, int end_line, int top, int bottom,
                          bool forward);
// Rebuilds the line index from the stream (after every parse).
void HtmlDoc_BuildLineIndex(HtmlView* view);

// ---- attribute stack ----

void HtmlDoc_PushAttr(HtmlView* view, int id, std::int32_t value);  // dropped when the stack is full
void HtmlDoc_PopAttr(HtmlView* view, int id);
std::int32_t HtmlDoc_TopAttr(const HtmlView* view, int id, std::int32_t fallback);
void HtmlDoc_ClearAttrs(HtmlView* view);
