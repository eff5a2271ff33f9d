// Drawing objects: selection and deletion rules, descriptions, stock objects, palettes, the
// screen and its capabilities, sizes that cannot be made, and the window part's hooks.
#include <gtest/gtest.h>

#include "platform/base/faults.h"
#include "platform/device/device_state.h"
#include "platform/device/journal.h"
#include "platform/gdi/tests/canvas.h"
#include "platform/testing/temp_device.h"

namespace platform::test {
namespace {

// Checks the rules that drawing objects follow from creation to deletion, mostly through return
// values and the last error rather than through pixels. An object held by a DC cannot be deleted
// until it is replaced or the DC is gone, and a deleted handle is rejected from then on. Further
// tests cover how objects describe themselves, creation that fails because of its arguments or an
// injected fault, and palettes. The last ones use a temporary device to check the screen DC and
// the display power state, which is shared by separate openings of the device.
TEST(GdiObjects, SelectedObjectsAreNotDeletedAndStockObjectsIgnoreDeletion) {
  Canvas canvas(8, 8);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
  HBRUSH brush = CreateSolidBrush(RGB(4, 5, 6));
  EXPECT_EQ(SelectObject(canvas.dc, pen), GetStockObject(BLACK_PEN));
  EXPECT_EQ(SelectObject(canvas.dc, brush), GetStockObject(WHITE_BRUSH));
  for (HGDIOBJ o : {static_cast<HGDIOBJ>(pen), static_cast<HGDIOBJ>(brush)}) {
    EXPECT_FALSE(DeleteObject(o));
    // The last error is read straight after each refusal, and ERROR_BUSY separates an object in
    // use from an invalid handle.
    EXPECT_EQ(GetLastError(), ERROR_BUSY);
    EXPECT_EQ(GetObjectType(o), o == pen ? OBJ_PEN : OBJ_BRUSH);  // still alive
  }
  EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_PEN), pen);
  // Selecting the stock objects back releases the pen and brush, and only then do the deletions
  // below succeed.
  SelectObject(canvas.dc, GetStockObject(BLACK_PEN));
  SelectObject(canvas.dc, GetStockObject(WHITE_BRUSH));
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_FALSE(DeleteObject(pen));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // A dead handle is not selected: the call returns null instead of the previous pen.
  EXPECT_EQ(SelectObject(canvas.dc, pen), nullptr);

  // Stock objects survive deletion, even while selected.
  HGDIOBJ black = GetStockObject(BLACK_BRUSH);
  SelectObject(canvas.dc, black);
  // Deleting a stock object reports success but does nothing, so code that deletes whatever it has
  // selected does no damage.
  EXPECT_TRUE(DeleteObject(black));
  EXPECT_EQ(GetObjectType(black), OBJ_BRUSH);
  RECT r{0, 0, 8, 8};
  EXPECT_TRUE(FillRect(canvas.dc, &r, static_cast<HBRUSH>(black)));

  // Deleting the DC releases what it held.
  HDC dc = CreateCompatibleDC(canvas.dc);
  HBRUSH held = CreateSolidBrush(RGB(7, 8, 9));
  SelectObject(dc, held);
  EXPECT_FALSE(DeleteObject(held));
  EXPECT_FALSE(DeleteObject(dc));  // a DC goes with DeleteDC
  // The brush is still selected here. Deleting the DC lets go of it, and the same DeleteObject
  // that failed before now works.
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_TRUE(DeleteObject(held));
  EXPECT_FALSE(DeleteDC(dc));
}

