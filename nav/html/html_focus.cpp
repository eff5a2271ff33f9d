// Focus, links and activation, and the element queries.
#include "nav/html/html_focus.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "nav/env/helpers.h"
#include "nav/html/html_form.h"
#include "nav/html/html_image.h"
#include "nav/html/html_paint.h"
#include "nav/html/html_sizes.h"
#include "nav/html/html_url.h"

namespace {

// Moves the focus and the visible window through a laid-out page and acts on the focused item. A
// key first tries to step to another item in the window and scrolls only when there is none. The
// window is described by first_line, scroll_offset and end_line, where end_line has to be worked
// out again after the other two change; the focus is a stream offset, negative for none. Key moves
// repaint by themselves, while setting the focus directly leaves that to the caller. The element
// queries at the end change nothing in the view.
constexpr int kNameSize = 32;

void repaint(HtmlView* view) {
  HtmlPaint_Paint(view, HTML_NO_PEN, HTML_NO_PEN);
  IDisplay_Update(view->display, 0);
}

int view_height(const HtmlView* view) { return view->rect.dy; }

// The document y of the view's top: the bottom of the line before the first shown one plus the
// scroll offset.
int view_top(const HtmlView* view) { return view->scroll_offset + HtmlDoc_LineBottom(view, view->first_line - 1); }

// Tall means at least one and a half text lines: with a line height of 16, a line of 24 is tall
// and one of 23 is not. Such lines are scrolled through in steps.
bool tall(const HtmlView* view, int line) { return HtmlPaint_LineHeight(view, line) >= 3 * view->line_height / 2; }

int line_start(const HtmlView* view, int line) {
  // A line before the page maps to the first entry and one past it to the closing entry, so
  // callers may pass a number outside the page.
  return view->line_start[std::clamp(line, 0, std::max(view->line_count, 0))];
}

// Whether the item lies in the shown lines.
bool shown(const HtmlView* view, int item) {
  // The end is exclusive: the item at the start of end_line is already below the window.
  return item >= 0 && item >= line_start(view, view->first_line) && item < line_start(view, view->end_line);
}

int search(const HtmlView* view, int from, bool forward) {
  const int top = view_top(view);
  // The search gets pixel limits as well as lines, because a tall line may be only partly visible.
  return HtmlDoc_FindFocusable(view, from, view->first_line, view->end_line, top, top + view_height(view), forward);
}

// After a scroll: a new end of the shown lines and the focus searched in the new window, the old
// one kept when nothing is found and it is still shown.
void after_scroll(HtmlView* view, bool forward) {
  // This must follow the change of first_line and scroll_offset and come before the search, which
  // uses it as its lower limit.
  view->end_line = HtmlPaint_PageEnd(view, view->first_line, view_height(view));
  const int old = view->focus;
  int from = old;
  // With no focus, the search starts beyond either end of the offsets: the smallest int going
  // forward, the largest going back.
  if (old < 0) from = forward ? static_cast<int>(0x80000000u) : 0x7FFFFFFF;
  int found = search(view, from, forward);
  if (found < 0 && shown(view, old)) found = old;
  // This may store a negative value, meaning no focus; HtmlFocus_Notify ignores it, and the
  // repaint is needed anyway because the window has moved.
  view->focus = found;
  HtmlFocus_Notify(view, view->focus);
  repaint(view);
}

// Moves the focus within the window; true when it moved.
bool step_focus(HtmlView* view, bool forward) {
  // Without a focus there is nothing to step from, so the key goes on to scroll.
  if (view->focus < 0) return false;
  const int found = search(view, view->focus, forward);
  if (found < 0 || found == view->focus) return false;
  view->focus = found;
  HtmlFocus_Notify(view, found);
  repaint(view);
  return true;
}

// Makes line `line` the first shown line, its lower part shown when it is tall.
void show_from(HtmlView* view, int line) {
  view->first_line = line;
  // Going up, a tall line enters by its last text line: a height of 60 and a line height of 16
  // give an offset of 44, and further keys reveal the rest.
  view->scroll_offset = tall(view, line) ? HtmlPaint_LineHeight(view, line) - view->line_height : 0;
}

void move_up(HtmlView* view) {
  if (step_focus(view, false)) return;
  const int f = view->first_line, lh = view->line_height;
  if (tall(view, f)) {
    // From an offset of 44 with a line height of 16, keys give 28 and then 12. The next step would
    // be negative, so the page's first line snaps to 0 and any other line gives way to the one
    // before it.
    if (view->scroll_offset - lh >= 0) {
      view->scroll_offset -= lh;
    } else if (f == 0) {
      // Already at the very top: return before the search and repaint.
      if (view->scroll_offset == 0) return;
      view->scroll_offset = 0;
    } else {
      show_from(view, f - 1);
    }
  } else {
    if (f <= 0) return;
    show_from(view, f - 1);
  }
  after_scroll(view, false);
}

void move_down(HtmlView* view) {
  if (step_focus(view, true)) return;
  const int h = view_height(view), lh = view->line_height;
  const int f = view->first_line;
  const int last = HtmlPaint_LastFirstLine(view, h);
  if (f > last) return;
  bool moved = false;
  if (tall(view, f)) {
    const int page_bottom = HtmlDoc_LineBottom(view, view->line_count - 1);
    // Stops when the rest of the page fits. With the page ending at 500, the previous line at 300,
    // an offset of 20 and a view of 200, only 180 pixels remain.
    if (page_bottom - view->scroll_offset - HtmlDoc_LineBottom(view, f - 1) <= h) return;
    view->scroll_offset += lh;
    moved = true;
    // Stays in the same tall line while more than half a text line of it is left. For a height of
    // 60 and a line height of 16 the limit is 52, so offsets 16, 32 and 48 stay and 64 goes on to
    // the next line.
    if (view->scroll_offset < HtmlPaint_LineHeight(view, f) - lh / 2) {
      after_scroll(view, true);
      return;
    }
  }
  if (f >= last) {
    // The last useful first line keeps the offset a tall line was given.
    if (moved) after_scroll(view, true);
    return;
  }
  // The offset belongs to the line being left, so it is cleared before the next line becomes the
  // first one.
  view->scroll_offset = 0;
  view->first_line = f + 1;
  after_scroll(view, true);
}

// Whether `offset` is where an item of the stream begins.
bool item_start(const HtmlView* view, int offset) {
  if (offset < 0 || offset >= view->stream_length) return false;
  // Items vary in length, so the only way to know a boundary is to walk from the start; the cost
  // grows with the offset.
  int o = 0;
  while (o < offset) o = HtmlDoc_Next(view, o);
  return o == offset;
}

// Returns 0 for items that have no focus notification, hidden inputs among them. Text, password
// and textarea fields all report as the same text kind.
int focus_kind(const HtmlView* view, int item) {
  const std::uint8_t* s = view->stream;
  switch (s[item]) {
    case HTML_LINK: return HTML_ELEM_LINK;
    case HTML_INPUT:
      switch (s[item + HtmlInputItem::type]) {
        case HTML_INPUT_TEXT:
        case HTML_INPUT_PASSWORD: return HTML_ELEM_TEXT;
        case HTML_INPUT_CHECKBOX: return HTML_ELEM_CHECKBOX;
        case HTML_INPUT_RADIO: return HTML_ELEM_RADIO;
        case HTML_INPUT_SUBMIT: return HTML_ELEM_SUBMIT;
        case HTML_INPUT_RESET: return HTML_ELEM_RESET;
        default: return 0;
      }
    case HTML_SELECT: return HTML_ELEM_SELECT;
    case HTML_TEXTAREA: return HTML_ELEM_TEXT;
    default: return 0;
  }
}

// The name lower-cased into out (at most 31 bytes).
const char* lower(const char* name, char* out) {
  // A null name gives an empty string. The cast to unsigned char is needed because std::tolower is
  // undefined for negative values, which bytes above 127 can be as plain char.
  int i = 0;
  for (; name && name[i] && i < kNameSize - 1; ++i)
    out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
  out[i] = '\0';
  return out;
}

}  // namespace

