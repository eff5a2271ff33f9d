// Text sizes and line geometry of the HTML engine.
#include "nav/html/html_sizes.h"

#include <algorithm>

#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/env/shell.h"
#include "nav/html/html_image.h"

namespace {

// Measures text, pictures and form controls for the layout and the painter, and works out line
// positions and scroll limits from them. Setup fills a ladder of four fonts with cached heights;
// selecting a size puts its font into the display's NAV_FONT_NORMAL slot, and later width calls
// measure with whatever that slot holds. Line questions are answered from the line bottoms stored
// in the view's stream, which change when a picture makes its line taller. Each text conversion
// works in a buffer of kMeasureUnits wide units.
constexpr int kMeasureUnits = 256;

IFont* new_font(IShell* shell, std::uint32_t clsid) {
  void* out = nullptr;
  if (IShell_CreateInstance(shell, clsid, &out) != NAV_SUCCESS) return nullptr;
  return static_cast<IFont*>(out);
}

// The class's font, else another reference to the fallback.
IFont* font_or(IShell* shell, std::uint32_t clsid, IFont* fallback) {
  // Either way the caller receives a reference of its own to release.
  if (IFont* f = new_font(shell, clsid)) return f;
  return Nav_AddRef(fallback);
}

// The stored length includes the header, so a run of header size or less has no text. At most 255
// bytes are measured.
int text_run_width(HtmlView* view, int offset, int header) {
  const int length = HtmlDoc_Length(view, offset);
  if (length <= header) return 0;
  char text[256];
  HtmlPaint_CopyBytes(reinterpret_cast<const char*>(view->stream), offset + header, length - header, text, sizeof text);
  return HtmlPaint_TextWidth(view, text);
}

int string_width(HtmlView* view, int reference) {
  char text[256];
  HtmlDoc_ReadString(view->stream, reference, view->stream_length, text, sizeof text);
  return text[0] ? HtmlPaint_TextWidth(view, text) : 0;
}

int image_info_width(IImage* image) {
  NavImageInfo info{};
  IImage_GetInfo(image, &info);
  return info.width;
}

// A loaded picture comes first, then the broken-image picture for an item without a slot; for
// both, a width given in the item beats the picture's own. Otherwise the alt text sets the width,
// even when the item gives one, and without alt text the result is 0.
int image_width(HtmlView* view, int o) {
  const std::uint8_t* s = view->stream;
  const int slot = s[o + HtmlImageItem::slot];
  const int width = HtmlDoc_U16(s, o + HtmlImageItem::width);
  if (HtmlImage_Has(view, slot)) return width != HTML_NONE ? width : HtmlImage_Width(view, slot);
  if (slot == HTML_NO_SLOT && view->broken_image) return width != HTML_NONE ? width : image_info_width(view->broken_image);
  const int alt = HtmlDoc_U16(s, o + HtmlImageItem::alt);
  return alt != HTML_NONE ? string_width(view, alt) : 0;
}

}  // namespace

IFont* HtmlPaint_DisplayFont(IDisplay* display, int font_id) {
  if (!display) return nullptr;
  // Setting a font returns the previous one, so the slot is emptied to read it and refilled at
  // once. No reference is added here; a caller that keeps the font in a releasable slot adds its
  // own.
  IFont* previous = IDisplay_SetFont(display, font_id, nullptr);
  IDisplay_SetFont(display, font_id, previous);
  return previous;
}

int HtmlPaint_FontHeight(IFont* font) {
  if (!font) return 0;
  NavFontInfo info{};
  IFont_GetInfo(font, &info, sizeof info);
  return info.ascent + info.descent;
}

