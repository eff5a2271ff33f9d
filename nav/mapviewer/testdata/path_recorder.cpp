/*
 * Implements the IGraphics and IDisplay operations as static functions that write one text line
 * per primitive and then pass the call to the real target, if there is one. The constructor puts
 * these functions into tables held by the recorder itself, and each call finds its recorder again
 * through the owner pointer beside the table. Colours and fill mode are remembered as they are set
 * and are written into the lines of later primitives. State set directly on a target is therefore
 * not seen here; it has to go through the recorder.
 */
#include "nav/mapviewer/testdata/path_recorder.h"

#include <cstdio>

#include "nav/env/helpers.h"

namespace nav::viewer::testdata {

struct RecorderOps {
  // The cast holds only for the pointer that graphics() returns, because it assumes the interface
  // is the base of a PathRecorder::Object.
  static PathRecorder* of(IGraphics* g) { return static_cast<PathRecorder::Object*>(g)->owner; }
  // Reads red from bits 8..15, green from 16..23 and blue from 24..31, leaving the low byte out:
  // 0x33221100 gives "112233". Six digits and the terminator fit the 8 bytes.
  static std::string rgb(NavRGB c) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", (c >> 8) & 0xFF, (c >> 16) & 0xFF, (c >> 24) & 0xFF);
    return text;
  }
  // Starts with the count, then adds x and y for each of the n points. The caller bounds n with
  // count_of, as nothing is checked here.
  static std::string points(const NavPolygon* p, int n) {
    std::string out = std::to_string(n);
    for (int i = 0; i < n; ++i) out += " " + std::to_string(p->points[i].x) + " " + std::to_string(p->points[i].y);
    return out;
  }
  static std::uint32_t add_ref(IBase* b) { return static_cast<std::uint32_t>(++static_cast<PathRecorder::Object*>(b)->refs); }
  // Only counts. The object is a member of the recorder, so reaching zero frees nothing and its
  // lifetime stays that of the recorder.
  static std::uint32_t release(IBase* b) { return static_cast<std::uint32_t>(--static_cast<PathRecorder::Object*>(b)->refs); }
  // Returns the new pen colour, not the previous one. Alpha goes to the target but is neither kept
  // nor written down.
  static NavRGB set_color(IGraphics* g, std::uint8_t r, std::uint8_t gr, std::uint8_t b, std::uint8_t a) {
    PathRecorder* s = of(g);
    s->pen_ = NAV_RGB(r, gr, b);
    if (s->target_) IGraphics_SetColor(s->target_, r, gr, b, a);
    return s->pen_;
  }
  // A colour into the parts the getters answer.
  static int split(NavRGB c, std::uint8_t* r, std::uint8_t* gr, std::uint8_t* b, std::uint8_t* a) {
    // Each output may be null and is then skipped. Alpha is answered as 0, whatever was set.
    if (r) *r = static_cast<std::uint8_t>(c >> 8);
    if (gr) *gr = static_cast<std::uint8_t>(c >> 16);
    if (b) *b = static_cast<std::uint8_t>(c >> 24);
    if (a) *a = 0;
    return NAV_SUCCESS;
  }
  static int get_color(IGraphics* g, std::uint8_t* r, std::uint8_t* gr, std::uint8_t* b, std::uint8_t* a) {
    return split(of(g)->pen_, r, gr, b, a);
  }
  static NavRGB set_fill_color(IGraphics* g, std::uint8_t r, std::uint8_t gr, std::uint8_t b, std::uint8_t a) {
    PathRecorder* s = of(g);
    s->fill_ = NAV_RGB(r, gr, b);
    if (s->target_) IGraphics_SetFillColor(s->target_, r, gr, b, a);
    return s->fill_;
  }
  static int get_fill_color(IGraphics* g, std::uint8_t* r, std::uint8_t* gr, std::uint8_t* b, std::uint8_t* a) {
    return split(of(g)->fill_, r, gr, b, a);
  }
  static int set_fill_mode(IGraphics* g, int mode) {
    PathRecorder* s = of(g);
    s->fillMode_ = mode;
    if (s->target_) IGraphics_SetFillMode(s->target_, mode);
    return 1;
  }
  static int get_fill_mode(IGraphics* g) { return of(g)->fillMode_; }
  static int set_clip(IGraphics* g, const NavClip* c) {
    PathRecorder* s = of(g);
    // A null clip returns 0 and leaves both the kept clip and the target's clip as they were.
    if (!c) return 0;
    // The clip does not affect the recording: primitives are written down with their full
    // coordinates even where they lie outside it.
    s->clip_ = *c;
    if (s->target_) IGraphics_SetClip(s->target_, c);
    return 1;
  }
  static int get_clip(IGraphics* g, NavClip* out) {
    PathRecorder* s = of(g);
    if (!out) return 0;
    // With a target its own answer counts, not the copy in clip_.
    if (s->target_) return IGraphics_GetClip(s->target_, out);
    *out = s->clip_;
    return 1;
  }
  static int draw_point(IGraphics* g, const NavPoint* p) {
    PathRecorder* s = of(g);
    if (!p) return NAV_SUCCESS;
    // The line is written before the target draws, so it stays in the record whatever the target
    // returns.
    s->add("D " + std::to_string(p->x) + " " + std::to_string(p->y) + " " + rgb(s->pen_));
    return s->target_ ? IGraphics_DrawPoint(s->target_, p) : NAV_SUCCESS;
  }
  static int draw_line(IGraphics* g, const NavLine* l) {
    PathRecorder* s = of(g);
    if (!l) return NAV_SUCCESS;
    s->add("L " + std::to_string(l->x1) + " " + std::to_string(l->y1) + " " + std::to_string(l->x2) + " " +
           std::to_string(l->y2) + " " + rgb(s->pen_));
    return s->target_ ? IGraphics_DrawLine(s->target_, l) : NAV_SUCCESS;
  }
  static int draw_rect(IGraphics* g, const NavRect* r) {
    PathRecorder* s = of(g);
    if (!r) return NAV_SUCCESS;
    // The corners are the last pixels inside the rectangle, hence the - 1: x 10, y 20, dx 5, dy 4
    // gives 10 20, 14 20, 14 23 and 10 23.
    const int x0 = r->x, y0 = r->y, x1 = r->x + r->dx - 1, y1 = r->y + r->dy - 1;
    const std::string corners = std::to_string(x0) + " " + std::to_string(y0) + " " + std::to_string(x1) + " " +
                                std::to_string(y0) + " " + std::to_string(x1) + " " + std::to_string(y1) + " " +
                                std::to_string(x0) + " " + std::to_string(y1);
    // Only mode 1 counts as filled. Otherwise the first corner is repeated at the end to close the
    // frame, which makes the 5 points.
    if (s->fillMode_ == 1) s->add("F 4 " + corners + " " + rgb(s->pen_) + " " + rgb(s->fill_));
    else s->add("P 5 " + corners + " " + std::to_string(x0) + " " + std::to_string(y0) + " " + rgb(s->pen_));
    return s->target_ ? IGraphics_DrawRect(s->target_, r) : NAV_SUCCESS;
  }
  static int draw_ellipse(IGraphics* g, const NavEllipse* e) {
    PathRecorder* s = of(g);
    if (!e) return NAV_SUCCESS;
    // Unlike rectangles and polygons, both modes share one record type, so the fill colour is
    // written even when the flag is 0.
    s->add("E " + std::to_string(e->cx) + " " + std::to_string(e->cy) + " " + std::to_string(e->rx) + " " +
           std::to_string(e->ry) + " " + (s->fillMode_ == 1 ? "1 " : "0 ") + rgb(s->pen_) + " " + rgb(s->fill_));
    return s->target_ ? IGraphics_DrawEllipse(s->target_, e) : NAV_SUCCESS;
  }
  // As IGraphics: fewer than 2 points draw nothing, more than 256 only the first 256.
  static int count_of(const NavPolygon* p) {
    // Zero tells the callers to fail without recording or forwarding anything; it also covers a
    // null polygon, missing points and a negative count.
    if (!p || p->count < 2 || !p->points) return 0;
    return p->count > 256 ? 256 : p->count;
  }
  static int draw_polygon(IGraphics* g, const NavPolygon* p) {
    PathRecorder* s = of(g);
    const int n = count_of(p);
    if (!n) return NAV_EFAILED;
    if (s->fillMode_ == 1) {
      s->add("F " + points(p, n) + " " + rgb(s->pen_) + " " + rgb(s->fill_));
    } else {
      // Closes the outline by repeating the first point, so the count grows by one. points()
      // begins with the old count, which substr cuts off: for three points "3 0 0 5 0 5 5" becomes
      // "4 0 0 5 0 5 5 0 0".
      s->add("P " + std::to_string(n + 1) + points(p, n).substr(std::to_string(n).size()) + " " +
             std::to_string(p->points[0].x) + " " + std::to_string(p->points[0].y) + " " + rgb(s->pen_));
    }
    // The target gets the polygon with its own count, not the count limited to 256 for the record.
    return s->target_ ? IGraphics_DrawPolygon(s->target_, p) : NAV_SUCCESS;
  }
  static int draw_polyline(IGraphics* g, const NavPolygon* p) {
    PathRecorder* s = of(g);
    const int n = count_of(p);
    if (!n) return NAV_EFAILED;
    // Stays open and ignores the fill mode, so the count is that of the points given.
    s->add("P " + points(p, n) + " " + rgb(s->pen_));
    return s->target_ ? IGraphics_DrawPolyline(s->target_, p) : NAV_SUCCESS;
  }
};

