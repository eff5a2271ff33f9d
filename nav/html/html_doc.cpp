// The shared queries on the item stream, the line index and the attribute stack.
#include "nav/html/html_doc.h"

#include <algorithm>

namespace {

// Walks the bytes of a chunked string: the chunks of one kind that follow each other up to
// the one flagged last.
class ChunkReader {
 public:
  // An offset outside the stream or on an item of another kind leaves chunk_ at -1, so the reader
  // behaves as an empty string. HTML_NONE ends up here too, since 0xFFFF is beyond the largest
  // stream.
  ChunkReader(const std::uint8_t* stream, int offset, int end) : stream_(stream), end_(end) {
    if (offset < 0 || offset + HtmlChunkItem::header > end) return;
    kind_ = stream[offset];
    if (kind_ != HTML_ANCHOR && kind_ != HTML_STRING) return;
    enter(offset);
  }
  // The next byte, or -1 after the last.
  int next() {
    // A loop rather than a single test, because a chunk of length 3 holds no bytes and the reader
    // must go on to the one behind it. Each entered chunk moves at least 3 bytes ahead, so the
    // walk ends.
    while (chunk_ >= 0) {
      if (pos_ < chunk_end_) return stream_[pos_++];
      if (last_) break;
      enter(chunk_end_);
    }
    // Staying at -1 makes further calls return -1 as well.
    chunk_ = -1;
    return -1;
  }

 private:
  void enter(int offset) {
    chunk_ = -1;
    // The bound is tested before the kind byte is read. A chunk of the other string kind ends the
    // string even when no last flag was seen.
    if (offset + HtmlChunkItem::header > end_ || stream_[offset] != kind_) return;
    const int length = stream_[offset + HtmlItem::length];
    // A length under 3 would put the chunk's end before its first byte, and one past end_ would
    // read outside the stream; either ends the string here.
    if (length < HtmlChunkItem::header || offset + length > end_) return;
    chunk_ = offset;
    pos_ = offset + HtmlChunkItem::header;
    chunk_end_ = offset + length;
    last_ = stream_[offset + HtmlChunkItem::last] != 0;
  }

  const std::uint8_t* stream_;
  int end_;
  int kind_ = -1;
  int chunk_ = -1, pos_ = 0, chunk_end_ = 0;
  bool last_ = true;
};

// Compares bytes, not chunk layout, so the same text split at different places is equal. A shorter
// string gives -1 against a byte and differs. Two unreadable offsets compare equal, both being
// empty.
bool strings_equal(const std::uint8_t* stream, int a, int b, int end) {
  ChunkReader x(stream, a, end), y(stream, b, end);
  for (;;) {
    const int cx = x.next(), cy = y.next();
    if (cx != cy) return false;
    if (cx < 0) return true;
  }
}

// Line i of the index runs from its start to the next line's (the closing entry after the last).
int line_begin(const HtmlView* view, int line) { return view->line_start[line]; }
int line_end(const HtmlView* view, int line) { return std::min(view->line_start[line + 1], view->stream_length); }

}  // namespace

bool HtmlDoc_IsVisual(int kind, const std::uint8_t* stream, int offset) {
  switch (kind) {
    case HTML_TEXT:
    case HTML_RULE:
    case HTML_LINK:
    case HTML_IMAGE:
    case HTML_SELECT:
    case HTML_TEXTAREA:
    case HTML_TABLE:
      return true;
    case HTML_INPUT:
      // The only case that reads the stream. A line holding nothing but hidden inputs therefore
      // counts as having no visual item in the line index.
      return stream[offset + HtmlInputItem::type] != HTML_INPUT_HIDDEN;
    default:
      return false;
  }
}

int HtmlDoc_LineBottom(const HtmlView* view, int line) {
  if (line < 0 || line > HTML_MAX_LINES || line >= view->line_count) return 0;
  const std::uint8_t* s = view->stream;
  int bottom = 0;
  for (int o = line_begin(view, line), end = line_end(view, line); o < end; o = HtmlDoc_Next(view, o)) {
    // Line ends inside a table do not split the index line, so a table's line can hold several.
    // The scan stops at the first; the table item, which carries the table's bottom, comes before
    // its cells.
    if (s[o] == HTML_LINE_END) break;
    if (HtmlDoc_IsVisual(s[o], s, o)) bottom = std::max(bottom, HtmlDoc_Y(s, o));
  }
  return bottom;
}

