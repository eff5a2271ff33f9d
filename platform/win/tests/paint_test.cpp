/*
 * Checks when a window gets WM_PAINT, what BeginPaint reports and erases, and how long a paint DC
 * lives. The windows made here run a procedure that logs each paint and stores what BeginPaint
 * gave it in a process-wide list, which tests read after pumping. Several tests pump once after
 * creating a window, to get its first paint out of the way, and clear the records before the step
 * they measure. The background eraser and the DC release hook are global too, so the fixture
 * removes them after each test.
 */
#include <vector>

#include "platform/base/handles.h"
#include "platform/win/paint_dc.h"
#include "platform/win/tests/win_test_support.h"

using namespace wintest;

namespace {

// Filled between BeginPaint and EndPaint, while the DC can still be looked up. Afterwards dc is
// just a value to compare, and dc_info holds what was found at the time.
struct PaintRecord {
  BOOL erase_left;  // fErase: the background still needs erasing
  RECT paint;
  HDC dc;
  std::optional<platform::WindowDc> dc_info;
};
std::vector<PaintRecord>& paints() {
  static std::vector<PaintRecord> p;
  return p;
}

LRESULT painter(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_PAINT) {
    // Logged by hand because WM_PAINT does not reach recorder_proc. WM_ERASEBKGND does, so an
    // erase entry between this one and the WM_APP marker proves that erasing happened inside
    // BeginPaint.
    log().add({h, WM_PAINT, 0, 0, GetCurrentThreadId()});
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    log().add({h, WM_APP, 0, 0, GetCurrentThreadId()});  // BeginPaint has returned
    paints().push_back({ps.fErase, ps.rcPaint, dc, platform::find_window_dc(dc)});
    // Validation and the end of the DC belong to this pair of calls, so the record has to be taken
    // before it.
    EndPaint(h, &ps);
    return 0;
  }
  return recorder_proc(h, m, wp, lp);
}

HWND make_painter(HBRUSH background, DWORD style = WS_VISIBLE, HWND parent = nullptr, RECT r = {0, 26, 240, 320}) {
  // Every call registers a class of its own, since the brush belongs to the class. The first is
  // PainterA and the ninth PainterI, which reuses the first slot of the array.
  static int n = 0;
  static std::u16string names[8];
  std::u16string& name = names[n % 8] = u"Painter" + std::u16string(1, static_cast<char16_t>(u'A' + n));
  ++n;
  WNDCLASSW wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = painter;
  wc.hbrBackground = background;
  wc.lpszClassName = name.c_str();
  RegisterClassW(&wc);
  // The rectangle holds edges, not sizes: the default {0, 26, 240, 320} makes a window 240 wide
  // and 294 high.
  return CreateWindowExW(0, name.c_str(), u"", style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
                         nullptr, nullptr, nullptr);
}

// Dispatches until the queue is empty, without blocking, and returns how many messages it took.
// Tests read 0 as proof that no paint is pending, so a window procedure that failed to validate
// would keep this loop running.
int pump() {
  int n = 0;
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    DispatchMessageW(&m);
    ++n;
  }
  return n;
}

// RECT has no equality operator, so the four edges are compared one by one.
bool same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class Paint : public WinTest {
 protected:
  void SetUp() override {
    WinTest::SetUp();
    // The list outlives a test, so records of the previous one are dropped here.
    paints().clear();
  }
  void TearDown() override {
    // Callbacks installed by a test capture its local variables by reference, and those are gone
    // by now, so both are removed before the base class cleans up.
    platform::set_background_eraser(nullptr);
    platform::set_window_dc_release_hook(nullptr);
    WinTest::TearDown();
  }
};

TEST_F(Paint, BackgroundIsErasedInsideBeginPaintOverTheWholeInvalidArea) {
  struct Case {
    const char* name;
    HBRUSH brush;
    BOOL erase_left;
  };
  const Case cases[] = {
      {"class brush: erased by default", reinterpret_cast<HBRUSH>(static_cast<intptr_t>(6)), FALSE},
      {"no class brush: left to the paint", nullptr, TRUE},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<RECT, HBRUSH>> erased;
    // Stands in for the real fill and records the area and brush. Returning true reports the
    // background as erased.
    platform::set_background_eraser([&](HDC, const RECT& r, HBRUSH b) {
      erased.push_back({r, b});
      return true;
    });
    HWND w = make_painter(c.brush);
    pump();  // the first paint after showing
    log().clear();
    paints().clear();
    erased.clear();
    // The two areas merge into their bounding box: left 10, top 5, right 60, bottom 20.
    RECT a{10, 10, 20, 20}, b{50, 5, 60, 15};
    InvalidateRect(w, &a, TRUE);
    // Asks for no erase, yet the request made for the first area holds for the merged one, so the
    // erase covers both.
    InvalidateRect(w, &b, FALSE);
    // Two invalidations lead to a single WM_PAINT.
    EXPECT_EQ(pump(), 1);
    EXPECT_EQ(log().only({WM_PAINT, WM_ERASEBKGND, WM_APP}), (std::vector<UINT>{WM_PAINT, WM_ERASEBKGND, WM_APP}));
    ASSERT_EQ(paints().size(), 1u);
    EXPECT_TRUE(same(paints()[0].paint, RECT{10, 5, 60, 20}));
    // Without a class brush nothing was filled, so fErase stays TRUE and tells the paint code to
    // do it.
    EXPECT_EQ(paints()[0].erase_left, c.erase_left);
    if (c.brush) {
      ASSERT_EQ(erased.size(), 1u);
      EXPECT_TRUE(same(erased[0].first, RECT{10, 5, 60, 20}));
      EXPECT_EQ(erased[0].second, c.brush);
    } else {
      EXPECT_TRUE(erased.empty());
    }
    EXPECT_EQ(pump(), 0);  // painted: nothing left
    DestroyWindow(w);
  }
}

