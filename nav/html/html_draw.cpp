// The HTML engine's drawing layer on the view's IGraphics and IDisplay.
#include "nav/html/html_draw.h"

#include <algorithm>
#include <array>
#include <utility>

#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/html/html_image.h"

namespace {

// Turns the painter's int coordinates into 16-bit drawing records and hands them to the view's two
// drawing interfaces. Colour is set first and used by whichever shapes follow, since the shape
// calls pass on only geometry and fill mode. The clip is held by the graphics side, and a text
// call lends it to the display for its own duration. Image drawing intersects the picture's box
// with the clip, tells the image which part to show, and then draws it directly or enlarges it
// through an offscreen bitmap.
constexpr int kTextUnits = 256;

// The casts keep 16 bits of each value, so callers must pass coordinates and sizes within
// -32768..32767.
NavRect rect_of(int x, int y, int w, int h) {
  return NavRect{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(w),
                 static_cast<std::int16_t>(h)};
}

void shape(HtmlView* view, int fill_mode, int x, int y, int w, int h) {
  // The mode is set on each call and left behind, so a shape never depends on what was drawn
  // before it.
  IGraphics_SetFillMode(view->graphics, fill_mode);
  const NavRect r = rect_of(x, y, w, h);
  IGraphics_DrawRect(view->graphics, &r);
}

void round_shape(HtmlView* view, int fill_mode, int x, int y, int w, int h, int cw, int ch) {
  IGraphics_SetFillMode(view->graphics, fill_mode);
  const NavRect r = rect_of(x, y, w, h);
  IGraphics_DrawRoundRect(view->graphics, &r, cw, ch);
}

void ellipse(HtmlView* view, int fill_mode, int x, int y, int w, int h) {
  IGraphics_SetFillMode(view->graphics, fill_mode);
  // The halves are integer divisions: a box at x = 10 gets centre 15 and radius 5 for a width of
  // 10 and of 11 alike.
  const NavEllipse e{static_cast<std::int16_t>(x + w / 2), static_cast<std::int16_t>(y + h / 2),
                     static_cast<std::int16_t>(w / 2), static_cast<std::int16_t>(h / 2)};
  IGraphics_DrawEllipse(view->graphics, &e);
}

// The right and bottom corners lie one past the last pixel, so Rect_Contains rejects them against
// the same rectangle: of the four corners of (0, 0, 10, 10), only (0, 0) is inside it.
std::array<RectPoint, 4> corners(const NavRect& r) {
  return {RectPoint{r.x, r.y}, RectPoint{r.x + r.dx, r.y}, RectPoint{r.x + r.dx, r.y + r.dy}, RectPoint{r.x, r.y + r.dy}};
}

bool listed(const RectPoint* list, int count, RectPoint p) {
  for (int i = 0; i < count; ++i)
    if (list[i].x == p.x && list[i].y == p.y) return true;
  return false;
}

RectEdge top_edge(const NavRect& r) { return {r.x, r.y, r.dx}; }
RectEdge bottom_edge(const NavRect& r) { return {r.x, r.y + r.dy, r.dx}; }
RectEdge left_edge(const NavRect& r) { return {r.x, r.y, r.dy}; }
RectEdge right_edge(const NavRect& r) { return {r.x + r.dx, r.y, r.dy}; }

}  // namespace

// ---- colour ----

void HtmlPaint_SetRgb(HtmlView* view, int r, int g, int b) {
  const auto cr = static_cast<std::uint8_t>(r), cg = static_cast<std::uint8_t>(g), cb = static_cast<std::uint8_t>(b);
  IDisplay_SetColor(view->display, NAV_COLOR_TEXT, NAV_RGB(cr, cg, cb));
  // Pen and fill get the same colour because a filled rectangle is also outlined with the pen; an
  // old pen colour would show as a border.
  IGraphics_SetColor(view->graphics, cr, cg, cb, 255);
  IGraphics_SetFillColor(view->graphics, cr, cg, cb, 255);
}

