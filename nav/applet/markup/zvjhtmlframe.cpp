// The page frame of the markup viewer control: image and text bars, body margins, the scroll bar
// of a multi-document page, the tab strip and the running text of the top bar.
#include <algorithm>
#include <cstring>

#include "nav/applet/markup/zvjhtmlviewer3.h"
#include "nav/env/helpers.h"

namespace {

// Lays out and draws what surrounds the HTML area: the bars, the body margins, and the scroll bar
// or tab strip. Layout functions store rectangles in the control and drawing functions read them
// back, so layout comes before drawing. IHtmlViewer3_SetRect takes the bars' sizes off the
// control's rectangle, lays the bars out again and hands the remaining area to the current viewer.
// HtmlViewer3_DrawFrame paints from that state and, for a running text too wide for its bar, arms
// a timer whose callback advances the text and repaints. Tab drawing, pen hits and tab scrolling
// share one width calculation.
constexpr std::uint32_t kTextLeftMiddle = NAV_TEXT_LEFT | NAV_TEXT_MIDDLE | NAV_TEXT_TRANSPARENT;      // 0x8210
constexpr std::uint32_t kTextCentreMiddle = NAV_TEXT_CENTER | NAV_TEXT_MIDDLE | NAV_TEXT_TRANSPARENT;  // 0x8220
constexpr std::uint32_t kMarqueeFirstMs = 2000;
constexpr std::uint32_t kMarqueeStepMs = 500;
constexpr int kPortraitWidth = 240;

HtmlViewer3* control_of(IHtmlViewer3* self) { return static_cast<HtmlViewer3*>(self); }

// A rectangle of display coordinates; values beyond their range stand at its ends.
NavRect rect_of(int x, int y, int dx, int dy) {
  // NavRect holds 16-bit values, and a plain cast would wrap: 40000 would become -25536, while
  // here it stops at 32767.
  const auto coordinate = [](int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); };
  return NavRect{coordinate(x), coordinate(y), coordinate(dx), coordinate(dy)};
}

void fill(HtmlViewer3* c, int x, int y, int dx, int dy, NavRGB colour) {
  const NavRect r = rect_of(x, y, dx, dy);
  IDisplay_DrawRect(c->display, &r, NAV_RGB_NONE, colour, NAV_RECT_FILL);
}

int text_width(HtmlViewer3* c, const char16_t* text, int count = -1) {
  int fit = 0;
  return IDisplay_MeasureTextEx(c->display, NAV_FONT_NORMAL, text, count, 0x7FFF, &fit);
}

// The bar's own font for its text while the normal font is taller than the bar allows: made and
// set as the normal font; null when the bar keeps the normal font.
IFont* bar_font_begin(HtmlViewer3* c, int bar, IFont** previous) {
  *previous = nullptr;
  // Both attributes must be given (-1 stands for absent) and the limit must lie below the
  // control's font height: with a height of 19, font_hmax 16 goes on and 19 keeps the normal font.
  if (c->bar_font_class[bar] < 0 || c->bar_font_hmax[bar] < 0 || c->bar_font_hmax[bar] >= c->font_height) return nullptr;
  void* made = nullptr;
  if (IShell_CreateInstance(c->shell, static_cast<std::uint32_t>(c->bar_font_class[bar]), &made) != NAV_SUCCESS || !made)
    return nullptr;
  auto* font = static_cast<IFont*>(made);
  *previous = IDisplay_SetFont(c->display, NAV_FONT_NORMAL, font);
  return font;
}

void bar_font_end(HtmlViewer3* c, IFont* font, IFont* previous) {
  if (!font) return;
  // The old font goes back first, so that the display no longer draws with the bar's font when the
  // reference made in bar_font_begin is dropped.
  IDisplay_SetFont(c->display, NAV_FONT_NORMAL, previous);
  font->ops->Release(font);
}

int image_size(IImage* image, int* width, int* height) {
  NavImageInfo info{};
  if (!image || !IImage_GetInfo(image, &info)) return 0;
  *width = info.width;
  *height = info.height;
  return 1;
}

