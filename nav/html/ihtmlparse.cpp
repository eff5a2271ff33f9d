// The HTML parser and line breaker.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "nav/env/applet.h"
#include "nav/env/helpers.h"
#include "nav/html/html_image.h"
#include "nav/html/html_parse.h"
#include "nav/html/html_sizes.h"
#include "nav/html/html_table.h"

namespace {

// Attribute values are read into buffers of this size (cut to 255 bytes); numbers and access
// keys into 16 bytes; "href" into 2,048.
constexpr int kValueSize = 256;
constexpr int kNumberSize = 16;
constexpr int kHrefSize = 2048;
// The ";" of an entity stands within this many bytes after its "&": names have at most six
// characters and numeric bodies at most three.
constexpr int kEntityReach = 8;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }
std::uint8_t byte_of(const char* text, int i) { return static_cast<std::uint8_t>(text[i]); }
// A number stored in a byte of an item.
std::uint8_t clamp_byte(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// Case is folded for A-Z only; any other byte has to match exactly.
bool equal_nocase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (lower(*a) != lower(*b)) return false;
  // Equal only if both texts ended together: "red" against "reds" leaves the loop with '\0' and
  // 's', so the answer is false.
  return *a == *b;
}

// ---- the entity and access-key tables ----

struct Entity {
  const char* name;
  std::uint8_t value;
};
// The Latin-1 names for 160..255 (nbsp is a plain blank), then amp, lt, gt and quot.
constexpr Entity kEntities[HTML_ENTITIES] = {
    {"nbsp", 32},     {"iexcl", 161},  {"cent", 162},   {"pound", 163},  {"curren", 164}, {"yen", 165},
    {"brvbar", 166},  {"sect", 167},   {"uml", 168},    {"copy", 169},   {"ordf", 170},   {"laquo", 171},
    {"not", 172},     {"shy", 173},    {"reg", 174},    {"macr", 175},   {"deg", 176},    {"plusmn", 177},
    {"sup2", 178},    {"sup3", 179},   {"acute", 180},  {"micro", 181},  {"para", 182},   {"middot", 183},
    {"cedil", 184},   {"sup1", 185},   {"ordm", 186},   {"raquo", 187},  {"frac14", 188}, {"frac12", 189},
    {"frac34", 190},  {"iquest", 191}, {"Agrave", 192}, {"Aacute", 193}, {"Acirc", 194},  {"Atilde", 195},
    {"Auml", 196},    {"Aring", 197},  {"AElig", 198},  {"Ccedil", 199}, {"Egrave", 200}, {"Eacute", 201},
    {"Ecirc", 202},   {"Euml", 203},   {"Igrave", 204}, {"Iacute", 205}, {"Icirc", 206},  {"Iuml", 207},
    {"ETH", 208},     {"Ntilde", 209}, {"Ograve", 210}, {"Oacute", 211}, {"Ocirc", 212},  {"Otilde", 213},
    {"Ouml", 214},    {"times", 215},  {"Oslash", 216}, {"Ugrave", 217}, {"Uacute", 218}, {"Ucirc", 219},
    {"Uuml", 220},    {"Yacute", 221}, {"THORN", 222},  {"szlig", 223},  {"agrave", 224}, {"aacute", 225},
    {"acirc", 226},   {"atilde", 227}, {"auml", 228},   {"aring", 229},  {"aelig", 230},  {"ccedil", 231},
    {"egrave", 232},  {"eacute", 233}, {"ecirc", 234},  {"euml", 235},   {"igrave", 236}, {"iacute", 237},
    {"icirc", 238},   {"iuml", 239},   {"eth", 240},    {"ntilde", 241}, {"ograve", 242}, {"oacute", 243},
    {"ocirc", 244},   {"otilde", 245}, {"ouml", 246},   {"divide", 247}, {"oslash", 248}, {"ugrave", 249},
    {"uacute", 250},  {"ucirc", 251},  {"uuml", 252},   {"yacute", 253}, {"thorn", 254},  {"yuml", 255},
    {"amp", 38},      {"lt", 60},      {"gt", 62},      {"quot", 34},
};

// A value the "accesskey" attribute may take and the key code it stands for. access_key() matches
// these names with strcmp, so their case counts.
struct AccessKeyName {
  const char* name;
  std::uint32_t key;
};
// An entry's index also serves view->access_keys and view->access_target, which
// HtmlParse_InitTables() fills in the same order.
constexpr AccessKeyName kAccessKeys[HTML_ACCESS_KEYS] = {
    {"0", KEY_0},        {"1", KEY_1},         {"2", KEY_2},       {"3", KEY_3},       {"4", KEY_4},
    {"5", KEY_5},        {"6", KEY_6},         {"7", KEY_7},       {"8", KEY_8},       {"9", KEY_9},
    {"*", KEY_STAR},     {"#", KEY_POUND},     {"up", KEY_UP},     {"left", KEY_LEFT}, {"right", KEY_RIGHT},
    {"down", KEY_DOWN},  {"clear", KEY_CLR},   {"select", KEY_SELECT},
};

struct ColourName {
  const char* name;
  std::uint32_t value;
};
// Looked up by HtmlParse_Colour() without regard to case. Two names may share a value, as
// "fuchsia" and "magenta" do.
constexpr ColourName kColours[] = {
    {"black", 0x000000}, {"silver", 0xC0C0C0}, {"gray", 0x808080},   {"white", 0xFFFFFF},
    {"maroon", 0x800000}, {"red", 0xFF0000},   {"purple", 0x800080}, {"fuchsia", 0xFF00FF},
    {"green", 0x008000}, {"lime", 0x00FF00},   {"olive", 0x808000},  {"yellow", 0xFFFF00},
    {"navy", 0x000080},  {"blue", 0x0000FF},   {"teal", 0x008080},   {"aqua", 0x00FFFF},
    {"magenta", 0xFF00FF},
};

// ---- characters and entities ----

// The character or entity at text[pos]: the bytes it adds and the source bytes it takes.
struct Decoded {
  // Room for three bytes because a raw multi-byte character is passed on whole; encode() fills at
  // most two.
  std::uint8_t bytes[3];
  int count;
  int consumed;
};

// Turns a character number into UTF-8 of one or two bytes. For eacute, 233 >> 6 is 3 and 233 & 63
// is 41, which gives 0xC3 0xA9. Two bytes are enough: entity names stop at 255 and numeric
// entities at 999, both below 2048.
Decoded encode(int value, int consumed) {
  if (value < 128) return {{static_cast<std::uint8_t>(value)}, 1, consumed};
  return {{static_cast<std::uint8_t>(0xC0 | (value >> 6 & 31)), static_cast<std::uint8_t>(0x80 | (value & 63))}, 2,
          consumed};
}

// An entity the text names at pos ("&" ... ";"), or none (-1).
int entity_value(const HtmlView* view, const char* text, int pos, int end, int* consumed) {
  int semi = -1;
  for (int k = pos + 1; k < end && k <= pos + kEntityReach; ++k) {
    if (text[k] == ';') {
      semi = k;
      break;
    }
  }
  // Without a ";" in reach the "&" is ordinary text, as in "fish & chips".
  if (semi < 0) return -1;
  *consumed = semi + 1 - pos;
  if (text[pos + 1] == '#') {
    // The length of what stands between "&#" and ";": for "&#65;" semi is pos + 4, so body is 2.
    // Four or more characters are refused, which keeps the copy below within its buffer.
    const int body = semi - (pos + 2);
    if (body > 3) return -1;
    // Three digits and the zero that atoi needs to stop at; the source text goes on with ";" and
    // has no terminator here.
    char digits[4] = {};
    std::memcpy(digits, text + pos + 2, static_cast<std::size_t>(body));
    // Below 1 is no character: "&#;", "&#ab;", "&#0;" and "&#-5;" stay as written.
    const int value = std::atoi(digits);
    return value >= 1 ? value : -1;
  }
  const int length = semi - (pos + 1);
  if (length < 1 || length > 7) return -1;
  for (int i = 0; i < HTML_ENTITIES; ++i) {
    // The name comes from the view and the value from kEntities at the same index, so
    // HtmlParse_InitTables() must have run and both tables must keep one order.
    const char* name = view->entity_names[i];
    // Testing name[length] rejects mere prefixes: "&am;" agrees with the first two letters of
    // "amp", but name[2] is 'p' and not the end.
    if (std::strncmp(name, text + pos + 1, static_cast<std::size_t>(length)) == 0 && name[length] == '\0')
      return kEntities[i].value;
  }
  // The caller then takes the "&" literally; the count left in *consumed has no meaning in this
  // case.
  return -1;
}

// Reads one character at pos, which must be below end. A lead byte 0xC0..0xDF takes two bytes and
// 0xE0..0xEF three, copied without a look at the bytes that follow; if end cuts the sequence
// short, the lead byte is taken alone.
Decoded decode_at(const HtmlView* view, const char* text, int pos, int end) {
  const std::uint8_t c = byte_of(text, pos);
  if (c >= 0xC0 && c <= 0xEF) {
    const int n = c <= 0xDF ? 2 : 3;
    if (pos + n <= end) {
      Decoded d{{c, byte_of(text, pos + 1), n == 3 ? byte_of(text, pos + 2) : std::uint8_t{0}}, n, n};
      return d;
    }
  }
  if (c == '&') {
    int consumed = 1;
    const int value = entity_value(view, text, pos, end, &consumed);
    if (value >= 1) return encode(value, consumed);
  }
  // A plain byte, or an "&" that begins no known entity: only the "&" is used up, so the letters
  // after it are read as normal text.
  return {{c}, 1, 1};
}

