// What the viewer draws over the map layers: the applet's marks (symbol and white text box), the
// orientation image (a north image, or a rose with a needle turned with the map, magnified
// through a colour-keyed bitmap) and the scale bar in metres or miles.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "nav/draw/draw.h"
#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/mapviewer/furniture.h"
#include "nav/mapviewer/mapdraw.h"
#include "nav/mapviewer/renderer.h"
#include "nav/mapviewer/view.h"

namespace nav::viewer {
namespace {

// Null for a null object or one without a state slot. Otherwise it returns what the slot holds,
// which may itself be null, so callers test the result.
ViewerState* st(MViewerObject* v) { return v && v->state ? *v->state : nullptr; }

// ScaleBar_Choose takes the first step that fits and falls back to the last, so both tables must
// stay sorted from largest to smallest.
constexpr int kMetreSteps[] = {50000, 30000, 20000, 10000, 5000, 3000, 2000, 1000, 500,
                               300,   200,   100,   50,    30,   20,   10,   5,    1};
constexpr int kMileSteps[] = {48000, 32000, 16000, 8000, 4800, 3200, 1600, 800, 480, 320, 160, 80, 48, 32, 16, 8};

int font_height(IDisplay* d) {
  int ascent = 0, descent = 0;
  IDisplay_GetFontMetrics(d, NAV_FONT_NORMAL, &ascent, &descent);
  return ascent + descent;
}

}  // namespace

// With q = 40 and maxLength = 30 the bar must stay under 60 pixels: 2,000 m would take 80, 1,000 m
// takes 40, so the result is {1000, 40, true}.
ScaleBarStep ScaleBar_Choose(std::int64_t q, int maxLength, bool miles) {
  const int* steps = miles ? kMileSteps : kMetreSteps;
  const int n = miles ? static_cast<int>(std::size(kMileSteps)) : static_cast<int>(std::size(kMetreSteps));
  for (int i = 0; i < n; ++i) {
    // The product is formed in 64 bits before the division, so a large q cannot overflow an int
    // here. The quotient is cut to whole pixels.
    const std::int64_t length = q * steps[i] / 1000;
    if (length < 2 * maxLength) return {steps[i], static_cast<int>(length), true};
  }
  // Even the smallest step is too long, so its real length is returned with the text flag off and
  // the caller draws a bracket without a caption.
  return {steps[n - 1], static_cast<int>(q * steps[n - 1] / 1000), false};
}

// Each branch cuts to one significant group: 4800 gives "3 mi.", 800 gives "0.5mi.", 48 gives
// "0.03mi." and 8 gives "0.005mi.". Metres from 1,000 up lose any part of a kilometre, which the
// step table does not contain.
std::string ScaleBar_Text(int d, bool miles) {
  char text[32];
  if (!miles) {
    if (d < 1000) std::snprintf(text, sizeof text, "%dm", d);
    else std::snprintf(text, sizeof text, "%dkm", d / 1000);
  } else if (d / 1600 >= 1) {
    std::snprintf(text, sizeof text, "%d mi.", d / 1600);
  } else if (d / 160 >= 1) {
    // Here d is below 1,600, so d / 160 is a single digit from 1 to 9. The next two branches keep
    // to one digit in the same way, which makes the fixed zeros after the point correct.
    std::snprintf(text, sizeof text, "0.%dmi.", d / 160);
  } else if (d / 16 >= 1) {
    std::snprintf(text, sizeof text, "0.0%dmi.", d / 16);
  } else {
    std::snprintf(text, sizeof text, "0.00%dmi.", d * 10 / 16);
  }
  return text;
}

void MapDraw_Mark(MViewerObject* v, IGraphics* g, const ViewRect& rect, std::int32_t lon, std::int32_t lat,
                  int scaleClass, std::uint32_t zoom, int angle, int index, int highlight) {
  ViewerState* s = st(v);
  if (!s) return;
  // Called before the image, index and canvas checks, so it also runs for marks that are then left
  // undrawn.
  MapDraw_Observe(s, LayerCall::Mark, index, highlight);
  if (!s->markImage || index < 0 || index >= s->markCount || !g) return;
  const MarkRecord& m = s->marks[index];
  // A mark that carries a detail string stays hidden while the state's scale class is below
  // markDetailLevel; marks with an empty one show at every class.
  if (s->scaleClass < s->markDetailLevel && m.detail[0] != 0) return;
  // The conversion works on a copy, so the stored record keeps its own coordinates and can be
  // projected again on the next draw.
  GeoPoint at{m.lon, m.lat};
  to_internal(s, at.lon, at.lat);
  const PixelRect view = pixel_rect(rect);
  std::int32_t x = 0, y = 0;
  if (View_GeoToScreen(s, view, lon, lat, &at, scaleClass, zoom, angle, &x, &y) != 1) return;
  const int cw = s->markCellWidth, ch = s->markCellHeight;
  if (m.symbol != 0xFFFF && m.showSymbol == 1) {
    // The sheet holds ten cells a row: symbol 23 is column 3, row 2, at (3 * cw, 2 * ch). The
    // value 0xFFFF stands for no symbol.
    std::int32_t sx = cw * (m.symbol % 10), sy = ch * (m.symbol / 10);
    std::int32_t dx = x - cw / 2, dy = y - ch / 2, w = cw, h = ch;
    if (ClipSheetBlock(sx, sy, dx, dy, w, h, view)) {
      if (highlight) {
        // The highlight changes the pen and the fill mode, so both are read first and put back
        // before the symbol is drawn.
        std::uint8_t r = 0, gr = 0, b = 0, a = 0;
        IGraphics_GetColor(g, &r, &gr, &b, &a);
        const int mode = IGraphics_GetFillMode(g);
        IGraphics_SetColor(g, 255, 0, 0, 255);
        IGraphics_SetFillMode(g, 0);
        // Two outlines lie one and two pixels outside the clipped symbol: with dx = 10 and w = 16
        // they start at 9 and 8 and are 18 and 20 wide.
        for (int o = 1; o <= 2; ++o) {
          const NavRect frame{static_cast<std::int16_t>(dx - o), static_cast<std::int16_t>(dy - o),
                              static_cast<std::int16_t>(w + 2 * o), static_cast<std::int16_t>(h + 2 * o)};
          IGraphics_DrawRect(g, &frame);
        }
        IGraphics_SetColor(g, r, gr, b, 255);
        IGraphics_SetFillMode(g, mode);
      }
      // The sheet image is shared by the marks, so the offset and size that pick one cell are set
      // anew before each draw.
      IImage_SetParm(s->markImage, IPARM_OFFSET, sx, sy);
      IImage_SetParm(s->markImage, IPARM_SIZE, w, h);
      IImage_Draw(s->markImage, dx, dy);
    }
  }
  // The text does not depend on the symbol: it is drawn at the same place when the mark has no
  // symbol or the symbol was clipped away.
  if (m.showText == 1 && m.text[0] != 0) {
    // The text field may lack its terminator: never read past its 64 bytes.
    const int bytes = static_cast<int>(strnlen(m.text, sizeof m.text));
    // 64 bytes of UTF-8 give at most 64 UTF-16 units, so the buffer cannot fill up, and its zeroed
    // tail ends the string.
    char16_t text[257] = {};
    Helper_Utf8ToWide(m.text, bytes, text, 257);
    const int n = static_cast<int>(std::char_traits<char16_t>::length(text));
    if (n <= 0) return;
    const int h = font_height(v->display);
    const int w = IDisplay_MeasureTextEx(v->display, NAV_FONT_NORMAL, text, n, -1, nullptr);
    // The box starts one pixel right of the symbol's cell and is centred on the point's height: x
    // = 100 and cw = 16 give bx = 109.
    const std::int16_t bx = static_cast<std::int16_t>(x + cw / 2 + 1), by = static_cast<std::int16_t>(y - h / 2);
    // These colours and the fill mode stay set on return, so whatever draws on g next must set its
    // own, as the overlay and the scale bar do.
    IGraphics_SetColor(g, 255, 255, 255, 255);
    IGraphics_SetFillColor(g, 255, 255, 255, 255);
    IGraphics_SetFillMode(g, 1);
    const NavRect box{bx, by, static_cast<std::int16_t>(w), static_cast<std::int16_t>(h)};
    IGraphics_DrawRect(g, &box);
    IDisplay_SetColor(v->display, NAV_COLOR_TEXT, 0);
    // The text rectangle runs from the box to the view's right and bottom edges, so a long text
    // ends at the view and not at its measured width.
    const NavRect within{bx, by, static_cast<std::int16_t>(view.right - bx), static_cast<std::int16_t>(view.bottom - by)};
    IDisplay_DrawText(v->display, NAV_FONT_NORMAL, text, n, bx, by, &within, 0x8110);
  }
}

int MapDraw_OverlayImage(IDisplay* display, IImage* image, int x, int y, std::uint32_t magnification) {
  if (!display || !image) return 0;
  if (magnification == 1) {
    IImage_Draw(image, x, y);
    return 1;
  }
  int code = 0;
  // An unsupported magnification such as 0 or 3 leaves here, before a bitmap is created or the
  // display's destination is touched.
  switch (magnification) {
    case 2: code = 8; break;
    case 4: code = 16; break;
    case 8: code = 24; break;
    default: return 0;
  }
  NavImageInfo info{};
  IImage_GetInfo(image, &info);
  const int w = info.width, h = info.height;
  IBitmap* destination = IDisplay_GetDestination(display);
  if (!destination || w <= 0 || h <= 0) return 0;
  IBitmap* copy = nullptr;
  if (IBitmap_CreateCompatibleBitmap(destination, &copy, w, h) != NAV_SUCCESS || !copy) return 0;
  // The copy is filled with the key colour before the image is drawn on it, so whatever the image
  // leaves uncovered stays transparent in the enlarged blit.
  IBitmap_SetTransparencyColor(copy, IBitmap_RGBToNative(copy, NAV_RGB_MAGENTA));
  IDisplay_SetDestination(display, copy);
  const NavRect all{0, 0, static_cast<std::int16_t>(w), static_cast<std::int16_t>(h)};
  IDisplay_DrawRect(display, &all, NAV_RGB_MAGENTA, NAV_RGB_MAGENTA, NAV_RECT_FILL | NAV_RECT_FRAME);
  IImage_Draw(image, 0, 0);
  // The display gets its own destination back before the blit; otherwise later drawing would land
  // in the temporary copy.
  IDisplay_SetDestination(display, destination);
  void* t = nullptr;
  int drawn = 0;
  if (IBitmap_QueryInterface(destination, CLSID_TRANSFORM, &t) == NAV_SUCCESS && t) {
    auto* transform = static_cast<ITransform*>(t);
    const int f = static_cast<int>(magnification);
    // The shift puts the block's centre where the enlarged image's centre belongs, so the top left
    // corner stays at (x, y): for w = 40 and f = 2 the block moves 20 right, its centre to x + 40,
    // the middle of 80 pixels.
    drawn = ITransform_TransformBltSimple(transform, x + (w / 2) * (f - 1), y + (h / 2) * (f - 1), copy, 0, 0, w, h,
                                          code) == NAV_SUCCESS;
    ITransform_Release(transform);
  }
  IBitmap_Release(destination);
  IBitmap_Release(copy);
  return drawn;
}

// A view at angle 0 shows only the north image. Any other angle shows the rose and then the needle
// over it; without a canvas the rose still appears, but no needle.
void MapDraw_Overlay(MViewerObject* v, IGraphics* g, int angle) {
  ViewerState* s = st(v);
  if (!s) return;
  MapDraw_Observe(s, LayerCall::Overlay, -1, angle);
  const std::uint32_t mag = s->overlayMagnification;
  if (angle == 0) {
    if (s->overlayImageNorth) MapDraw_OverlayImage(v->display, s->overlayImageNorth, s->overlayX, s->overlayY, mag);
    return;
  }
  if (!s->overlayImageRotated) return;
  // A magnification the image cannot have draws neither the rose nor its needle.
  if (!MapDraw_OverlayImage(v->display, s->overlayImageRotated, s->overlayX, s->overlayY, mag) || !g) return;
  NavImageInfo info{};
  IImage_GetInfo(s->overlayImageRotated, &info);
  // The needle is built from the magnified size so that it grows with the rose.
  const int W = static_cast<std::int16_t>(info.width * mag), H = static_cast<std::int16_t>(info.height * mag);
  const std::int16_t offset[2] = {s->overlayX, s->overlayY};
  auto rotated = [&](int x, int y) {
    ScreenPoint p{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
    Proj_Rotate16(s, p, angle, offset, W / 2, H / 2);
    return NavPoint{p.x, p.y};
  };
  // The needle's points are relative to the image's corner. For a 90 x 90 rose they are (30, 45)
  // and (60, 45) for the shared base and (45, 10) and (45, 80) for the tips, each turned about
  // (45, 45).
  const NavPoint a = rotated(W / 3, H / 2), b = rotated(2 * W / 3, H / 2);
  const NavPoint halves[2] = {rotated(W / 2, H / 9), rotated(W / 2, 8 * H / 9)};
  const std::uint8_t fills[2] = {0, 255};  // red north, white south (green and blue)
  IGraphics_SetFillMode(g, 1);
  IGraphics_SetColor(g, 0, 0, 0, 255);
  for (int i = 0; i < 2; ++i) {
    IGraphics_SetFillColor(g, 255, fills[i], fills[i], 255);
    // The first corner is repeated as the fourth point: the filled polygon uses three points,
    // while the polyline needs the fourth to close the outline.
    const NavPoint triangle[4] = {a, b, halves[i], a};
    const NavPolygon polygon{3, triangle};
    IGraphics_DrawPolygon(g, &polygon);
    const NavPolygon outline{4, triangle};
    IGraphics_DrawPolyline(g, &outline);
  }
}

void MapDraw_ScaleBar(MViewerObject* v, IGraphics* g, const ViewRect& rect, std::int32_t lon, std::int32_t lat,
                      int scaleClass, std::uint32_t zoom) {
  ViewerState* s = st(v);
  if (!s) return;
  MapDraw_Observe(s, LayerCall::ScaleBar, -1, 0);
  if (!g) return;
  const PixelRect r = pixel_rect(rect);
  const int fh = font_height(v->display);
  // Fonts taller than 24 pixels double t, the unit for stroke width, leg height and spacing, so
  // bar and caption grow together.
  const int t = fh > 24 ? 2 : 1;
  // Half the length limit: a 240 pixel view with t = 1 gives min(48, 30) = 30, so the bar stays
  // below 60 pixels.
  const int m = std::min<int>(rect.w / 5, 30 * t);
  GeoPoint left{}, right{};
  if (!View_ScreenToGeo(s, r, lon, lat, left, scaleClass, zoom, 0, r.left, r.bottom) ||
      !View_ScreenToGeo(s, r, lon, lat, right, scaleClass, zoom, 0, r.right, r.bottom))
    return;
  const std::int64_t span = static_cast<std::int64_t>(right.lon) - left.lon;
  // Both corners can fall on the same longitude, and the next line divides by the span.
  if (span == 0) return;
  // Pixels per kilometre, with 40,000 internal longitude units counted as one kilometre: 240
  // pixels over a span of 240,000 give q = 40.
  const std::int64_t q = static_cast<std::int64_t>(rect.w) * 40000 / span;
  const bool miles = (s->scaleBarOptions & 0x10) != 0;
  const ScaleBarStep step = ScaleBar_Choose(q, m, miles);
  const int cx = s->scaleBarCentreX, y2 = r.bottom, bottom = s->scaleBarBottom;
  if (step.withText) {
    const std::string text8 = ScaleBar_Text(step.metres, miles);
    char16_t text[33] = {};
    Helper_Utf8ToWide(text8.c_str(), static_cast<int>(text8.size()), text, 33);
    const int n = static_cast<int>(std::char_traits<char16_t>::length(text));
    const int tw = IDisplay_MeasureTextEx(v->display, NAV_FONT_NORMAL, text, n, -1, nullptr);
    // The caption box begins one font height above the bracket and reaches down to its base. It
    // widens to the measured text when that is longer than 2 * m.
    const int x0 = cx - m + t, y0 = y2 - 5 * t - bottom - fh;
    const int bw = std::max(2 * m, tw), bh = 5 * t + fh;
    auto put = [&](int dx, int dy) {
      const NavRect box{static_cast<std::int16_t>(x0 + dx), static_cast<std::int16_t>(y0 + dy), static_cast<std::int16_t>(bw),
                        static_cast<std::int16_t>(bh)};
      IDisplay_DrawText(v->display, NAV_FONT_NORMAL, text, n, box.x, box.y, &box, 0x8020);
    };
    IDisplay_SetColor(v->display, NAV_COLOR_TEXT, 0xFFFFFF00u);
    // White copies go down first, then the black text twice, one pixel apart, which thickens it.
    // The white offsets -1, 0 and 2 surround both black columns; drawn later they would cover
    // them.
    for (const auto& o : {std::pair{0, -1}, {0, 1}, {-1, -1}, {-1, 1}, {2, -1}, {2, 1}}) put(o.first, o.second);
    IDisplay_SetColor(v->display, NAV_COLOR_TEXT, 0);
    put(0, 0);
    put(1, 0);
  }
  const int L = step.length;
  const int top = y2 - 5 * t - bottom, base = y2 - bottom;
  const int x0 = cx - L / 2, x1 = cx + L / 2;
  IGraphics_SetColor(g, 0, 0, 0, 255);
  // Each turn moves the legs and the base one pixel inwards, so the stroke becomes 2 * t thick
  // without growing past x0, x1 or base. The top stays open.
  for (int k = 0; k < 2 * t; ++k) {
    const NavPoint bracket[4] = {{static_cast<std::int16_t>(x0 + k), static_cast<std::int16_t>(top)},
                                 {static_cast<std::int16_t>(x0 + k), static_cast<std::int16_t>(base - k)},
                                 {static_cast<std::int16_t>(x1 - k), static_cast<std::int16_t>(base - k)},
                                 {static_cast<std::int16_t>(x1 - k), static_cast<std::int16_t>(top)}};
    const NavPolygon outline{4, bracket};
    IGraphics_DrawPolyline(g, &outline);
  }
  // White round the bracket: one pixel outside the outer one, one inside the inner one.
  const int inner = 2 * t;
  auto p = [](int x, int y) { return NavPoint{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)}; };
  // The ninth point repeats the first to close the outline. With t = 1 the black legs fill columns
  // x0 and x0 + 1, so the inner white line runs at x0 + 2.
  const NavPoint halo[9] = {p(x0 - 1, top - 1),     p(x0 - 1, base + 1),      p(x1 + 1, base + 1),
                            p(x1 + 1, top - 1),     p(x1 - inner, top - 1),   p(x1 - inner, base - inner),
                            p(x0 + inner, base - inner), p(x0 + inner, top - 1), p(x0 - 1, top - 1)};
  IGraphics_SetColor(g, 255, 255, 255, 255);
  const NavPolygon outline{9, halo};
  IGraphics_DrawPolyline(g, &outline);
}

}  // namespace nav::viewer