int HtmlDoc_RangeBaseline(const HtmlView* view, int from, int to) {
  const std::uint8_t* s = view->stream;
  to = std::min(to, view->stream_length);
  int largest = 0, baseline = 0, cell_top = 0;
  for (int o = std::max(from, 0); o < to; o = HtmlDoc_Next(view, o)) {
    const int kind = s[o];
    if (kind == HTML_LINE_END) {
      // Only a line end commits the value, so items after the last line end do not affect the
      // result.
      baseline = largest;
    } else if (kind == HTML_TABLE) {
      largest = baseline = cell_top = 0;
    } else if (kind == HTML_CELL) {
      if (HtmlDoc_IsTableEnd(s, o)) {
        cell_top = 0;
      } else {
        cell_top = HtmlDoc_U16(s, o + HtmlCellItem::top);
        // Starting again at the cell's top drops the table's own y and the previous cell's lines.
        // With top 20 and an item at y 15, the next line end sets the baseline to 35.
        largest = baseline = cell_top;
      }
    }
    if (HtmlDoc_IsVisual(kind, s, o)) largest = std::max(largest, HtmlDoc_Y(s, o) + cell_top);
  }
  return baseline;
}

// Works on bare bytes without a view, so it checks each length itself instead of using
// HtmlDoc_Next, and stops at an item that is too short or overruns the run.
int HtmlDoc_RangeBottom(const std::uint8_t* bytes, int length) {
  int bottom = 0;
  for (int o = 0; o + 2 <= length;) {
    const int item = bytes[o + HtmlItem::length];
    if (item < 2 || o + item > length) break;
    if (HtmlDoc_IsVisual(bytes[o], bytes, o)) bottom = std::max(bottom, HtmlDoc_Y(bytes, o));
    o += item;
  }
  return bottom;
}

int HtmlDoc_StringLength(const std::uint8_t* stream, int offset, int end) {
  ChunkReader r(stream, offset, end);
  int n = 0;
  while (r.next() >= 0) ++n;
  return n;
}

char* HtmlDoc_ReadString(const std::uint8_t* stream, int offset, int end, char* out, int size) {
  if (!out || size < 1) return out;
  ChunkReader r(stream, offset, end);
  int n = 0;
  // The room is tested before the reader is advanced, which keeps one byte for the terminator;
  // size 1 gives an empty string.
  for (int c; n < size - 1 && (c = r.next()) >= 0;) out[n++] = static_cast<char>(c);
  out[n] = '\0';
  return out;
}

int HtmlDoc_FindImageBySource(const HtmlView* view, int offset) {
  if (view->image_count == 0) return -1;
  const std::uint8_t* s = view->stream;
  const int end = view->stream_length;
  for (int o = 0; o < offset && o < end; o = HtmlDoc_Next(view, o)) {
    int source = -1, slot = -1;
    switch (s[o]) {
      case HTML_IMAGE:
        source = HtmlImageItem::src, slot = HtmlImageItem::slot;
        break;
      case HTML_TABLE:
        source = HtmlTableItem::source, slot = HtmlTableItem::slot;
        break;
      case HTML_CELL:
        if (!HtmlDoc_IsTableEnd(s, o)) source = HtmlCellItem::source, slot = HtmlCellItem::slot;
        break;
      default:
        break;
    }
    // Other kinds and table ends carry no source.
    if (source < 0) continue;
    const int reference = HtmlDoc_U16(s, o + source);
    // HTML_NONE has to be ruled out first: it would read as an empty string and match an empty one
    // at offset. The earliest match wins.
    if (reference != HTML_NONE && strings_equal(s, reference, offset, end)) return s[o + slot];
  }
  return -1;
}

int HtmlDoc_FocusedLinkGroup(const HtmlView* view) {
  const int f = view->focus;
  if (f < 0 || f >= view->stream_length || view->stream[f] != HTML_LINK) return -1;
  return view->stream[f + HtmlLinkItem::group];
}

