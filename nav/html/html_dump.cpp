// The text dump of a view record.
#include "nav/html/html_dump.h"

#include <cstdio>

#include "nav/html/html_sizes.h"

namespace {

// Writes a view record out as text, in three parts that are joined at the end: items, lines and
// counters. The item walk prints offset, kind and length, then passes a small writer to a function
// that picks the fields by kind. The writer holds a reference to the output string and appends to
// it directly, so the string must outlive it. References are printed as stream offsets, the same
// numbers that open the item lines, so a reader can follow one item to another. The view is only
// read.
class Line {
 public:
  explicit Line(std::string& out) : out_(out) {}
  // Each writer method returns the writer so that calls can be chained in the order the fields
  // should appear. An overlong name is cut at the buffer size.
  Line& field(const char* name, long value) {
    char text[64];
    std::snprintf(text, sizeof text, " %s=%ld", name, value);
    out_ += text;
    return *this;
  }
  Line& colour(const char* name, std::uint32_t rgb) {
    char text[32];
    // Padding to six digits keeps leading zeros, so 0x0000ff prints as #0000ff.
    std::snprintf(text, sizeof text, " %s=#%06x", name, static_cast<unsigned>(rgb));
    out_ += text;
    return *this;
  }
  Line& reference(const char* name, int offset) {
    char text[48];
    // The no-reference value prints as a dash, which keeps it apart from a real reference to
    // offset 0, printed as @0.
    if (offset == HTML_NONE)
      std::snprintf(text, sizeof text, " %s=-", name);
    else
      std::snprintf(text, sizeof text, " %s=@%d", name, offset);
    out_ += text;
    return *this;
  }
  // A count of zero or less writes an empty pair of quotes, so an item with no bytes after its
  // header needs no special case.
  Line& bytes(const std::uint8_t* b, int n) {
    out_ += " \"";
    for (int i = 0; i < n; ++i) {
      const std::uint8_t c = b[i];
      // Quote and backslash are escaped as well, so a quote in the output always ends the text and
      // a backslash always starts an escape; a line feed becomes \x0a and cannot break the line.
      if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
        out_ += static_cast<char>(c);
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        out_ += hex;
      }
    }
    out_ += '"';
    return *this;
  }
  // A byte that is always the same; shown only when it is not.
  Line& fixed(const char* name, int value, int expected) { return value == expected ? *this : field(name, value); }

 private:
  std::string& out_;
};

}  // namespace

const char* HtmlDump_KindName(const std::uint8_t* s, int o) {
  switch (s[o]) {
    case HTML_TEXT: return "text";
    case HTML_RULE: return "rule";
    case HTML_LINK: return "link";
    case HTML_IMAGE: return "image";
    case HTML_ANCHOR: return "anchor";
    case HTML_STRING: return "string";
    case HTML_FORM: return "form";
    case HTML_INPUT: return "input";
    case HTML_SELECT: return "select";
    case HTML_OPTION: return "option";
    case HTML_TEXTAREA: return "textarea";
    case HTML_LINE_END: return "line-end";
    case HTML_TABLE: return "table";
    // Cells and table ends share one kind byte, so the byte alone does not tell them apart.
    case HTML_CELL: return HtmlDoc_IsTableEnd(s, o) ? "table-end" : "cell";
    case HTML_FONT_SIZE: return "font-size";
    default: return "unknown";
  }
}