// Needs normal_font and the display set beforehand. Every slot of size_fonts owns one reference,
// even when several share a font, so each can be released separately. Slots are filled in fallback
// order: 2, then 1, then 0, because each may borrow from the one before.
void HtmlPaint_InitFonts(HtmlView* view) {
  IShell* shell = view->shell;
  IFont** size = view->size_fonts;
  view->bold_font = HtmlPaint_DisplayFont(view->display, NAV_FONT_BOLD);
  size[2] = Nav_AddRef(view->bold_font);
  size[1] = font_or(shell, CLSID_FONT_STD, size[2]);
  size[0] = font_or(shell, HTML_FONT_CLASS_SMALL, size[1]);
  IFont* large = HtmlPaint_DisplayFont(view->display, NAV_FONT_LARGE);
  size[3] = Nav_AddRef(large ? large : size[2]);

  const int normal_height = HtmlPaint_FontHeight(view->normal_font);
  // Without a normal or a size-3 font there is nothing to compare: the ladder stays.
  if (view->normal_font && size[3] && HtmlPaint_FontHeight(size[3]) < normal_height) {
    // The display's large font is smaller than its normal one: build the ladder upwards from it.
    Nav_ReleaseAndClear(size[0]);
    IFont* lowest = HtmlPaint_DisplayFont(view->display, NAV_FONT_LARGE);
    if (!lowest) lowest = HtmlPaint_DisplayFont(view->display, NAV_FONT_BOLD);
    size[0] = Nav_AddRef(lowest);
    Nav_ReleaseAndClear(size[1]);
    // From here each slot falls back to the one below it, so the slots must be rebuilt in rising
    // order.
    size[1] = font_or(shell, HTML_FONT_CLASS_UP1, size[0]);
    Nav_ReleaseAndClear(size[2]);
    size[2] = font_or(shell, HTML_FONT_CLASS_UP2, size[1]);
    Nav_ReleaseAndClear(size[3]);
    size[3] = font_or(shell, HTML_FONT_CLASS_UP3, size[2]);
  }
  for (int i = 0; i < 4; ++i) view->size_heights[i] = HtmlPaint_FontHeight(size[i]);
  // The base size is the first slot as tall as the normal font, and 1 if none matches. Heights 12,
  // 14, 14, 18 with a normal height of 14 give 1.
  view->base_size = 1;
  if (view->normal_font) {
    for (int i = 0; i < 4; ++i) {
      if (view->size_heights[i] == normal_height) {
        view->base_size = i;
        break;
      }
    }
  }
}

void HtmlPaint_ReleaseFonts(HtmlView* view) {
  // bold_font holds no reference of its own, so only the ladder is released.
  for (IFont*& f : view->size_fonts) Nav_ReleaseAndClear(f);
}

int HtmlPaint_TextWidthAtSize(HtmlView* view, const char* text, int length, int size) {
  if (size < 0 || size > 3 || !view->size_fonts[size] || length <= 0) return 0;
  char16_t wide[kMeasureUnits];
  const int units = Helper_Utf8ToWide(text, length, wide, kMeasureUnits);
  int width = 0;
  IFont_MeasureText(view->size_fonts[size], wide, units, 0x7FFFFFFF, nullptr, &width);
  return width;
}

int HtmlPaint_LineHeightOfSize(const HtmlView* view, int size) {
  return size >= 0 && size <= 3 ? view->size_heights[size] : 0;
}

void HtmlPaint_SelectSize(HtmlView* view, int size) {
  if (size < 0 || size > 3 || !view->size_fonts[size]) return;
  IDisplay_SetFont(view->display, NAV_FONT_NORMAL, view->size_fonts[size]);
}

int HtmlPaint_TextWidth(HtmlView* view, const char* text) {
  char16_t wide[kMeasureUnits];
  Helper_Utf8ToWide(text, -1, wide, kMeasureUnits);
  return IDisplay_MeasureTextEx(view->display, NAV_FONT_NORMAL, wide, -1, -1, nullptr);
}

int HtmlPaint_PageEnd(const HtmlView* view, int first_line, int height) {
  const int top = view->scroll_offset + HtmlDoc_LineBottom(view, first_line - 1);
  for (int i = std::max(first_line, 0); i < view->line_count; ++i)
    if (view->line_height / 2 - top + HtmlDoc_LineBottom(view, i) >= height) return i + 1;
  return view->line_count;
}

int HtmlPaint_LastFirstLine(const HtmlView* view, int height) {
  const int count = view->line_count;
  if (count < 1) return 0;
  const int total = HtmlDoc_LineBottom(view, count - 1);
  for (int i = 0; i < count; ++i) {
    if (HtmlPaint_PageEnd(view, i, height) != count) continue;
    if (total - HtmlDoc_LineBottom(view, i - 1) <= height || i == count - 1) return i;
  }
  return 0;
}

int HtmlPaint_LineHeight(const HtmlView* view, int line) {
  return HtmlDoc_LineBottom(view, line) - HtmlDoc_LineBottom(view, line - 1);
}

