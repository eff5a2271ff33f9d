/*
 * Runs the ticker as one child window of the today screen. InitializeCustomItem creates the single
 * g_today object, registers the window class, makes the window and attaches the object to it;
 * window messages then reach it through TickerItemWndProc. The engine calls Invalidate,
 * CreateFonts and OnTick, and the resulting messages lead to Paint. Heights, the cached watermark
 * and the frame surface are shared under the draw lock, while paintState_ keeps erase and paint
 * from drawing the content twice. EndTodayItem must run before the module handle is cleared.
 */
#include "feeds/ticker/ticker_today.h"

#include <cstring>
#include <mutex>
#include <string>

#include "platform/api/gdi.h"
#include "platform/api/locale.h"
#include "platform/api/resources.h"
#include "platform/api/shell_ui.h"
#include "platform/api/sysinfo.h"
#include "platform/api/user.h"

namespace {

constexpr UINT kActiveIcon = 108, kInactiveIcon = 109;
constexpr UINT kStrSubkey = 4;
constexpr char16_t kDefaultClassName[] = u"FenmoorTicker";

HINSTANCE g_module = nullptr;
HINSTANCE g_todayInstance = nullptr;
CRssTickerToday* g_today = nullptr;
bool g_classRegistered = false;
// Serves as window class name and as the settings subkey that Attach reads, so
// InitializeCustomItem fills it before attaching.
char16_t g_className[30] = u"FenmoorTicker";

// Zero means the shell gave no size, and MakeItemFont then keeps the window font's height.
int ShellFontPixels() {
  DWORD pixels = 0;
  return SHGetUIMetrics(SHUIM_FONTSIZE_PIXEL, &pixels, sizeof pixels, nullptr) == S_OK ? static_cast<int>(pixels) : 0;
}

}  // namespace

namespace fenmoor_ticker {

HINSTANCE Module() { return g_module; }

void SetModule(HINSTANCE module, bool todayItem) {
  g_module = module;
  g_todayInstance = todayItem ? module : nullptr;
}

std::u16string SettingsSubkey(HINSTANCE module) {
  WCHAR text[64] = {};
  if (LoadStringW(module, kStrSubkey, text, 64) <= 0) return kDefaultClassName;
  return text;
}

void EndTodayItem() {
  if (g_today) {
    // Stopped while the object is still whole; the destructor's own Stop then finds it stopped.
    g_today->Stop();
    delete g_today;
    g_today = nullptr;
  }
  if (g_classRegistered) {
    UnregisterClassW(g_className, g_todayInstance);
    g_classRegistered = false;
    std::memcpy(g_className, kDefaultClassName, sizeof kDefaultClassName);
  }
  // Cleared last, because UnregisterClassW above needs the instance the class was registered with.
  g_todayInstance = nullptr;
}

}  // namespace fenmoor_ticker

CRssTickerToday::CRssTickerToday(HINSTANCE module) : module_(module) {
  // Not known before the fonts are made: the today screen is told 20 until then.
  SetItemHeight(0);
}

CRssTickerToday::~CRssTickerToday() {
  Stop();
  // Both state icons are the item's.
  if (active_) DestroyIcon(active_);
  if (inactive_) DestroyIcon(inactive_);
  std::lock_guard lock(DrawLock());
  background_.Release();
  frame_.Release();
}

BOOL CRssTickerToday::Attach(HWND item, HWND host) {
  // The same object can be attached again to a new window, so the earlier run ends before the
  // handles change.
  Stop();
  item_ = item;
  host_ = host;
  if (!active_) active_ = LoadIconW(module_, MAKEINTRESOURCEW(kActiveIcon));
  if (!inactive_) inactive_ = LoadIconW(module_, MAKEINTRESOURCEW(kInactiveIcon));
  SetPlaceholder(fenmoor_ticker::Placeholder(module_));
  ReadSettings(g_className);
  if (HDC dc = GetDC(item_)) {
    // The first body font: the window's, at the shell's size once the shell is ready.
    if (HFONT font = MakeItemFont(dc)) DeleteObject(font);
    ReleaseDC(item_, dc);
  }
  SetState(TICKER_ATTACHED);
  return Start();
}