// ---- writing ----

int item_length(const HtmlView* view, int offset) { return view->stream[offset + HtmlItem::length]; }

// Whether `n` more bytes may be appended to the item (the last one in the stream).
bool appendable(const HtmlView* view, int item, int n) {
  // An item can grow only at the end of the stream, since anything written behind it would be
  // overwritten. It must also stay within HTML_ITEM_MAX because its length is kept in one byte.
  return item >= 0 && item + item_length(view, item) == view->stream_length && item_length(view, item) + n <= HTML_ITEM_MAX;
}

// Grows the last item in place: the bytes go to the end of the stream and the item's length byte
// rises by n. Callers have to make sure that the item is the last one and has room; only the size
// of the stream is tested here.
bool append(HtmlView* view, int item, const std::uint8_t* bytes, int n) {
  if (view->parse_stopped) return false;
  // stream_reserve is room held back for closing items still to be written. Once this limit is met
  // parse_stopped stays set, and later writes through here and HtmlParse_PutItem() fail at once.
  if (view->stream_length + n + view->stream_reserve > HTML_STREAM_SIZE) {
    view->parse_stopped = 1;
    return false;
  }
  // add_empty_char() comes here with a null pointer and n = 0, so the copy has to be skipped.
  if (n > 0) std::memcpy(view->stream + view->stream_length, bytes, static_cast<std::size_t>(n));
  view->stream_length += n;
  view->stream[item + HtmlItem::length] = static_cast<std::uint8_t>(item_length(view, item) + n);
  return true;
}

// Counts lines while items are being written, so that HtmlParse_PutItem() can refuse a line beyond
// the limit. A line end after something visual only marks a new line as due; the next item that is
// no line end makes it count. Text, line end, line end, text therefore raises lines once, at the
// second text.
void tally(HtmlLineTally& t, const std::uint8_t* item) {
  const int kind = item[0];
  if (HtmlDoc_IsVisual(kind, item, 0)) t.line_has_visual = true;
  if (kind == HTML_LINE_END) {
    // Line ends inside a table belong to its cells and start no line of the page.
    if (t.in_table) return;
    if (t.line_has_visual) t.new_line_due = true;
    t.line_has_visual = false;
    return;
  }
  if (t.new_line_due) ++t.lines;
  // Set after the count above, so a table item can itself be the one that begins a line.
  if (kind == HTML_TABLE) t.in_table = true;
  if (HtmlDoc_IsTableEnd(item, 0)) t.in_table = false;
  t.new_line_due = false;
}

// Writes without any test of room or limits. HtmlParse_PutItem() and HtmlParse_PutClosing() test
// first, each by its own rule.
int put(HtmlView* view, const std::uint8_t* bytes, int size) {
  const int offset = view->stream_length;
  std::memcpy(view->stream + offset, bytes, static_cast<std::size_t>(size));
  view->stream_length += size;
  tally(view->tally, view->stream + offset);
  return offset;
}

void put_line_end(HtmlView* view) {
  const std::uint8_t item[HtmlLineEndItem::size] = {HTML_LINE_END, HtmlLineEndItem::size};
  HtmlParse_PutItem(view, item, sizeof item);
}

// ---- pending breaks and lines ----

// The next character of nonzero width starts a new line; a zero-width item does not.
void block_break(HtmlView* view) {
  // add_char() breaks when pen_x + width is greater than layout_width. With the pen exactly at the
  // width, that is so for a width of 1 and more but not for 0.
  view->pen_x = view->layout_width;
  // At or above chars_per_line, parse_text() drops blanks, so the new line does not begin with
  // one.
  view->chars_on_line = view->chars_per_line;
}
// Any next item starts a new line.
void line_break(HtmlView* view) {
  // One past the width, so that even a width of 0 overflows. handle_tag() also recognises a
  // pending break by this value when it meets another "br".
  view->pen_x = view->layout_width + 1;
  view->chars_on_line = view->chars_per_line + 1;
}

// The new line's top is the old line's bottom. With a line height of 12, a line that ended at 14
// is followed by one from 14 to 28. The edges must be moved before any item of the new line is
// written, as items store line_bottom as their y.
void start_line(HtmlView* view) {
  view->line_top = view->line_bottom;
  view->line_bottom += view->line_height + 2;
  HtmlParse_NewLine(view);
  view->pen_x = 0;
  view->chars_on_line = 0;
}

// With no alignment open the value is 0, the same as HtmlParse_Align() gives for left or unknown
// names.
int current_align(const HtmlView* view) { return HtmlDoc_TopAttr(view, HTML_ATTR_ALIGN, 0); }
int current_form(const HtmlView* view) { return HtmlDoc_TopAttr(view, HTML_ATTR_FORM, HTML_NONE); }
// current_run is the offset of the text or link item that takes the next characters, or -1 when
// the next character has to open a new run.
bool current_run_is_link(const HtmlView* view) {
  return view->current_run >= 0 && view->stream[view->current_run] == HTML_LINK;
}
// A link's offset is kept because add_char() copies its header to carry the link on in a new run;
// a text run can simply be opened afresh.
void end_run_unless_link(HtmlView* view) {
  if (!current_run_is_link(view)) view->current_run = -1;
}

// ---- adding characters ----

// Adds one character of 0 to 3 bytes (none: an empty character) to the current run, or to a
// new run, starting a new line first when it overflows. False when the parse stopped.
bool add_char(HtmlView* view, const std::uint8_t* bytes, int n) {
  std::uint8_t* s = view->stream;
  const std::uint32_t colour = HtmlParse_CurrentColour(view);
  // A text run has one colour, so a change of colour closes it. Link runs are left out of this
  // test: they carry their own colour, which font() changes in place.
  if (view->current_run >= 0 && s[view->current_run] == HTML_TEXT &&
      HtmlDoc_Colour(s, view->current_run + HtmlTextItem::colour) != colour)
    view->current_run = -1;
  const int width = HtmlPaint_TextWidthAtSize(view, reinterpret_cast<const char*>(bytes), n, HtmlParse_CurrentSize(view));
  const bool overflow = view->pen_x + width > view->layout_width;
  // A run takes characters only while it is the last item (and shorter than an item may be).
  if (!overflow && appendable(view, view->current_run, n)) {
    if (!append(view, view->current_run, bytes, n)) return false;
  } else {
    if (overflow) {
      start_line(view);
      // Tells parse_text() that this character did not fit, so that it can move the whole word.
      view->line_broken = 1;
    } else {
      // The line grows when the new run is taller than what stands on it, for instance after a
      // larger font size was opened; it does not shrink.
      view->line_bottom = std::max(view->line_bottom, view->line_top + view->line_height + 2);
    }
    // One buffer serves both kinds of run; size tells how much of it is written.
    std::uint8_t header[HtmlLinkItem::header] = {};
    int size;
    if (current_run_is_link(view)) {
      // The link goes on: a run of the same link on this line.
      size = HtmlLinkItem::header;
      // Copying the header keeps the group, address, colour and decoration, so the runs of a link
      // that spans lines still belong together.
      std::memcpy(header, s + view->current_run, HtmlLinkItem::header);
      // The image mark belongs to the run it was set on by image() and must not pass to the
      // continuation.
      header[HtmlLinkItem::image] = 0;
    } else {
      size = HtmlTextItem::header;
      header[HtmlItem::kind] = HTML_TEXT;
      HtmlDoc_PutColour(header, HtmlTextItem::colour, colour);
      header[HtmlTextItem::group] = HTML_NO_SLOT;
      header[HtmlTextItem::align] = clamp_byte(current_align(view));
    }
    // The run starts as a bare header; append() then raises this byte with each character.
    header[HtmlItem::length] = static_cast<std::uint8_t>(size);
    // Used for link headers too, so y has to lie at the same offset in both layouts.
    HtmlDoc_PutU16(header, HtmlTextItem::y, view->line_bottom);
    const int run = HtmlParse_PutItem(view, header, size);
    if (run < 0) return false;
    view->current_run = run;
    if (n > 0 && !append(view, run, bytes, n)) return false;
  }
  // Counts bytes and not characters: a three-byte character moves it by 3. The pen is moved by the
  // measured width.
  view->chars_on_line += n;
  view->pen_x += width;
  return true;
}

bool add_empty_char(HtmlView* view) { return add_char(view, nullptr, 0); }

// ---- text ----

struct Rewind {
  int stream_length, run, run_length, line_top, line_bottom, source;
  HtmlLineTally tally;
  bool usable;
};

// The point starts out as not usable; only parse_text() uses that field and decides it from the
// pen.
Rewind rewind_point(const HtmlView* view, int source) {
  const int run = view->current_run;
  return {view->stream_length, run, run >= 0 ? item_length(view, run) : 0, view->line_top, view->line_bottom, source,
          view->tally, false};
}

