// The ticker's drawing routines: the text block, the pictures and the scrolling article. Each
// holds the engine's drawing lock while it reads the item and the fonts.
#include <algorithm>
#include <vector>

#include "feeds/ticker/fenmoor_ticker.h"

namespace {

// Paints the current item in one of three ways: text wrapped into a rectangle, a picture scaled to
// fit, or the whole article scrolling upwards. Text and pictures are laid out on each call, while
// the article is rendered once onto an off-screen surface and later calls only copy a slice of it,
// chosen by the scroll position. When there is no item, the text routines draw the placeholder
// instead. Drawing past the article's end is what asks the worker for the next item.
constexpr COLORREF kScrollKey = RGB(255, 0, 255);
// The scrolling surface is as high as what is drawn on it, up to this.
constexpr int kMaxScrollHeight = 2048;

// Everything outside ASCII counts as a place to break, so Chinese text, which has no spaces, can
// wrap after any character.
bool AsciiLetterOrDigit(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

bool Blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// A copy of `font` (none: the one selected in `dc`) drawn without smoothing: on a surface whose
// key colour becomes transparent, smoothed edges would keep a fringe of that colour.
HFONT SharpCopy(HDC dc, HFONT font) {
  LOGFONTW shape{};
  // Null on failure, which callers treat as "keep the font already selected". Otherwise the caller
  // owns the new font and must delete it.
  if (GetObjectW(font ? font : GetCurrentObject(dc, OBJ_FONT), sizeof(shape), &shape) != sizeof(shape)) return nullptr;
  shape.lfQuality = NONANTIALIASED_QUALITY;
  return CreateFontIndirectW(&shape);
}

// Returns the height drawn, which callers add to their y position. Without DT_NOPREFIX an
// ampersand in a headline would turn into an underline.
int DrawLine(HDC dc, std::u16string_view text, RECT rect, UINT format) {
  return DrawTextW(dc, text.data(), static_cast<int>(text.size()), &rect, format | DT_NOPREFIX);
}

}  // namespace

void CFenmoorTicker::DrawTextBlock(HDC dc, int left, int top, int right, int bottom) {
  std::lock_guard lock(drawLock_);
  const std::u16string& title = hasItem_ ? item_.title : placeholder_;
  if (title.empty()) return;
  HGDIOBJ previous = SelectObject(dc, titleFont_);
  // In mode 2 the channel title takes the first line, and the headline gets what is left below it.
  if (hasItem_ && !item_.channelTitle.empty() && settings_.flags == 2)
    top += DrawLine(dc, item_.channelTitle, RECT{left, top, right, bottom}, DT_SINGLELINE | DT_LEFT);
  SelectObject(dc, bodyFont_);
  std::u16string_view rest = title;
  int lineHeight = 16;
  const int width = right - left;
  while (!rest.empty()) {
    // Stops while one line is still free, so that the remainder can end there in an ellipsis. With
    // 40 pixels and a measured height of 14, the first line leaves 26, less than 28, and the loop
    // ends.
    if (bottom - top < 2 * lineHeight) break;
    int fit = 0;
    SIZE size{};
    GetTextExtentExPointW(dc, rest.data(), static_cast<int>(rest.size()), width, &fit, nullptr, &size);
    if (size.cy > 0) lineHeight = size.cy;
    if (fit >= static_cast<int>(rest.size())) {
      top += DrawLine(dc, rest, RECT{left, top, right, bottom}, DT_SINGLELINE | DT_LEFT) + 2;
      rest = {};
      break;
    }
    // Break after the last character that does not belong to a run of letters or digits;
    // a word longer than the line is cut.
    int at = fit;
    while (at > 0 && AsciiLetterOrDigit(rest[at - 1])) --at;
    // In "Alpha one" with room for 7 characters, the run "o" is stepped over and the line is
    // "Alpha ". With room for 5 the run reaches back to the start, so the cut stays at 5 and the
    // blank after it is swallowed, keeping the next line from starting with a space.
    int cut = at > 0 ? at : fit;
    if (cut < static_cast<int>(rest.size()) && Blank(rest[cut])) ++cut;
    cut = std::max(cut, 1);  // at least one character a line, however narrow the rectangle
    top += DrawLine(dc, rest.substr(0, cut), RECT{left, top, right, bottom}, DT_SINGLELINE | DT_LEFT);
    rest.remove_prefix(cut);
  }
  int lineRight = right;
  // If the headline was used up, top is already below it and the date gets its own line; otherwise
  // both share the last line. With right at 240 and a date 60 wide, the date covers 179 to 239 and
  // the text ends at 175.
  if (hasItem_ && settings_.flags == 1) {
    SelectObject(dc, dateFont_);
    SIZE date{};
    GetTextExtentPoint32W(dc, item_.date.c_str(), static_cast<int>(item_.date.size()), &date);
    DrawLine(dc, item_.date, RECT{right - date.cx - 10, top + 3, right - 1, bottom}, DT_SINGLELINE | DT_RIGHT);
    SelectObject(dc, bodyFont_);
    lineRight = right - date.cx - 5;
  }
  if (!rest.empty()) DrawLine(dc, rest, RECT{left, top, lineRight, bottom}, DT_SINGLELINE | DT_END_ELLIPSIS);
  SelectObject(dc, previous);
}

void CFenmoorTicker::FitPicture(HDC dc, int maxWidth, int maxHeight) {
  // DrawPicture and DrawPictureCentred call this with the lock already held, so the lock has to be
  // recursive.
  std::lock_guard lock(drawLock_);
  if (!hasItem_ || item_.picture.empty()) return;
  // Cleared before loading, so a failed load leaves no size from an earlier picture.
  pictureWidth_ = pictureHeight_ = 0;
  if (!picture_.Load(dc, item_.picture.c_str())) return;
  const int width = picture_.GetWidth(), height = picture_.GetHeight();
  // A maxHeight of 0 means natural size, whatever the width.
  if (maxHeight == 0 || (height <= maxHeight && width <= maxWidth)) {
    pictureWidth_ = width;
    pictureHeight_ = height;
    return;
  }
  const int widthRatio = maxWidth > 0 ? width * 100 / maxWidth : 100;
  const int heightRatio = maxHeight > 0 ? height * 100 / maxHeight : 100;
  // Scale is a percentage to divide by, and its floor of 100 prevents enlarging. A 300x200 picture
  // in 100x100 gives ratios 300 and 200, hence 100x66.
  const int scale = std::max({widthRatio, heightRatio, 100});
  pictureWidth_ = width * 100 / scale;
  pictureHeight_ = height * 100 / scale;
}

int CFenmoorTicker::DrawPicture(HDC dc, int left, int top, int right, int bottom) {
  std::lock_guard lock(drawLock_);
  if (picturePending_) {
    if (!picture_.IsLoaded())
      FitPicture(dc, settings_.imageWidth ? settings_.imageWidth : right - left,
                 settings_.imageHeight ? settings_.imageHeight : bottom - top);
    // Cleared even when loading failed, so a bad picture is not tried again at every paint.
    picturePending_ = false;
  }
  if (!picture_.IsLoaded()) return 0;
  picture_.Draw(dc, left + 1, top + (bottom - pictureHeight_ - top) / 2, pictureWidth_, pictureHeight_);
  return pictureWidth_;
}

void CFenmoorTicker::DrawPictureCentred(HDC dc, int left, int top, int right, int bottom) {
  std::lock_guard lock(drawLock_);
  FitPicture(dc, right - left, bottom - top);
  if (!picture_.IsLoaded()) return;
  const int width = right - left, height = bottom - top;
  const int x = pictureWidth_ < width ? left + (width - pictureWidth_) / 2 : left;
  const int y = pictureHeight_ < height ? top + (height - pictureHeight_) / 2 : top;
  picture_.Draw(dc, x, y, pictureWidth_, pictureHeight_);
}

BOOL CFenmoorTicker::DrawScrolling(HDC dc, int left, int top, int right, int bottom) {
  std::lock_guard lock(drawLock_);
  const int width = right - left, height = bottom - top;
  if (width <= 0 || height <= 0) return TRUE;
  // Rebuilt only when empty or of another width; new text or colours show up only after the
  // surface has been released.
  if (scroll_.IsEmpty() || scroll_.GetWidth() != width) {
    const std::u16string& title = hasItem_ ? item_.title : placeholder_;
    struct Block {
      std::u16string_view text;
      HFONT font;  // none: the surface's own font
      UINT format;
      int gapBefore;
    };
    // Measured first, in a device context with the surface's initial font, so that the surface
    // is as high as what it holds.
    HDC measure = CreateCompatibleDC(dc);
    HFONT initial = measure ? SharpCopy(measure, nullptr) : nullptr;
    HFONT date = SharpCopy(dc, dateFont_), body = SharpCopy(dc, bodyFont_);
    // The blocks only view the item's strings, which is valid because the lock is held throughout.
    std::vector<Block> blocks;
    if (hasItem_ && settings_.flags == 2) blocks.push_back({item_.channelTitle, initial, DT_SINGLELINE | DT_LEFT, 0});
    blocks.push_back({title, initial, DT_WORDBREAK | DT_LEFT, 0});
    if (hasItem_ && settings_.flags == 1) blocks.push_back({item_.date, date, DT_SINGLELINE | DT_LEFT, 0});
    if (hasItem_) blocks.push_back({item_.description, body, DT_WORDBREAK | DT_LEFT, 5});
    int total = 0;
    if (measure) {
      for (const Block& b : blocks) {
        HGDIOBJ before = b.font ? SelectObject(measure, b.font) : nullptr;
        RECT r{0, 0, width, 0};
        // The gap counts even before an empty text, exactly as in the drawing loop below; the two
        // must agree or the surface height is wrong.
        total += b.gapBefore;
        if (!b.text.empty()) total += DrawLine(measure, b.text, r, b.format | DT_CALCRECT);
        if (before) SelectObject(measure, before);
      }
      DeleteDC(measure);
    }
    // At least one row, since empty texts would otherwise ask for a bitmap without height;
    // anything beyond the maximum is cut off.
    const int surfaceHeight = std::clamp(total, 1, kMaxScrollHeight);
    const COLORREF colour = GetTextColor(dc);
    scroll_.Release();
    auto dropFonts = [&] {
      for (HFONT f : {initial, date, body})
        if (f) DeleteObject(f);
    };
    if (!scroll_.Create(dc, width, surfaceHeight)) {
      // TRUE, because FALSE would report the article as finished.
      dropFonts();
      return TRUE;
    }
    HDC surface = scroll_.GetDC();
    SetTextColor(surface, colour);
    SetBkMode(surface, TRANSPARENT);
    SetBkColor(surface, kScrollKey);
    HBRUSH key = CreateSolidBrush(kScrollKey);
    RECT all{0, 0, width, surfaceHeight};
    FillRect(surface, &all, key);
    DeleteObject(key);
    int y = 0;
    for (const Block& b : blocks) {
      y += b.gapBefore;
      if (b.text.empty() || y >= surfaceHeight) continue;
      HGDIOBJ before = b.font ? SelectObject(surface, b.font) : nullptr;
      y += DrawLine(surface, b.text, RECT{0, y, width, surfaceHeight}, b.format);
      if (before) SelectObject(surface, before);
    }
    // Each font was deselected after its block, so it can be deleted here.
    dropFonts();
    // Has to follow the drawing, as the background still showing the key colour is what becomes
    // transparent.
    scroll_.CreateMask(dc, kScrollKey);
    scrollPosition_ = 0;
    // The article enters at the bottom edge and leaves at the top: a 40 pixel row and a 107 pixel
    // surface end at 147.
    scrollEnd_ = height + surfaceHeight;
  }
  const int p = scrollPosition_;
  int y = top, sourceY = 0, visible = height;
  if (p < height) {
    // At position 10 in a 40 pixel row, the surface's first 10 rows appear 30 pixels below the
    // top.
    y = top + height - p;
    visible = p;
  } else if (p > scrollEnd_) {
    // Only the worker asks the reader: painting tells it and draws nothing.
    if (!nextAsked_.exchange(true)) PostToWorker(kTickerNextItem, 0);
    // The exchange lets only the first paint past the end post the request, however many follow
    // before the flag is reset.
    return FALSE;
  } else {
    sourceY = p - height;
  }
  // Limits the copy to rows the surface has: at position 130 in the 40 and 107 example, sourceY is
  // 90 and 17 rows remain.
  visible = std::min(visible, scroll_.GetHeight() - sourceY);
  if (visible > 0) scroll_.Draw(dc, left, y, 0, sourceY, width, visible);
  return TRUE;
}