// The caller owns the returned font and must delete it. A negative lfHeight asks for the character
// height without internal leading, so a shell size of 12 becomes -12.
HFONT CRssTickerToday::MakeItemFont(HDC dc) {
  LOGFONTW font{};
  GetObjectW(GetCurrentObject(dc, OBJ_FONT), sizeof font, &font);
  if (IsHostReady())
    if (const int pixels = ShellFontPixels()) font.lfHeight = -pixels;
  return CreateFontIndirectW(&font);
}

void CRssTickerToday::MarkHeightChanged() {
  std::lock_guard lock(DrawLock());
  heightMarked_ = true;
  const LONG height = GetItemHeight();
  // A negative height means "not yet reported": 20 becomes -20 and keeps its value. Zero and
  // values already negative are left alone, so a second call does not turn the sign back.
  if (height > 0) SetItemHeight(-height);
}

void CRssTickerToday::Invalidate(int kind) {
  if (!item_) return;
  // Only the window's own thread paints at once; from the worker the window is only marked and
  // the today screen's thread paints it at its next message.
  const bool ownThread = GetWindowThreadProcessId(item_, nullptr) == GetCurrentThreadId();
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  GetVersionExW(&version);
  const bool selfOnly = version.dwMajorVersion == 5 && version.dwMinorVersion == 2;
  // Kind 2, or kind 0 with nothing pending, redraws the whole today screen, except on system
  // version 5.2, where the item repaints itself alone. The -1 sends a following kind 0 down the
  // item path, which sets the state to 0 again.
  if (!selfOnly && host_ && (kind == 2 || (kind == 0 && paintState_.load() == 0))) {
    paintState_ = -1;
    UINT flags = RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN;
    // An immediate update from another thread would make that thread wait until the window's
    // thread had painted.
    if (ownThread) flags |= RDW_UPDATENOW;
    RedrawWindow(host_, nullptr, nullptr, flags);
    return;
  }
  RECT client{};
  GetClientRect(item_, &client);
  if (kind == 2) {
    client.left += GetIconWidth();
    InvalidateRect(item_, &client, FALSE);
    if (ownThread) UpdateWindow(item_);
    return;
  }
  paintState_ = 0;
  if (kind == 1) client.left += GetIconWidth();
  // The background is erased unless a selected row changes its text only (kind 1), where Paint
  // fills the highlight itself.
  InvalidateRect(item_, &client, !(kind == 1 && selected_.load()));
  if (kind == 0 && ownThread) UpdateWindow(item_);
}

BOOL CRssTickerToday::CreateFonts(HDC dc) {
  if (dc) {
    EngineCreateFonts(dc);
  } else if (item_) {
    HDC own = GetDC(item_);
    if (own) {
      HFONT font = MakeItemFont(own);
      // The engine makes its fonts from this device context, so the item font is selected for that
      // call and taken out again before it is deleted.
      HGDIOBJ previous = font ? SelectObject(own, font) : nullptr;
      EngineCreateFonts(own);
      if (font) {
        SelectObject(own, previous);
        DeleteObject(font);
      }
      ReleaseDC(item_, own);
    }
  }
  MarkHeightChanged();
  // Zero lets Invalidate(0) below take the route that redraws the today screen, not just this row.
  paintState_ = 0;
  {
    // The lock ends with this block, since Invalidate can paint at once on the window's thread and
    // Paint takes the same lock.
    std::lock_guard lock(DrawLock());
    background_.Release();
  }
  Invalidate(0);
  return TRUE;
}

void CRssTickerToday::OnTick() { TickOnDesktop(); }

BOOL CRssTickerToday::IsHostReady() {
  if (!CFenmoorTicker::IsHostReady() || !item_ || !host_) return FALSE;
  HWND front = GetForegroundWindow();
  // The item also counts as ready when the desktop itself is in front.
  return front == item_ || front == host_ || front == GetDesktopWindow();
}

HICON CRssTickerToday::StateIcon() const { return GetState() == TICKER_ACTIVE ? active_ : inactive_; }

void CRssTickerToday::DrawStateIcon(HDC dc, int x, int y) {
  if (HICON icon = StateIcon()) DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL);
}