void HtmlPaint_SetColor(HtmlView* view, std::uint32_t colour) {
  // Splits the word from the top down and ignores bits above the low 24: 0x336699 gives 51, 102,
  // 153.
  HtmlPaint_SetRgb(view, static_cast<int>(colour >> 16 & 0xFF), static_cast<int>(colour >> 8 & 0xFF),
                   static_cast<int>(colour & 0xFF));
}

// ---- shapes ----

void HtmlPaint_FillRect(HtmlView* view, int x, int y, int w, int h) { shape(view, 1, x, y, w, h); }
void HtmlPaint_FrameRect(HtmlView* view, int x, int y, int w, int h) { shape(view, 0, x, y, w, h); }

void HtmlPaint_FillRoundRect(HtmlView* view, int x, int y, int w, int h, int cw, int ch) {
  round_shape(view, 1, x, y, w, h, cw, ch);
}
void HtmlPaint_FrameRoundRect(HtmlView* view, int x, int y, int w, int h, int cw, int ch) {
  round_shape(view, 0, x, y, w, h, cw, ch);
}

void HtmlPaint_FillEllipse(HtmlView* view, int x, int y, int w, int h) { ellipse(view, 1, x, y, w, h); }
void HtmlPaint_FrameEllipse(HtmlView* view, int x, int y, int w, int h) { ellipse(view, 0, x, y, w, h); }

void HtmlPaint_DrawLine(HtmlView* view, int x1, int y1, int x2, int y2) {
  const NavLine l{static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1), static_cast<std::int16_t>(x2),
                  static_cast<std::int16_t>(y2)};
  IGraphics_DrawLine(view->graphics, &l);
}

void HtmlPaint_DrawArrow(HtmlView* view, int x, int y, int w, int h) {
  // The tip's x is rounded down to a whole pixel: x = 10 and w = 7 give (10 + 17) / 2 = 13.
  const NavPoint p[3] = {{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)},
                         {static_cast<std::int16_t>(x + w), static_cast<std::int16_t>(y)},
                         {static_cast<std::int16_t>((x + x + w) / 2), static_cast<std::int16_t>(y + h)}};
  const NavPolygon triangle{3, p};
  IGraphics_DrawPolygon(view->graphics, &triangle);
}

// A filled rectangle is filled with the null pen, which stops a pixel short of its right and
// bottom edges, and then framed in the pen colour. In XOR mode that frame would mix the pen
// colour into the edges: so the pen is black (which XOR leaves as it is) and the rectangle one
// pixel larger, whose fill covers exactly the one asked for.
void HtmlPaint_InvertRect(HtmlView* view, int x, int y, int w, int h) {
  IGraphics* g = view->graphics;
  // The state must be read before anything is set, as HtmlPaint_FillRect below changes the fill
  // mode too.
  const int paint_mode = IGraphics_GetPaintMode(g);
  const int fill_mode = IGraphics_GetFillMode(g);
  std::uint8_t r = 0, gr = 0, b = 0, a = 0, pr = 0, pg = 0, pb = 0, pa = 0;
  IGraphics_GetFillColor(g, &r, &gr, &b, &a);
  IGraphics_GetColor(g, &pr, &pg, &pb, &pa);
  IGraphics_SetPaintMode(g, 1);
  // XOR with 255 turns a channel value v into 255 - v, so 51 becomes 204, and inverting the same
  // rectangle a second time brings the picture back.
  IGraphics_SetFillColor(g, 255, 255, 255, 255);
  IGraphics_SetColor(g, 0, 0, 0, 255);
  // With x = 10 and w = 20 the fill of the 21-wide rectangle covers 10..29, and the black frame
  // falls on column 30, where it changes nothing.
  HtmlPaint_FillRect(view, x, y, w + 1, h + 1);
  IGraphics_SetPaintMode(g, paint_mode);
  IGraphics_SetFillMode(g, fill_mode);
  // Alpha goes back as 255, the value that every colour set in this layer has.
  IGraphics_SetFillColor(g, r, gr, b, 255);
  IGraphics_SetColor(g, pr, pg, pb, 255);
}