// Cuts the stream back to the point and restores the run, the line edges and the line tally. The
// pen, chars_on_line and parse_stopped are left as they are, so a caller that reads on must set
// the pen itself.
void go_back(HtmlView* view, const Rewind& r) {
  view->stream_length = r.stream_length;
  view->current_run = r.run;
  if (r.run >= 0) view->stream[r.run + HtmlItem::length] = static_cast<std::uint8_t>(r.run_length);
  view->line_top = r.line_top;
  view->line_bottom = r.line_bottom;
  view->tally = r.tally;
}

// Text bytes text[start..end): every character measured and placed; a word that does not fit
// moves to the next line from its rewind point. -> where the reading ended.
int parse_text(HtmlView* view, const char* text, int start, int end) {
  const int width = view->layout_width;
  view->line_broken = 0;
  Rewind rewind = rewind_point(view, start);
  // Text that starts mid-line, say behind a link or an image, may move its first word to the next
  // line, but only from a quarter of the width on. With a width of 240 that means a pen from 60 to
  // 239; further left the word is split where it overflows.
  rewind.usable = view->pen_x >= width / 4 && view->pen_x < width;
  int i = start;
  while (i < end && !view->parse_stopped) {
    const std::uint8_t c = byte_of(text, i);
    if (c >= 0xC0 && c <= 0xEF) {
      // Two- and three-byte characters; a break they cause is acted on at the next single byte.
      const int n = c <= 0xDF ? 2 : 3;
      if (i + n <= end) {
        add_char(view, reinterpret_cast<const std::uint8_t*>(text + i), n);
        i += n;
        continue;
      }
    }
    // Reached for single bytes and also for a multi-byte lead whose sequence is cut off by end.
    int next = i + 1;
    bool separator = false;
    if (c == '\r' || c == '\n' || c == '\t') {
      // dropped
    } else if (c == ' ') {
      // A blank is dropped after another blank, at the start of a line, when the line is full or a
      // break is pending, and after the byte pair 0x81 0x40. Dropped blanks do not count as
      // separators, so the rewind point stays where it was.
      const bool drop = (i > 0 && text[i - 1] == ' ') || view->chars_on_line == 0 ||
                        view->chars_on_line >= view->chars_per_line ||
                        (i >= 2 && byte_of(text, i - 2) == 0x81 && byte_of(text, i - 1) == 0x40);
      if (!drop) {
        add_char(view, &c, 1);
        separator = true;
      }
    } else {
      // "&nbsp;" comes through here and decodes to a plain blank. It therefore escapes the
      // dropping rule above, yet still counts as a separator.
      const Decoded d = decode_at(view, text, i, end);
      add_char(view, d.bytes, d.count);
      next = i + d.consumed;
      separator = d.count == 1 && (d.bytes[0] == ' ' || d.bytes[0] == ',' || d.bytes[0] == '.');
    }
    i = next;
    if (view->parse_stopped) break;
    // Behind a separator a new word begins, and the point moves there. If the separator itself
    // broke the line, the older point is still needed below.
    if (separator && !view->line_broken) {
      rewind = rewind_point(view, i);
      rewind.usable = view->pen_x > 0 && view->pen_x < width;
    }
    // With a width of 100 and characters 10 wide, "aaaa bbbbbbb" sets its point at pen 50. The
    // sixth b would reach 110 and breaks the line; all b's are taken back, reading resumes at the
    // first one, and the seven end at pen 70 on the next line.
    if (view->line_broken) {
      if (rewind.usable) {
        // The word that did not fit starts the next line.
        go_back(view, rewind);
        // A full line makes the first character of the word, read again, overflow and open the
        // next line.
        view->pen_x = width;
        view->chars_on_line = view->chars_per_line + 1;
        i = rewind.source;
        // A word is moved only once. One that is longer than a whole line would otherwise be taken
        // back for ever; now it is split at the character that overflows.
        rewind.usable = false;
      }
      view->line_broken = 0;
    }
  }
  return i;
}

// ---- tags ----

void access_key(HtmlView* view, const char* text, int ts, int te, int target) {
  char key[kNumberSize];
  if (!HtmlParse_GetAttr(text, ts, te, "accesskey", key, sizeof key)) return;
  for (int i = 0; i < HTML_ACCESS_KEYS; ++i) {
    if (std::strcmp(key, view->access_keys[i].name) == 0) {
      // When two tags name the same key, the later one takes it.
      view->access_target[i] = target;
      // Entries at or past the target belong to items the parse took back.
      while (view->keyed_count > 0 && view->keyed_item[view->keyed_count - 1] >= target) --view->keyed_count;
      // Since entries at or past the target were removed, keyed_item stays in ascending order of
      // offset. A full list drops the entry, but access_target still holds it.
      if (view->keyed_count < HTML_KEYED_ITEMS && target >= 0 && target < HTML_STREAM_SIZE) {
        view->keyed_item[view->keyed_count] = static_cast<std::uint16_t>(target);
        view->keyed_entry[view->keyed_count++] = static_cast<std::uint8_t>(i);
      }
      return;
    }
  }
}

// The first tag with focus="1" wins; -1 means that none has been met yet.
void initial_focus(HtmlView* view, const char* text, int ts, int te, int target) {
  if (view->initial_focus < 0 && HtmlParse_GetAttrNumber(text, ts, te, "focus", 0) == 1) view->initial_focus = target;
}

// Gives out slots 0 to HTML_MAX_SLOT in order. Images after that get HTML_NO_SLOT and do not raise
// the count.
int next_image_slot(HtmlView* view) {
  if (view->image_count > HTML_MAX_SLOT) return HTML_NO_SLOT;
  return view->image_count++;
}

// "mode" takes precedence over "istyle" when it holds one of the four names. With another name,
// the number from "istyle" stands, or 1 if that is missing too.
int input_mode(const char* text, int ts, int te) {
  int mode = HtmlParse_GetAttrNumber(text, ts, te, "istyle", 1);
  char value[kValueSize];
  if (HtmlParse_GetAttr(text, ts, te, "mode", value, sizeof value)) {
    if (equal_nocase(value, "hiragana")) mode = 1;
    else if (equal_nocase(value, "hankakukana")) mode = 2;
    else if (equal_nocase(value, "alphabet")) mode = 3;
    else if (equal_nocase(value, "numeric")) mode = 4;
  }
  return mode;
}

// Reserves `chars` characters of height `height` on the line (a new line when they do not
// fit); -> the item's y.
int reserve(HtmlView* view, int chars, int height, bool fits) {
  // A character counts as half a line height wide: with a line height of 12, ten characters take
  // 60.
  const int width = view->line_height * chars / 2;
  if (!fits) {
    // The same steps as in start_line(), but with the item's own height, which can be more than
    // that of a text line.
    view->line_top = view->line_bottom;
    view->line_bottom += height + 2;
    HtmlParse_NewLine(view);
    view->pen_x = 0;
    view->chars_on_line = 0;
  } else {
    view->line_bottom = std::max(view->line_bottom, view->line_top + height + 2);
  }
  view->chars_on_line += chars;
  view->pen_x += width;
  return view->line_bottom;
}

// The link run of an "a" tag with "href"; -> its offset, or -1.
int anchor(HtmlView* view, const char* text, int ts, int te) {
  char href[kHrefSize];
  int reference = HTML_NONE;
  if (HtmlParse_GetAttr(text, ts, te, "href", href, sizeof href)) {
    // The address goes into the stream before the link, which can then store its offset. It is
    // written undecoded, so entities in it stay as they are in the source.
    reference = HtmlParse_PutString(view, href, 0, static_cast<int>(std::strlen(href)), HTML_STRING, false);
    if (reference < 0) return -1;
  }
  // A pending break is carried out now, so that the link item lies on the same line as its text.
  if (view->pen_x >= view->layout_width) start_line(view);
  char style[kValueSize];
  // Without a usable style the decoration is 1, an underline.
  const int decoration = HtmlParse_Decoration(HtmlParse_GetAttr(text, ts, te, "style", style, sizeof style), 1);
  // The link's offset: everything that comes before it in the stream has been written by now. The
  // focus and the access key both refer to this offset.
  const int target = view->stream_length;
  initial_focus(view, text, ts, te, target);
  access_key(view, text, ts, te, target);
  std::uint8_t item[HtmlLinkItem::header] = {HTML_LINK, HtmlLinkItem::header};
  HtmlDoc_PutU16(item, HtmlLinkItem::y, view->line_bottom);
  HtmlDoc_PutColour(item, HtmlLinkItem::colour, view->link_colour);
  // The number shared by all runs of one link, since add_char() copies it when the link goes on.
  item[HtmlLinkItem::group] = static_cast<std::uint8_t>(view->link_count++);
  item[HtmlLinkItem::align] = clamp_byte(current_align(view));
  HtmlDoc_PutU16(item, HtmlLinkItem::href, reference);
  item[HtmlLinkItem::decoration] = clamp_byte(decoration);
  const int run = HtmlParse_PutItem(view, item, sizeof item);
  // The text that follows is added to this run until the link is closed or another item ends it.
  if (run >= 0) view->current_run = run;
  return run;
}

