// The GPS status picture: the message band, the coordinates, the signal bars of the five
// strongest satellites and the sky plot, all drawn into the dialog's off-screen DC.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nav/host/gps_dialogs.h"
#include "nav/host/gps_status_internal.h"
#include "platform/api/gdi.h"
#include "platform/api/resources.h"

namespace {

using nav::gps::SatelliteInView;
using nav::gps::SatelliteTable;

// Draws the whole status picture into the DC it is given. GpsStatus_Draw divides the client area
// with GpsStatus_Layout, then paints the message, the coordinates, the signal bars and the sky
// plot in turn, the last two from a copy of the table sorted by signal. The position does not come
// from the table but from the shared GpsStatusData, so callers store it before drawing. Each part
// restores the font it found, because the layout and the coordinates are measured and drawn in the
// DC's default font.
constexpr double kDegToRad = 0.01745328888888889;  // pi taken as 3.141592
constexpr COLORREF kBlack = RGB(0, 0, 0), kWhite = RGB(255, 255, 255), kYellow = RGB(255, 255, 0),
                   kLightGrey = RGB(192, 192, 192), kGrey = RGB(128, 128, 128), kBlue = RGB(0, 0, 255);

HBRUSH light_grey() { return static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)); }

// The system font at a height of its own; the caller deletes it.
HFONT system_font(int height) {
  LOGFONTW lf{};
  GetObjectW(GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
  lf.lfHeight = height;
  return CreateFontIndirectW(&lf);
}

SIZE extent(HDC dc, const char16_t* text) {
  SIZE s{};
  int n = 0;
  while (text[n]) ++n;
  // Measures in the font now selected into the DC, so callers select the font they will draw with
  // first.
  GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(text), n, &s);
  return s;
}

void text_at(HDC dc, int x, int y, const char16_t* text) {
  int n = 0;
  while (text[n]) ++n;
  // No rectangle or opaque option is given, so the background mode decides what happens behind the
  // letters; callers set TRANSPARENT.
  ExtTextOutW(dc, x, y, 0, nullptr, reinterpret_cast<LPCWSTR>(text), n, nullptr);
}

void two_digits(std::int32_t value, char16_t* out) {
  char a[16];
  // Pads to two digits but does not cut: 7 gives "07" and 123 gives "123". The output needs room
  // for 16 characters.
  std::snprintf(a, sizeof a, "%02ld", static_cast<long>(value));
  int i = 0;
  for (; a[i] && i < 15; ++i) out[i] = static_cast<char16_t>(a[i]);
  out[i] = 0;
}

bool used_in_fix(const SatelliteTable& t, std::int32_t prn) {
  // Empty places in used_prn hold -1, so the test for p > 0 keeps a satellite whose own PRN is -1
  // from matching them.
  for (std::int32_t p : t.used_prn)
    if (p == prn && p > 0) return true;
  return false;
}

void fill(HDC dc, const RECT& r) { FillRect(dc, &r, light_grey()); }

void draw_message(HDC dc, const RECT& band, bool large, int state) {
  GpsStatusData& s = GpsStatus_Data();
  HFONT font = system_font(large ? 24 : 14);
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kBlack);
  fill(dc, band);
  const char16_t* text;
  const char16_t* button;
  // A missing receiver comes before any position. After that both coordinates must be known for
  // the "found" text 167 and button text 174; one alone counts as none.
  if (state == 2) {
    text = s.text(172);
    button = s.text(171);
  } else if (s.last_longitude != nav::gps::kNoCoordinate && s.last_latitude != nav::gps::kNoCoordinate) {
    text = s.text(167);
    button = s.text(174);
  } else {
    text = s.text(166);
    button = s.text(171);
  }
  RECT r{band.left + 2, band.top + 2, band.right, band.bottom};
  DrawTextW(dc, reinterpret_cast<LPCWSTR>(text), -1, &r, DT_LEFT | DT_WORDBREAK);
  // The font must leave the DC before it can be deleted.
  SelectObject(dc, old);
  DeleteObject(font);
  GpsStatus_SetButtonText(button);
}

