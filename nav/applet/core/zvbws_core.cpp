// The applet's utilities, its built-in pages and its screen furniture: splash screen, busy
// indicator, error text, menu bars, screen size and the re-layout after a size change.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "nav/applet/core/core.h"
#include "nav/applet/core/external.h"
#include "nav/applet/image/image_util.h"
#include "nav/applet/image/stock_page.h"
#include "nav/applet/res.h"
#include "nav/env/helpers.h"
#include "nav/host/host.h"
#include "nav/html/html_parse.h"
#include "nav/shell/shell.h"

namespace {

constexpr NavRGB kWhite = 0xFFFFFF00;
constexpr int kMaxErrorLines = 10;
constexpr int kMaxStockName = 31;

// These three map helpers may be called before there is a map session or viewer: the two questions
// then answer false and the flags are not set.
bool map_cache_purged(MViewerApp* app) {
  return app->map && app->map->viewer && IMViewer_IsCachePurged(app->map->viewer) == 1;
}
bool map_download_running(MViewerApp* app) {
  return app->map && app->map->viewer && IMViewer_GetDownloadState(app->map->viewer) == 1;
}
void set_draw_flags(MViewerApp* app, std::uint32_t flags) {
  if (app->map && app->map->viewer) IMViewer_SetDrawFlags(app->map->viewer, flags);
}

// The length of the longest start of text[0..length) that ends on a whole UTF-8 character.
std::size_t utf8_cut(const char* text, std::size_t length) {
  std::size_t cut = length;
  // Step back over continuation bytes to the lead byte of the last character that may be cut.
  std::size_t lead = cut;
  while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) --lead;
  // The text is empty or holds nothing but continuation bytes, so there is no whole character to
  // end on.
  if (lead == 0) return 0;
  const unsigned char b = static_cast<unsigned char>(text[lead - 1]);
  // The lead byte tells how many bytes its character needs; a byte that is no valid lead counts as
  // a character of one byte.
  std::size_t need = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
  // For "a" and the first two bytes of a three-byte character, length is 3 and lead is 2: 2 bytes
  // are there, 3 are needed, and the cut falls back to 1. A complete last character stays.
  if (cut - (lead - 1) < need) cut = lead - 1;
  return cut;
}

// The page comes second because it is laid over the splash; handing it to the viewer also stops an
// animated splash.
void draw_splash_and_page(MViewerApp* app, int code, int prev, int resource) {
  Applet_DrawSplashScreenPlain(app);
  Applet_ShowBuiltinPage(app, code, prev, resource, nullptr);
}

}  // namespace

// ---- Utilities ----

char* Util_GetField(const char* text, int n, char separator, char* out, int size, int strip) {
  // Gives the caller an empty text even if the parser writes nothing. Note that strip takes effect
  // just for the value 1.
  if (out && size > 0) out[0] = '\0';
  return HtmlParse_GetField(text, n, separator, out, size, strip == 1);
}

void Util_StripBlanks(char* text) {
  if (!text) return;
  // Works in place, since the write position never passes the read position. Tabs and line ends
  // stay.
  char* to = text;
  for (const char* from = text; *from; ++from)
    if (*from != ' ') *to++ = *from;
  *to = '\0';
}

int Util_GetFieldInt(const char* text, int n, char separator) {
  char field[64];
  // A missing field gives -1, which a caller cannot tell from a field that holds -1.
  if (!Util_GetField(text, n, separator, field, sizeof field, 1)) return -1;
  return Helper_atoi(field);
}

int Util_ParseIntN(const char* text, int n, int fallback) {
  char part[16] = {};
  // At most n characters are read, and never more than 15: "12345" with n = 2 gives 12. The + 1 is
  // room for the terminator.
  if (text) Helper_strlcpy(part, text, static_cast<std::size_t>(std::clamp(n, 0, 15)) + 1);
  // The fallback is for a null or empty text or an n of 0 or less; a text that is no number still
  // goes to the conversion.
  return part[0] ? Helper_atoi(part) : fallback;
}

unsigned long Util_ParseUlongN(const char* text, int n, int base, unsigned long fallback) {
  char part[16] = {};
  // Cut in the same way as in Util_ParseIntN: "ff8000" with n = 2 and base 16 gives 255.
  if (text) Helper_strlcpy(part, text, static_cast<std::size_t>(std::clamp(n, 0, 15)) + 1);
  return part[0] ? Helper_strtoul(part, nullptr, base) : fallback;
}