void image(HtmlView* view, const char* text, int ts, int te, int open_link) {
  // Strings go first: the image item stores their offsets and has to be written after them.
  const int alt = HtmlParse_PutAttrString(view, text, ts, te, "alt", HTML_STRING);
  const HtmlSource source = HtmlParse_PutSource(view, text, ts, te, "src");
  const int lh = view->line_height;
  int width, chars;
  char number[kNumberSize];
  const bool has_width = HtmlParse_GetAttr(text, ts, te, "width", number, sizeof number) != nullptr;
  const int width_attr = std::atoi(has_width ? number : "0");
  if (has_width) {
    width = width_attr;
    // The width in characters of half a line height; a line height below 2 would make that unit 0.
    chars = lh / 2 > 0 ? width / (lh / 2) : 0;
  } else {
    // Without a width, room is kept for the alternative text, or for two characters if there is
    // none. A line height of 12 and a text of 5 characters give 30.
    const int n = alt >= 0 ? HtmlDoc_StringLength(view->stream, alt, view->stream_length) : 2;
    width = lh * n / 2;
    chars = n;
  }
  // An image wider than the line stays where it is if the line is still empty, since a new line
  // would not help. While a break is pending the pen is at or past the width, so an image whose
  // width is not negative starts a new line here.
  if (view->pen_x != 0 && view->pen_x + width >= view->layout_width) start_line(view);
  const bool has_height = HtmlParse_GetAttr(text, ts, te, "height", number, sizeof number) != nullptr;
  const int height_attr = std::atoi(has_height ? number : "0");
  // Without the attribute the height comes from the image's slot.
  const int height = has_height ? height_attr : HtmlImage_Height(view, source.slot);
  // A negative height means that none is known. The line then keeps its size, and the flag records
  // that the layout was made without it.
  if (height >= 0)
    view->line_bottom = std::max(view->line_bottom, view->line_top + height);
  else
    view->image_without_height = 1;
  view->chars_on_line += chars;
  view->pen_x += width;
  std::uint8_t item[HtmlImageItem::size] = {HTML_IMAGE, HtmlImageItem::size};
  HtmlDoc_PutU16(item, HtmlImageItem::y, view->line_bottom);
  item[HtmlImageItem::slot] = static_cast<std::uint8_t>(source.slot);
  item[HtmlImageItem::align] = clamp_byte(current_align(view));
  HtmlDoc_PutU16(item, HtmlImageItem::alt, alt >= 0 ? alt : HTML_NONE);
  // HTML_NONE when an earlier image has the same source; the shared slot is then the way to it.
  HtmlDoc_PutU16(item, HtmlImageItem::src, source.reference);
  HtmlDoc_PutU16(item, HtmlImageItem::width, has_width ? width_attr : HTML_NONE);
  HtmlDoc_PutU16(item, HtmlImageItem::height, has_height ? height_attr : HTML_NONE);
  HtmlDoc_PutU16(item, HtmlImageItem::link, open_link >= 0 ? open_link : HTML_NONE);
  if (HtmlParse_PutItem(view, item, sizeof item) < 0) return;
  // A length equal to the header means that the link has no text yet, so the image comes first in
  // it. Links that already hold text are not marked.
  if (open_link >= 0 && view->stream[open_link] == HTML_LINK && item_length(view, open_link) == HtmlLinkItem::header)
    view->stream[open_link + HtmlLinkItem::image] = 1;
}

// Writes the line end itself and takes a line of its own. The pen is not touched, so it stays
// where handle_tag() put it with block_break(), and the text that follows starts another line.
void rule(HtmlView* view, std::uint32_t colour) {
  put_line_end(view);
  view->line_top = view->line_bottom;
  view->line_bottom += view->line_height + 2;
  std::uint8_t item[HtmlRuleItem::size] = {HTML_RULE, HtmlRuleItem::size};
  HtmlDoc_PutU16(item, HtmlRuleItem::y, view->line_bottom);
  HtmlDoc_PutColour(item, HtmlRuleItem::colour, colour);
  HtmlParse_PutItem(view, item, sizeof item);
}

void put_font_size(HtmlView* view, int size) {
  const std::uint8_t item[HtmlFontSizeItem::size] = {HTML_FONT_SIZE, HtmlFontSizeItem::size, clamp_byte(size)};
  HtmlParse_PutItem(view, item, sizeof item);
}

// The two flags record what this tag pushed, so that close_font() pops just that. A value equal to
// the current one is not pushed and leaves its flag at 0.
void font(HtmlView* view, const char* text, int ts, int te) {
  char value[kValueSize];
  view->font_colour_open = 0;
  if (const char* c = HtmlParse_GetAttr(text, ts, te, "color", value, sizeof value)) {
    const std::uint32_t colour = HtmlParse_Colour(c, 0x000000);
    if (colour != HtmlParse_CurrentColour(view)) {
      HtmlDoc_PushAttr(view, HTML_ATTR_COLOUR, static_cast<std::int32_t>(colour));
      view->font_colour_open = 1;
    }
    // Link runs are not split by colour in add_char(), so the open run is recoloured as a whole.
    if (current_run_is_link(view)) HtmlDoc_PutColour(view->stream, view->current_run + HtmlLinkItem::colour, colour);
  }
  view->font_size_open = 0;
  if (const char* v = HtmlParse_GetAttr(text, ts, te, "size", value, sizeof value)) {
    int size;
    // Sizes run from 0 to 3. "3" becomes 2, "+1" is one above the base size, an empty value is 0,
    // and whatever falls outside, such as "5" with its 4, becomes the base size.
    if (!*v)
      size = 0;
    else if (*v == '+' || *v == '-')
      size = view->base_size + std::atoi(v);
    else
      size = std::atoi(v) - 1;
    if (size < 0 || size > 3) size = view->base_size;
    if (size != HtmlParse_CurrentSize(view)) {
      view->font_size_open = 1;
      HtmlDoc_PushAttr(view, HTML_ATTR_SIZE, size);
      put_font_size(view, size);
      // The line height has to follow the size at once, because it sets the height of new lines
      // and the width reserved for form items.
      view->line_height = HtmlPaint_LineHeightOfSize(view, size);
    }
  }
}

void close_font(HtmlView* view) {
  if (view->font_colour_open) HtmlDoc_PopAttr(view, HTML_ATTR_COLOUR);
  if (view->font_size_open) {
    // The pop comes first, so that the size read next is the one in force outside the tag.
    HtmlDoc_PopAttr(view, HTML_ATTR_SIZE);
    const int size = HtmlParse_CurrentSize(view);
    put_font_size(view, size);
    view->line_height = HtmlPaint_LineHeightOfSize(view, size);
  }
  view->font_colour_open = view->font_size_open = 0;
}

void body_attrs(HtmlView* view, const char* text, int ts, int te) {
  char value[kValueSize], field[kValueSize];
  // The value holds two colours and a mode split by commas: "#ffffff,#0000ff,1" gives white, blue
  // and mode 1. A missing or unreadable colour is white and a missing mode is 2. The fields need a
  // buffer of their own because bg points into value.
  if (const char* bg = HtmlParse_GetAttr(text, ts, te, "bgcolor", value, sizeof value)) {
    view->background1 = HtmlParse_Colour(HtmlParse_GetField(bg, 1, ',', field, sizeof field, true), 0xFFFFFF);
    view->background2 = HtmlParse_Colour(HtmlParse_GetField(bg, 2, ',', field, sizeof field, true), 0xFFFFFF);
    view->background_mode = HtmlParse_FieldNumber(bg, 3, 2);
  } else {
    view->background1 = view->background2 = 0xFFFFFF;
    view->background_mode = 2;
  }
  view->text_colour = HtmlParse_Colour(HtmlParse_GetAttr(text, ts, te, "text", value, sizeof value), 0x000000);
  view->alink_colour = HtmlParse_Colour(HtmlParse_GetAttr(text, ts, te, "alink", value, sizeof value), 0xFFFFFF);
  view->link_colour = HtmlParse_Colour(HtmlParse_GetAttr(text, ts, te, "link", value, sizeof value), 0x0000FF);
  if (const char* p = HtmlParse_GetAttr(text, ts, te, "bgproperties", value, sizeof value))
    if (equal_nocase(p, "fixed")) view->background_fixed = 1;
  if (const char* b = HtmlParse_GetAttr(text, ts, te, "background", value, sizeof value)) {
    const std::size_t n = std::strlen(b);
    if (char* copy = static_cast<char*>(NAV_ALLOC(n + 1))) {
      std::memcpy(copy, b, n + 1);
      // The old address is freed only once the copy exists, so a failed allocation leaves it in
      // place.
      Helper_Free(view->background_address);
      view->background_address = copy;
    }
  }
}