TEST(GdiObjects, ABitmapLivesInOneMemoryDcAtATime) {
  Canvas canvas(8, 8);
  HBITMAP bm = CreateCompatibleBitmap(canvas.dc, 4, 4);
  HDC a = CreateCompatibleDC(canvas.dc), b = CreateCompatibleDC(canvas.dc);
  HGDIOBJ first = SelectObject(a, bm);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(GetObjectType(first), OBJ_BITMAP);  // the 1 x 1 monochrome bitmap of a new DC
  // The bitmap is already in the first memory DC, so the second one refuses it and keeps its own.
  EXPECT_EQ(SelectObject(b, bm), nullptr);
  EXPECT_EQ(SelectObject(canvas.dc, bm), nullptr);  // not into a surface DC either
  EXPECT_FALSE(DeleteObject(bm));
  // Putting the original bitmap back returns bm and frees it, which is why the second DC can take
  // it on the next line.
  EXPECT_EQ(SelectObject(a, first), bm);
  EXPECT_NE(SelectObject(b, bm), nullptr);
  EXPECT_EQ(GetObjectType(a), OBJ_MEMDC);
  EXPECT_EQ(GetObjectType(canvas.dc), OBJ_DC);
  // The bitmap is still selected in b, so that DC has to go before the bitmap can be deleted.
  DeleteDC(b);
  EXPECT_TRUE(DeleteObject(bm));
  DeleteDC(a);
}

TEST(GdiObjects, DescriptionsOfObjects) {
  Canvas canvas(8, 8);
  HPEN pen = CreatePen(PS_DASH, 1, RGB(10, 20, 30));
  LOGPEN lp{};
  EXPECT_EQ(GetObject(pen, sizeof(lp), &lp), static_cast<int>(sizeof(lp)));
  EXPECT_EQ(lp.lopnStyle, static_cast<UINT>(PS_DASH));
  EXPECT_EQ(lp.lopnColor, RGB(10, 20, 30));
  // With a null buffer GetObject returns the size needed. A buffer too small for the structure
  // gets 0, not a partial copy.
  EXPECT_EQ(GetObject(pen, 0, nullptr), static_cast<int>(sizeof(LOGPEN)));
  EXPECT_EQ(GetObject(pen, 4, &lp), 0);

  HBITMAP bm = CreateCompatibleBitmap(canvas.dc, 33, 7);
  BITMAP info{};
  ASSERT_EQ(GetObject(bm, sizeof(info), &info), static_cast<int>(sizeof(info)));
  EXPECT_EQ(info.bmWidth, 33);
  EXPECT_EQ(info.bmHeight, 7);
  EXPECT_EQ(info.bmBitsPixel, 16);
  // 33 pixels of 2 bytes make 66, already an even number of bytes, so the row needs no padding.
  EXPECT_EQ(info.bmWidthBytes, 66);
  EXPECT_EQ(info.bmBits, nullptr);

  // A zero width or height gives the same shared stock bitmap from both functions, so the handles
  // are equal and nothing needs deleting.
  EXPECT_EQ(CreateBitmap(0, 5, 1, 1, nullptr), CreateCompatibleBitmap(canvas.dc, 0, 0));  // the 1 x 1 stock bitmap
  HBRUSH b = CreateSolidBrush(RGB(1, 1, 1));
  LOGBRUSH lb{};
  GetObject(b, sizeof(lb), &lb);
  EXPECT_EQ(lb.lbStyle, BS_SOLID);
  EXPECT_EQ(GetObject(GetStockObject(NULL_BRUSH), sizeof(lb), &lb), static_cast<int>(sizeof(lb)));
  EXPECT_EQ(lb.lbStyle, BS_NULL);
  EXPECT_EQ(GetObject(nullptr, sizeof(lb), &lb), 0);
  DeleteObject(b);
  DeleteObject(bm);
  DeleteObject(pen);
}