void CRssTickerToday::Paint(HDC dc) {
  RECT client{};
  GetClientRect(item_, &client);
  const int width = client.right - client.left, height = client.bottom - client.top;
  const bool selected = selected_.load();
  const COLORREF text = selected ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                                 : static_cast<COLORREF>(SendMessageW(host_, TODAYM_GETCOLOR, TODAYCOLOR_TEXT, 0));
  std::lock_guard lock(DrawLock());
  const std::uint16_t mode = GetSettings().mode;
  if (mode == 2) {
    // Reuses the surface while the size is unchanged, so scrolling does not allocate a bitmap per
    // frame.
    if (!frame_.Create(dc, width, height)) return;
    HDC frame = frame_.GetDC();
    SetTextColor(frame, text);
    SetBkMode(frame, TRANSPARENT);
    RECT all{0, 0, width, height};
    if (selected) {
      HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_HIGHLIGHT));
      FillRect(frame, &all, brush);
      DeleteObject(brush);
      background_.Release();
    } else {
      // The watermark is requested from the parent once and reused until a resize, new fonts or a
      // selection releases it.
      if (background_.IsEmpty() && background_.Create(dc, width, height)) {
        TODAYDRAWWATERMARKINFO info{background_.GetDC(), {0, 0, background_.GetWidth(), background_.GetHeight()}, item_};
        SendMessageW(GetParent(item_), TODAYM_DRAWWATERMARK, 0, reinterpret_cast<LPARAM>(&info));
      }
      if (!background_.IsEmpty()) background_.Draw(frame, 0, 0);
    }
    // The scroll takes the part from the icon's width to the right edge.
    DrawScrolling(frame, GetIconWidth(), 0, width, height);
    DrawStateIcon(frame, 0, 0);
    frame_.Draw(dc, client.left, client.top);
    return;
  }
  if (selected) {
    HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_HIGHLIGHT));
    FillRect(dc, &client, brush);
    DeleteObject(brush);
  }
  SetTextColor(dc, text);
  SetBkMode(dc, TRANSPARENT);
  if (mode == 4) {
    DrawPictureCentred(dc, client.left, client.top, client.right, client.bottom);
    return;
  }
  if (mode == 3) {
    // A width of zero means no picture was drawn, and the row gets the icon layout used for the
    // remaining modes.
    if (const int w = DrawPicture(dc, client.left, client.top, client.right, client.bottom)) {
      DrawTextBlock(dc, client.left + w + 5, client.top + 1, client.right, client.bottom);
      return;
    }
  }
  DrawStateIcon(dc, 0, 0);
  DrawTextBlock(dc, GetIconWidth(), client.top + 1, client.right, client.bottom);
}

void CRssTickerToday::OnTap(int x) {
  // The icon column ends before GetIconWidth: with a width of 20, x 19 toggles the ticker and x 20
  // opens the article.
  if (x >= GetIconWidth()) OpenCurrentItem();
  else if (GetState() == TICKER_ACTIVE) Pause();
  else Start();
}

void CRssTickerToday::EraseBackground(HDC dc) {
  // A selected row is filled with the highlight by Paint, so the watermark is left out.
  if (!selected_.load()) {
    RECT client{};
    GetClientRect(item_, &client);
    TODAYDRAWWATERMARKINFO info{dc, client, item_};
    SendMessageW(GetParent(item_), TODAYM_DRAWWATERMARK, 0, reinterpret_cast<LPARAM>(&info));
  }
  // State 1 means WM_PAINT is under way or an erase has already drawn the content. In any other
  // state the erase draws it here.
  if (paintState_.load() != 1) {
    Paint(dc);
    paintState_ = 1;
  }
}