void input(HtmlView* view, const char* text, int ts, int te) {
  char value[kValueSize];
  // A missing or unknown type is treated as a text field.
  int type = HTML_INPUT_TEXT;
  if (const char* t = HtmlParse_GetAttr(text, ts, te, "type", value, sizeof value)) {
    if (equal_nocase(t, "password")) type = HTML_INPUT_PASSWORD;
    else if (equal_nocase(t, "checkbox")) type = HTML_INPUT_CHECKBOX;
    else if (equal_nocase(t, "radio")) type = HTML_INPUT_RADIO;
    else if (equal_nocase(t, "hidden")) type = HTML_INPUT_HIDDEN;
    else if (equal_nocase(t, "submit")) type = HTML_INPUT_SUBMIT;
    else if (equal_nocase(t, "reset")) type = HTML_INPUT_RESET;
  }
  const int name = HtmlParse_PutAttrString(view, text, ts, te, "name", HTML_STRING);
  const int val = HtmlParse_PutAttrString(view, text, ts, te, "value", HTML_STRING);
  const bool texty = type == HTML_INPUT_TEXT || type == HTML_INPUT_PASSWORD;
  const int cpl = view->chars_per_line;
  int size;
  // Text fields take their size from the attribute and the others from the length of their value.
  // With neither, the size starts at 255 or at a full line, and is cut to the line below.
  if (texty)
    size = std::min(HtmlParse_GetAttrNumber(text, ts, te, "size", 255), 255);
  else
    size = val >= 0 ? HtmlDoc_StringLength(view->stream, val, view->stream_length) : cpl;
  const int max_length = texty ? std::min(HtmlParse_GetAttrNumber(text, ts, te, "maxlength", 255), 255) : 255;
  const int mode = input_mode(text, ts, te);
  const bool checked = HtmlParse_GetAttr(text, ts, te, "checked", value, sizeof value) != nullptr;
  // Hidden inputs keep this value: they take up no room on the line but are still written, with
  // their form.
  int y = HTML_NONE;
  if (type != HTML_INPUT_HIDDEN) {
    const bool box = type == HTML_INPUT_CHECKBOX || type == HTML_INPUT_RADIO;
    // Two characters are added for the frame. With 20 characters to a line, a field without a size
    // goes from 255 to 18 and takes 20; a box has size 0 and takes 2.
    size = box ? 0 : std::max(0, std::min(size, cpl - 2));
    const int chars = std::min(size + 2, cpl);
    const int height = box ? view->line_height : view->line_height + 6;
    y = reserve(view, chars, height, view->pen_x + view->line_height * chars / 2 <= view->layout_width);
  }
  // Taken after reserve(), which may have written a line end and a font size. An earlier offset
  // would point at those.
  const int target = view->stream_length;
  access_key(view, text, ts, te, target);
  if (type == HTML_INPUT_CHECKBOX || type == HTML_INPUT_RADIO) ++view->choice_count;
  if (texty) ++view->text_count;
  initial_focus(view, text, ts, te, target);
  char z[kNumberSize];
  const bool has_z = HtmlParse_GetAttr(text, ts, te, "z", z, sizeof z) != nullptr;
  std::uint8_t item[HtmlInputItem::size] = {HTML_INPUT, HtmlInputItem::size};
  HtmlDoc_PutU16(item, HtmlInputItem::y, y);
  item[HtmlInputItem::type] = static_cast<std::uint8_t>(type);
  HtmlDoc_PutU16(item, HtmlInputItem::name, name >= 0 ? name : HTML_NONE);
  HtmlDoc_PutU16(item, HtmlInputItem::value, val >= 0 ? val : HTML_NONE);
  item[HtmlInputItem::size_chars] = clamp_byte(size);
  item[HtmlInputItem::max_length] = clamp_byte(max_length);
  item[HtmlInputItem::input_mode] = clamp_byte(mode);
  item[HtmlInputItem::checked] = checked ? 1 : 0;
  // The alignment is 0, 1 or 2, so bit 4 is free to record that the tag has a "z" attribute.
  item[HtmlInputItem::align] = static_cast<std::uint8_t>(clamp_byte(current_align(view)) | (has_z ? 4 : 0));
  item[HtmlInputItem::slot] = HTML_NO_SLOT;
  HtmlDoc_PutU16(item, HtmlInputItem::form, current_form(view));
  HtmlParse_PutItem(view, item, sizeof item);
}

void form(HtmlView* view, const char* text, int ts, int te) {
  char value[kValueSize];
  const char* method = HtmlParse_GetAttr(text, ts, te, "method", value, sizeof value);
  const bool post = method && equal_nocase(method, "post");
  const int action = HtmlParse_PutAttrString(view, text, ts, te, "action", HTML_STRING);
  // Pushes the offset the form item is about to get, so nothing may be written between this and
  // the item. Later inputs read it through current_form().
  HtmlDoc_PushAttr(view, HTML_ATTR_FORM, view->stream_length);
  std::uint8_t item[HtmlFormItem::size] = {HTML_FORM, HtmlFormItem::size};
  HtmlDoc_PutU16(item, HtmlFormItem::action, action >= 0 ? action : HTML_NONE);
  item[HtmlFormItem::method] = post ? 1 : 0;
  HtmlParse_PutItem(view, item, sizeof item);
}

// The option items of a select's range: each "option" tag writes its value and an option item
// that takes the text up to the next "option" tag.
void options(HtmlView* view, char* text, int from, int to) {
  // The option item that takes the text being read, or -1 when there is none.
  int option = -1;
  for (int p = from; p < to && !view->parse_stopped;) {
    if (text[p] == '<') {
      // Other tags inside the select are passed over, and the text after them still goes to the
      // open option.
      const int te = HtmlParse_TagEnd(text, p, to);
      HtmlParse_LowerTagName(text, p, te);
      if (HtmlParse_IsTag(text, p, to, "option")) {
        char value[kNumberSize];
        // The value string must be written before the option item: text can be added only to the
        // last item in the stream.
        const int reference = HtmlParse_PutAttrString(view, text, p, te, "value", HTML_STRING);
        std::uint8_t item[HtmlOptionItem::header] = {HTML_OPTION, HtmlOptionItem::header};
        HtmlDoc_PutU16(item, HtmlOptionItem::value, reference >= 0 ? reference : HTML_NONE);
        item[HtmlOptionItem::selected] = HtmlParse_GetAttr(text, p, te, "selected", value, sizeof value) ? 1 : 0;
        item[HtmlOptionItem::start] = clamp_byte(HtmlParse_GetAttrNumber(text, p, te, "start", 0));
        item[HtmlOptionItem::marker] = 255;
        option = HtmlParse_PutItem(view, item, sizeof item);
      } else if (HtmlParse_IsTag(text, p, to, "input")) {
        input(view, text, p, te);
        option = -1;  // the option is no longer the last item: what follows is not its text
      }
      p = te;
      continue;
    }
    const std::uint8_t c = byte_of(text, p);
    if (c == '\r' || c == '\n' || c == '\t') {
      ++p;
      continue;
    }
    const Decoded d = decode_at(view, text, p, to);
    p += d.consumed;
    // Text before the first option is dropped, and so is a character that would make the item
    // 256 bytes long.
    if (option >= 0 && appendable(view, option, d.count)) append(view, option, d.bytes, d.count);
  }
}

// The longest option text among the option items of first..end.
int longest_option(const HtmlView* view, int first, int end) {
  int longest = 0;
  for (int o = first; o < end; o = HtmlDoc_Next(view, o))
    if (view->stream[o] == HTML_OPTION) longest = std::max(longest, item_length(view, o) - HtmlOptionItem::header);
  return longest;
}

void select(HtmlView* view, char* text, int ts, int te, int close) {
  const int name = HtmlParse_PutAttrString(view, text, ts, te, "name", HTML_STRING);
  // The options are written ahead of the select item, which then refers to them by the range from
  // first to end.
  const int first = view->stream_length;
  options(view, text, te, close);
  // Taken before reserve(), whose line end and font size do not belong to the options.
  const int end = view->stream_length;
  int n = longest_option(view, first, end);
  const bool fits = view->chars_on_line + n + 3 <= view->chars_per_line;
  // A list longer than even an empty line is cut to fit one: with 20 characters to a line, n = 30
  // becomes 17 and takes all 20.
  if (!fits && n + 3 > view->chars_per_line) n = std::max(0, view->chars_per_line - 3);
  const int y = reserve(view, n + 3, view->line_height + 6, fits);
  ++view->choice_count;
  access_key(view, text, ts, te, view->stream_length);
  std::uint8_t item[HtmlSelectItem::size] = {HTML_SELECT, HtmlSelectItem::size};
  HtmlDoc_PutU16(item, HtmlSelectItem::y, y);
  HtmlDoc_PutU16(item, HtmlSelectItem::name, name >= 0 ? name : HTML_NONE);
  item[HtmlSelectItem::rows] = 1;
  HtmlDoc_PutU16(item, HtmlSelectItem::first_option, first);
  HtmlDoc_PutU16(item, HtmlSelectItem::end_option, end);
  item[HtmlSelectItem::longest] = clamp_byte(n);
  item[HtmlSelectItem::align] = clamp_byte(current_align(view));
  item[HtmlSelectItem::slot] = HTML_NO_SLOT;
  HtmlDoc_PutU16(item, HtmlSelectItem::form, current_form(view));
  HtmlParse_PutItem(view, item, sizeof item);
}