void Util_StrCopyN(char* out, const char* text, int size) {
  if (!out || size <= 0) return;
  // Clears the whole buffer, so the bytes behind a short text are zero too, and a null text leaves
  // nothing but zeros.
  std::memset(out, 0, static_cast<std::size_t>(size));
  if (text) Helper_strlcpy(out, text, static_cast<std::size_t>(size));
}

int Util_GetFontHeight(IDisplay* display) {
  int ascent = 0, descent = 0;
  // Without a display the height is 0, so a caller that divides by it must test it first.
  if (display) IDisplay_GetFontMetrics(display, NAV_FONT_NORMAL, &ascent, &descent);
  return ascent + descent;
}

std::uint32_t Util_NearSegment(std::int32_t px, std::int32_t py, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                               std::int32_t y2, std::int32_t* qx, std::int32_t* qy, std::int32_t tolerance) {
  // Held in 64 bits so that adding the tolerance or subtracting coordinates cannot overflow 32
  // bits.
  const std::int64_t min_x = std::min(x1, x2), max_x = std::max(x1, x2);
  const std::int64_t min_y = std::min(y1, y2), max_y = std::max(y1, y2);
  const std::int64_t t = tolerance;
  // The tolerance just widens the segment's bounding box for this early exit, which leaves qx and
  // qy unwritten. The distance itself is not checked against it: for (0,0)-(10,10), the point
  // (10,0) and tolerance 0 the result is 50.
  if (px < min_x - t || px > max_x + t || py < min_y - t || py > max_y + t) return 0xFFFFFFFFu;
  std::int64_t nx, ny;
  // A vertical segment has no slope, so y is simply held between its ends. This also covers a
  // segment of a single point.
  if (x1 == x2) {
    nx = x1;
    ny = std::clamp<std::int64_t>(py, min_y, max_y);
  } else {
    const double m = (static_cast<double>(y1) - y2) / (static_cast<double>(x1) - x2);
    const double c = y1 - m * x1;
    // The foot of the perpendicular on the line y = m * x + c: for (0,0)-(10,10) and the point
    // (10,0), m is 1 and c is 0, which gives (5,5).
    const double fx = (px + m * py - m * c) / (m * m + 1);
    const double fy = m * fx + c;
    const std::int64_t fxi = static_cast<std::int64_t>(fx), fyi = static_cast<std::int64_t>(fy);
    // The 3 units of slack make up for the fractions cut off above, so the returned point may lie
    // slightly beyond an end of the segment.
    if (fxi >= min_x - 3 && fxi <= max_x + 3 && fyi >= min_y - 3 && fyi <= max_y + 3) {
      nx = fxi;
      ny = fyi;
    } else {
      // The foot lies off the segment, so the nearer end is taken; at equal distance it is the
      // second one.
      const std::int64_t d1 = (px - std::int64_t{x1}) * (px - std::int64_t{x1}) + (py - std::int64_t{y1}) * (py - std::int64_t{y1});
      const std::int64_t d2 = (px - std::int64_t{x2}) * (px - std::int64_t{x2}) + (py - std::int64_t{y2}) * (py - std::int64_t{y2});
      if (d1 < d2) {
        nx = x1;
        ny = y1;
      } else {
        nx = x2;
        ny = y2;
      }
    }
  }
  if (qx) *qx = static_cast<std::int32_t>(nx);
  if (qy) *qy = static_cast<std::int32_t>(ny);
  const std::int64_t dx = px - nx, dy = py - ny;
  const std::uint64_t d = static_cast<std::uint64_t>(dx * dx) + static_cast<std::uint64_t>(dy * dy);
  // The result is a squared distance; one that does not fit 32 bits gives the same value as a
  // point outside the box.
  return d < (std::uint64_t{1} << 32) ? static_cast<std::uint32_t>(d) : 0xFFFFFFFFu;
}

int Util_RectsIntersect(const NavRect* a, const NavRect* b) {
  if (!a || !b) return 0;
  const std::int32_t ax = a->x, ay = a->y, aw = a->dx, ah = a->dy;
  const std::int32_t bx = b->x, by = b->y, bw = b->dx, bh = b->dy;
  // The strict comparisons mean that rectangles which just touch do not intersect: x 0 with width
  // 10 and x 10 give 0.
  return ax < bx + bw && bx < ax + aw && ay < by + bh && by < ay + ah ? 1 : 0;
}