TEST(GdiObjects, SizesThatCannotBeMade) {
  Canvas canvas(8, 8);
  struct Case {
    int width, height;
    DWORD error;
  } cases[] = {{-1, 5, ERROR_INVALID_PARAMETER}, {5, -1, ERROR_INVALID_PARAMETER}, {100000, 10, ERROR_NOT_ENOUGH_MEMORY},
               {16384, 16384, ERROR_NOT_ENOUGH_MEMORY}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(CreateCompatibleBitmap(canvas.dc, c.width, c.height), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(CreateBitmap(-1, 5, 1, 1, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(CreateBitmap(100000, 10, 1, 1, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(CreateBitmap(4, 4, 1, 7, nullptr), nullptr);
  EXPECT_EQ(CreatePen(PS_SOLID, 100000, 0), nullptr);
  EXPECT_EQ(CreatePen(3, 1, 0), nullptr);
  EXPECT_EQ(CreatePatternBrush(nullptr), nullptr);
}

TEST(GdiObjects, InjectedFailuresOfCreation) {
  Canvas canvas(8, 8);
  // The fault is limited to one use and to bitmaps, so the first creation fails and the same call
  // right after it succeeds.
  inject_fault("gdi.create", ERROR_NOT_ENOUGH_MEMORY, 1, u"bitmap");
  EXPECT_EQ(CreateCompatibleBitmap(canvas.dc, 4, 4), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  HBITMAP ok = CreateCompatibleBitmap(canvas.dc, 4, 4);
  EXPECT_NE(ok, nullptr);
  inject_fault("gdi.create", ERROR_NOT_ENOUGH_MEMORY, 1, u"dc");
  EXPECT_EQ(CreateCompatibleDC(canvas.dc), nullptr);
  // Faults are cleared so that none is left over for a later test.
  clear_faults();
  DeleteObject(ok);
}

TEST(GdiPalettes, MapColoursAndChangeNothingElse) {
  Canvas canvas(8, 8);
  canvas.fill_pattern();
  const auto before = canvas.bytes();
  // LOGPALETTE has room for one entry, so the block adds space for the second. The alignas is
  // needed because a plain byte array may not be aligned for the structure.
  alignas(LOGPALETTE) std::uint8_t block[sizeof(LOGPALETTE) + sizeof(PALETTEENTRY)];
  auto* lp = reinterpret_cast<LOGPALETTE*>(block);
  lp->palVersion = 0x300;
  lp->palNumEntries = 2;
  lp->palPalEntry[0] = PALETTEENTRY{0xF8, 0, 0, 0};
  lp->palPalEntry[1] = PALETTEENTRY{0, 0, 0xF8, 0};
  HPALETTE pal = CreatePalette(lp);
  ASSERT_NE(pal, nullptr);
  WORD entries = 0;
  // The two values of 2 mean different things: the return value is the number of bytes written,
  // the size of a WORD, and entries is the number of colours in the palette.
  EXPECT_EQ(GetObject(pal, sizeof(entries), &entries), 2);
  EXPECT_EQ(entries, 2);
  HPALETTE old = SelectPalette(canvas.dc, pal, FALSE);
  EXPECT_EQ(old, GetStockObject(DEFAULT_PALETTE));
  // A 5-6-5 surface stores colours directly, so realizing a palette maps no entries and leaves the
  // pixels as they were.
  EXPECT_EQ(RealizePalette(canvas.dc), 0u);
  EXPECT_EQ(canvas.bytes(), before);
  // PALETTEINDEX looks the colour up in the selected palette, where entry 1 is blue. PALETTERGB
  // below carries its own colour and is used as it is.
  EXPECT_EQ(SetPixel(canvas.dc, 0, 0, PALETTEINDEX(1)), RGB(0, 0, 0xF8));
  EXPECT_EQ(SetPixel(canvas.dc, 1, 0, PALETTERGB(0xF8, 0xFC, 0)), RGB(0xF8, 0xFC, 0));
  EXPECT_FALSE(DeleteObject(pal));
  EXPECT_EQ(SelectPalette(canvas.dc, old, FALSE), pal);
  EXPECT_TRUE(DeleteObject(pal));
  lp->palVersion = 0x200;
  EXPECT_EQ(CreatePalette(lp), nullptr);
}

TEST(GdiScreen, ScreenDcAndCapabilities) {
  TempDevice device;
  HDC screen = create_screen_dc();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 240);
  EXPECT_EQ(GetDeviceCaps(screen, VERTRES), 320);
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 16);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
  EXPECT_EQ(screen_surface()->format(), PixelFormat::Rgb565);
  HDC memory = CreateCompatibleDC(screen);
  EXPECT_EQ(GetDeviceCaps(memory, HORZRES), 240);  // memory DCs report their device
  HBITMAP bm = CreateCompatibleBitmap(screen, 10, 10);
  BITMAP info;
  GetObject(bm, sizeof(info), &info);
  EXPECT_EQ(info.bmBitsPixel, 16);
  // This is the last pixel of the 240 x 320 screen, and the colour comes back with its low bits
  // cleared by 5-6-5.
  EXPECT_EQ(SetPixel(screen, 239, 319, 0x123456), 0x103450u);
  EXPECT_EQ(GetPixel(screen, 239, 319), 0x103450u);
  DeleteDC(memory);
  DeleteObject(bm);
  EXPECT_TRUE(DeleteDC(screen));
  EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 0);
}

// The display driver's power escape answers the device-wide display state, which another
// program of the device (here a second opening of it) sees changed at once.
TEST(GdiScreen, PowerEscapeReportsTheDisplayStateOfTheDevice) {
  TempDevice device;
  HDC screen = create_screen_dc();
  ASSERT_NE(screen, nullptr);
  auto power = [&] {
    // The state starts as 0, so a value of VideoPowerOn must have been written by the escape.
    // Length tells the driver the size of the record, 12 bytes.
    VIDEO_POWER_MANAGEMENT record{12, 1, 0};
    EXPECT_EQ(ExtEscape(screen, GETPOWERMANAGEMENT, 0, nullptr, sizeof(record), reinterpret_cast<LPSTR>(&record)), 1);
    EXPECT_EQ(record.Length, 12u);
    return record.PowerState;
  };
  EXPECT_EQ(power(), static_cast<ULONG>(VideoPowerOn));  // on by default
  // The change is made through a separate opening of the same device root, while the screen DC
  // stays as it was. The next escape must read the current state, not one remembered from before.
  auto other = Device::open(device.root());
  ASSERT_TRUE(other);
  ASSERT_TRUE(set_display_power(**other, false));
  EXPECT_EQ(power(), static_cast<ULONG>(VideoPowerOff));
  ASSERT_TRUE(set_display_power(**other, true));
  EXPECT_EQ(power(), static_cast<ULONG>(VideoPowerOn));
  int changes = 0;
  for (const auto& record : read_journal(device.device()))
    if (record.value("event", "") == "display.power") ++changes;
  // One record for switching off and one for switching on. Neither the default state nor the three
  // queries add any.
  EXPECT_EQ(changes, 2);

  // A short record, an unknown escape and the support query.
  char small[8] = {};
  // The results have three meanings: -1 for a request that fails, such as 8 bytes where 12 are
  // needed, 0 for an escape that is not supported, and 1 for success.
  EXPECT_EQ(ExtEscape(screen, GETPOWERMANAGEMENT, 0, nullptr, sizeof(small), small), -1);
  EXPECT_EQ(ExtEscape(screen, 4242, 0, nullptr, 0, nullptr), 0);
  DWORD asked = GETPOWERMANAGEMENT;
  EXPECT_EQ(ExtEscape(screen, QUERYESCSUPPORT, sizeof(asked), reinterpret_cast<LPCSTR>(&asked), 0, nullptr), 1);
  asked = 4242;
  EXPECT_EQ(ExtEscape(screen, QUERYESCSUPPORT, sizeof(asked), reinterpret_cast<LPCSTR>(&asked), 0, nullptr), 0);
  EXPECT_TRUE(DeleteDC(screen));
  EXPECT_EQ(ExtEscape(screen, GETPOWERMANAGEMENT, 0, nullptr, 0, nullptr), -1);
}

}  // namespace
}  // namespace platform::test