// ---- clip ----

void HtmlPaint_SetClip(HtmlView* view, int x, int y, int w, int h) { HtmlPaint_SetClip(view, rect_of(x, y, w, h)); }

void HtmlPaint_SetClip(HtmlView* view, const NavRect& clip) {
  NavClip record{};
  // The current record is read first so that its fields other than the rectangle go back
  // unchanged.
  IGraphics_GetClip(view->graphics, &record);
  record.rect = clip;
  IGraphics_SetClip(view->graphics, &record);
}

NavRect HtmlPaint_GetClip(HtmlView* view) {
  NavClip record{};
  IGraphics_GetClip(view->graphics, &record);
  return record.rect;
}

void HtmlPaint_ClipTo(HtmlView* view, int x, int y, int w, int h, const NavRect& o) {
  // The far edges are taken before x, y, w and h change. For x = 5, w = 20 and an outer span of
  // 10..20, right is 25: the left cut gives x = 10, w = 15, and the right cut takes off 5 more,
  // leaving w = 10.
  const int right = x + w, bottom = y + h;
  if (x < o.x) w -= o.x - x, x = o.x;
  if (y < o.y) h -= o.y - y, y = o.y;
  if (right > o.x + o.dx) w -= right - (o.x + o.dx);
  if (bottom > o.y + o.dy) h -= bottom - (o.y + o.dy);
  HtmlPaint_SetClip(view, x, y, w, h);
}

// ---- text ----

void HtmlPaint_DrawTextIn(HtmlView* view, const char* text, int x, int bottom, int width, int extra_height) {
  char16_t wide[kTextUnits];
  // Null text is drawn as an empty string.
  Helper_Utf8ToWide(text ? text : "", -1, wide, kTextUnits);
  const int lh = view->line_height;
  const NavRect box = rect_of(x, bottom - lh, width, lh + extra_height);
  NavRect previous{};
  // The display has a clip of its own, which must be saved before the graphics clip replaces it
  // and put back after the draw, or later display calls would be cut to this one.
  IDisplay_GetClipRect(view->display, &previous);
  const NavRect clip = HtmlPaint_GetClip(view);
  IDisplay_SetClipRect(view->display, &clip);
  IDisplay_DrawText(view->display, NAV_FONT_NORMAL, wide, -1, x, bottom - lh, &box,
                    NAV_TEXT_TRANSPARENT | NAV_TEXT_TOP | NAV_TEXT_LEFT);
  IDisplay_SetClipRect(view->display, &previous);
}

void HtmlPaint_DrawText(HtmlView* view, const char* text, int x, int bottom) {
  const NavRect& v = view->rect;
  // Both sizes are distances to the view's far edges. In a view of (0, 0, 176, 200), x = 10 and
  // bottom = 50 give a width of 166 and an extra height of 150, so the box ends at y = 200.
  HtmlPaint_DrawTextIn(view, text, x, bottom, v.x + v.dx - x, v.y + v.dy - bottom);
}

// ---- rectangles ----

bool Rect_Contains(const NavRect& r, int x, int y) { return r.x <= x && x < r.x + r.dx && r.y <= y && y < r.y + r.dy; }

int Rect_CornersInside(const NavRect& a, const NavRect& b) {
  int n = 0;
  for (RectPoint p : corners(b)) n += Rect_Contains(a, p.x, p.y) ? 1 : 0;
  return n;
}

int Rect_CollectCorners(const NavRect& a, const NavRect& b, RectPoint* list, int count) {
  for (RectPoint p : corners(b))
    if (count < RECT_MAX_POINTS && Rect_Contains(a, p.x, p.y)) list[count++] = p;
  return count;
}

