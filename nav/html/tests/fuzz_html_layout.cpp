// Pages are outside input: any bytes are laid out, every query on the stream is run over the
// result, which must stay well formed, and the page is painted and hit-tested. The first byte
// picks the width (240, 320 or 176) and property bit 0 (its top bit); the rest is the page.
#include <cstddef>
#include <cstdint>

#include "nav/html/html_dump.h"
#include "nav/html/html_image.h"
#include "nav/html/html_paint.h"
#include "nav/html/html_sizes.h"
#include "nav/html/html_view.h"
#include "nav/html/tests/temp_view.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// Every reference field of an item points at an item of the stream, or is none.
void check_reference(const HtmlView* view, const bool* starts, int offset) {
  const int reference = HtmlDoc_U16(view->stream, offset);
  check(reference == HTML_NONE || (reference < view->stream_length && starts[reference]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  HtmlView* view = HtmlTest_TempView();
  if (!view || size < 1) return 0;
  static constexpr int kWidths[] = {240, 320, 176};
  const int width = kWidths[(data[0] & 0x7F) % 3];
  view->properties = data[0] >> 7;
  if (!HtmlView_LoadPage(view, reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1))) return 0;
  HtmlView_LayOut(view, width, 320);

  // The stream: items chain exactly to its length, within its size.
  const std::uint8_t* s = view->stream;
  check(view->stream_length <= HTML_STREAM_SIZE);
  static bool starts[HTML_STREAM_SIZE];
  for (bool& b : starts) b = false;
  int o = 0;
  while (o < view->stream_length) {
    starts[o] = true;
    check(s[o] <= HTML_FONT_SIZE && s[o + 1] >= 2);
    o += s[o + 1];
  }
  check(o == view->stream_length);
  check(view->line_count >= 1 && view->line_count <= HTML_MAX_LINES);
  check(view->attr_length <= HTML_ATTR_STACK_SIZE);
  check(view->image_count <= HTML_MAX_SLOT + 1);

  for (o = 0; o < view->stream_length; o = HtmlDoc_Next(view, o)) {
    const int kind = s[o];
    HtmlDoc_IsVisual(kind, s, o);
    switch (kind) {
      case HTML_LINK:
        check_reference(view, starts, o + HtmlLinkItem::href);
        break;
      case HTML_IMAGE:
        check_reference(view, starts, o + HtmlImageItem::alt);
        check_reference(view, starts, o + HtmlImageItem::src);
        check_reference(view, starts, o + HtmlImageItem::link);
        HtmlPaint_GrowLineForImage(view, o);
        break;
      case HTML_INPUT:
        check_reference(view, starts, o + HtmlInputItem::name);
        check_reference(view, starts, o + HtmlInputItem::value);
        check_reference(view, starts, o + HtmlInputItem::form);
        break;
      case HTML_SELECT:
        check_reference(view, starts, o + HtmlSelectItem::name);
        check_reference(view, starts, o + HtmlSelectItem::form);
        break;
      case HTML_TEXTAREA:
        check_reference(view, starts, o + HtmlTextareaItem::name);
        check_reference(view, starts, o + HtmlTextareaItem::content);
        check_reference(view, starts, o + HtmlTextareaItem::form);
        break;
      case HTML_FORM:
        check_reference(view, starts, o + HtmlFormItem::action);
        break;
      case HTML_TABLE:
        check_reference(view, starts, o + HtmlTableItem::source);
        break;
      case HTML_CELL:
        if (HtmlDoc_IsTableEnd(s, o)) break;
        check_reference(view, starts, o + HtmlCellItem::source);
        check(o + HtmlDoc_U16(s, o + HtmlCellItem::total) <= view->stream_length);
        break;
      case HTML_STRING:
      case HTML_ANCHOR: {
        char text[300];
        HtmlDoc_ReadString(s, o, view->stream_length, text, sizeof text);
        HtmlDoc_StringLength(s, o, view->stream_length);
        HtmlDoc_FindImageBySource(view, o);
        break;
      }
      default:
        break;
    }
    if (kind == HTML_LINK || kind == HTML_INPUT || kind == HTML_SELECT || kind == HTML_TEXTAREA) {
      view->focus = o;
      HtmlDoc_FocusedLinkGroup(view);
      HtmlDoc_FindFocusable(view, o, 0, view->line_count, 0, 0x7FFF, true);
      HtmlDoc_FindFocusable(view, o, 0, view->line_count, 0, 0x7FFF, false);
    }
  }
  int last_link = -1;
  for (o = 0; o < view->stream_length; o = HtmlDoc_Next(view, o))
    if (s[o] == HTML_LINK) last_link = o;
  view->focus = -1;
  for (int line = -1; line <= view->line_count; ++line) {
    HtmlDoc_LineBottom(view, line);
    HtmlPaint_LineHeight(view, line);
    if (line < 0 || line >= view->line_count) continue;
    const int start = view->line_start[line];
    check(start <= view->line_start[line + 1] && view->line_start[line + 1] <= view->stream_length);
    HtmlDoc_RangeBaseline(view, start, view->stream_length);
    HtmlPaint_LineWidth(view, start);
    HtmlPaint_AlignX(view, 1, start, NavRect{0, 0, static_cast<std::int16_t>(width), 320});
    HtmlPaint_PageEnd(view, line, 320);
  }
  HtmlDoc_RangeBottom(s, view->stream_length);
  HtmlPaint_LastFirstLine(view, 320);
  HtmlDump_View(view);

  // The painter walks the same stream: from the top with a pen point, and from the middle line
  // with the focus on the last link.
  view->first_line = 0;
  view->end_line = HtmlPaint_PageEnd(view, 0, 320);
  const int hit = HtmlPaint_Paint(view, 20, 20);
  check(hit == -1 || (hit < view->stream_length && starts[hit]));
  view->first_line = view->line_count / 2;
  view->end_line = HtmlPaint_PageEnd(view, view->first_line, 320);
  view->focus = last_link;
  HtmlPaint_Paint(view, HTML_NO_PEN, HTML_NO_PEN);
  view->first_line = 0;
  view->focus = -1;
  return 0;
}