void Applet_FormatCoordinate(void*, char* out, int, std::int32_t value, int style, int precision) {
  if (!out) return;
  // The size argument is not read, so out must have room for 24 bytes.
  constexpr std::size_t kRoom = 24;
  if (style == 2) {
    Helper_snprintf(out, kRoom, "%d", value);
    return;
  }
  // A southern latitude or a western longitude is written with its sign and its magnitude.
  const char* sign = value < 0 ? "-" : "%2b";
  // Widened before the sign changes, because the lowest 32-bit value has no positive counterpart.
  // The "%2b" of the other values is a plus sign in URL encoding, passed as an argument so that it
  // is not read as a format.
  const std::int64_t v = value < 0 ? -std::int64_t{value} : value;
  // The value counts thousandths of an arc second, 3600000 to a degree.
  const std::int64_t degrees = v / 3600000, rest = v % 3600000;
  if (style == 0) {
    const std::int64_t minutes = rest / 60000, seconds = (v % 60000) / 1000, ms = v % 1000;
    if (precision == 1)
      Helper_snprintf(out, kRoom, "%s%d.%02d.%02d.%02d", sign, static_cast<int>(degrees), static_cast<int>(minutes),
                      static_cast<int>(seconds), static_cast<int>(ms / 10));
    else
      Helper_snprintf(out, kRoom, "%s%d.%02d.%02d.%03d", sign, static_cast<int>(degrees), static_cast<int>(minutes),
                      static_cast<int>(seconds), static_cast<int>(ms));
    return;
  }
  // Dividing by 36 turns the rest into hundred-thousandths of a degree, cut off rather than
  // rounded: 128430500 leaves 2430500, which gives "%2b35.67513".
  Helper_snprintf(out, kRoom, "%s%d.%05d", sign, static_cast<int>(degrees), static_cast<int>(rest / 36));
}

int Applet_GetResInt(IShell* shell, std::uint32_t id) {
  char text[32] = {};
  // A string that cannot be loaded gives 0, just like the text "0"; callers that need a default
  // test for 0.
  if (!Res_LoadString(shell, id, text, sizeof text)) return 0;
  return Util_ParseIntN(text, 8, 0);
}