namespace {

// Field positions are relative to the item's start o. The caller has checked that the item's
// stated length lies within the stream; the text fields rely on that length to know where to stop.
void item_fields(const std::uint8_t* s, int o, int length, Line& l) {
  auto u8 = [&](int at) { return static_cast<long>(s[o + at]); };
  auto u16 = [&](int at) { return static_cast<long>(HtmlDoc_U16(s, o + at)); };
  auto ref = [&](const char* name, int at) { l.reference(name, HtmlDoc_U16(s, o + at)); };
  auto rgb = [&](const char* name, int at) { l.colour(name, HtmlDoc_Colour(s, o + at)); };
  // Reads the two bytes at offset 2, where the kinds that call this keep their y, and prints a
  // dash when the item has none.
  auto y = [&] {
    const long v = u16(2);
    if (v == HTML_NONE)
      l.reference("y", HTML_NONE);
    else
      l.field("y", v);
  };
  // For sizes that a page may leave out: the value that means none prints as a dash rather than as
  // a large number.
  auto attr16 = [&](const char* name, int at) {
    if (u16(at) == HTML_NONE)
      l.reference(name, HTML_NONE);
    else
      l.field(name, u16(at));
  };
  switch (s[o]) {
    case HTML_TEXT:
      y();
      rgb("colour", HtmlTextItem::colour);
      // The group appears only when it differs from 255, so a normal text run stays short and an
      // odd one stands out.
      l.fixed("group", s[o + HtmlTextItem::group], 255).field("align", u8(HtmlTextItem::align));
      // The text is what remains of the item after its fixed header, so its length is worked out
      // and not stored separately.
      l.bytes(s + o + HtmlTextItem::header, length - HtmlTextItem::header);
      break;
    case HTML_RULE:
      y();
      rgb("colour", HtmlRuleItem::colour);
      l.fixed("zero", s[o + HtmlRuleItem::zero], 0);
      break;
    case HTML_LINK:
      y();
      rgb("colour", HtmlLinkItem::colour);
      // For a link the group is real data and is printed every time, unlike the fixed group of a
      // text run.
      l.field("group", u8(HtmlLinkItem::group)).field("align", u8(HtmlLinkItem::align));
      ref("href", HtmlLinkItem::href);
      l.field("decoration", u8(HtmlLinkItem::decoration)).field("image", u8(HtmlLinkItem::image));
      l.bytes(s + o + HtmlLinkItem::header, length - HtmlLinkItem::header);
      break;
    case HTML_IMAGE:
      y();
      l.field("slot", u8(HtmlImageItem::slot)).field("align", u8(HtmlImageItem::align));
      ref("alt", HtmlImageItem::alt);
      ref("src", HtmlImageItem::src);
      attr16("width", HtmlImageItem::width);
      attr16("height", HtmlImageItem::height);
      ref("link", HtmlImageItem::link);
      break;
    // Both kinds use the same chunk layout, a flag followed by the bytes, so one branch reads
    // them.
    case HTML_ANCHOR:
    case HTML_STRING:
      l.field("last", u8(HtmlChunkItem::last));
      l.bytes(s + o + HtmlChunkItem::header, length - HtmlChunkItem::header);
      break;
    case HTML_FORM:
      ref("action", HtmlFormItem::action);
      l.field("method", u8(HtmlFormItem::method)).fixed("zero", s[o + HtmlFormItem::zero], 0);
      break;
    case HTML_INPUT:
      y();
      l.field("type", u8(HtmlInputItem::type));
      ref("name", HtmlInputItem::name);
      ref("value", HtmlInputItem::value);
      l.field("size", u8(HtmlInputItem::size_chars)).field("maxlength", u8(HtmlInputItem::max_length));
      l.field("mode", u8(HtmlInputItem::input_mode)).field("checked", u8(HtmlInputItem::checked));
      l.field("align", u8(HtmlInputItem::align)).field("slot", u8(HtmlInputItem::slot));
      ref("form", HtmlInputItem::form);
      break;
    case HTML_SELECT:
      y();
      ref("name", HtmlSelectItem::name);
      l.field("rows", u8(HtmlSelectItem::rows)).fixed("zero", s[o + HtmlSelectItem::zero], 0);
      ref("first", HtmlSelectItem::first_option);
      ref("end", HtmlSelectItem::end_option);
      l.field("longest", u8(HtmlSelectItem::longest)).field("align", u8(HtmlSelectItem::align));
      l.field("slot", u8(HtmlSelectItem::slot));
      ref("form", HtmlSelectItem::form);
      break;
    case HTML_OPTION:
      ref("value", HtmlOptionItem::value);
      l.field("selected", u8(HtmlOptionItem::selected)).field("start", u8(HtmlOptionItem::start));
      l.fixed("marker", s[o + HtmlOptionItem::marker], 255);
      l.bytes(s + o + HtmlOptionItem::header, length - HtmlOptionItem::header);
      break;
    case HTML_TEXTAREA:
      y();
      ref("name", HtmlTextareaItem::name);
      ref("content", HtmlTextareaItem::content);
      l.field("rows", u8(HtmlTextareaItem::rows)).field("cols", u8(HtmlTextareaItem::columns));
      l.field("maxlength", u8(HtmlTextareaItem::max_length)).field("mode", u8(HtmlTextareaItem::input_mode));
      l.field("align", u8(HtmlTextareaItem::align)).field("slot", u8(HtmlTextareaItem::slot));
      ref("form", HtmlTextareaItem::form);
      break;
    case HTML_TABLE:
      y();
      l.field("border", u8(HtmlTableItem::border)).field("spacing", u8(HtmlTableItem::spacing));
      l.field("padding", u8(HtmlTableItem::padding)).field("align", u8(HtmlTableItem::align));
      l.field("width", u16(HtmlTableItem::width)).field("height", u16(HtmlTableItem::height));
      rgb("background", HtmlTableItem::background);
      l.field("slot", u8(HtmlTableItem::slot));
      rgb("light", HtmlTableItem::light);
      rgb("dark", HtmlTableItem::dark);
      l.fixed("zero1", s[o + HtmlTableItem::zero1], 0).fixed("zero2", s[o + HtmlTableItem::zero2], 0);
      ref("source", HtmlTableItem::source);
      break;
    case HTML_CELL:
      // A table end has been named in the line's head already, and the cell fields are not read
      // for it.
      if (HtmlDoc_IsTableEnd(s, o)) break;
      l.fixed("marker", s[o + HtmlCellItem::end_marker], 0).field("total", u16(HtmlCellItem::total));
      l.field("column", u8(HtmlCellItem::column)).field("colspan", u8(HtmlCellItem::colspan));
      l.field("row", u8(HtmlCellItem::row)).field("rowspan", u8(HtmlCellItem::rowspan));
      l.field("x", u16(HtmlCellItem::x)).field("top", u16(HtmlCellItem::top));
      l.field("width", u16(HtmlCellItem::width));
      // The height may be absent and can print as a dash, while the width before it is printed as
      // a plain number.
      attr16("height", HtmlCellItem::height);
      l.field("mode", u8(HtmlCellItem::background_mode)).field("valign", u8(HtmlCellItem::valign));
      rgb("background1", HtmlCellItem::background1);
      rgb("background2", HtmlCellItem::background2);
      l.field("slot", u8(HtmlCellItem::slot));
      rgb("light", HtmlCellItem::light);
      rgb("dark", HtmlCellItem::dark);
      l.field("focus_mode", u8(HtmlCellItem::focus_mode));
      rgb("focus1", HtmlCellItem::focus1);
      rgb("focus2", HtmlCellItem::focus2);
      l.fixed("zero", s[o + HtmlCellItem::zero], 0);
      ref("source", HtmlCellItem::source);
      break;
    case HTML_FONT_SIZE:
      l.field("size", u8(HtmlFontSizeItem::font_size));
      break;
    // An unknown kind adds no fields; the line still shows its offset and length, which helps to
    // find where a walk went astray.
    default:
      break;
  }
}

}  // namespace