// A bar's picture at its place; a scaled bar's picture is told its scaled size for the draw.
void draw_bar_image(HtmlViewer3* c, int bar) {
  IImage* image = c->bar_image[bar];
  const int scale = c->bar_scale[bar];
  int w = 0;
  int h = 0;
  const bool scaled = scale != 1 && image_size(image, &w, &h);
  if (scaled) IImage_SetParm(image, 12, w * scale, h * scale);
  IImage_Draw(image, c->bar_rect[bar].x, c->bar_rect[bar].y);
  if (scaled) IImage_SetParm(image, 12, w, h);
}

// A bar's picture, or its text in the text colour 2 pixels below its top.
void draw_bar_content(HtmlViewer3* c, int bar) {
  if (c->bar_image[bar]) {
    draw_bar_image(c, bar);
  } else if (c->bar_text[bar]) {
    IDisplay_SetColor(c->display, NAV_COLOR_TEXT, c->bar_text_colour[bar]);
    IDisplay_DrawText(c->display, NAV_FONT_NORMAL, c->bar_text[bar], -1, c->bar_rect[bar].x, c->bar_rect[bar].y + 2,
                      nullptr, NAV_TEXT_TRANSPARENT);
  }
}

// The top bar's text in its own font when it has one.
void draw_top_text(HtmlViewer3* c, const char16_t* text, int x, int y, const NavRect* rect, std::uint32_t flags) {
  IFont* previous = nullptr;
  IFont* font = bar_font_begin(c, HV3_BAR_TOP, &previous);
  IDisplay_DrawText(c->display, NAV_FONT_NORMAL, text, -1, x, y, rect, flags);
  bar_font_end(c, font, previous);
}

// The running text over the top bar, from the marquee position on.
void draw_running_text(HtmlViewer3* c) {
  const char16_t* text = c->bar_text[HV3_BAR_TOP];
  // A position equal to the length is still allowed and draws an empty bar for one step; the next
  // step passes the end and becomes -1, which stops the run and shows the whole text again.
  if (!text || c->marquee > static_cast<int>(Helper_wcslen(text))) c->marquee = -1;
  if (!text) return;
  IDisplay_SetColor(c->display, NAV_COLOR_TEXT, c->bar_text_colour[HV3_BAR_TOP]);
  const NavRect& r = c->bar_rect[HV3_BAR_TOP];
  // A text that fits stands still and arms no timer. For a text bar r.dx is the control's width,
  // for a picture bar the picture's width.
  if (c->marquee == -1 || text_width(c, text) <= r.dx) {
    draw_top_text(c, text, r.x, r.y, &r, kTextLeftMiddle);
    return;
  }
  draw_top_text(c, text + c->marquee, r.x, r.y, &r, kTextLeftMiddle);
  if (c->marquee == 0) {
    IShell_CancelTimer(c->shell, HtmlViewer3_OnAnimTimer, c);
    IShell_SetTimer(c->shell, kMarqueeFirstMs, HtmlViewer3_OnAnimTimer, c);
  }
}

// Picture, label and 4 spare pixels: a 16-pixel picture with a 40-pixel label gives 60.
// HtmlViewer3_DrawTabs and HtmlViewer3_ScrollTabs both use this width, so a change here moves
// drawing and scrolling together.
int tab_width(HtmlViewer3* c, const TabEntry& tab) {
  int w = 0;
  int h = 0;
  if (!image_size(tab.image, &w, &h)) w = 0;
  return text_width(c, tab.label) + w + 4;
}

void line(IGraphics* g, int x1, int y1, int x2, int y2) {
  const NavLine l{static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1), static_cast<std::int16_t>(x2),
                  static_cast<std::int16_t>(y2)};
  IGraphics_DrawLine(g, &l);
}