int HtmlNotify_Send(const HtmlView* view, HtmlNotify* record) {
  if (!view->notify) return 0;
  // The callback runs to its end before this returns, so the record can live on the caller's
  // stack.
  view->notify(view->notify_user, record);
  return 1;
}

void HtmlFocus_Notify(HtmlView* view, int item) {
  // No focus notice is sent while an editor or an option list is open.
  if (item < 0 || item >= view->stream_length || view->editor || view->option_list || !view->notify) return;
  const int kind = focus_kind(view, item);
  if (kind == 0) return;
  HtmlNotify record{};
  record.code = HTML_NOTIFY_FOCUS;
  record.viewer = view;
  record.element = item;
  record.kind = kind;
  HtmlNotify_Send(view, &record);
}

void HtmlFocus_MoveKey(HtmlView* view, int direction) {
  if (view->line_count <= 0) return;
  if (direction == HTML_FOCUS_UP)
    move_up(view);
  else
    move_down(view);
}

void HtmlFocus_SetFocus(HtmlView* view, int item) {
  // Setting the focus it already has does nothing at all: no notice and no scroll.
  if (item < 0 || item == view->focus) return;
  view->focus = item;
  HtmlFocus_Notify(view, item);
  const int h = view_height(view);
  // The limit leaves room for one text line above the view's bottom: a top of 300, a height of 200
  // and a line height of 16 accept y from 300 to 484.
  const int top = view_top(view), limit = top + h - view->line_height;
  int line = -1;
  // The first line that ends after the item is the one that holds it.
  for (int l = 0; l < view->line_count; ++l)
    if (view->line_start[l + 1] > item) {
      line = l;
      break;
    }
  if (line < 0) return;
  const int baseline = HtmlDoc_RangeBaseline(view, view->line_start[line], item);
  const int y = HtmlDoc_LineBottom(view, line - 1) + baseline;
  if (top <= y && y <= limit) return;
  // An item outside the limits is brought to the view's top by using its distance within the line
  // as the offset.
  view->scroll_offset = baseline;
  view->first_line = std::min(line, HtmlPaint_LastFirstLine(view, h));
  view->end_line = HtmlPaint_PageEnd(view, view->first_line, h);
}