int Rect_AddCrossing(const RectEdge& h, const RectEdge& v, RectPoint* list, int count) {
  if (count >= RECT_MAX_POINTS) return count;
  // Both ends of an edge count here, unlike in Rect_Contains, so crossings at a right or bottom
  // corner are found as well.
  if (!(h.x <= v.x && v.x <= h.x + h.length && v.y <= h.y && h.y <= v.y + v.length)) return count;
  const RectPoint p{v.x, h.y};
  // Repeats must not fill the list, because Rect_Intersect takes four points as proof of an
  // overlap. For (0, 0, 10, 10) and (10, 0, 5, 10) the shared points (10, 0) and (10, 10) would
  // otherwise be entered again and pass as a rectangle of width 0.
  if (listed(list, count, p)) return count;
  list[count++] = p;
  return count;
}

int Rect_EdgeCrossings(const NavRect& inner, const NavRect& outer, RectPoint* list, int count) {
  for (const RectEdge& v : {left_edge(outer), right_edge(outer)}) {
    count = Rect_AddCrossing(top_edge(inner), v, list, count);
    count = Rect_AddCrossing(bottom_edge(inner), v, list, count);
  }
  for (const RectEdge& h : {top_edge(outer), bottom_edge(outer)}) {
    count = Rect_AddCrossing(h, left_edge(inner), list, count);
    count = Rect_AddCrossing(h, right_edge(inner), list, count);
  }
  return count;
}

bool Rect_Intersect(const NavRect& a, const NavRect& b, NavRect* out) {
  const NavRect* inner = &b;
  const NavRect* outer = &a;
  int inside = Rect_CornersInside(*outer, *inner);
  // When b has no corner in a but a has some in b, the roles are swapped, so the cases below see
  // the rectangle that has corners inside as the inner one.
  if (inside == 0 && Rect_CornersInside(b, a) > 0) {
    std::swap(inner, outer);
    inside = Rect_CornersInside(*outer, *inner);
  }
  RectPoint list[RECT_MAX_POINTS];
  int count = 0;
  switch (inside) {
    // An inner rectangle that ends exactly on the outer's right or bottom edge does not arrive
    // here, as its far corners count as outside; the edge crossings then find the same result.
    case 4:
      *out = *inner;
      return true;
    // Example: (0, 0, 10, 10) and (5, 2, 10, 4) collect (5, 2) and (5, 6), the right edge adds
    // (10, 2) and (10, 6), and the result is (5, 2, 5, 4).
    case 2:
      count = Rect_CollectCorners(*outer, *inner, list, count);
      break;
    // The rectangles overlap at a corner, so each may give one: (0, 0, 10, 10) and (6, 7, 10, 10)
    // give (6, 7) and (10, 10), the crossings add (10, 7) and (6, 10), and the result is (6, 7, 4,
    // 3).
    case 1:
      count = Rect_CollectCorners(*outer, *inner, list, count);
      count = Rect_CollectCorners(*inner, *outer, list, count);
      break;
    case 0:
      // Neither holds a corner of the other: the two may still cross, edge over edge.
      break;
    // Three corners inside would put the fourth inside too, so no overlap is lost here.
    default:
      return false;
  }
  count = Rect_EdgeCrossings(*inner, *outer, list, count);
  if (count != RECT_MAX_POINTS) return false;
  // The points come in no fixed order, so the result is their bounding box. Two equal rectangles
  // enter their top left corner twice and fill the list with three different points, which still
  // span the whole area.
  int left = list[0].x, right = list[0].x, top = list[0].y, bottom = list[0].y;
  for (int i = 1; i < count; ++i) {
    left = std::min(left, list[i].x), right = std::max(right, list[i].x);
    top = std::min(top, list[i].y), bottom = std::max(bottom, list[i].y);
  }
  *out = rect_of(left, top, right - left, bottom - top);
  return true;
}

// ---- image items ----