LRESULT CRssTickerToday::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DESTROY:
      // The engine is stopped before the window it invalidates is gone.
      Stop();
      break;
    case WM_SIZE:
      // Minimising and empty sizes are ignored. A width other than the last reported one, say 320
      // after 240, marks the height for a fresh report.
      if (wparam == SIZE_RESTORED && LOWORD(lparam) != 0 && HIWORD(lparam) != 0) {
        {
          std::lock_guard lock(DrawLock());
          background_.Release();
        }
        if (LOWORD(lparam) != reportedWidth_) MarkHeightChanged();
      }
      break;
    case WM_PAINT: {
      // Set before BeginPaint, which can send WM_ERASEBKGND: the erase then draws just the
      // watermark and leaves the content to the Paint below.
      paintState_ = 1;
      PAINTSTRUCT paint{};
      HDC dc = BeginPaint(window, &paint);
      if (paint.fErase) EraseBackground(dc);
      Paint(dc);
      EndPaint(window, &paint);
      paintState_ = 2;
      return 0;
    }
    case WM_ERASEBKGND:
      EraseBackground(reinterpret_cast<HDC>(wparam));
      return 1;
    case WM_LBUTTONUP:
      OnTap(GET_X_LPARAM(lparam));
      break;
    case WM_TODAYCUSTOM_QUERYREFRESHCACHE: {
      auto* record = reinterpret_cast<TODAYLISTITEM*>(wparam);
      if (!record) return FALSE;
      std::lock_guard lock(DrawLock());
      // A record that already has a height is left alone unless a change is marked.
      if (record->cyp != 0 && !heightMarked_) return TRUE;
      RECT rect{};
      GetWindowRect(window, &rect);
      reportedWidth_ = rect.right - rect.left;
      LONG height = GetItemHeight();
      if (height < 0) height = -height;
      // The height is stored positive again and the mark cleared, so -24 is reported as 24 and the
      // next query changes nothing.
      SetItemHeight(height);
      heightMarked_ = false;
      record->cyp = height ? static_cast<DWORD>(height) : 20;
      return TRUE;
    }
    case WM_TODAYCUSTOM_RECEIVEDSELECTION:
      selected_ = true;
      return TRUE;
    case WM_TODAYCUSTOM_LOSTSELECTION:
      selected_ = false;
      return TRUE;
    case WM_TODAYCUSTOM_USERNAVIGATION:
      // OnTap takes a position, so keys pass an invented one: 1 for the icon and, under the action
      // message, 100 for the text. This holds while the icon width is between 2 and 100.
      if (wparam == VK_LEFT || wparam == VK_RIGHT) OnTap(1);
      break;
    case WM_TODAYCUSTOM_ACTION:
      OnTap(100);
      return TRUE;
    default: break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

extern "C" {

__attribute__((visibility("default"))) HWND InitializeCustomItem(TODAYLISTITEM* item, HWND parent) {
  if (!item || !item->fEnabled || !g_todayInstance) return nullptr;
  // The object must exist before the window is created: without it TickerItemWndProc answers 0,
  // and a 0 for WM_NCCREATE makes CreateWindowExW fail. A repeated call reuses the one object.
  if (g_today) g_today->Stop();
  else g_today = new CRssTickerToday(g_todayInstance);
  if (!g_classRegistered) {
    WNDCLASSW wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = TickerItemWndProc;
    wc.hInstance = g_todayInstance;
    WCHAR name[30] = {};
    // Both arrays hold 30 characters, so the whole buffer is copied with its terminator. Without
    // the string the default name stays.
    if (LoadStringW(g_todayInstance, kStrSubkey, name, 30) > 0) std::memcpy(g_className, name, sizeof name);
    wc.lpszClassName = g_className;
    g_classRegistered = RegisterClassW(&wc) != 0;
    if (!g_classRegistered) return nullptr;
  }
  HWND window = CreateWindowExW(0, g_className, g_className, WS_CHILD | WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, parent, nullptr, g_todayInstance, nullptr);
  if (!window) return nullptr;
  if (!g_today->Attach(window, parent)) {
    // Destroying the window sends WM_DESTROY, which stops the engine; g_today itself stays for the
    // next call.
    DestroyWindow(window);
    return nullptr;
  }
  return window;
}

__attribute__((visibility("default"))) LRESULT CustomItemOptionsDlgProc(HWND window, UINT message, WPARAM wparam,
                                                                        LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT TickerItemWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!g_today) return 0;
  return g_today->WindowProc(window, message, wparam, lparam);
}

}  // extern "C"