NavRGB Applet_GetResColor(MViewerApp* app, std::uint32_t id) {
  char text[32] = {};
  if (!app || !Res_LoadString(app->shell, id, text, sizeof text)) return APP_DEFAULT_COLOUR;
  text[16] = '\0';
  // The text is read as hexadecimal with red first: "FF8000" gives 255, 128 and 0. Digits above
  // the low 24 bits are dropped.
  const unsigned long rgb = Helper_strtoul(text, nullptr, 16) & 0xFFFFFF;
  return NAV_RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// ---- Built-in pages ----

void Applet_ShowBuiltinPage(MViewerApp* app, int code, int prev_mode, int resource, const char* text) {
  // The page is put together in this shared buffer, and the mode fields change at the very end. An
  // error exit therefore leaves MODE_CLOSING from Applet_ShowErrorText, and a stock page that
  // cannot be read leaves the old mode.
  char* page = app->pageBuffer;
  if (!page) {
    Applet_ShowErrorText(app, APPERR_NO_MEMORY);
    return;
  }
  page[0] = '\0';
  int id = 0;
  switch (code) {
    case BUILTIN_START_MESSAGE: id = RES_STR_START_MESSAGE; break;
    // A resize passes back builtinPageId, a signed 16-bit copy. The cast restores an id above
    // 32767: 40000 is kept as -25536 and becomes 40000 again.
    case BUILTIN_NOTICE: id = static_cast<std::uint16_t>(resource); break;
    case BUILTIN_POS_QUESTION: id = RES_STR_POS_QUESTION; break;
    case BUILTIN_TEXT_PAGE: id = -1; break;
    default: id = 0; break;
  }
  if (code != BUILTIN_TEXT_PAGE) {
    app->textPage[0] = '\0';
    if (id == 0 || !Res_LoadString(app->shell, static_cast<std::uint32_t>(id), page, 8192)) {
      Applet_ShowErrorText(app, APPERR_NO_MEMORY);
      return;
    }
  } else {
    if (!text || !text[0]) {
      Applet_ShowErrorText(app, APPERR_GENERAL);
      return;
    }
    std::size_t used = 0;
    // A popup page gets no prefix and must stay as it is, because it is tested again below to
    // choose between popup and viewer.
    if (!Popup_IsPopupPage(app, text)) {
      Res_LoadString(app->shell, RES_STR_TEXT_PREFIX, page, 2 * APP_TEXT_PAGE_SIZE);
      used = utf8_cut(page, std::min(std::strlen(page), APP_TEXT_PAGE_SIZE - 1));
      page[used] = '\0';
    }
    // The prefix and the text fit the text page, which a resume shows again: a longer text is
    // cut at a whole character.
    const std::size_t take = utf8_cut(text, std::min(std::strlen(text), APP_TEXT_PAGE_SIZE - 1 - used));
    std::memcpy(page + used, text, take);
    page[used + take] = '\0';
    Helper_strlcpy(app->textPage, page, APP_TEXT_PAGE_SIZE);
  }
  if (std::strncmp(page, "file://", 7) == 0) {
    // The stock page named after the scheme; no stock page has a name longer than 31 characters.
    char name[kMaxStockName + 1];
    const std::size_t length = std::strlen(page + 7);
    if (length > kMaxStockName) return;
    // The name needs its own copy because the stock page is read into the very buffer that holds
    // it. The + 1 takes the terminator along.
    std::memcpy(name, page + 7, length + 1);
    std::int32_t size = static_cast<std::int32_t>(APP_PAGE_BUFFER_SIZE - 1);
    if (!StockPage_ReadEntry(app->shell, app->module, name, page, &size)) {
      page[0] = '\0';
      return;
    }
    // The clamp keeps the terminator inside the buffer whatever size was reported.
    page[std::clamp<std::int32_t>(size, 0, static_cast<std::int32_t>(APP_PAGE_BUFFER_SIZE - 1))] = '\0';
  }
  if (!Popup_IsPopupPage(app, page)) {
    // The viewer gets its size before its data; this call also stops a running splash animation.
    Applet_FitViewerToScreen(app);
    if (app->viewer) IHtmlViewer3_SetData(app->viewer, page, -1);
  } else {
    // A mode from MODE_NOTICE up is not recorded, so a popup page shown over a notice keeps the
    // earlier screen as its base.
    if (app->screenMode < MODE_NOTICE) Popup_SetBaseMode(app, app->screenMode);
    Popup_ShowPage(app, page, nullptr, app->resuming ? 1 : 0);
  }
  // Kept so that Applet_OnScreenResize can recognise the notice and show it again.
  app->builtinPageId = static_cast<std::int16_t>(code == BUILTIN_TEXT_PAGE ? -1 : id);
  // The code is stored directly as the screen mode, so the BUILTIN_ values must agree with the
  // MODE_ values of the same screens.
  app->screenMode = static_cast<std::uint8_t>(code);
  app->prevScreenMode = static_cast<std::uint8_t>(prev_mode);
}

void Applet_ShowRequestError(MViewerApp* app, int code, int prev_mode) {
  if (code == 0) return;
  // Just this code ends in the error text and MODE_CLOSING; the other nonzero codes show a notice,
  // with a text of its own for 20.
  if (code == 6) {
    Applet_ShowErrorText(app, APPERR_NO_MEMORY);
    return;
  }
  Applet_ShowBuiltinPage(app, BUILTIN_NOTICE, prev_mode, code == 20 ? RES_STR_GPS_UNRECOGNISED : RES_STR_POS_UNCONFIRMED,
                         nullptr);
}

// ---- Splash screen ----

int Applet_DrawSplashScreen(MViewerApp* app, int placement) {
  // An earlier animation must go first, or its image would be lost when splashImage is overwritten
  // below.
  Applet_StopSplashAnimation(app);
  IImage* image = Res_LoadImage(app->shell, RES_PACKAGE, RES_IMG_SPLASH);
  if (!image) return 0;
  int width = app->screenRect.dx, height = app->screenRect.dy;
  if (width <= 0 || height <= 0) Applet_GetScreenSize(app, &width, &height);
  const NavRect all{0, 0, static_cast<std::int16_t>(width), static_cast<std::int16_t>(height)};
  IDisplay_DrawRect(app->display, &all, kWhite, Applet_GetResColor(app, RES_STR_BACKGROUND), NAV_RECT_FILL);
  NavImageInfo info{};
  IImage_GetInfo(image, &info);
  // The logo's corners are in the transparent colour: the background shows through them.
  IImage_SetParm(image, 3, NAV_ROP_TRANSPARENT, 0);
  const int x = (width - info.width) / 2;
  int y = 0;
  // Placement 0 centres the picture, 3 puts it near the top, below the busy indicator if
  // indicatorState is 0, and other values leave it at the top edge.
  if (placement == 0) y = (height - info.height) / 2;
  if (placement == 3) {
    y = 5;
    if (app->areas && app->areas->indicatorState == 0) y += app->areas->busyHeight;
  }
  if (info.zero != 0) {  // an animated picture runs until it is stopped
    // An animated image now belongs to app until Applet_StopSplashAnimation releases it; a still
    // one is drawn once and released here.
    app->splashImage = image;
    IImage_Start(image, x, y);
    app->loadingShown = 0;
  } else {
    Image_Draw(app->display, image, x, y, 1);
    IDisplay_Update(app->display, 0);
    IImage_Release(image);
  }
  return info.height;
}

int Applet_DrawSplashScreenPlain(MViewerApp* app) { return Applet_DrawSplashScreen(app, 0); }

void Applet_StopSplashAnimation(MViewerApp* app) {
  if (!app->splashImage) return;
  IImage_Stop(app->splashImage);
  Nav_ReleaseAndClear(app->splashImage);
}

int Applet_LoadStartImages(MViewerApp* app) {
  for (int i = 0; i < 4; ++i) {
    // Releasing first lets this method run again without losing images. If a load fails it returns
    // 0 and keeps the images loaded so far.
    Nav_ReleaseAndClear(app->areaImages[i]);
    app->areaImages[i] = Res_LoadImage(app->shell, RES_PACKAGE, RES_IMG_AREA_FIRST + static_cast<std::uint32_t>(i));
    if (!app->areaImages[i]) return 0;
  }
  Nav_ReleaseAndClear(app->busyImage);
  app->busyImage = Res_LoadImage(app->shell, RES_PACKAGE, RES_IMG_BUSY);
  if (!app->busyImage || !app->areas) return 0;
  int frame_width = Applet_GetResInt(app->shell, RES_STR_BUSY_FRAME_WIDTH);
  // Stands in for a string that is missing or holds 0.
  if (frame_width == 0) frame_width = 110;
  IImage_SetParm(app->busyImage, 4, 4, 0);
  IImage_SetParm(app->busyImage, 2, frame_width, 0);
  IImage_SetParm(app->busyImage, 5, 300, 0);
  NavImageInfo info{};
  IImage_GetInfo(app->busyImage, &info);
  ScreenAreas* a = app->areas;
  a->busyWidth = static_cast<std::int16_t>(info.width);
  a->busyHeight = static_cast<std::int16_t>(info.height);
  // The frame count, width and time repeat the values given to the image above; change them
  // together.
  a->busyFrameCount = 4;
  a->busyFrameWidth = frame_width;
  a->busyFrameTime = 300;
  std::fill(std::begin(app->mapStartValues), std::end(app->mapStartValues), 0);
  a->areaValue = Applet_GetResInt(app->shell, RES_STR_AREA_VALUE);
  ScreenAreas_Load(app);
  return 1;
}

// ---- Busy indicator ----

void Applet_ShowBusyIndicator(MViewerApp* app, int kind) {
  if (app->screenMode == MODE_POPUP) {
    const int base = Popup_GetBaseMode(app);
    if (base != MODE_MAP && base != MODE_POSITIONING && !Browser_IsHistoryEmpty(app))
      IDisplay_DrawRect(app->display, nullptr, NAV_RGB_NONE, NAV_RGB_NONE, NAV_RECT_FILL);
  }
  // While an animated splash runs, no busy indicator appears and nothing is marked as shown.
  if (!app->busyImage || app->splashImage) return;
  app->busyShown = 1;
  app->busyKindShown = 0;
  int width = 0, height = 0;
  Applet_GetScreenSize(app, &width, &height);
  if (kind == 4) kind = 3;
  if (app->areas) app->areas->indicatorState = 0;
  ScreenAreas_DrawBusyIcon(app, kind);
  // Set to 0 before the icon is drawn, so a value other than 0 here comes from the drawing and is
  // kept.
  if (app->busyKindShown == 0) app->busyKindShown = static_cast<std::uint8_t>(kind);
  Applet_SetMenuBar(app, kind == 1 ? MENUBAR_BUSY_PAGE : kind == 2 ? MENUBAR_BUSY_2 : MENUBAR_BUSY);
  app->busyKind = static_cast<std::uint8_t>(kind);
}

void Applet_ShowBusyIndicatorOnce(MViewerApp* app, int kind) {
  // The first kind wins: a call with another kind changes nothing until the indicator is hidden.
  if (!app->busyShown) Applet_ShowBusyIndicator(app, kind);
}

void Applet_HideBusyIndicator(MViewerApp* app) {
  if (app->busyShown != 1) return;
  app->busyShown = 0;
  ScreenAreas_RestoreTitle(app);
  if (app->screenMode == MODE_MAP && !map_cache_purged(app)) MapScreen_RefreshSoftKeys(app);
  app->loadingShown = 0;
}

// ---- Error text ----

void Applet_ShowErrorText(MViewerApp* app, int code) {
  // This method loads no strings and allocates no buffer of its own, so it can still report that
  // memory or resources ran out.
  const char* message = code == APPERR_FILE_ACCESS ? "File Access Error" : code == APPERR_NO_MEMORY ? "Out of Memory" : "General Error";
  char16_t text[256];
  int length = 0;
  for (; message[length] && length < 255; ++length) text[length] = static_cast<char16_t>(message[length]);
  text[length] = u'\0';
  // An error may come before the first layout, when no screen size is set yet.
  if (app->screenRect.dx <= 0 || app->screenRect.dy <= 0) {
    int width = 0, height = 0;
    Applet_GetScreenSize(app, &width, &height);
    app->screenRect = NavRect{0, 0, static_cast<std::int16_t>(width), static_cast<std::int16_t>(height)};
  }
  IDisplay* d = app->display;
  IDisplay_DrawRect(d, &app->screenRect, kWhite, kWhite, NAV_RECT_FILL);
  IDisplay_SetColor(d, 1, 0);
  const int width = app->screenRect.dx;
  const int line_height = Util_GetFontHeight(d) + 2;
  int pos = 0;
  for (int line = 0; line < kMaxErrorLines && pos < length; ++line) {
    int fit = 0;
    IDisplay_MeasureTextEx(d, NAV_FONT_NORMAL, text + pos, length - pos, width, &fit);
    // Not even one character fits the width, so further lines would make no progress.
    if (fit <= 0) break;
    int count = fit;
    // The line would break inside a word, so it goes back to the last blank: "File Access Error"
    // with room for 8 characters gives a count of 5, and the next line starts at "Access". A word
    // without a blank before it is cut where the room ends.
    if (pos + fit < length && text[pos + fit] != u' ') {
      for (int k = fit - 1; k > 0; --k)
        if (text[pos + k] == u' ') {
          count = k + 1;
          break;
        }
    }
    const NavRect box{0, static_cast<std::int16_t>(line * line_height), static_cast<std::int16_t>(width),
                      static_cast<std::int16_t>(line_height)};
    IDisplay_DrawText(d, NAV_FONT_NORMAL, text + pos, count, 0, box.y, &box, NAV_TEXT_TRANSPARENT | NAV_TEXT_MIDDLE);
    pos += count;
    // The blank where a line breaks starts no line of its own.
    while (pos < length && text[pos] == u' ') ++pos;
  }
  IDisplay_Update(d, 0);
  app->lastError = static_cast<std::uint8_t>(code);
  app->screenMode = MODE_CLOSING;
}

// ---- Menu bars and the screen ----

void Applet_SetMenuBar(MViewerApp* app, int state) {
  switch (state) {
    case MENUBAR_MAP_CHOICE:
      // While a map download runs, the bar stays as it is; the same holds for MENUBAR_MAP.
      if (!map_download_running(app)) {
        const int spot = MapScreen_FindNearestSpot(app);
        // Each end value turns one choice off: 0 gives (1, 0), 32 gives (0, 1), and values between
        // give (1, 1).
        Host_SetMenuBarChoice(spot != 32 ? 1 : 0, spot != 0 ? 1 : 0);
      }
      break;
    case MENUBAR_MAP:
      if (!map_download_running(app)) Host_SetMenuBar4();
      break;
    case MENUBAR_BUSY: Host_SetMenuBarBusy(); break;
    case MENUBAR_6: Host_SetMenuBar6(); break;
    case MENUBAR_7: Host_SetMenuBar7(); break;
    case MENUBAR_8: Host_SetMenuBar8(); break;
    default: break;
  }
}

int Applet_GetScreenSize(MViewerApp* app, int* width, int* height) {
  DeviceInfo info{};
  IShell_GetDeviceInfo(app->shell, &info);
  if (width) *width = info.screen_width;
  if (height) *height = info.screen_height;
  return 1;
}

int Applet_IsLandscape(MViewerApp* app) {
  int width = 0, height = 0;
  Applet_GetScreenSize(app, &width, &height);
  // A square screen counts as portrait.
  return height < width ? 1 : 0;
}

void Applet_SetViewerRect(MViewerApp* app, int width, int height) {
  // The splash stops even when there is no viewer to resize.
  Applet_StopSplashAnimation(app);
  if (!app->viewer) return;
  const NavRect r{0, 0, static_cast<std::int16_t>(width), static_cast<std::int16_t>(height)};
  IHtmlViewer3_SetRect(app->viewer, &r);
}

void Applet_FitViewerToScreen(MViewerApp* app) { Applet_SetViewerRect(app, app->screenRect.dx, app->screenRect.dy); }

int Applet_OnScreenResize(MViewerApp* app) {
  int width = 0, height = 0;
  Applet_GetScreenSize(app, &width, &height);
  // Nothing is redrawn unless the size really changed.
  if (width == app->screenRect.dx && height == app->screenRect.dy) return 1;
  const int mode = app->screenMode;
  const int prev = app->prevScreenMode;
  // Worked out before the popup and the screens are rebuilt, since those steps change the fields
  // it reads.
  const bool pos_notice = mode == MODE_NOTICE && (app->builtinPageId == static_cast<std::int16_t>(RES_STR_POS_UNCONFIRMED) ||
                                                  app->builtinPageId == static_cast<std::int16_t>(RES_STR_GPS_UNRECOGNISED));
  const int base = Popup_GetBaseMode(app);
  const bool base_is_map = base == MODE_MAP || base == MODE_MAP_LIST || base == MODE_GUIDE_DOWNLOAD;
  if (Popup_IsShown(app)) {
    // The popup is made anew, and the screen beneath it becomes current again. The start message,
    // the position question and the two position notices keep their mode because the branches
    // below show them again.
    Popup_Release(app);
    Popup_Create(app);
    if (mode != MODE_START_MESSAGE && mode != MODE_POS_QUESTION && !pos_notice) {
      if (mode == MODE_NOTICE && prev == MODE_PAGE && base_is_map)
        app->screenMode = MODE_PAGE;
      else if (base == MODE_POSITIONING && map_cache_purged(app))
        app->screenMode = MODE_PAGE;
      else
        app->screenMode = static_cast<std::uint8_t>(base);
    }
  }
  // Must be set before the redraws below, because they take their size from it.
  app->screenRect = NavRect{0, 0, static_cast<std::int16_t>(width), static_cast<std::int16_t>(height)};
  if (app->page) PageState_SetRect(app->page, &app->screenRect);

  // The popup step may have changed the mode, so the branches below go by this value and not by
  // the one read on entry.
  const int now = app->screenMode;
  const int now_prev = app->prevScreenMode;
  const bool over_map = now_prev == MODE_MAP;
  const bool map_screen = now == MODE_MAP || now == MODE_MAP_LIST || now == MODE_GUIDE_DOWNLOAD ||
                          (now == MODE_POSITIONING && over_map) || (now == MODE_POS_QUESTION && over_map) ||
                          (pos_notice && now == MODE_NOTICE && over_map);
  // A map that is not on the screen still learns the new size for when it returns.
  if (!map_screen && app->map) MapScreen_SetScreenSize(app->map, &app->screenRect);

  auto relayout_map = [&] {
    MapScreen_Relayout(app, &app->screenRect);
    // Set before a question or notice is shown again, so that Applet_ShowBuiltinPage finds the map
    // as the screen beneath.
    app->screenMode = MODE_MAP;
    set_draw_flags(app, 0x500);
    MapScreen_ShowCurrent(app->map);
  };
  if (now == MODE_POSITIONING && now_prev == MODE_PAGE) {
    Applet_DrawSplashScreenPlain(app);
    Applet_ShowBusyIndicator(app, 3);
  } else if (now == MODE_POS_QUESTION) {
    if (over_map)
      relayout_map();
    else
      Applet_ReturnToPreviousScreen(app);
    Applet_ShowBuiltinPage(app, BUILTIN_POS_QUESTION, now_prev, 0, nullptr);
  } else if (now == MODE_NOTICE && pos_notice) {
    // Copied first, because the redraw and Applet_ShowBuiltinPage may write the field.
    const int id = app->builtinPageId;
    if (over_map) {
      relayout_map();
      Applet_ShowBuiltinPage(app, BUILTIN_NOTICE, MODE_MAP, id, nullptr);
    } else {
      Applet_DrawSplashScreenPlain(app);
      Applet_ShowBuiltinPage(app, BUILTIN_NOTICE, Popup_GetBaseMode(app), id, nullptr);
      // Replaces the popup's base mode, which the call above has just stored here.
      app->prevScreenMode = MODE_PAGE;
    }
  } else if (now == MODE_MAP || now == MODE_MAP_LIST || now == MODE_GUIDE_DOWNLOAD ||
             (now == MODE_POSITIONING && over_map)) {
    // The map list and the guide download are not rebuilt; both come back as the plain map.
    app->screenMode = MODE_MAP;
    MapScreen_Relayout(app, &app->screenRect);
  } else if (now == MODE_START_MESSAGE) {
    draw_splash_and_page(app, BUILTIN_START_MESSAGE, MODE_PAGE, 0);
  } else if (now == MODE_POS_ACTIVEMAP || now >= MODE_NOTICE) {
    if (over_map) MapScreen_Relayout(app, &app->screenRect);
    if (now >= MODE_NOTICE || !over_map) {
      if (app->viewer) {
        IHtmlViewer3_SetRect(app->viewer, &app->screenRect);
        IHtmlViewer3_Redraw(app->viewer);
      }
    }
    if (now == MODE_POS_ACTIVEMAP && !over_map) app->screenMode = MODE_PAGE;
  } else {
    // With a request under way and no current stock page, the updating page is shown. Otherwise
    // the viewer's state is saved before the return to the earlier screen.
    if (app->requestRunning && (app->stockPageValid == 0 || StockPage_IsOutdated(app))) {
      Applet_SetViewerRect(app, 0, 0);
      StockPage_ShowUpdatingPage(app);
    } else {
      Browser_SaveViewerState(app);
      Applet_ReturnToPreviousScreen(app);
    }
    // Comes after the page is redrawn, so that the indicator is drawn over it.
    if (app->requestRunning) Applet_ShowBusyIndicator(app, 1);
  }
  return 1;
}

// ---- Records ----

void Record_SetOwner(void* record, MViewerApp* app) {
  // Works just for records whose first member is the pointer to the app.
  if (record) *static_cast<MViewerApp**>(record) = app;
}

void PageState_SetRect(PageState* page, const NavRect* rect) {
  if (page && rect) page->rect = *rect;
}

int PageState_Init(PageState* page) {
  // The owner must be set before this call; without it the base address stays untouched, and the
  // result is still 1.
  if (!page || !page->owner) return 1;
  // Emptied first, so a string that cannot be loaded leaves an empty address.
  page->baseUrl[0] = '\0';
  Res_LoadString(page->owner->shell, RES_STR_BASE_URL, page->baseUrl, sizeof page->baseUrl);
  return 1;
}

void PageState_Free(PageState* page) {
  if (!page) return;
  Helper_Free(page->popupPage);
  page->popupPage = nullptr;
  Helper_Free(page->popupState);
  page->popupState = nullptr;
  if (page->popup) IPopup_Release(page->popup);
  page->popup = nullptr;
  // The three strings belong to the page state although their type is const, hence the casts.
  Helper_Free(const_cast<char*>(page->pendingActivation.address));
  Helper_Free(const_cast<char*>(page->pendingActivation.method));
  Helper_Free(const_cast<char*>(page->pendingActivation.data));
  // Drops the freed pointers, so a second call does not free them again. The record itself is left
  // to its owner.
  page->pendingActivation = HtmlNotify{};
}