// The content string, the line break and the item are written in that order. Text between the tags
// is stored as it stands, without decoding, after its leading blanks are skipped.
void textarea(HtmlView* view, char* text, int ts, int te, int close) {
  const int name = HtmlParse_PutAttrString(view, text, ts, te, "name", HTML_STRING);
  const int cpl = view->chars_per_line;
  const int rows = HtmlParse_GetAttrNumber(text, ts, te, "rows", 1);
  // Two characters of the line are kept for the frame, so the columns lie between 0 and
  // chars_per_line - 2, which is also the value without "cols".
  const int columns = std::max(0, std::min(HtmlParse_GetAttrNumber(text, ts, te, "cols", cpl - 2), cpl - 2));
  const int max_length = std::min(HtmlParse_GetAttrNumber(text, ts, te, "maxlength", 255), 255);
  const int mode = input_mode(text, ts, te);
  int from = te;
  while (from < close && is_blank(text[from])) ++from;
  const int content = HtmlParse_PutString(view, text, from, close, HTML_STRING, false);
  const int chars = columns + 2;
  const int y = reserve(view, chars, view->line_height + 5, view->chars_on_line + chars <= cpl);
  ++view->text_count;
  // As for inputs, the offset is taken only after the content string and the line break are in the
  // stream.
  const int target = view->stream_length;
  access_key(view, text, ts, te, target);
  initial_focus(view, text, ts, te, target);
  std::uint8_t item[HtmlTextareaItem::size] = {HTML_TEXTAREA, HtmlTextareaItem::size};
  HtmlDoc_PutU16(item, HtmlTextareaItem::y, y);
  HtmlDoc_PutU16(item, HtmlTextareaItem::name, name >= 0 ? name : HTML_NONE);
  HtmlDoc_PutU16(item, HtmlTextareaItem::content, content >= 0 ? content : HTML_NONE);
  item[HtmlTextareaItem::rows] = clamp_byte(rows);
  item[HtmlTextareaItem::columns] = clamp_byte(columns);
  item[HtmlTextareaItem::max_length] = clamp_byte(max_length);
  item[HtmlTextareaItem::input_mode] = clamp_byte(mode);
  item[HtmlTextareaItem::align] = clamp_byte(current_align(view));
  item[HtmlTextareaItem::slot] = HTML_NO_SLOT;
  HtmlDoc_PutU16(item, HtmlTextareaItem::form, current_form(view));
  HtmlParse_PutItem(view, item, sizeof item);
}

// Every "param" whose name begins with "param" and that has a value: "device:mapone?" + value.
void object(HtmlView* view, char* text, int from, int to) {
  static constexpr char kPrefix[] = "device:mapone?";
  for (int p = from; p < to && !view->parse_stopped; ++p) {
    if (text[p] != '<') continue;
    const int te = HtmlParse_TagEnd(text, p, to);
    HtmlParse_LowerTagName(text, p, te);
    if (HtmlParse_IsTag(text, p, to, "param")) {
      char name[kValueSize], value[kValueSize];
      const char* n = HtmlParse_GetAttr(text, p, te, "name", name, sizeof name);
      const char* v = HtmlParse_GetAttr(text, p, te, "value", value, sizeof value);
      // Compares five characters only, so "param", "param1" and "param2" all count, but "Param1"
      // does not.
      if (n && v && std::strncmp(n, "param", 5) == 0) {
        char joined[sizeof kPrefix + kValueSize];
        const int length = Helper_snprintf(joined, sizeof joined, "%s%s", kPrefix, v);
        HtmlParse_PutString(view, joined, 0, std::min<int>(length, sizeof joined - 1), HTML_STRING, false);
      }
    }
    // The loop's own step then lands on te, the first character after the tag.
    p = te - 1;
  }
}

// One tag at text[ts..te) of the range ending at `end`; -> where the reading goes on.
int handle_tag(HtmlView* view, char* text, int ts, int te, int end, int* open_link, bool in_cell) {
  auto is = [&](const char* name) { return HtmlParse_IsTag(text, ts, end, name); };
  auto is_closing = [&](const char* name) { return HtmlParse_IsTag(text, ts, end, name, true); };
  // The range's end for a tag with a closing tag: after its ">", or the tag alone without one.
  auto closed = [&](const char* name, auto&& action) {
    // The search starts behind the opening tag. If nothing is found the action is not run either,
    // and the content is read as ordinary text.
    const int close = HtmlParse_FindClose(view, text, end, te, name);
    if (close < 0) return te;
    action(close);
    return HtmlParse_TagEnd(text, close, end);
  };
  char value[kValueSize];
  if (is("br")) {
    // A break is already pending, so it is carried out now and leaves an empty run on its line.
    // "x<br><br>y" thus gives three lines, the middle one empty; a single "br" only sets up the
    // break.
    if (view->chars_on_line == view->chars_per_line + 1 || view->pen_x == view->layout_width + 1) add_empty_char(view);
    line_break(view);
  } else if (is("a") && HtmlParse_GetAttr(text, ts, te, "name", value, sizeof value)) {
    if (view->pen_x >= view->layout_width) start_line(view);
    view->current_run = -1;
    HtmlParse_PutAttrString(view, text, ts, te, "name", HTML_ANCHOR);
    *open_link = -1;
  } else if (is("a")) {
    *open_link = anchor(view, text, ts, te);
  } else if (is_closing("a")) {
    view->current_run = -1;
    *open_link = -1;
  } else if (is("img")) {
    view->current_run = -1;
    image(view, text, ts, te, *open_link);
  } else if (is("center")) {
    HtmlDoc_PushAttr(view, HTML_ATTR_ALIGN, 1);
    block_break(view);
  } else if (is_closing("center")) {
    HtmlDoc_PopAttr(view, HTML_ATTR_ALIGN);
    block_break(view);
  } else if (is("hr")) {
    // Needed before rule(), which leaves the pen alone: without it, text after the rule could be
    // placed as if the old line went on.
    block_break(view);
    rule(view, HtmlParse_CurrentColour(view));
  } else if (is("font")) {
    font(view, text, ts, te);
    // The next characters may have another size or colour and need a run of their own; an open
    // link carries on.
    end_run_unless_link(view);
  } else if (is_closing("font")) {
    close_font(view);
    end_run_unless_link(view);
  } else if (is("input")) {
    view->current_run = -1;
    input(view, text, ts, te);
  } else if (is("form")) {
    view->current_run = -1;
    form(view, text, ts, te);
    block_break(view);
  } else if (is_closing("form")) {
    HtmlDoc_PopAttr(view, HTML_ATTR_FORM);
    // Stronger than block_break(): even an empty character that follows starts a new line.
    line_break(view);
  } else if (is("select")) {
    return closed("select", [&](int close) {
      view->current_run = -1;
      select(view, text, ts, te, close);
    });
  } else if (is("textarea")) {
    return closed("textarea", [&](int close) {
      view->current_run = -1;
      textarea(view, text, ts, te, close);
    });
  } else if (is("object")) {
    return closed("object", [&](int close) {
      view->current_run = -1;
      object(view, text, te, close);
      block_break(view);
    });
  } else if (is("title")) {
    // Does nothing with the title except jump over it, so its text does not appear in the stream.
    return closed("title", [](int) {});
  } else if (is("body")) {
    body_attrs(view, text, ts, te);
  } else if (is("div")) {
    if (const char* a = HtmlParse_GetAttr(text, ts, te, "align", value, sizeof value))
      HtmlDoc_PushAttr(view, HTML_ATTR_ALIGN, HtmlParse_Align(a));
    block_break(view);
  } else if (is_closing("div")) {
    HtmlDoc_PopAttr(view, HTML_ATTR_ALIGN);
    block_break(view);
  } else if (is("table")) {
    return closed("table", [&](int close) {
      view->current_run = -1;
      if (in_cell) return;  // a table inside a cell is dropped with its content
      HtmlTable_Layout(view, text, end, ts, te, close, view->layout_width);
      // The table has taken its own lines, so whatever follows has to begin a new one.
      line_break(view);
    });
  }
  return te;
}

}  // namespace

// ---- writing ----

int HtmlParse_PutItem(HtmlView* view, const std::uint8_t* bytes, int size, int extra) {
  if (view->parse_stopped) return -1;
  // Predicts what tally() would count, so that the item is refused before it opens a line too many
  // and not after.
  const bool begins_line = bytes[0] != HTML_LINE_END && view->tally.new_line_due;
  if (view->stream_length + size + extra + view->stream_reserve > HTML_STREAM_SIZE ||
      (begins_line && view->tally.lines >= HTML_MAX_LINES)) {
    // Once set, this ends the loops of the parse. What has been written up to here stays as the
    // page.
    view->parse_stopped = 1;
    return -1;
  }
  return put(view, bytes, size);
}

// Ignores parse_stopped and the reserve, since closing items are written after a stop as well.
// HtmlParse_Content() holds room back for its own and releases it just before the call.
int HtmlParse_PutClosing(HtmlView* view, const std::uint8_t* bytes, int size) {
  if (view->stream_length + size > HTML_STREAM_SIZE) return -1;
  return put(view, bytes, size);
}