// NavRGB keeps red in bits 8 to 15, green in 16 to 23 and blue in 24 to 31: 0x0080FF00 is red 255,
// green 128, blue 0.
void set_fill(IGraphics* g, NavRGB colour) {
  IGraphics_SetFillColor(g, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF, (colour >> 24) & 0xFF, 0);
}

void set_pen(IGraphics* g, NavRGB colour) {
  IGraphics_SetColor(g, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF, (colour >> 24) & 0xFF, 0);
}

// A scroll mark: a white box at x with a black triangle pointing left or right.
void scroll_mark(HtmlViewer3* c, int x, bool left) {
  const NavRect& s = c->tab_rect;
  const int fh = c->font_height;
  // The box is 2 pixels shorter than the strip, so that the double line along its bottom stays
  // visible. For a font height of 19 it is 12 wide, and its triangle is 9 deep and 19 high.
  fill(c, x, s.y, fh / 2 + 3, s.dy - 2, HV3_WHITE);
  const int top = s.y + 3;
  const int x0 = x + 1;
  const int depth = fh / 2;
  NavPoint points[3];
  if (left) {
    points[0] = {static_cast<std::int16_t>(x0), static_cast<std::int16_t>(top + fh / 2)};
    points[1] = {static_cast<std::int16_t>(x0 + depth), static_cast<std::int16_t>(top)};
    points[2] = {static_cast<std::int16_t>(x0 + depth), static_cast<std::int16_t>(top + fh)};
  } else {
    points[0] = {static_cast<std::int16_t>(x0), static_cast<std::int16_t>(top)};
    points[1] = {static_cast<std::int16_t>(x0 + depth), static_cast<std::int16_t>(top + fh / 2)};
    points[2] = {static_cast<std::int16_t>(x0), static_cast<std::int16_t>(top + fh)};
  }
  IGraphics_SetFillMode(c->graphics, 1);
  set_pen(c->graphics, 0);
  set_fill(c->graphics, 0);
  const NavPolygon triangle{3, points};
  IGraphics_DrawPolygon(c->graphics, &triangle);
}

}  // namespace

int HtmlViewer3_IsPortrait(const HtmlViewer3* c) { return c->rect.dx <= kPortraitWidth ? 1 : 0; }

// A bar needs a picture or a text, and then its condition decides: -1 shows it at either width, 0
// shows the left bar on a control wider than 240, and 1 shows the other bars on one of up to 240.
int HtmlViewer3_BarShown(const HtmlViewer3* c, int bar) {
  if (!c->bar_image[bar] && !c->bar_text[bar]) return 0;
  const int condition = c->bar_condition[bar];
  if (condition == -1) return 1;
  if (bar == HV3_BAR_LEFT) return condition == 0 && !HtmlViewer3_IsPortrait(c);
  return condition == 1 && HtmlViewer3_IsPortrait(c);
}

void HtmlViewer3_LayoutImageBar(HtmlViewer3* c, int bar) {
  int w = 0;
  int h = 0;
  if (!image_size(c->bar_image[bar], &w, &h)) return;
  w *= c->bar_scale[bar];
  h *= c->bar_scale[bar];
  const int box_w = c->bar_box_width[bar] > w ? c->bar_box_width[bar] : -1;
  const int box_h = c->bar_box_height[bar] > h ? c->bar_box_height[bar] : -1;
  const int bw = box_w > 0 ? box_w : w;
  const int bh = box_h > 0 ? box_h : h;
  int x = c->bar_align[bar] == 1 ? (c->rect.dx - bw) / 2 : c->bar_align[bar] == 2 ? c->rect.dx - bw : 0;
  int y = bar == HV3_BAR_BOTTOM ? c->rect.dy - bh : 0;
  // Centres the picture inside the aligned box: with a control 240 wide, a box of 200 aligned
  // right and a picture of 100, x is 40 + 50 = 90.
  if (box_w > 0) x += (box_w - w) / 2;
  if (box_h > 0) y += (box_h - h) / 2;
  c->bar_rect[bar] = rect_of(x, y, w, h);
}