// With a line height of 16, a tall select of 3 rows is 16 * 3 + 6 = 54. A text area counts as one
// line whatever its rows, and links take the default, the bare line height.
int HtmlDoc_ControlHeight(const HtmlView* view, int kind, int sub, bool tall) {
  const int h = view->line_height;
  switch (kind) {
    case HTML_INPUT:
      if (sub == HTML_INPUT_CHECKBOX || sub == HTML_INPUT_RADIO || sub == HTML_INPUT_HIDDEN) return h;
      return h + (tall ? 6 : 3);
    case HTML_SELECT:
      return h * sub + (tall ? 6 : 3);
    case HTML_TEXTAREA:
      return h + (tall ? 5 : 3);
    default:
      return h;
  }
}

int HtmlDoc_FindFocusable(const HtmlView* view, int from, int first_line, int end_line, int top, int bottom,
                          bool forward) {
  const std::uint8_t* s = view->stream;
  // Runs of the focused link are skipped below, so a wrapped link is one stop. Without a focused
  // link this is -1, which no group byte equals.
  const int group = HtmlDoc_FocusedLinkGroup(view);
  int previous_bottom = HtmlDoc_LineBottom(view, first_line - 1);
  int remembered = -1;
  end_line = std::min(end_line, view->line_count);
  for (int line = std::max(view->first_line, 0); line < end_line; ++line) {
    const int line_bottom = HtmlDoc_LineBottom(view, line);
    bool in_table = false;
    int border = 0, cell_offset = 0;
    for (int o = line_begin(view, line), end = line_end(view, line); o < end; o = HtmlDoc_Next(view, o)) {
      const int kind = s[o];
      int sub = 0;
      bool focusable = false;
      switch (kind) {
        case HTML_TABLE:
          in_table = true;
          border = s[o + HtmlTableItem::border];
          break;
        case HTML_CELL:
          if (HtmlDoc_IsTableEnd(s, o)) {
            in_table = false;
            cell_offset = 0;
          } else {
            cell_offset = HtmlDoc_U16(s, o + HtmlCellItem::top) + border;
          }
          break;
        case HTML_LINK:
          // A run with neither text after its header nor an image gives the user nothing to focus.
          focusable = s[o + HtmlLinkItem::group] != group &&
                      (s[o + HtmlItem::length] > HtmlLinkItem::header || s[o + HtmlLinkItem::image] != 0);
          break;
        case HTML_INPUT:
          sub = s[o + HtmlInputItem::type];
          focusable = sub != HTML_INPUT_HIDDEN;
          break;
        case HTML_SELECT:
          sub = s[o + HtmlSelectItem::rows];
          focusable = true;
          break;
        case HTML_TEXTAREA:
          focusable = true;
          break;
        default:
          break;
      }
      if (!focusable) continue;
      // Inside a table y is relative to the cell, so the bottom of the line above, the cell's top
      // and the border are added: 100 + 15 + 20 + 1 = 136. Elsewhere the control sits on the
      // bottom of its line.
      const int item_bottom = in_table ? previous_bottom + HtmlDoc_Y(s, o) + cell_offset : line_bottom + cell_offset;
      const int height = HtmlDoc_ControlHeight(view, kind, sub, true);
      // The whole control must fit: with top 100 and height 22, its bottom must be at least 122.
      if (item_bottom < top + height || item_bottom > bottom) continue;
      if (forward) {
        if (o > from) return o;
      } else if (o < from) {
        // Overwritten by each later match, so the one left at the end is the nearest before from.
        remembered = o;
      }
    }
    previous_bottom = line_bottom;
  }
  return forward ? -1 : remembered;
}