// Writes the text as one or more chunk items in a row, the final one marked, and returns the
// offset of the first. An empty text still gives one empty chunk, so it can be told apart from a
// missing one.
int HtmlParse_PutString(HtmlView* view, const char* text, int start, int end, int kind, bool decode) {
  const Rewind before = rewind_point(view, start);
  std::uint8_t chunk[HTML_ITEM_MAX];
  int pos = start;
  for (;;) {
    const int chunk_start = pos;
    // A chunk covers at most this many source bytes. Decoding does not lengthen a text, so the
    // result fits the chunk as well.
    const int span_end = std::min(end, pos + HTML_CHUNK_MAX);
    int n = 0;
    if (!decode) {
      n = span_end - pos;
      std::memcpy(chunk + HtmlChunkItem::header, text + pos, static_cast<std::size_t>(std::max(n, 0)));
      pos = span_end;
    } else {
      while (pos < span_end) {
        const std::uint8_t c = byte_of(text, pos);
        if (c == '\r' || c == '\n' || c == '\t') {
          ++pos;
          continue;
        }
        // Decoding looks as far as the end of the text and not of the span, so an entity at the
        // border is recognised whole.
        const Decoded d = decode_at(view, text, pos, end);
        // A character or entity that would cross the chunk's span goes to the next chunk.
        if (pos + d.consumed > span_end && pos > chunk_start) break;
        std::memcpy(chunk + HtmlChunkItem::header + n, d.bytes, static_cast<std::size_t>(d.count));
        n += d.count;
        pos += d.consumed;
      }
    }
    const bool last = pos >= end;
    chunk[HtmlItem::kind] = static_cast<std::uint8_t>(kind);
    chunk[HtmlItem::length] = static_cast<std::uint8_t>(n + HtmlChunkItem::header);
    chunk[HtmlChunkItem::last] = last ? 1 : 0;
    // The length of a whole string is not tested beforehand, so a later chunk can fail after
    // earlier ones were written; parse_stopped then stays set.
    if (HtmlParse_PutItem(view, chunk, n + HtmlChunkItem::header) < 0) {
      // No string without its last chunk stays behind.
      view->stream_length = before.stream_length;
      view->tally = before.tally;
      return -1;
    }
    if (last) return before.stream_length;
  }
}

// Returns -1 both for a missing attribute and for lack of room. An attribute without a value gives
// the offset of an empty string.
int HtmlParse_PutAttrString(HtmlView* view, const char* text, int tag_start, int tag_end, const char* name, int kind) {
  char value[kValueSize];
  if (!HtmlParse_GetAttr(text, tag_start, tag_end, name, value, sizeof value)) return -1;
  return HtmlParse_PutString(view, value, 0, static_cast<int>(std::strlen(value)), kind, true);
}

HtmlSource HtmlParse_PutSource(HtmlView* view, const char* text, int tag_start, int tag_end, const char* name) {
  const Rewind before = rewind_point(view, 0);
  // The string is written first because the search for an earlier image takes its offset; it is
  // removed again when one is found.
  const int reference = HtmlParse_PutAttrString(view, text, tag_start, tag_end, name, HTML_STRING);
  if (reference < 0) return {HTML_NONE, HTML_NO_SLOT};
  const int earlier = HtmlDoc_FindImageBySource(view, reference);
  if (earlier < 0) return {reference, next_image_slot(view)};
  // The earlier item's slot serves; its string is enough.
  view->stream_length = before.stream_length;
  view->tally = before.tally;
  return {HTML_NONE, earlier};
}

void HtmlParse_NewLine(HtmlView* view) {
  // Both items or neither: a line end left alone at a limit would end the page's last line
  // twice, which the line index reads as a line that starts after it.
  const Rewind before = rewind_point(view, 0);
  put_line_end(view);
  // Each line begun here opens with the size in force, even if it has not changed.
  put_font_size(view, HtmlParse_CurrentSize(view));
  if (view->parse_stopped) go_back(view, before);
  end_run_unless_link(view);
}

std::uint32_t HtmlParse_CurrentColour(const HtmlView* view) {
  // Falls back to the body's text colour while no font colour is open.
  return static_cast<std::uint32_t>(HtmlDoc_TopAttr(view, HTML_ATTR_COLOUR, static_cast<std::int32_t>(view->text_colour)));
}

int HtmlParse_CurrentSize(const HtmlView* view) { return HtmlDoc_TopAttr(view, HTML_ATTR_SIZE, view->base_size); }

// ---- parsing ----

int HtmlParse_Layout(HtmlView* view, char* text, int length, int width, int height) {
  // Bit 1 of the properties narrows the text area by 14.
  const int layout_width = width - ((view->properties & 1) ? 14 : 0);
  HtmlDoc_ClearAttrs(view);
  view->font_colour_open = view->font_size_open = 0;
  view->stream_length = 0;
  view->line_count = 0;
  view->tally = HtmlLineTally{};
  view->stream_reserve = 0;
  view->parse_stopped = 0;
  view->parsed_length = 0;
  // The entries hold positions in the text, which mean nothing for another parse.
  for (HtmlCloseCache& c : view->close_cache) c = HtmlCloseCache{};
  view->layout_width = layout_width;
  // Counted in halves of char_unit: a width of 240 with a unit of 12 gives 40. The lower bound of
  // 1 prevents a division by zero.
  view->chars_per_line = 2 * layout_width / std::max(view->char_unit, 1);
  // Starts out as after block_break(): the first visible character opens the first line, and
  // blanks before it are dropped.
  view->chars_on_line = view->chars_per_line;
  view->pen_x = layout_width;
  for (std::int32_t& t : view->access_target) t = -1;
  view->keyed_count = 0;
  view->choice_count = view->text_count = view->image_count = 0;
  view->current_run = -1;
  view->line_bottom = view->line_top = 0;
  view->line_height = HtmlPaint_LineHeightOfSize(view, view->base_size);
  view->initial_focus = -1;
  HtmlParse_Content(view, text, 0, std::max(length, 0), layout_width, height, false);
  // A font left open at the end of the page would otherwise leave its own line height behind.
  view->line_height = HtmlPaint_LineHeightOfSize(view, view->base_size);
  // Works on the finished stream, so it comes last.
  HtmlDoc_BuildLineIndex(view);
  return 1;
}

// Reads a range of the text, either the whole page or, with in_cell, the inside of a table cell.
// Text up to the next "<" goes to parse_text() and each tag to handle_tag(). The width applies to
// this range only and is put back at the end.
int HtmlParse_Content(HtmlView* view, char* text, int start, int end, int width, int height, bool in_cell) {
  static constexpr std::uint8_t kLineEnd[HtmlLineEndItem::size] = {HTML_LINE_END, HtmlLineEndItem::size};
  const int saved_width = view->layout_width;
  view->layout_width = width;
  // Holds back room for the closing line end, so it can still be written when the stream fills up.
  // The amounts add up when one range is read inside another.
  view->stream_reserve += HtmlLineEndItem::size;
  int open_link = -1;
  int i = start;
  while (i < end && !view->parse_stopped) {
    if (text[i] != '<') {
      const void* next = std::memchr(text + i, '<', static_cast<std::size_t>(end - i));
      const int j = next ? static_cast<int>(static_cast<const char*>(next) - text) : end;
      const int reached = parse_text(view, text, i, j);
      // After a stop the position is where the text reading ended, which lets parsed_length tell
      // how much of the page was laid out.
      i = view->parse_stopped ? reached : j;
      continue;
    }
    const int te = HtmlParse_TagEnd(text, i, end);
    HtmlParse_LowerTagName(text, i, te);
    const int next = handle_tag(view, text, i, te, end, &open_link, in_cell);
    // When a tag stops the parse the position stays at its "<", so the tag counts as not read.
    if (!view->parse_stopped) i = next;
  }
  // Only the page itself reports how far it was read; a cell would overwrite that with a position
  // inside the table.
  if (!in_cell) view->parsed_length = std::min(i, end);
  // The reserve is released before the closing item is put, as that is the room it was meant for.
  view->stream_reserve -= HtmlLineEndItem::size;
  HtmlParse_PutClosing(view, kLineEnd, sizeof kLineEnd);
  view->layout_width = saved_width;
  (void)height;
  return 1;
}

// Fills the name tables that entity_value() and access_key() read, so it has to run before the
// first parse. It also clears the targets of the keys.
void HtmlParse_InitTables(HtmlView* view) {
  for (int i = 0; i < HTML_ENTITIES; ++i) Helper_strlcpy(view->entity_names[i], kEntities[i].name, sizeof view->entity_names[i]);
  for (int i = 0; i < HTML_ACCESS_KEYS; ++i) {
    view->access_keys[i].key = kAccessKeys[i].key;
    Helper_strlcpy(view->access_keys[i].name, kAccessKeys[i].name, sizeof view->access_keys[i].name);
    view->access_target[i] = -1;
  }
  view->keyed_count = 0;
}

// Fields count from 1: in "a,,c" field 2 is empty, field 3 is "c" and field 4 gives nullptr. A
// field too long for out is cut, and strip removes all blanks, not only those at the ends.
char* HtmlParse_GetField(const char* text, int n, char separator, char* out, int size, bool strip) {
  if (!text || n < 1 || !out || size < 1) return nullptr;
  // The terminator is never a separator: a text split at '\0' is one field.
  auto next_separator = [separator](const char* from) { return separator ? std::strchr(from, separator) : nullptr; };
  const char* p = text;
  for (int i = 1; i < n; ++i) {
    p = next_separator(p);
    if (!p) return nullptr;
    ++p;
  }
  const char* stop = next_separator(p);
  const char* field_end = stop ? stop : p + std::strlen(p);
  int k = 0;
  for (; p < field_end && k < size - 1; ++p)
    if (!(strip && *p == ' ')) out[k++] = *p;
  out[k] = '\0';
  return out;
}

// ---- tags and attributes ----