void draw_coordinates(HDC dc, const RECT& d) {
  GpsStatusData& s = GpsStatus_Data();
  fill(dc, d);
  SetTextColor(dc, kBlack);
  SetBkMode(dc, TRANSPARENT);
  if (s.last_longitude == nav::gps::kNoCoordinate || s.last_latitude == nav::gps::kNoCoordinate) {
    RECT r{d.left + 2, d.top + 2, d.right - 2, d.bottom - 2};
    DrawTextW(dc, reinterpret_cast<LPCWSTR>(s.text(165)), -1, &r, DT_LEFT | DT_WORDBREAK);
    return;
  }
  char16_t lon[32], lat[32];
  GpsStatus_FormatCoordinate(s.last_longitude, true, lon, 32);
  GpsStatus_FormatCoordinate(s.last_latitude, false, lat, 32);
  const char16_t* lines[4] = {s.text(163), lon, s.text(164), lat};
  // Four lines of height cy, each followed by 2, after a top margin of 2 take 4 * cy + 10, the
  // height GpsStatus_Layout reserves when this rectangle lies on top of the sky plot.
  int y = d.top + 2;
  for (const char16_t* line : lines) {
    text_at(dc, d.left + 2, y, line);
    y += extent(dc, line).cy + 2;
  }
}

void draw_signal(HDC dc, const RECT& band, const SatelliteTable& t, bool large, bool forced) {
  GpsStatusData& s = GpsStatus_Data();
  // Returning before the fill keeps the earlier bars in the picture when a fix brings no
  // satellites.
  if (!forced && t.count <= 0) return;
  fill(dc, band);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kBlack);
  text_at(dc, band.left + 2, band.top + 2, s.text(160));
  // Called before the smaller font is selected, because it measures the title in the default font
  // and the legend in a font of its own.
  const GpsSignalGeometry g = GpsStatus_SignalGeometry(dc, band, large);  // in the default font
  HFONT font = system_font(large ? 16 : 12);
  HGDIOBJ old_font = SelectObject(dc, font);
  const int h2 = extent(dc, u"0").cy;
  const int m = g.legend_text_width;
  const RECT legend = g.legend;
  HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
  HGDIOBJ old_brush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  RoundRect(dc, legend.left, legend.top, legend.right, legend.bottom, 3, 3);
  const COLORREF swatches[2] = {kYellow, kLightGrey};
  for (int i = 0; i < 2; ++i) {
    const int y = legend.top + 2 + i * (h2 + 3);
    text_at(dc, legend.left + 3, y, s.text(161 + i));
    HBRUSH swatch = CreateSolidBrush(swatches[i]);
    SelectObject(dc, swatch);
    // The swatch takes what the text column leaves of the legend. With a text width of 40 the box
    // is 68 wide and the swatch runs from 46 to 65.
    Rectangle(dc, legend.left + 3 + m + 3, y, legend.right - 3, y + h2);
    // The stock brush replaces the swatch first, since a selected brush cannot be deleted.
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(swatch);
  }
  // The bars.
  const int area_bottom = g.area_bottom;
  // A band too low for its title and number boxes would give a negative height; zero leaves the
  // bars flat instead.
  const int area_height = std::max(0, g.area_bottom - g.area_top);
  const int c = g.column;
  // GpsStatus_Draw has sorted the table, so the first five entries are the strongest.
  const int count = std::min<int>(5, std::max<std::int32_t>(0, t.count));
  for (int i = 0; i < count; ++i) {
    const SatelliteInView& sat = t.in_view[static_cast<std::size_t>(i)];
    const bool used = used_in_fix(t, sat.prn);
    const int x = g.first_left + i * g.step;
    char16_t number[16];
    two_digits(sat.prn, number);
    HBRUSH box = CreateSolidBrush(used ? kWhite : kLightGrey);
    SelectObject(dc, box);
    // The number box fills the h2 + 4 units below area_bottom, so the bar stands directly on it.
    Rectangle(dc, x, band.bottom - (h2 + 4), x + c, band.bottom);
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(box);
    SetTextColor(dc, used ? kBlack : kGrey);
    text_at(dc, x + (c - extent(dc, number).cx) / 2, band.bottom - (h2 + 2), number);
    if (sat.snr > 0) {
      // 45 and above fill the area. With a height of 90, a signal of 30 gives 60 and one of 50
      // gives 90. Multiplying before dividing keeps the fraction.
      const int bar_height = std::min<std::int32_t>(sat.snr, 45) * area_height / 45;
      RECT bar{x, area_bottom - bar_height, x + c, area_bottom};
      HBRUSH b = CreateSolidBrush(used ? kYellow : kLightGrey);
      FillRect(dc, &bar, b);
      DeleteObject(b);
      // The value is written inside the bar, so a bar lower than the text goes without it.
      if (bar_height > h2 + 2) {
        two_digits(sat.snr, number);
        SetTextColor(dc, kBlack);
        text_at(dc, x + (c - extent(dc, number).cx) / 2, bar.top + 1, number);
      }
    }
  }
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  SelectObject(dc, old_font);
  DeleteObject(font);
}

