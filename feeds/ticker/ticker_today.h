// The ticker as a row of the today screen: the library's item entry point makes one item window
// (a child of the today screen's window) and the one CRssTickerToday of the process draws the
// state icon and the current headline in it. A tap on the icon pauses or resumes the ticker, a
// tap on the text opens the article in the reader.
#pragma once

#include <atomic>

#include "feeds/ticker/fenmoor_ticker.h"
#include "feeds/ticker/ticker_surfaces.h"
#include "platform/api/today.h"

class CRssTickerToday : public CFenmoorTicker {
 public:
  explicit CRssTickerToday(HINSTANCE module);
  ~CRssTickerToday() override;

  // Takes the item window and the today screen's window, loads the icons and the placeholder of
  // the user's language, reads the settings and starts; FALSE when the worker cannot start.
  BOOL Attach(HWND item, HWND host);

  void Invalidate(int kind) override;
  BOOL CreateFonts(HDC dc) override;
  void OnTick() override;
  BOOL IsHostReady() override;

  void Paint(HDC dc);
  void OnTap(int x);
  LRESULT WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  bool IsSelected() const { return selected_.load(); }
  HWND ItemWindow() const { return item_; }

 private:
  // A font like the item window's, at the shell's text size when the shell is ready.
  HFONT MakeItemFont(HDC dc);
  void MarkHeightChanged();
  HICON StateIcon() const;
  void EraseBackground(HDC dc);
  void DrawStateIcon(HDC dc, int x, int y);

  HINSTANCE module_;
  HICON active_ = nullptr;
  HICON inactive_ = nullptr;
  // 0 nothing pending, 1 painting or painted during erase, 2 painted, -1 a redraw of the today
  // screen is under way.
  std::atomic<int> paintState_{0};
  std::atomic<bool> selected_{false};
  int reportedWidth_ = 0;
  bool heightMarked_ = false;  // the height changed and is not yet reported
  CMemDC background_;  // the watermark behind the item (under the draw lock)
  CMemDC frame_;       // mode 2 composes a whole frame here
  HWND host_ = nullptr;
  HWND item_ = nullptr;
};

// The library's entry points of the today item.
extern "C" {
HWND InitializeCustomItem(TODAYLISTITEM* item, HWND parent);
LRESULT CustomItemOptionsDlgProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT TickerItemWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
}

namespace fenmoor_ticker {
// The library's module handle, and the instance kept for the today item (null on a Smartphone).
HINSTANCE Module();
void SetModule(HINSTANCE module, bool todayItem);
// String 4 of the library ("FenmoorTicker.QVL"), else "FenmoorTicker": the registry subkey.
std::u16string SettingsSubkey(HINSTANCE module);
// Ends the today item of the process (the library is unloaded).
void EndTodayItem();
}  // namespace fenmoor_ticker