void HtmlFocus_ChooseAfterLayout(HtmlView* view) {
  if (shown(view, view->initial_focus)) {
    view->focus = view->initial_focus;
    return;
  }
  // An initial focus that is not in the window is forgotten, so a later layout does not jump to
  // it.
  view->initial_focus = -1;
  view->focus = -1;  // a focused link's runs are not searched: start from none
  view->focus = search(view, -1, true);
}

bool HtmlFocus_IsStop(const HtmlView* view, int offset) {
  if (!item_start(view, offset)) return false;
  const std::uint8_t* s = view->stream;
  switch (s[offset]) {
    case HTML_LINK:
      // A link run with no text of its own is a stop only if it is marked as holding an image.
      return HtmlDoc_Length(view, offset) > HtmlLinkItem::header || s[offset + HtmlLinkItem::image] != 0;
    case HTML_INPUT: return s[offset + HtmlInputItem::type] != HTML_INPUT_HIDDEN;
    case HTML_SELECT:
    case HTML_TEXTAREA: return true;
    default: return false;
  }
}

void HtmlFocus_Activate(HtmlView* view, int item) {
  if (item < 0 || item >= view->stream_length) return;
  switch (HtmlDoc_Kind(view, item)) {
    case HTML_LINK: HtmlLink_Activate(view, item); break;
    case HTML_INPUT:
    case HTML_SELECT:
    case HTML_TEXTAREA: HtmlForm_Activate(view, item); break;
    default: break;
  }
}

int HtmlFocus_AccessKey(HtmlView* view, std::uint32_t key) {
  int target = -1;
  // The first entry with this key wins. With no match the target stays -1, which HtmlFocus_IsStop
  // refuses.
  for (int i = 0; i < HTML_ACCESS_KEYS; ++i)
    if (view->access_keys[i].key == key) {
      target = view->access_target[i];
      break;
    }
  // A target is an offset of the page it was read from: only a focus stop of this one counts.
  if (!HtmlFocus_IsStop(view, target)) return 0;
  // A stop without text must be an image link, and it is activated at once without taking the
  // focus.
  if (HtmlDoc_Kind(view, target) == HTML_LINK && HtmlDoc_Length(view, target) < HtmlLinkItem::header + 1) {
    HtmlFocus_Activate(view, target);
    return 1;
  }
  HtmlFocus_SetFocus(view, target);
  // HtmlFocus_SetFocus does not paint, so the new focus and scroll position are shown here before
  // the item acts.
  repaint(view);
  HtmlFocus_Activate(view, target);
  return 1;
}

void HtmlLink_Activate(HtmlView* view, int run) {
  if (run < 0 || run >= view->stream_length || HtmlDoc_Kind(view, run) != HTML_LINK) return;
  if (!view->notify) return;
  char href[HTML_ADDRESS_SIZE];
  HtmlDoc_ReadString(view->stream, HtmlDoc_U16(view->stream, run + HtmlLinkItem::href), view->stream_length, href,
                     sizeof href);
  // The resolved address replaces view->address before the copy is made, so it stays changed even
  // if the allocation below fails and no notice is sent.
  HtmlUrl_Resolve(view->base_address, href, view->address, sizeof view->address);
  const std::size_t length = std::strlen(view->address);
  // The callback gets its own copy, which stays intact if view->address changes while it runs.
  char* copy = static_cast<char*>(NAV_ALLOC(length + 1));
  if (!copy) return;
  std::memcpy(copy, view->address, length + 1);
  HtmlImage_CancelFetch(view);
  HtmlNotify record{};
  record.code = HTML_NOTIFY_LINK;
  record.viewer = view;
  record.element = run;
  record.address = copy;
  record.method = view->method_get;
  HtmlNotify_Send(view, &record);
  // The address lives only for the duration of the callback, so a receiver that needs it later has
  // to copy it.
  Helper_Free(copy);
}