int HtmlParse_TagEnd(const char* text, int pos, int end) {
  const void* close = std::memchr(text + pos, '>', static_cast<std::size_t>(std::max(end - pos, 0)));
  return close ? static_cast<int>(static_cast<const char*>(close) - text) + 1 : end;
}

// Changes the text in place so that HtmlParse_IsTag() can compare exactly. Attributes keep their
// case.
void HtmlParse_LowerTagName(char* text, int pos, int tag_end) {
  int p = pos + 1;
  if (p < tag_end && text[p] == '/') ++p;
  for (; p < tag_end && text[p] != ' ' && text[p] != '\t' && text[p] != '>'; ++p) text[p] = lower(text[p]);
}

// Line breaks are skipped before and within the name, so a tag name split over two lines still
// matches. Only the characters of `name` are compared, and what follows is not looked at: a new
// tag whose name begins with an already listed one must be tested ahead of it. `name` has to be in
// lower case.
bool HtmlParse_IsTag(const char* text, int pos, int end, const char* name, bool closing) {
  int p = pos + 1;
  auto skip_breaks = [&] {
    while (p < end && (text[p] == '\r' || text[p] == '\n')) ++p;
  };
  skip_breaks();
  if (closing) {
    if (p >= end || text[p] != '/') return false;
    ++p;
  }
  for (const char* n = name; *n; ++n, ++p) {
    skip_breaks();
    if (p >= end || text[p] != *n) return false;
  }
  return true;
}

// Finds the first closing tag at or after `from`, without pairing nested ones, and remembers the
// result for each name. The entry keeps the pointer to `name`, so it must outlive the parse, as a
// string literal does.
int HtmlParse_FindClose(HtmlView* view, char* text, int end, int from, const char* name) {
  HtmlCloseCache* cache = nullptr;
  for (HtmlCloseCache& c : view->close_cache) {
    if (c.name && std::strcmp(c.name, name) == 0) {
      cache = &c;
      break;
    }
    // Remembers the first free entry, while the loop goes on in case the name has one of its own.
    if (!c.name && !cache) cache = &c;
  }
  // A remembered result holds for a later start in the same range as long as the tag found is
  // still ahead. If a search from 100 found 500, one from 300 is answered at once, while one from
  // 600 must scan again. "Not found" holds for every later start.
  if (cache && cache->name && cache->end == end && cache->from <= from && (cache->found < 0 || from <= cache->found))
    return cache->found;
  int found = -1;
  for (int p = from; p + 1 < end && found < 0; ++p) {
    if (text[p] != '<' || text[p + 1] != '/') continue;
    bool agree = true;
    for (int q = p + 2, k = 0; q < end && text[q] != '>' && name[k]; ++q, ++k) {
      // Lowers the letters as they are compared, so the text is changed here too.
      text[q] = lower(text[q]);
      if (text[q] != name[k]) {
        agree = false;
        break;
      }
    }
    if (agree) found = p;
  }
  // With every entry taken by other names, the first one is given up.
  if (!cache) cache = &view->close_cache[0];
  *cache = HtmlCloseCache{name, end, from, found};
  return found;
}

// Walks the tag word by word; the tag's own name passes as a word without a value. The first
// attribute of that name counts. Returns out, with an empty text for an attribute without a value,
// or nullptr if it is absent.
char* HtmlParse_GetAttr(const char* text, int tag_start, int tag_end, const char* name, char* out, int size) {
  const int want = static_cast<int>(std::strlen(name));
  int p = tag_start;
  if (p < tag_end && text[p] == '<') ++p;
  if (p < tag_end && text[p] == '/') ++p;
  while (p < tag_end && text[p] != '>') {
    while (p < tag_end && is_blank(text[p])) ++p;
    if (p >= tag_end || text[p] == '>') break;
    const int name_start = p;
    while (p < tag_end && !is_blank(text[p]) && text[p] != '>' && text[p] != '=') ++p;
    const int name_end = p;
    int value_start = -1, value_end = -1;
    // Looks past blanks with a second index: "size = 3" is one attribute, but if no "=" follows, p
    // stays put and the next word is read as a new name.
    int q = p;
    while (q < tag_end && is_blank(text[q])) ++q;
    if (q < tag_end && text[q] == '=') {
      p = q + 1;
      while (p < tag_end && is_blank(text[p])) ++p;
      // Only the double quote encloses a value. Single quotes are read as part of it, and such a
      // value ends at the first blank.
      if (p < tag_end && text[p] == '"') {
        value_start = ++p;
        while (p < tag_end && text[p] != '"' && text[p] != '>') ++p;
        value_end = p;
        if (p < tag_end && text[p] == '"') ++p;  // the closing quote ends the token
      } else {
        value_start = p;
        while (p < tag_end && !is_blank(text[p]) && text[p] != '>') ++p;
        value_end = p;
      }
    }
    // Reached with p already past the name and its value, so text inside the value of another
    // attribute is not taken for a name.
    if (name_end - name_start != want) continue;
    bool same = true;
    for (int k = 0; k < want && same; ++k) same = lower(text[name_start + k]) == lower(name[k]);
    if (!same) continue;
    if (!out || size < 1) return out;
    // A value longer than the buffer is cut, always leaving room for the terminator.
    const int n = value_start < 0 ? 0 : std::min(value_end - value_start, size - 1);
    if (n > 0) std::memcpy(out, text + value_start, static_cast<std::size_t>(n));
    out[n] = '\0';
    return out;
  }
  return nullptr;
}

// The fallback serves only a missing attribute: one that is present but holds no number gives 0.
int HtmlParse_GetAttrNumber(const char* text, int tag_start, int tag_end, const char* name, int fallback) {
  char value[kNumberSize];
  if (!HtmlParse_GetAttr(text, tag_start, tag_end, name, value, sizeof value)) return fallback;
  return std::atoi(value);
}

// ---- values ----

std::uint32_t HtmlParse_Colour(const char* text, std::uint32_t fallback) {
  // Also turns away a null text, such as the result for a missing attribute or field, so callers
  // can pass those straight on.
  if (!text || !text[0] || !text[1]) return fallback;
  if (text[0] == '#') {
    std::uint32_t value = 0;
    for (const char* p = text + 1; *p; ++p) {
      const char c = lower(*p);
      const std::uint32_t digit = c >= '0' && c <= '9' ? static_cast<std::uint32_t>(c - '0')
                                  : c >= 'a' && c <= 'f' ? static_cast<std::uint32_t>(c - 'a' + 10)
                                                         : 0;
      // Each digit moves the others up by four bits: "#f0" is 0x0000F0. A character that is no hex
      // digit counts as 0, and with more than six digits the mask below keeps the last six.
      value = value << 4 | digit;
    }
    return value & 0xFFFFFF;
  }
  for (const ColourName& c : kColours)
    if (equal_nocase(text, c.name)) return c.value;
  return fallback;
}

// Field n of a list split by commas. The fallback is for a missing field; an empty one is read as
// 0.
int HtmlParse_FieldNumber(const char* text, int n, int fallback) {
  char field[64];
  if (!HtmlParse_GetField(text, n, ',', field, sizeof field, true)) return fallback;
  return std::atoi(field);
}

int HtmlParse_Align(const char* text) {
  if (!text) return 0;
  if (equal_nocase(text, "center")) return 1;
  if (equal_nocase(text, "right")) return 2;
  return 0;
}

// Top is 0, bottom 32 and everything else 16, the middle. The values stay clear of the 0 to 2 that
// HtmlParse_Align() gives.
int HtmlParse_VAlign(const char* text) {
  if (!text) return 16;
  if (equal_nocase(text, "top")) return 0;
  if (equal_nocase(text, "bottom")) return 32;
  return 16;
}

int HtmlParse_Length(const char* text, int total) {
  if (!text) return total;
  const std::size_t n = std::strlen(text);
  int result;
  // "50%" of 240 is 120, and more than 100% counts as 100%. With a total of -1 there is nothing to
  // take a share of, so the number is read as it stands.
  if (n > 0 && text[n - 1] == '%' && total != -1)
    result = static_cast<int>(static_cast<long long>(std::min(std::atoi(text), 100)) * total / 100);
  else
    result = std::atoi(text);
  // Zero, negative and unreadable lengths all mean the full total.
  return result < 1 ? total : result;
}

int HtmlParse_Decoration(const char* style, int fallback) {
  if (!style) return fallback;
  char s[kValueSize];
  int n = 0;
  // Blanks go and letters are lowered first, so that "Text-Decoration: None" becomes
  // "text-decoration:none" and the exact comparisons below can match.
  for (const char* p = style; *p && n < kValueSize - 1; ++p)
    if (*p != ' ') s[n++] = lower(*p);
  s[n] = '\0';
  static constexpr char kName[] = "text-decoration";
  const char* colon = std::strchr(s, ':');
  // The style has to begin with this property, and the rest after the first colon must be exactly
  // one of the four values; otherwise the fallback stands.
  if (!colon || std::strncmp(s, kName, sizeof kName - 1) != 0) return fallback;
  const char* rest = colon + 1;
  if (std::strcmp(rest, "none") == 0) return 0;
  if (std::strcmp(rest, "underline") == 0) return 1;
  if (std::strcmp(rest, "overline") == 0) return 2;
  if (std::strcmp(rest, "line-through") == 0) return 3;
  return fallback;
}