void HtmlViewer3_LayoutTextBar(HtmlViewer3* c, int bar) {
  const char16_t* text = c->bar_text[bar];
  if (!text) return;
  IFont* previous = nullptr;
  IFont* font = bar == HV3_BAR_TOP ? bar_font_begin(c, bar, &previous) : nullptr;
  const int w = text_width(c, text);
  const int fh = IDisplay_GetFontMetrics(c->display, NAV_FONT_NORMAL, nullptr, nullptr);
  bar_font_end(c, font, previous);
  int x = c->bar_align[bar] == 1 ? (c->rect.dx - w) / 2 : c->bar_align[bar] == 2 ? c->rect.dx - w : 0;
  // The height is the text plus the 2 pixels left above it: font height 19 in a control 320 high
  // puts the bottom bar at 299, 21 high.
  const int y = bar == HV3_BAR_BOTTOM ? c->rect.dy - (fh + 2) : 0;
  int width = w;
  if (bar == HV3_BAR_TOP && c->bar_overlap[bar]) {
    x = c->rect.x;
    width = c->rect.dx;
  }
  c->bar_rect[bar] = rect_of(x, y, width, fh + 2);
}

void IHtmlViewer3_SetRect(IHtmlViewer3* self, const NavRect* rect) {
  HtmlViewer3* c = control_of(self);
  if (!c->current || !rect) return;
  // The insets of the bars as they stand at the control's width before this call.
  const int top = HtmlViewer3_BarShown(c, HV3_BAR_TOP) ? c->bar_rect[HV3_BAR_TOP].dy : 0;
  const int bottom = HtmlViewer3_BarShown(c, HV3_BAR_BOTTOM) ? c->bar_rect[HV3_BAR_BOTTOM].dy : 0;
  const int left = HtmlViewer3_BarShown(c, HV3_BAR_LEFT) ? c->bar_rect[HV3_BAR_LEFT].dx : 0;
  c->rect = *rect;
  int x = c->rect.x + left + c->hspace;
  int y = c->rect.y + top + c->vspace;
  // The side margins come off both sides, the left bar off one: 240 wide with hspace 5, no left
  // bar and a scroll bar of 7 leaves 223 for the page.
  int dx = c->rect.dx - 2 * c->hspace - left;
  int dy = c->rect.dy - 2 * c->vspace - top - bottom;
  if (c->multi) {
    if (c->tab_count == 0) {
      if (c->scrollbar_width > 0) dx -= c->scrollbar_width;
    } else {
      // With tabs the strip takes height from the top and no scroll bar width is reserved,
      // matching the choice in HtmlViewer3_DrawFrame.
      y += c->tab_rect.dy;
      dy -= c->tab_rect.dy;
    }
  }
  c->inner = rect_of(x, y, dx < 0 ? 0 : dx, dy < 0 ? 0 : dy);
  for (int bar = 0; bar < HV3_BAR_COUNT; ++bar) {
    if (c->bar_image[bar])
      HtmlViewer3_LayoutImageBar(c, bar);
    else
      HtmlViewer3_LayoutTextBar(c, bar);
  }
  if (c->tab_count > 0) {
    c->tab_rect.x = static_cast<std::int16_t>(c->rect.x + c->hspace);
    c->tab_rect.dx = static_cast<std::int16_t>(c->rect.dx - 2 * c->hspace);
  }
  if (c->unsized) return;
  const NavRect none{0, 0, 0, 0};
  IHtmlViewer* other = c->current == c->viewer_a ? c->viewer_b : c->viewer_a;
  // The viewer not in use is shrunk to nothing, and in launcher mode so is the current one, since
  // HvStyle_Draw paints the menus instead.
  if (other) IHtmlViewer_SetRect(other, &none);
  IHtmlViewer_SetRect(c->current, c->launcher ? &none : &c->inner);
}