struct DisplayRecorderOps {
  static PathRecorder* of(IDisplay* d) { return static_cast<PathRecorder::DisplayObject*>(d)->owner; }
  static std::uint32_t add_ref(IBase* b) { return static_cast<std::uint32_t>(++static_cast<PathRecorder::DisplayObject*>(b)->refs); }
  static std::uint32_t release(IBase* b) { return static_cast<std::uint32_t>(--static_cast<PathRecorder::DisplayObject*>(b)->refs); }
  // With a display target its real metrics are used; the fixed ones let layout code run without
  // fonts, and 12 is the sum of ascent and descent.
  static int metrics(IDisplay* d, int font, int* ascent, int* descent) {
    PathRecorder* s = of(d);
    if (s->displayTarget_) return IDisplay_GetFontMetrics(s->displayTarget_, font, ascent, descent);
    if (ascent) *ascent = 10;
    if (descent) *descent = 2;
    return 12;
  }
  static int measure(IDisplay* d, int font, const char16_t* text, int count, int maxWidth, int* fit) {
    PathRecorder* s = of(d);
    if (s->displayTarget_) return IDisplay_MeasureTextEx(s->displayTarget_, font, text, count, maxWidth, fit);
    // A negative count means the text ends at its null character; a null text then measures as
    // empty.
    int n = count < 0 ? (text ? static_cast<int>(std::char_traits<char16_t>::length(text)) : 0) : count;
    // Cuts to whole characters: 10 characters with maxWidth 35 fit 5 and return 30. A negative
    // maxWidth sets no limit.
    if (maxWidth >= 0 && 6 * n > maxWidth) n = maxWidth / 6;
    if (fit) *fit = n;
    return 6 * n;
  }
  static int draw_text(IDisplay* d, int font, const char16_t* text, int count, int x, int y, const NavRect* rect,
                       std::uint32_t flags) {
    PathRecorder* s = of(d);
    if (!text) return NAV_SUCCESS;
    const int n = count < 0 ? static_cast<int>(std::char_traits<char16_t>::length(text)) : count;
    // A UTF-16 unit needs at most three bytes in UTF-8, so four for each, plus four spare, leave
    // room for the terminator.
    std::string utf8(4 * static_cast<std::size_t>(n) + 4, '\0');
    Helper_WideToUtf8(text, n, utf8.data(), static_cast<int>(utf8.size()));
    // Drops the unused rest of the buffer, which would otherwise put null bytes into the record.
    utf8.resize(std::char_traits<char>::length(utf8.c_str()));
    // A line break inside the text would split the record in two, as each primitive must stay on
    // one line.
    for (char& c : utf8)
      if (static_cast<unsigned char>(c) < 32) c = '?';
    s->add("T " + std::to_string(x) + " " + std::to_string(y) + " " + RecorderOps::rgb(s->textColour_) + " " + utf8);
    return s->displayTarget_ ? IDisplay_DrawText(s->displayTarget_, font, text, count, x, y, rect, flags) : NAV_SUCCESS;
  }
  static NavRGB set_color(IDisplay* d, int item, NavRGB c) {
    PathRecorder* s = of(d);
    const NavRGB old = s->textColour_;
    // Only the text colour matters to T records. Without a target the other items are dropped, and
    // the return value is the text colour from before the call.
    if (item == NAV_COLOR_TEXT) s->textColour_ = c;
    return s->displayTarget_ ? IDisplay_SetColor(s->displayTarget_, item, c) : old;
  }
  static IFont* set_font(IDisplay* d, int font, IFont* value) {
    PathRecorder* s = of(d);
    if (s->displayTarget_) return IDisplay_SetFont(s->displayTarget_, font, value);
    // The mask keeps the index inside the four slots, so font 5 shares slot 1. Only the pointer is
    // kept; no reference is taken or released.
    IFont*& slot = s->fonts_[font & 3];
    IFont* old = slot;
    slot = value;
    return old;
  }
  // Rectangles drawn through the display are only forwarded: they add no line and do not raise the
  // primitive count.
  static int draw_rect(IDisplay* d, const NavRect* rect, NavRGB frame, NavRGB fill, std::uint32_t flags) {
    PathRecorder* s = of(d);
    return s->displayTarget_ ? IDisplay_DrawRect(s->displayTarget_, rect, frame, fill, flags) : NAV_SUCCESS;
  }
  // The rest is handed on as it is (nothing without a target).
  static IDisplay* target(IDisplay* d) { return of(d)->displayTarget_; }
  static int bit_blt(IDisplay* d, int x, int y, int dx, int dy, IBitmap* b, int sx, int sy, int rop) {
    return target(d) ? IDisplay_BitBlt(target(d), x, y, dx, dy, b, sx, sy, rop) : NAV_SUCCESS;
  }
  static int update(IDisplay* d, int deferred) { return target(d) ? IDisplay_Update(target(d), deferred) : NAV_SUCCESS; }
  static int backlight(IDisplay* d, int on) { return target(d) ? IDisplay_Backlight(target(d), on) : NAV_SUCCESS; }
  static int fill_rect(IDisplay* d, NavRect* r, int frame, NavRGB c) {
    return target(d) ? IDisplay_FillRect(target(d), r, frame, c) : NAV_SUCCESS;
  }
  // Calls whose result a caller would go on to use report failure or null without a target, while
  // the plain drawing calls report success.
  static int set_destination(IDisplay* d, IBitmap* b) { return target(d) ? IDisplay_SetDestination(target(d), b) : NAV_EFAILED; }
  static IBitmap* get_destination(IDisplay* d) { return target(d) ? IDisplay_GetDestination(target(d)) : nullptr; }
  static int get_device_bitmap(IDisplay* d, IBitmap** out) {
    if (target(d)) return IDisplay_GetDeviceBitmap(target(d), out);
    if (out) *out = nullptr;
    return NAV_EFAILED;
  }
  static int set_clip_rect(IDisplay* d, const NavRect* r) { return target(d) ? IDisplay_SetClipRect(target(d), r) : NAV_SUCCESS; }
  static int get_clip_rect(IDisplay* d, NavRect* r) { return target(d) ? IDisplay_GetClipRect(target(d), r) : NAV_EFAILED; }
  static int nop(IDisplay*) { return NAV_SUCCESS; }
};