int HtmlImage_DrawItem(HtmlView* view, const NavRect& clip, int slot, int x, int bottom, int width, int height,
                       NavRect* out) {
  IImage* image = HtmlImage_Get(view, slot);
  if (!image) return 0;
  NavImageInfo info{};
  IImage_GetInfo(image, &info);
  const int w = width == -1 ? info.width : width;
  const int h = height == -1 ? info.height : height;
  const NavRect box = rect_of(x, bottom - h, w, h);
  int factor = 1;
  // The largest factor that fits in both directions wins: a 16 x 16 picture in a 70 x 40 box fails
  // at 8 (128) and at 4 (64 > 40) and is doubled.
  for (int f : {8, 4, 2}) {
    if (f * info.width <= w && f * info.height <= h) {
      factor = f;
      break;
    }
  }
  NavRect cut{};
  if (!Rect_Intersect(box, clip, &cut)) return 1;
  // Offset and size are in the picture's own pixels, so screen distances are divided by the
  // factor: a cut of 20 pixels at factor 4 skips 5 picture pixels.
  IImage_SetParm(image, IPARM_OFFSET, (cut.x - x) / factor, (cut.y - box.y) / factor);
  IImage_SetParm(image, IPARM_SIZE, cut.dx / factor, cut.dy / factor);
  // What shows on screen is the cut box, enlarged pictures too (the transform's own box is the
  // picture's size only), so that is what a focused link inverts.
  NavRect given = cut;
  HtmlImage_DrawScaled(view->display, image, cut.x, cut.y, factor, &given);
  *out = cut;
  return 1;
}

void HtmlImage_DrawScaled(IDisplay* display, IImage* image, int x, int y, int factor, NavRect* out) {
  int code = 0;
  switch (factor) {
    case 1:
      IImage_Draw(image, x, y);
      return;
    case 2: code = 8; break;
    case 4: code = 16; break;
    case 8: code = 24; break;
    default: return;
  }
  NavImageInfo info{};
  IImage_GetInfo(image, &info);
  const int w = info.width, h = info.height;
  IBitmap* device = nullptr;
  // The device bitmap has to be released on each way out from here on, and so does the copy once
  // it exists.
  IDisplay_GetDeviceBitmap(display, &device);
  if (!device) return;
  IBitmap* copy = nullptr;
  if (IBitmap_CreateCompatibleBitmap(device, &copy, w, h) != NAV_SUCCESS || !copy) {
    Nav_ReleaseAndClear(device);
    return;
  }
  // The key colour must equal the colour the copy is filled with below, so that parts the image
  // leaves undrawn stay transparent on the screen.
  IBitmap_SetTransparencyColor(copy, NAV_RGB_MAGENTA);
  // Display drawing goes into the copy from here until the destination is set back to the device
  // bitmap, which must happen before the copy is released.
  IDisplay_SetDestination(display, copy);
  const NavRect whole = rect_of(0, 0, w, h);
  // Filled and framed: a fill alone stops a pixel short of the right and bottom edges, and a
  // picture drawn in part would leave that white edge to be enlarged.
  IDisplay_DrawRect(display, &whole, NAV_RGB_NONE, NAV_RGB_MAGENTA, NAV_RECT_FILL | NAV_RECT_FRAME);
  IImage_Draw(image, 0, 0);
  IDisplay_SetDestination(display, device);
  void* transform = nullptr;
  if (IBitmap_QueryInterface(device, CLSID_TRANSFORM, &transform) == NAV_SUCCESS && transform) {
    auto* t = static_cast<ITransform*>(transform);
    // The transform enlarges around the centre of the box it is given, so the box is moved for the
    // result to start at (x, y). With x = 10, w = 20 and factor 2, tx is 20: the box 20..40 has
    // its centre at 30 and grows to 10..50.
    const int tx = x + (w / 2) * (factor - 1), ty = y + (h / 2) * (factor - 1);
    ITransform_TransformBltSimple(t, tx, ty, copy, 0, 0, w, h, code);
    if (out) *out = rect_of(tx, ty, w, h);
    ITransform_Release(t);
  }
  Nav_ReleaseAndClear(copy);
  Nav_ReleaseAndClear(device);
}