void outlined_text(HDC dc, int x, int y, const char16_t* text) {
  SetTextColor(dc, kWhite);
  // White copies at the eight neighbouring positions form a rim that keeps the black letter
  // readable on the blue disc. This needs the transparent background mode, or each copy would wipe
  // out part of the one before.
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy)
      if (dx || dy) text_at(dc, x + dx, y + dy, text);
  SetTextColor(dc, kBlack);
  text_at(dc, x, y, text);
}

void circle(HDC dc, int cx, int cy, int r) { Ellipse(dc, cx - r, cy - r, cx + r, cy + r); }

void draw_sky(HDC dc, const RECT& band, const SatelliteTable& t, bool large, bool forced) {
  if (!forced && t.count <= 0) return;
  HFONT font = system_font(large ? 16 : 12);
  HGDIOBJ old_font = SelectObject(dc, font);
  fill(dc, band);
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
  const int cx = (band.left + band.right) / 2, cy = (band.top + band.bottom) / 2;
  // GpsStatus_SkyPosition works out the same centre and radius from the same band. Both must
  // change together, or the satellites leave the rings.
  const int r = std::min((band.right - band.left) / 2, (band.bottom - band.top) / 2) - 5;
  HBRUSH blue = CreateSolidBrush(kBlue);
  HGDIOBJ old_brush = SelectObject(dc, blue);
  circle(dc, cx, cy, r);
  // The rings are drawn without a filling, so they do not cover the disc or one another. With r =
  // 60 their radii are 10 to 50 in steps of 10.
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  for (int k = 1; k <= 5; ++k) circle(dc, cx, cy, r * k / 6);
  MoveToEx(dc, cx - r, cy, nullptr);
  LineTo(dc, cx + r, cy);
  MoveToEx(dc, cx, cy - r, nullptr);
  LineTo(dc, cx, cy + r);
  // Brings the ends of the diagonals onto the circle: r = 60 gives 42.
  const int d = static_cast<int>(r / std::sqrt(2.0));
  MoveToEx(dc, cx - d, cy - d, nullptr);
  LineTo(dc, cx + d, cy + d);
  MoveToEx(dc, cx + d, cy - d, nullptr);
  LineTo(dc, cx - d, cy + d);
  const SIZE n = extent(dc, u"N"), e = extent(dc, u"E"), w = extent(dc, u"W"), s = extent(dc, u"S");
  outlined_text(dc, cx - n.cx / 2, cy - r, u"N");
  outlined_text(dc, cx + r - e.cx, cy - e.cy / 2, u"E");
  outlined_text(dc, cx - r, cy - w.cy / 2, u"W");
  outlined_text(dc, cx - s.cx / 2, cy + r - s.cy, u"S");
  const int count = std::min<int>(static_cast<int>(nav::gps::kMaxSatellites), std::max<std::int32_t>(0, t.count));
  // Backwards through the sorted table, so that where discs overlap the stronger satellite lies on
  // top.
  for (int i = count - 1; i >= 0; --i) {
    const SatelliteInView& sat = t.in_view[static_cast<std::size_t>(i)];
    const POINT p = GpsStatus_SkyPosition(band, sat.elevation, sat.azimuth);
    const bool used = used_in_fix(t, sat.prn);
    char16_t number[16];
    two_digits(sat.prn, number);
    const SIZE size = extent(dc, number);
    // Half the larger side of the number plus 3: a text of 14 by 16 gets a radius of 11.
    const int radius = std::max(size.cx, size.cy) / 2 + 3;
    HBRUSH b = CreateSolidBrush(used ? kYellow : kLightGrey);
    SelectObject(dc, b);
    circle(dc, p.x, p.y, radius);
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    DeleteObject(b);
    SetTextColor(dc, used ? kBlack : kGrey);
    text_at(dc, p.x - size.cx / 2, p.y - size.cy / 2, number);
  }
  SelectObject(dc, old_brush);
  DeleteObject(blue);
  SelectObject(dc, old_pen);
  SelectObject(dc, old_font);
  DeleteObject(font);
}

}  // namespace