PathRecorder::PathRecorder(IGraphics* target, bool keepText, IDisplay* displayTarget)
    : displayTarget_(displayTarget), target_(target), keepText_(keepText) {
  // The tables are members and start out zeroed, so an operation not assigned here stays a null
  // pointer. Support for another operation needs its own line below.
  displayTable_.AddRef = DisplayRecorderOps::add_ref;
  displayTable_.Release = DisplayRecorderOps::release;
  displayTable_.GetFontMetrics = DisplayRecorderOps::metrics;
  displayTable_.MeasureTextEx = DisplayRecorderOps::measure;
  displayTable_.DrawText = DisplayRecorderOps::draw_text;
  displayTable_.SetColor = DisplayRecorderOps::set_color;
  displayTable_.SetFont = DisplayRecorderOps::set_font;
  displayTable_.DrawRect = DisplayRecorderOps::draw_rect;
  displayTable_.BitBlt = DisplayRecorderOps::bit_blt;
  displayTable_.Update = DisplayRecorderOps::update;
  displayTable_.Backlight = DisplayRecorderOps::backlight;
  displayTable_.FillRect = DisplayRecorderOps::fill_rect;
  displayTable_.SetDestination = DisplayRecorderOps::set_destination;
  displayTable_.GetDestination = DisplayRecorderOps::get_destination;
  displayTable_.GetDeviceBitmap = DisplayRecorderOps::get_device_bitmap;
  displayTable_.SetClipRect = DisplayRecorderOps::set_clip_rect;
  displayTable_.GetClipRect = DisplayRecorderOps::get_clip_rect;
  displayTable_.Nop = DisplayRecorderOps::nop;
  displayObject_.ops = &displayTable_;
  displayObject_.refs = 1;
  // The objects point back into this recorder, to its tables and to itself, so it must stay at one
  // address while either interface is in use.
  displayObject_.owner = this;
  table_.AddRef = RecorderOps::add_ref;
  table_.Release = RecorderOps::release;
  table_.SetColor = RecorderOps::set_color;
  table_.GetColor = RecorderOps::get_color;
  table_.SetFillMode = RecorderOps::set_fill_mode;
  table_.GetFillMode = RecorderOps::get_fill_mode;
  table_.SetFillColor = RecorderOps::set_fill_color;
  table_.GetFillColor = RecorderOps::get_fill_color;
  table_.SetClip = RecorderOps::set_clip;
  table_.GetClip = RecorderOps::get_clip;
  table_.DrawPoint = RecorderOps::draw_point;
  table_.DrawLine = RecorderOps::draw_line;
  table_.DrawRect = RecorderOps::draw_rect;
  table_.DrawEllipse = RecorderOps::draw_ellipse;
  table_.DrawPolygon = RecorderOps::draw_polygon;
  table_.DrawPolyline = RecorderOps::draw_polyline;
  object_.ops = &table_;
  object_.refs = 1;
  object_.owner = this;
  // Only the graphics target is held by a reference, which the destructor gives back. The display
  // target gets none, so the caller must keep it alive while display() is used.
  if (target_) IGraphics_AddRef(target_);
}

PathRecorder::~PathRecorder() {
  if (target_) IGraphics_Release(target_);
}

void PathRecorder::add(const std::string& line) {
  // Counts even when the text is not kept, so primitives() works without the memory for the lines.
  ++count_;
  if (!keepText_) return;
  text_ += line;
  text_ += '\n';
}

}  // namespace nav::viewer::testdata