void HtmlViewer3_LayoutTabStrip(HtmlViewer3* c) {
  if (c->tab_count == 0) {
    c->tab_rect = NavRect{0, 0, 0, 0};
    return;
  }
  int tallest = c->font_height;
  for (int i = 0; i < c->tab_count; ++i) {
    int w = 0;
    int h = 0;
    if (image_size(c->tabs[i].image, &w, &h) && h > tallest) tallest = h;
  }
  const int top = c->bar_image[HV3_BAR_TOP] || c->bar_text[HV3_BAR_TOP] ? c->bar_rect[HV3_BAR_TOP].dy : 0;
  // The strip is 8 pixels higher than the tallest of font and pictures: font 19 and a picture of
  // 24 give 32. The top bar has to be laid out before, because its height enters into y.
  c->tab_rect = rect_of(c->rect.x + c->hspace, top + c->vspace, c->rect.dx - 2 * c->hspace, tallest + 8);
}

// With top_only the draw stops after the top bar, which is what the marquee timer asks for.
// Returns 0 without a viewer or when both sides of the control are 0.
int HtmlViewer3_DrawFrame(HtmlViewer3* c, int top_only) {
  if (!c->current || (c->rect.dx == 0 && c->rect.dy == 0)) return 0;
  if (HtmlViewer3_BarShown(c, HV3_BAR_TOP)) {
    const NavRect& r = c->bar_rect[HV3_BAR_TOP];
    fill(c, 0, r.y, c->rect.dx, r.dy, c->bar_band[HV3_BAR_TOP]);
    if (c->bar_image[HV3_BAR_TOP]) {
      draw_bar_image(c, HV3_BAR_TOP);
    } else if (!c->bar_overlap[HV3_BAR_TOP]) {
      IDisplay_SetColor(c->display, NAV_COLOR_TEXT, c->bar_text_colour[HV3_BAR_TOP]);
      draw_top_text(c, c->bar_text[HV3_BAR_TOP], r.x, r.y + 2, nullptr, NAV_TEXT_TRANSPARENT);
    }
    if (c->bar_overlap[HV3_BAR_TOP]) draw_running_text(c);
  }
  if (top_only) {
    IDisplay_Update(c->display, 0);
    return 1;
  }
  if (HtmlViewer3_BarShown(c, HV3_BAR_TOPICON)) draw_bar_content(c, HV3_BAR_TOPICON);
  if (HtmlViewer3_BarShown(c, HV3_BAR_BOTTOM)) {
    const NavRect& r = c->bar_rect[HV3_BAR_BOTTOM];
    fill(c, 0, r.y, c->rect.dx, r.dy, c->bar_band[HV3_BAR_BOTTOM]);
    draw_bar_content(c, HV3_BAR_BOTTOM);
  }
  if (HtmlViewer3_BarShown(c, HV3_BAR_LEFT)) {
    const NavRect& r = c->bar_rect[HV3_BAR_LEFT];
    fill(c, r.x, 0, r.dx, c->rect.dy, c->bar_band[HV3_BAR_LEFT]);
    draw_bar_content(c, HV3_BAR_LEFT);
  }
  // The body margins around the HTML area (and the tab strip).
  const bool tabs = c->multi && c->tab_count > 0;
  int y = c->inner.y - c->vspace;
  int h = c->inner.dy + 2 * c->vspace;
  if (tabs) {
    y -= c->tab_rect.dy;
    h += c->tab_rect.dy;
  }
  if (c->hspace > 0) {
    fill(c, c->inner.x - c->hspace, y, c->hspace, h, c->body_colour);
    fill(c, c->inner.x + c->inner.dx, y, c->hspace, h, c->body_colour);
  }
  if (c->vspace > 0) {
    fill(c, c->inner.x - c->hspace, y, c->inner.dx + 2 * c->hspace, c->vspace, c->body_colour);
    fill(c, c->inner.x - c->hspace, y + h - c->vspace, c->inner.dx + 2 * c->hspace, c->vspace, c->body_colour);
  }
  if (c->multi) {
    if (!tabs && c->scrollbar_width > 0 && c->document_count > 0) {
      NavRect r{};
      IHtmlViewer_GetRect(c->current, &r);
      fill(c, r.x + r.dx, r.y, c->scrollbar_width, r.dy, c->scrollbar_track);
      // The fraction is kept so that rounding does not add up over the documents: 100 pixels for 3
      // documents with the last one shown put the thumb at 67 with a height of 33, ending at 100.
      const double step = static_cast<double>(r.dy) / c->document_count;
      fill(c, r.x + r.dx, r.y + static_cast<int>(c->shown * step + 0.5), c->scrollbar_width,
           static_cast<int>(step + 0.5), c->scrollbar_thumb);
    } else if (tabs) {
      HtmlViewer3_DrawTabs(c, 0, 0, 0);
    }
    IDisplay_Update(c->display, 0);
  }
  return 1;
}