int HtmlElem_Find(const HtmlView* view, const char* tag, int n) {
  char name[kNameSize];
  lower(tag, name);
  static const struct {
    const char* tag;
    int kind;
  } kTags[] = {{"hr", HTML_RULE},     {"a", HTML_LINK},       {"img", HTML_IMAGE},
               {"font", HTML_FONT_SIZE}, {"form", HTML_FORM},  {"input", HTML_INPUT},
               {"select", HTML_SELECT}, {"option", HTML_OPTION}, {"textarea", HTML_TEXTAREA}};
  int kind = -1;
  for (const auto& t : kTags)
    if (std::strcmp(t.tag, name) == 0) kind = t.kind;
  if (kind < 0 || n < 0) return -1;
  // n counts from 0 and only items of the wanted kind advance the count, so n = 1 finds the
  // second. It counts items and not tags: each run of a link is one.
  int count = 0;
  for (int o = 0; o < view->stream_length; o = HtmlDoc_Next(view, o))
    if (HtmlDoc_Kind(view, o) == kind && count++ == n) return o;
  return -1;
}

namespace {

// `text` of `length` bytes into out (size - 1 bytes at most, NUL-terminated, nothing when size
// <= 0). -> length + 1.
int copy_answer(const char* text, int length, char* out, int size) {
  // A null buffer or a size of 0 still gets the needed size, so a caller can ask first and
  // allocate then. For "go" with a size of 2 the buffer holds "g" and the answer is 3.
  if (out && size > 0) {
    const int n = std::min(length, size - 1);
    std::memcpy(out, text, static_cast<std::size_t>(n));
    out[n] = '\0';
  }
  return length + 1;
}

// "href" and "accesskey" of a link run: the address as the page wrote it, and the name of the
// access-key entry its tag named (on the link's first run), also when a later link took the key.
int link_attr(const HtmlView* view, int item, const char* name, char* out, int size) {
  if (HtmlDoc_Kind(view, item) != HTML_LINK) return -4;
  if (std::strcmp(name, "accesskey") == 0) {
    const std::uint16_t* first = view->keyed_item;
    const std::uint16_t* last = view->keyed_item + std::clamp(view->keyed_count, 0, HTML_KEYED_ITEMS);
    // The binary search needs keyed_item in ascending order. keyed_entry runs parallel to it, so
    // the position found here also picks the access-key entry.
    const std::uint16_t* at = std::lower_bound(first, last, static_cast<std::uint16_t>(item));
    if (at == last || *at != item) return -4;
    const HtmlAccessKey& key = view->access_keys[view->keyed_entry[at - first] % HTML_ACCESS_KEYS];
    return copy_answer(key.name, static_cast<int>(std::strlen(key.name)), out, size);
  }
  const int reference = HtmlDoc_U16(view->stream, item + HtmlLinkItem::href);
  // The reference must leave room for a chunk header inside the stream before the string is read.
  if (reference == HTML_NONE || reference + HtmlChunkItem::header > view->stream_length) return -4;
  char href[HTML_ADDRESS_SIZE];
  HtmlDoc_ReadString(view->stream, reference, view->stream_length, href, sizeof href);
  return copy_answer(href, static_cast<int>(std::strlen(href)), out, size);
}

}  // namespace

int HtmlElem_GetAttr(const HtmlView* view, int item, const char* attribute, char* out, int size) {
  char name[kNameSize];
  lower(attribute, name);
  const bool link_name = std::strcmp(name, "href") == 0 || std::strcmp(name, "accesskey") == 0;
  // An unknown attribute answers -1 before the item is looked at; -4 means the attribute is known
  // but this item has none or is not an item.
  if (!link_name && std::strcmp(name, "name") != 0) return -1;
  if (!item_start(view, item)) return -4;
  if (link_name) return link_attr(view, item, name, out, size);
  const std::uint8_t* s = view->stream;
  int reference = HTML_NONE;
  // Only select and input items are asked for a name here; other kinds keep HTML_NONE and answer
  // -4.
  if (s[item] == HTML_SELECT) reference = HtmlDoc_U16(s, item + HtmlSelectItem::name);
  if (s[item] == HTML_INPUT) reference = HtmlDoc_U16(s, item + HtmlInputItem::name);
  if (reference == HTML_NONE || reference + HtmlChunkItem::header > view->stream_length) return -4;
  // The name's length comes from the chunk's own length byte, and a chunk shorter than its header
  // counts as empty.
  const int length = std::max(HtmlDoc_Length(view, reference) - HtmlChunkItem::header, 0);
  return copy_answer(reinterpret_cast<const char*>(s + reference + HtmlChunkItem::header), length, out, size);
}

// Gives the same answer as an attribute name that HtmlElem_GetAttr does not know.
int HtmlElem_NotSupported() { return -1; }