void HtmlDoc_BuildLineIndex(HtmlView* view) {
  const std::uint8_t* s = view->stream;
  view->line_start[0] = 0;
  int count = 1;
  // A finished line only makes a new one due; it opens at the next item that is not a line end.
  // Texts at 0 and 14 with line ends at 12 and 25 in a stream of 27 bytes give starts 0 and 14 and
  // the closing entry 27, with no empty third line.
  bool in_table = false, line_has_visual = false, new_line_due = false;
  for (int o = 0; o < view->stream_length; o = HtmlDoc_Next(view, o)) {
    const int kind = s[o];
    if (HtmlDoc_IsVisual(kind, s, o)) line_has_visual = true;
    if (kind == HTML_LINE_END) {
      // Lines within cells belong to the table's single index line, so scrolling by index lines
      // never starts inside a table.
      if (in_table) continue;
      if (line_has_visual)
        new_line_due = true;
      else
        view->line_start[count - 1] = o + HtmlLineEndItem::size;
      line_has_visual = false;
      continue;
    }
    // The parser stops before a 256th line; a stream from elsewhere keeps its first 255.
    if (new_line_due && count < HTML_MAX_LINES) view->line_start[count++] = o;
    if (kind == HTML_TABLE) in_table = true;
    if (HtmlDoc_IsTableEnd(s, o)) in_table = false;
    new_line_due = false;
  }
  // At 255 lines this fills the last of the 256 entries.
  view->line_start[count] = view->stream_length;
  view->line_count = count;
}

// ---- attribute stack ----

void HtmlDoc_PushAttr(HtmlView* view, int id, std::int32_t value) {
  if (id < 0 || id >= HTML_ATTR_COUNT || view->attr_length + 6 > HTML_ATTR_STACK_SIZE) return;
  std::uint8_t* e = view->attr_stack + view->attr_length;
  const auto v = static_cast<std::uint32_t>(value);
  e[0] = static_cast<std::uint8_t>(v >> 24);
  e[1] = static_cast<std::uint8_t>(v >> 16);
  e[2] = static_cast<std::uint8_t>(v >> 8);
  e[3] = static_cast<std::uint8_t>(v);
  e[4] = 6;
  e[5] = static_cast<std::uint8_t>(id);
  // The id is the entry's last byte and the size stands just before it, so the stack can be walked
  // from the top down.
  view->attr_top[id] = view->attr_length + 5;
  view->attr_length += 6;
}

// The popped entry is cut when it is the last one and marked popped otherwise; the attribute's
// top becomes its newest entry below that has not been popped. (Marking the entry found below
// instead, as a plain reading of the stack's rule would, brings back popped values and loses
// live ones once tags nest.)
void HtmlDoc_PopAttr(HtmlView* view, int id) {
  if (id < 0 || id >= HTML_ATTR_COUNT || view->attr_top[id] < 0) return;
  std::uint8_t* stack = view->attr_stack;
  const int popped = view->attr_top[id];
  const int entry_start = popped - 5;
  // Tags may close out of order. With align at 0..5 and colour at 6..11, popping align marks byte
  // 5 and leaves colour in place, since cutting there would lose it.
  if (popped == view->attr_length - 1)
    view->attr_length = entry_start;
  else
    stack[popped] = HTML_ATTR_POPPED;
  view->attr_top[id] = -1;
  // With id bytes align 5, colour 11, align 17, popping align cuts the stack to 12, steps over 11
  // and makes 5 the top again. A marked entry never matches, as 255 is no valid id.
  for (int p = entry_start - 1; p >= 5;) {
    if (stack[p] == id) {
      view->attr_top[id] = p;
      return;
    }
    const int step = stack[p - 1];
    // A zero size would keep the walk on the same entry forever.
    if (step < 1) return;
    p -= step;
  }
}

std::int32_t HtmlDoc_TopAttr(const HtmlView* view, int id, std::int32_t fallback) {
  if (id < 0 || id >= HTML_ATTR_COUNT || view->attr_top[id] < 0) return fallback;
  const std::uint8_t* e = view->attr_stack + view->attr_top[id] - 5;
  // Assembled unsigned so that shifting a high byte into the sign bit is well defined; negative
  // values come back intact.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(e[0]) << 24 | static_cast<std::uint32_t>(e[1]) << 16 |
                                   static_cast<std::uint32_t>(e[2]) << 8 | e[3]);
}

// The bytes need no wiping once the length and tops are reset. It has to run before a new view's
// first push or query, because a top of 0 would count as an entry.
void HtmlDoc_ClearAttrs(HtmlView* view) {
  view->attr_length = 0;
  for (int& t : view->attr_top) t = -1;
}