void HtmlViewer3_OnAnimTimer(void* data) {
  auto* c = static_cast<HtmlViewer3*>(data);
  // The draw comes before the step, so the timer's first call shows position 0 once more and
  // leaves position 1 for the next call.
  if (c->bar_text[HV3_BAR_TOP] && c->bar_overlap[HV3_BAR_TOP]) HtmlViewer3_DrawFrame(c, 1);
  if (c->marquee != -1) {
    ++c->marquee;
    // The draw of position 0 has armed the first wait again: the step replaces it.
    IShell_CancelTimer(c->shell, HtmlViewer3_OnAnimTimer, c);
    IShell_SetTimer(c->shell, kMarqueeStepMs, HtmlViewer3_OnAnimTimer, c);
  }
}

// Draws the strip and, when pen is set, finds the tab under px, py on the way. Returns 1 for no
// hit, else the tab index in the upper 16 bits and 2 in the lower: tab 3 gives 0x30002.
int HtmlViewer3_DrawTabs(HtmlViewer3* c, int pen, int px, int py) {
  const NavRect s = c->tab_rect;
  const int fh = c->font_height;
  NavRect saved_clip{};
  // Display and graphics have separate clips. Both are saved, set to the strip and put back at the
  // end, along with the graphics colours and fill mode that scroll_mark also changes.
  IDisplay_GetClipRect(c->display, &saved_clip);
  NavClip saved_gclip{};
  IGraphics_GetClip(c->graphics, &saved_gclip);
  std::uint8_t sr = 0, sg = 0, sb = 0, sa = 0;
  IGraphics_GetColor(c->graphics, &sr, &sg, &sb, &sa);
  std::uint8_t fr = 0, fg = 0, fb = 0, fa = 0;
  IGraphics_GetFillColor(c->graphics, &fr, &fg, &fb, &fa);
  const int saved_mode = IGraphics_GetFillMode(c->graphics);
  IDisplay_SetClipRect(c->display, &s);
  NavClip clip = saved_gclip;
  clip.rect = s;
  IGraphics_SetClip(c->graphics, &clip);
  IGraphics_SetColor(c->graphics, 71, 71, 71, 0);

  fill(c, s.x, s.y, s.dx, s.dy, HV3_WHITE);
  line(c->graphics, s.x, s.y + s.dy - 1, s.x + s.dx, s.y + s.dy - 1);
  line(c->graphics, s.x, s.y + s.dy - 2, s.x + s.dx, s.y + s.dy - 2);

  int result = 1;
  int x = s.x - c->tab_scroll + 2;
  for (int i = 0; i < c->tab_count; ++i) {
    const TabEntry& tab = c->tabs[i];
    const int w = tab_width(c, tab);
    const int d = i == c->shown ? 2 : 0;
    // The shown tab stands 2 pixels higher. The rectangle reaches past the strip's bottom, where
    // the clip cuts its lower edge off.
    const NavRect t = rect_of(x, s.y + 4 - d, w, s.dy + 5);
    if ((x > 0 && x < s.x + s.dx) || s.x < x + w) {
      if (pen && result == 1 && px >= t.x && px < t.x + t.dx && py >= t.y && py < t.y + t.dy) result = (i << 16) | 2;
      IGraphics_SetFillMode(c->graphics, 1);
      if (i == c->shown) {
        IGraphics_SetColor(c->graphics, 255, 0, 0, 0);
        IGraphics_SetFillColor(c->graphics, 255, 128, 0, 0);
        IGraphics_DrawRoundRect(c->graphics, &t, 10, 10);
        // Covers the orange cap from 3 pixels down with the tab's colour, and with it the double
        // line, so the tab opens towards the page.
        const NavRect low = rect_of(t.x, t.y + 3, t.dx, t.dy);
        IDisplay_DrawRect(c->display, &low, 0, tab.selected_colour, NAV_RECT_FILL | NAV_RECT_FRAME);
        set_pen(c->graphics, tab.selected_colour);
        line(c->graphics, x + 1, low.y, x + w - 2, low.y);
        IGraphics_SetColor(c->graphics, 71, 71, 71, 0);
      } else {
        set_fill(c->graphics, tab.band_colour);
        IGraphics_DrawRoundRect(c->graphics, &t, 10, 10);
        line(c->graphics, x, s.y + s.dy - 1, x + w, s.y + s.dy - 1);
        line(c->graphics, x, s.y + s.dy - 2, x + w, s.y + s.dy - 2);
      }
      const int top = s.y - d + 6;
      const int height = s.dy - 7;
      int iw = 0;
      int ih = 0;
      if (image_size(tab.image, &iw, &ih)) IImage_Draw(tab.image, x + 2, top + height - ih - 1);
      IDisplay_SetColor(c->display, NAV_COLOR_TEXT, tab.text_colour);
      const NavRect label = rect_of(x + iw, top, w - iw, height);
      IDisplay_DrawText(c->display, NAV_FONT_NORMAL, tab.label, -1, label.x, label.y, &label, kTextCentreMiddle);
    }
    x += w + 1;
  }
  if (c->tab_scroll > 0) scroll_mark(c, s.x, true);
  // x - 1 is the right edge of the last tab. The marks are drawn after the tabs so that they lie
  // on top of them.
  if (x - 1 > s.x + s.dx) scroll_mark(c, s.x + s.dx - fh / 2 - 3, false);

  IGraphics_SetFillMode(c->graphics, saved_mode);
  IGraphics_SetFillColor(c->graphics, fr, fg, fb, fa);
  IGraphics_SetColor(c->graphics, sr, sg, sb, sa);
  IGraphics_SetClip(c->graphics, &saved_gclip);
  IDisplay_SetClipRect(c->display, &saved_clip);
  return result;
}