void GpsStatus_FormatCoordinate(std::int32_t value, bool longitude, char16_t* out, int size) {
  // Widened before the sign is dropped, because the lowest 32-bit value has no positive
  // counterpart in 32 bits. kNoCoordinate is not handled here, so draw_coordinates tests for it
  // first.
  const long long a = std::llabs(static_cast<long long>(value));
  const long long s = a / 1000;
  const long long degrees = s / 3600;
  const long long minutes = (s - degrees * 3600) / 60;
  const long long seconds = s - (s / 60) * 60;
  const long long ms = a - s * 1000;
  const char letter = longitude ? (value >= 0 ? 'E' : 'W') : (value >= 0 ? 'N' : 'S');
  char text[40];
  std::snprintf(text, sizeof text, "%c%3lld.%02lld.%02lld.%03lld", letter, degrees, minutes, seconds, ms);
  int i = 0;
  for (; text[i] && i < size - 1; ++i) out[i] = static_cast<char16_t>(text[i]);
  if (size > 0) out[i] = 0;
}

GpsStatusLayout GpsStatus_Layout(HDC dc, const RECT& client) {
  GpsStatusLayout l{};
  const int w = client.right - client.left, h = client.bottom - client.top;
  // The bands are stacked when the area is at least as high as wide, otherwise side by side.
  // Division drops the remainder: a height of 320 gives three bands of 106, and the last 2 rows
  // belong to none.
  if (w <= h) {
    const int third = h / 3;
    l.a = RECT{client.left, client.top, client.right, client.top + third};
    l.b = RECT{client.left, client.top + third, client.right, client.top + 2 * third};
    l.c = RECT{client.left, client.top + 2 * third, client.right, client.top + 3 * third};
  } else {
    const int third = w / 3;
    l.a = RECT{client.left, client.top, client.left + third, client.bottom};
    l.b = RECT{client.left + third, client.top, client.left + 2 * third, client.bottom};
    l.c = RECT{client.left + 2 * third, client.top, client.left + 3 * third, client.bottom};
  }
  // As many characters as a formatted coordinate has: the letter, three digits, two, two and
  // three, with the points between.
  const SIZE t = extent(dc, u"****.**.**.***");
  // The coordinates are cut out of the sky band, on top when it is high and at the right when it
  // is wide, and l.c shrinks so the two do not overlap.
  if (l.c.right - l.c.left <= l.c.bottom - l.c.top) {
    l.d = RECT{l.c.left, l.c.top, l.c.right, l.c.top + 4 * t.cy + 10};
    l.c.top = l.d.bottom;
  } else {
    l.d = RECT{l.c.right - (t.cx + 8), l.c.top, l.c.right, l.c.bottom};
    l.c.right = l.d.left;
  }
  l.large = w >= 321;
  return l;
}