TEST_F(Paint, PaintComesAfterPostedMessagesAndNotWhileHidden) {
  HWND w = make_painter(nullptr, 0);
  InvalidateRect(w, nullptr, FALSE);
  EXPECT_EQ(pump(), 0);  // hidden: nothing to paint
  ShowWindow(w, SW_SHOWNA);
  // Posted after the window became invalid and still delivered first, because WM_PAINT is produced
  // when no posted message is waiting.
  PostMessageW(w, WM_USER, 0, 0);
  MSG m;
  ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_USER);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_PAINT);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_PAINT);  // taking WM_PAINT does not validate; BeginPaint does
  DispatchMessageW(&m);
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Paint, UpdateNowPaintsBeforeReturning) {
  HWND w = make_painter(nullptr);
  HWND child = make_painter(nullptr, WS_CHILD | WS_VISIBLE, w, {0, 0, 40, 40});
  pump();
  paints().clear();
  UpdateWindow(w);
  EXPECT_TRUE(paints().empty());  // nothing invalid
  RECT r{0, 0, 5, 5};
  InvalidateRect(w, &r, FALSE);
  RECT update{};
  EXPECT_TRUE(GetUpdateRect(w, &update, FALSE));
  EXPECT_TRUE(same(update, r));
  // Paints through a direct call to the procedure, so the record exists although nothing was
  // pumped.
  UpdateWindow(w);
  ASSERT_EQ(paints().size(), 1u);
  EXPECT_FALSE(GetUpdateRect(w, &update, FALSE));

  paints().clear();
  // One call invalidates and paints both windows before it returns, the parent first and then the
  // child, leaving nothing for pump.
  RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  ASSERT_EQ(paints().size(), 2u);
  EXPECT_EQ(paints()[0].dc_info->window, w);
  EXPECT_EQ(paints()[1].dc_info->window, child);
  EXPECT_EQ(pump(), 0);

  InvalidateRect(w, nullptr, TRUE);
  // Validating the whole window withdraws the paint that the line above made due.
  ValidateRect(w, nullptr);
  EXPECT_EQ(pump(), 0);
}

TEST_F(Paint, PaintDcDrawsIntoTheWindowsSurfaceAndGoesAwayAtEndPaint) {
  std::vector<HDC> released;
  platform::set_window_dc_release_hook([&](HDC dc) { released.push_back(dc); });
  // Top 26 and bottom 126 give the height of 100 checked below.
  HWND w = make_painter(nullptr, WS_VISIBLE, nullptr, {0, 26, 120, 126});
  pump();
  paints().clear();
  RECT r{4, 4, 8, 8};
  InvalidateRect(w, &r, FALSE);
  pump();
  ASSERT_FALSE(paints().empty());
  auto& p = paints().back();
  ASSERT_TRUE(p.dc_info.has_value());
  EXPECT_EQ(p.dc_info->window, w);
  EXPECT_TRUE(p.dc_info->painting);
  EXPECT_EQ(p.dc_info->surface->width(), 120);
  EXPECT_EQ(p.dc_info->surface->height(), 100);
  EXPECT_EQ(p.dc_info->surface->format(), platform::PixelFormat::Rgb565);
  EXPECT_TRUE(same(p.dc_info->clip, r));
  // The handle was valid while painting, as the stored record shows, and EndPaint ended it.
  EXPECT_FALSE(platform::is_window_dc(p.dc));
  ASSERT_FALSE(released.empty());
  EXPECT_EQ(released.back(), p.dc);
  // Window DC handles are of their own kind.
  EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(p.dc)));
  EXPECT_EQ(platform::lookup_handle(reinterpret_cast<HANDLE>(p.dc)), nullptr);

  // Pixels stay where they were when the window grows.
  auto surface = platform::window_surface(w);
  // Marks one element of the surface. The rows get longer when the window grows from 120 to 200,
  // so the old content has to be copied row by row to stay at the same place.
  surface->row(3)[5] = 0xAB;
  MoveWindow(w, 0, 26, 200, 150, TRUE);
  auto grown = platform::window_surface(w);
  EXPECT_EQ(grown->width(), 200);
  EXPECT_EQ(grown->row(3)[5], 0xAB);

  HDC screen = GetDC(nullptr);
  auto info = platform::find_window_dc(screen);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->window, GetDesktopWindow());
  EXPECT_EQ(info->surface->width(), 240);
  EXPECT_EQ(info->surface->height(), 320);
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  // The first release ended the DC, so a second one finds nothing and returns 0.
  EXPECT_EQ(ReleaseDC(nullptr, screen), 0);
}

TEST_F(Paint, SurfacesTakeTheScreenFormatOfTheDevice) {
  // Changed before the window exists, so its surface is made with the new depth. The window in the
  // previous test, without this setting, got Rgb565.
  ASSERT_TRUE(device_.device().update_setting("screen", "bits_per_pixel", "32"));
  HWND w = make_window(0, nullptr, 0, {0, 0, 16, 16});
  HDC dc = GetDC(w);
  auto info = platform::find_window_dc(dc);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->surface->format(), platform::PixelFormat::Rgb32);
  ReleaseDC(w, dc);
}

}  // namespace