// Changes tab_scroll just as far as needed to bring tab n into view, but draws nothing; the caller
// has to redraw.
void HtmlViewer3_ScrollTabs(HtmlViewer3* c, int n) {
  if (!c->current || c->tab_count == 0 || n < 0 || n >= c->tab_count) return;
  const NavRect& s = c->tab_rect;
  const int fh = c->font_height;
  int x = s.x - c->tab_scroll + 2;
  for (int i = 0; i < n; ++i) x += tab_width(c, c->tabs[i]) + 1;
  const int w = tab_width(c, c->tabs[n]);
  const bool last = n == c->tab_count - 1;
  // The tab lies beyond the left edge, or so near that the left mark would cover it. It moves to 2
  // pixels from the edge, plus a font height of room unless it is tab 0, for which tab_scroll ends
  // at 0.
  if (x < s.x + 2 || (n != 0 && x - fh < s.x)) {
    c->tab_scroll += x - s.x - 2;
    if (n != 0) c->tab_scroll -= fh;
  } else if (x + w <= s.x + s.dx && (last || x + w <= s.x + s.dx - fh)) {
    // the tab is in view
  } else {
    // Strip from 0 to 240, font height 19, tab at 200 with width 60: the scroll grows by 20 + 19,
    // and the tab then ends at 221. The last tab needs no room for a right mark.
    c->tab_scroll += x + w - (s.x + s.dx);
    if (!last) c->tab_scroll += fh;
  }
}