GpsSignalGeometry GpsStatus_SignalGeometry(HDC dc, const RECT& band, bool large) {
  // The legend's width depends on the texts, so they are loaded here too for callers that come
  // without GpsStatus_Draw.
  GpsStatus_LoadTexts();
  GpsStatusData& s = GpsStatus_Data();
  GpsSignalGeometry g{};
  const int h1 = extent(dc, s.text(160)).cy;  // in the surface's default font
  HFONT font = system_font(large ? 16 : 12);
  HGDIOBJ old_font = SelectObject(dc, font);
  const int h2 = extent(dc, u"0").cy;
  const int m = std::max(extent(dc, s.text(161)).cx, extent(dc, s.text(162)).cx);
  SelectObject(dc, old_font);
  DeleteObject(font);
  const int lw = m * 3 / 2 + 8, lh = (h2 + 3) * 2;
  const int width = band.right - band.left, height = band.bottom - band.top;
  RECT bars{};
  g.legend.right = band.right - 2;
  g.legend.left = g.legend.right - lw;
  // In a wide band the legend stands at the right, centred in height, and the bars end at its left
  // edge. In a high one it goes below the title and the bars get the full width under it.
  if (width > height) {
    g.legend.top = band.top + (height - lh) / 2;
    bars = RECT{band.left, band.top + h1 + 2, g.legend.left, band.bottom};
  } else {
    g.legend.top = band.top + h1 + 4;
    bars = RECT{band.left, g.legend.top + lh, band.right, band.bottom};
  }
  g.legend.bottom = g.legend.top + lh;
  g.legend_text_width = m;
  g.area_top = bars.top;
  g.area_bottom = band.bottom - (h2 + 4);
  // The width is counted in sixteenths: five bars of two, four gaps of one and a margin of one at
  // each side. With 160 units a bar is 20 wide, the first starts at 10 and the step is 30, so the
  // fifth ends at 150.
  g.column = 2 * (bars.right - bars.left) / 16;
  g.first_left = bars.left + g.column / 2;
  g.step = 3 * g.column / 2;
  return g;
}

POINT GpsStatus_SkyPosition(const RECT& band, std::int32_t elevation, std::int32_t azimuth) {
  const int cx = (band.left + band.right) / 2, cy = (band.top + band.bottom) / 2;
  const int r = std::min((band.right - band.left) / 2, (band.bottom - band.top) / 2) - 5;
  // Elevation 90 falls on the centre and 0 on the rim. With r = 100, elevation 60 lies 50 from the
  // centre.
  const int rho = static_cast<int>(r * std::cos(elevation * kDegToRad) + 0.5);
  // Azimuth runs clockwise from north, the angle for cos and sin anticlockwise from east: azimuth
  // 90 becomes 0, to the right, and 180 becomes 270, downwards. The y part is subtracted below
  // because y grows downwards on the screen.
  int a = 90 - azimuth;
  if (a < 0) a += 360;
  POINT p;
  p.x = cx + static_cast<int>(rho * std::cos(a * kDegToRad) + 0.5);
  p.y = cy - static_cast<int>(rho * std::sin(a * kDegToRad) + 0.5);
  return p;
}

void GpsStatus_Draw(HDC dc, const RECT& client, const SatelliteTable* table, int state) {
  GpsStatus_LoadTexts();
  const GpsStatusLayout l = GpsStatus_Layout(dc, client);
  draw_message(dc, l.a, l.large, state);
  draw_coordinates(dc, l.d);
  SatelliteTable t;
  if (table) {
    // Sorting works on a copy, so the caller's table keeps its order.
    t = *table;
    // The count is limited to the array before it is used as the end of the sort. Equal signals
    // keep their order, so their bars do not change places without cause.
    const int n = std::min<int>(static_cast<int>(nav::gps::kMaxSatellites), std::max<std::int32_t>(0, t.count));
    std::stable_sort(t.in_view.begin(), t.in_view.begin() + n,
                     [](const SatelliteInView& x, const SatelliteInView& y) { return x.snr > y.snr; });
  } else {
    // Setting all bits makes the 32-bit fields read -1, so no PRN counts as used; count and
    // fix_type then get values of their own.
    std::memset(&t, 0xFF, sizeof t);
    t.count = 0;
    t.fix_type = 1;
  }
  // States 0 and 2 repaint the bars and the sky even when empty. Only state 1, a fix that arrived,
  // may leave the old ones standing.
  const bool forced = state != 1;
  draw_signal(dc, l.b, t, l.large, forced);
  draw_sky(dc, l.c, t, l.large, forced);
}