// Sums widths from the offset up to the line end item. Kinds without a case add nothing, including
// font size items, so all text is measured in the font selected at the call.
int HtmlPaint_LineWidth(HtmlView* view, int offset) {
  const std::uint8_t* s = view->stream;
  const int h = view->line_height;
  int width = 0;
  for (int o = offset; o >= 0 && o < view->stream_length && o < HTML_STREAM_SIZE; o = HtmlDoc_Next(view, o)) {
    switch (s[o]) {
      case HTML_LINE_END:
        return width;
      case HTML_TEXT:
        width += text_run_width(view, o, HtmlTextItem::header);
        break;
      case HTML_LINK:
        width += text_run_width(view, o, HtmlLinkItem::header);
        break;
      case HTML_IMAGE:
        width += image_width(view, o);
        break;
      case HTML_INPUT: {
        const int type = s[o + HtmlInputItem::type];
        if (type == HTML_INPUT_HIDDEN) break;
        if (type == HTML_INPUT_SUBMIT || type == HTML_INPUT_RESET) {
          const int value = HtmlDoc_U16(s, o + HtmlInputItem::value);
          if (value != HTML_NONE) width += h + string_width(view, value);
        } else {
          // Controls are sized from the line height: one height plus half a height per character.
          // Height 16 and 10 characters give 16 + 80 = 96.
          width += h + s[o + HtmlInputItem::size_chars] * h / 2;
        }
        break;
      }
      case HTML_SELECT:
        width += h + s[o + HtmlSelectItem::longest] * h / 2;
        break;
      case HTML_TEXTAREA:
        width += h + s[o + HtmlTextareaItem::columns] * h / 2;
        break;
      default:
        break;
    }
  }
  return width;
}

// Only bits 1 and 2 matter, and centring wins if both are set. A centred line wider than the
// rectangle starts left of it: width 120 in 100 gives x - 10.
int HtmlPaint_AlignX(HtmlView* view, int align, int offset, const NavRect& rect) {
  if (align & 1) return rect.x + (rect.dx - HtmlPaint_LineWidth(view, offset)) / 2;
  if (align & 2) return rect.x + rect.dx - HtmlPaint_LineWidth(view, offset);
  return rect.x;
}

void HtmlPaint_GrowLineForImage(HtmlView* view, int offset) {
  std::uint8_t* s = view->stream;
  if (offset < 0 || offset >= view->stream_length || s[offset] != HTML_IMAGE) return;
  int line = -1;
  for (int i = 0; i < view->line_count; ++i) {
    // line_start needs an entry after the last line, since each line ends where the next begins.
    if (view->line_start[i + 1] > offset) {
      line = i;
      break;
    }
  }
  int height = HtmlDoc_U16(s, offset + HtmlImageItem::height);
  if (height == HTML_NONE) height = HtmlImage_Height(view, s[offset + HtmlImageItem::slot]);
  // The missing height, measured from the line's top: top 100, bottom 116 and a 40-pixel picture
  // give 24. Below 1 the line is already tall enough and nothing moves.
  const int delta = HtmlDoc_LineBottom(view, line - 1) + height - HtmlDoc_LineBottom(view, line);
  if (height >= 0 && delta >= 1) {
    for (int o = offset; o < view->stream_length; o = HtmlDoc_Next(view, o)) {
      if (!HtmlDoc_IsVisual(s[o], s, o)) continue;
      // y stays a position: it saturates below HTML_NONE.
      HtmlDoc_PutU16(s, o + 2, std::min(HtmlDoc_Y(s, o) + delta, HTML_NONE - 1));
    }
  }
  // Moved lines can change how many fit, so the page end is recomputed.
  view->end_line = HtmlPaint_PageEnd(view, view->first_line, view->rect.dy);
}

char* HtmlPaint_CopyBytes(const char* source, int start, int count, char* dest, int size) {
  if (!dest || size < 1) return dest;
  // Room is kept for the NUL, and a negative count gives an empty string.
  const int n = std::max(0, std::min(count, size - 1));
  if (n > 0) Helper_memcpy(dest, source + start, static_cast<std::size_t>(n));
  dest[n] = '\0';
  return dest;
}

char* HtmlPaint_FirstLine(const char* text, char* dest, int size) {
  if (!dest || size < 1) return dest;
  int n = 0;
  while (text && text[n] && text[n] != '\n') ++n;
  // Drops the carriage return of a CR LF pair: "ab\r\ncd" gives "ab". One without a following line
  // feed stays.
  if (text && text[n] == '\n' && n > 0 && text[n - 1] == '\r') --n;
  return HtmlPaint_CopyBytes(text ? text : "", 0, n, dest, size);
}