std::string HtmlDump_Items(const HtmlView* view) {
  std::string out;
  const std::uint8_t* s = view->stream;
  char head[64];
  for (int o = 0; o < view->stream_length; o = HtmlDoc_Next(view, o)) {
    // The length is a single byte, so it is at most 255 and fits the three-character column.
    const int length = s[o + HtmlItem::length];
    std::snprintf(head, sizeof head, "%5d %-9s %3d", o, HtmlDump_KindName(s, o), length);
    out += head;
    Line l(out);
    // An item too short for its own kind and length bytes, or one that runs past the end of the
    // stream, gets only the head of its line.
    if (length >= 2 && o + length <= view->stream_length) item_fields(s, o, length, l);
    out += '\n';
  }
  return out;
}

std::string HtmlDump_Lines(const HtmlView* view) {
  std::string out = "lines " + std::to_string(view->line_count) + "\n";
  char text[96];
  for (int i = 0; i < view->line_count; ++i) {
    // The index has one more entry than there are lines, and the end of a line is the start of the
    // next. Starts of 0, 40 and 95 describe two lines, 0..40 and 40..95, whose end offsets are not
    // part of them.
    std::snprintf(text, sizeof text, "%5d %5d..%-5d bottom=%d height=%d\n", i, view->line_start[i], view->line_start[i + 1],
                  HtmlDoc_LineBottom(view, i), HtmlPaint_LineHeight(view, i));
    out += text;
  }
  return out;
}

std::string HtmlDump_Counters(const HtmlView* view) {
  char text[256];
  // The word "stopped" follows the parsed and total lengths only when the parse was broken off, as
  // in parsed=300/1000 stopped.
  std::snprintf(text, sizeof text,
                "stream=%d parsed=%d/%d%s choices=%d texts=%d links=%d images=%d initial_focus=%d "
                "base_size=%d line_heights=%d,%d,%d,%d char_unit=%d\n",
                view->stream_length, view->parsed_length, view->text_length, view->parse_stopped ? " stopped" : "",
                view->choice_count, view->text_count, view->link_count, view->image_count, view->initial_focus,
                view->base_size, view->size_heights[0], view->size_heights[1], view->size_heights[2],
                view->size_heights[3], view->char_unit);
  // The return value is a std::string built from the local buffer, so nothing points into the
  // buffer afterwards.
  return text;
}

std::string HtmlDump_View(const HtmlView* view) {
  // Each non-empty part ends with a line feed, so they join without separators; an empty stream
  // simply adds no item lines.
  return HtmlDump_Items(view) + HtmlDump_Lines(view) + HtmlDump_Counters(view);
}
