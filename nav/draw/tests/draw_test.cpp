// The drawing objects through the environment: display, bitmaps, fonts, graphics, transforms
// and images, probed pixel by pixel in the back buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "nav/draw/draw_internal.h"
#include "nav/draw/tests/draw_fixture.h"
#include "platform/api/sysinfo.h"

namespace {

using namespace drawtest;

// The start fill uses the platform rectangle with the null pen, which leaves out the last
// column and row: they keep the device bitmap's white.
TEST_F(Draw, BackBufferStartsBlack) {
  EXPECT_EQ(at(0, 0), 0u);
  // A 240 x 320 fill that leaves out its last column and row ends at (238, 318), so this is the
  // far corner of the black area.
  EXPECT_EQ(at(238, 318), 0u);
  EXPECT_EQ(at(239, 100), kWhite);
}

TEST_F(Draw, ColourValuesAreShiftedPlatformColours) {
  // Red sits in bits 8 to 15, green in 16 to 23 and blue in 24 to 31, with the low byte zero.
  // RGB() gives 0x00332211 for the same colour, so the conversion is a shift by 8 bits: left from
  // a COLORREF, right to one.
  EXPECT_EQ(NAV_RGB(0x11, 0x22, 0x33), 0x33221100u);
  EXPECT_EQ(Nav_ToColorref(0x33221100u), RGB(0x11, 0x22, 0x33));
  EXPECT_EQ(Nav_FromColorref(RGB(0x11, 0x22, 0x33)), 0x33221100u);
  EXPECT_EQ(NAV_RGB_MAGENTA, NAV_RGB(255, 0, 255));
}

TEST_F(Draw, BitmapReportsItsOwnSizeAndActsOnTheCurrentContext) {
  IBitmap* device = nullptr;
  // The pointer comes with a reference that the test gives back at its end, as it does for the
  // bitmap created from it.
  IDisplay_GetDeviceBitmap(display_, &device);
  IBitmap* small = nullptr;
  ASSERT_EQ(IBitmap_CreateCompatibleBitmap(device, &small, 10, 10), NAV_SUCCESS);
  NavBitmapInfo info{};
  EXPECT_EQ(IBitmap_GetInfo(small, &info, sizeof info), NAV_SUCCESS);
  EXPECT_EQ(info.width, 10u);
  EXPECT_EQ(info.height, 10u);
  EXPECT_EQ(info.zero, 0u);
  // The size argument is checked: 8 in place of sizeof info makes the call fail.
  EXPECT_EQ(IBitmap_GetInfo(small, &info, 8), NAV_EFAILED);
  EXPECT_EQ(IBitmap_GetInfo(device, &info, sizeof info), NAV_SUCCESS);
  EXPECT_EQ(info.width, 240u);
  EXPECT_EQ(info.height, 320u);

  // Native values are the RGB values themselves, so both conversions hand the argument back
  // unchanged.
  EXPECT_EQ(IBitmap_RGBToNative(small, 0x12345600), 0x12345600u);
  EXPECT_EQ(IBitmap_NativeToRGB(small, 0x12345600), 0x12345600u);
  NavRGB key = 0;
  IBitmap_GetTransparencyColor(small, &key);
  EXPECT_EQ(key, NAV_TRANSPARENCY_UNSET);

  // The pixel lands in the back buffer (the destination), not in the bitmap it was called on.
  IBitmap_DrawPixel(small, 3, 4, kRed);
  EXPECT_EQ(at(3, 4), kRed);
  NavRGB read = 0;
  IBitmap_GetPixel(small, 3, 4, &read);
  EXPECT_EQ(read, kRed);

  // BltIn draws into the bitmap and leaves the device bitmap as the destination.
  IBitmap_BltIn(small, 0, 0, 10, 10, device, 0, 0, NAV_ROP_COPY);
  // at() reads whatever bitmap is the current destination, so the small one has to be set before
  // its pixels can be probed. Its red pixel at (3, 4) came over from the device bitmap.
  IDisplay_SetDestination(display_, small);
  EXPECT_EQ(at(3, 4), kRed);
  // A new bitmap is white, so black here shows that BltIn copied the background too and not just
  // the red pixel.
  EXPECT_EQ(at(5, 5), 0u);
  // A null destination selects the device bitmap again.
  IDisplay_SetDestination(display_, nullptr);
  // GetDestination hands out a reference as well, so each call here is paired with a release.
  IBitmap* destination = IDisplay_GetDestination(display_);
  EXPECT_EQ(destination, device);
  IBitmap_Release(destination);

  IBitmap_BltIn(small, 0, 0, 10, 10, device, 0, 0, NAV_ROP_COPY);
  IBitmap* other = nullptr;
  // The small bitmap is the destination on purpose: BltIn does not put back what was set before
  // the call, so code that draws elsewhere must set its destination again afterwards.
  IDisplay_SetDestination(display_, small);
  IBitmap_BltIn(device, 0, 0, 1, 1, small, 0, 0, NAV_ROP_COPY);
  destination = IDisplay_GetDestination(display_);
  EXPECT_EQ(destination, device) << "after BltIn the device bitmap, whatever was set before";
  IBitmap_Release(destination);
  (void)other;
  IBitmap_Release(small);
  IBitmap_Release(device);
}

TEST_F(Draw, BitmapQueryInterface) {
  IBitmap* device = nullptr;
  IDisplay_GetDeviceBitmap(display_, &device);
  IBitmap* small = nullptr;
  IBitmap_CreateCompatibleBitmap(device, &small, 4, 3);
  // Make the small bitmap hold a red pixel at 1,1.
  IDisplay_SetDestination(display_, small);
  // DrawPixel writes to the current destination whichever bitmap it is called on. Without the
  // SetDestination before it, the red pixel would land in the back buffer and the copy below would
  // be all white.
  IBitmap_DrawPixel(small, 1, 1, kRed);
  IDisplay_SetDestination(display_, nullptr);

  void* out = nullptr;
  // Asking for a DIB makes a separate bitmap with its own size, pixels and reference, where other
  // interfaces' queries may hand back the same object. It is released on its own.
  ASSERT_EQ(IBitmap_QueryInterface(small, CLSID_DIB, &out), NAV_SUCCESS);
  auto* copy = static_cast<IBitmap*>(out);
  ASSERT_NE(copy, small);
  NavBitmapInfo info{};
  IBitmap_GetInfo(copy, &info, sizeof info);
  EXPECT_EQ(info.width, 4u);
  EXPECT_EQ(info.height, 3u);
  IDisplay_SetDestination(display_, copy);
  EXPECT_EQ(at(1, 1), kRed);
  // The pixel not drawn on keeps the white of a new bitmap, so the copy holds the source's
  // contents and not a fresh fill.
  EXPECT_EQ(at(0, 0), kWhite);
  IDisplay_SetDestination(display_, nullptr);
  IBitmap_Release(copy);

  ASSERT_EQ(IBitmap_QueryInterface(small, CLSID_TRANSFORM, &out), NAV_SUCCESS);
  ASSERT_NE(out, nullptr);
  ITransform_Release(static_cast<ITransform*>(out));
  // out still holds the pointer of the transform just released. The null afterwards shows that a
  // failed query clears it, so a caller cannot go on with a stale pointer.
  EXPECT_EQ(IBitmap_QueryInterface(small, 0x1001046, &out), NAV_EFAILED);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(IBitmap_QueryInterface(small, CLSID_FONT, &out), NAV_EFAILED);
  IBitmap_Release(small);
  IBitmap_Release(device);
}

TEST_F(Draw, DisplayRectanglesFramesAndFills) {
  // A frame covers x..x+dx-1 and y..y+dy-1; 0xFFFFFFFF frames with the fill colour.
  NavRect r{10, 20, 5, 4};
  IDisplay_DrawRect(display_, &r, NAV_RGB_NONE, kGreen, NAV_RECT_FRAME);
  // Columns run from 10 to 10 + 5 - 1 = 14 and rows from 20 to 20 + 4 - 1 = 23. All four corners
  // are set, while column 15 and row 24 stay black.
  EXPECT_EQ(at(10, 20), kGreen);
  EXPECT_EQ(at(14, 20), kGreen);
  EXPECT_EQ(at(14, 23), kGreen);
  EXPECT_EQ(at(10, 23), kGreen);
  EXPECT_EQ(at(15, 20), 0u);
  EXPECT_EQ(at(10, 24), 0u);
  EXPECT_EQ(at(12, 22), 0u) << "frame only";

  NavRect f{30, 30, 6, 6};
  IDisplay_DrawRect(display_, &f, kRed, kBlue, NAV_RECT_FRAME | NAV_RECT_FILL);
  // With both flags the frame keeps the rectangle's own edge and the fill shows inside it.
  EXPECT_EQ(at(30, 30), kRed);
  EXPECT_EQ(at(33, 33), kBlue);

  // Null: the whole screen rectangle.
  IDisplay_DrawRect(display_, nullptr, kRed, 0, NAV_RECT_FRAME);
  EXPECT_EQ(at(0, 0), kRed);
  // The frame reaches the last column and row of the 240 x 320 screen, which the start fill had
  // left white.
  EXPECT_EQ(at(239, 319), kRed);
  EXPECT_EQ(at(120, 319), kRed);

  // FillRect with the frame flag: a black frame, the caller's rectangle 2 pixels smaller on
  // every side, and the wanted pen colour black.
  env_->draw.wanted_pen_colour = RGB(1, 2, 3);
  NavRect g{50, 50, 10, 10};
  // The call writes to the rectangle it is given: 50 + 2 = 52 for the corner and 10 - 2 x 2 = 6
  // for the size. A caller that needs the outer rectangle again must keep a copy.
  EXPECT_EQ(IDisplay_FillRect(display_, &g, 1, kBlue), NAV_SUCCESS);
  EXPECT_EQ(g.x, 52);
  EXPECT_EQ(g.y, 52);
  EXPECT_EQ(g.dx, 6);
  EXPECT_EQ(g.dy, 6);
  EXPECT_EQ(env_->draw.wanted_pen_colour, 0u);
  EXPECT_EQ(at(50, 50), 0u);
  EXPECT_EQ(at(59, 59), 0u);
  EXPECT_EQ(at(55, 55), kBlue);
  // Null is refused here, whereas DrawRect takes it as the whole screen.
  EXPECT_EQ(IDisplay_FillRect(display_, nullptr, 0, kBlue), NAV_EFAILED);
}

TEST_F(Draw, DisplayClipRectangleClipsRectanglesButNotBlits) {
  NavRect clip{0, 0, 20, 20};
  IDisplay_SetClipRect(display_, &clip);
  NavRect got{};
  IDisplay_GetClipRect(display_, &got);
  EXPECT_EQ(got.dx, 20);
  NavRect big{0, 0, 100, 100};
  // The fill asks for 100 x 100 pixels but the clip ends at column and row 19, so (10, 10) is
  // drawn and (30, 30) is not.
  IDisplay_DrawRect(display_, &big, 0, kGreen, NAV_RECT_FILL);
  EXPECT_EQ(at(10, 10), kGreen);
  EXPECT_EQ(at(30, 30), 0u);

  IBitmap* device = nullptr;
  IDisplay_GetDeviceBitmap(display_, &device);
  IBitmap* white = nullptr;
  IBitmap_CreateCompatibleBitmap(device, &white, 8, 8);
  // The target lies wholly outside the 20 x 20 clip. The source is a new bitmap and therefore
  // white, which makes it stand out from the black background.
  IDisplay_BitBlt(display_, 50, 50, 8, 8, white, 0, 0, NAV_ROP_COPY);
  EXPECT_EQ(at(53, 53), kWhite) << "only the screen rectangle clips a blit";

  // Null does not switch clipping off; it sets the clip to the screen rectangle, which GetClipRect
  // then reports.
  IDisplay_SetClipRect(display_, nullptr);
  IDisplay_GetClipRect(display_, &got);
  EXPECT_EQ(got.x, 0);
  EXPECT_EQ(got.dx, 240);
  EXPECT_EQ(got.dy, 320);
  IBitmap_Release(white);
  IBitmap_Release(device);
}

TEST_F(Draw, TransparentBlitOfAPlainBitmapKeysItsTransparencyColour) {
  IBitmap* device = nullptr;
  IDisplay_GetDeviceBitmap(display_, &device);
  IBitmap* bm = nullptr;
  IBitmap_CreateCompatibleBitmap(device, &bm, 4, 1);  // white
  // The bitmap becomes a row of black, red, white, white: two pixels are drawn and the other two
  // keep the starting white.
  IDisplay_SetDestination(display_, bm);
  IBitmap_DrawPixel(bm, 0, 0, 0);
  IBitmap_DrawPixel(bm, 1, 0, kRed);
  IDisplay_SetDestination(display_, nullptr);
  // Blue occurs nowhere in the bitmap, so a blue pixel after the blit is one the blit left out.
  NavRect area{100, 100, 10, 10};
  IDisplay_DrawRect(display_, &area, 0, kBlue, NAV_RECT_FILL);
  // Still 0x18: black is the transparent colour.
  IDisplay_BitBlt(display_, 100, 100, 4, 1, bm, 0, 0, NAV_ROP_TRANSPARENT);
  EXPECT_EQ(at(100, 100), kBlue);
  EXPECT_EQ(at(101, 100), kRed);
  EXPECT_EQ(at(102, 100), kWhite);
  // With white as the key the roles swap: black is now drawn and the white pixels are left out.
  // The area is filled again first, because the earlier blit left red and white in it.
  IBitmap_SetTransparencyColor(bm, kWhite);
  IDisplay_DrawRect(display_, &area, 0, kBlue, NAV_RECT_FILL);
  IDisplay_BitBlt(display_, 100, 100, 4, 1, bm, 0, 0, NAV_ROP_TRANSPARENT);
  EXPECT_EQ(at(100, 100), 0u);
  EXPECT_EQ(at(102, 100), kBlue);
  // Any other code copies.
  IDisplay_BitBlt(display_, 100, 100, 4, 1, bm, 0, 0, NAV_ROP_COPY);
  EXPECT_EQ(at(102, 100), kWhite);
  // XOR twice restores.
  IDisplay_BitBlt(display_, 100, 100, 4, 1, bm, 0, 0, NAV_ROP_XOR);
  // The target already holds the copy, so the first XOR combines red with red and gives 0. The
  // second combines 0 with red and brings red back.
  EXPECT_EQ(at(101, 100), 0u);
  IDisplay_BitBlt(display_, 100, 100, 4, 1, bm, 0, 0, NAV_ROP_XOR);
  EXPECT_EQ(at(101, 100), kRed);
  IBitmap_Release(bm);
  IBitmap_Release(device);
}

TEST_F(Draw, DisplayColourUpdateBacklightAndEmptySlot) {
  // SetColor returns the previous colour of the item, 0 at first and then the red just set.
  EXPECT_EQ(IDisplay_SetColor(display_, NAV_COLOR_TEXT, kRed), 0u);
  EXPECT_EQ(IDisplay_SetColor(display_, NAV_COLOR_TEXT, kGreen), kRed);
  // Item 2 has no previous colour to report: the argument comes straight back, and the text colour
  // checked next is still green.
  EXPECT_EQ(IDisplay_SetColor(display_, 2, 0x12345600), 0x12345600u);
  // The text colour is kept in the current device context, so everything that draws text through
  // that context shares it.
  EXPECT_EQ(GetTextColor(env_->dc.current), Nav_ToColorref(kGreen));

  // Either argument value sends the host one repaint notification, hence two entries in the
  // recorder.
  IDisplay_Update(display_, 0);
  IDisplay_Update(display_, 1);
  EXPECT_EQ(rec_.other_codes, (std::vector<std::uint32_t>{HOSTNOTIFY_REPAINT, HOSTNOTIFY_REPAINT}));

  EXPECT_EQ(NavOps<IDisplayOps>(display_)->Nop(display_), 1);
  // This entry of the function table is null, so it must not be called through the table.
  EXPECT_EQ(NavOps<IDisplayOps>(display_)->slot8, nullptr);

  // Switched on while the system is user-idle: nothing changes; off: user-idle.
  DWORD flags = 0;
  // The states are tried in order: switching off makes the system user-idle, and switching on
  // leaves it so. The test then sets the state to on itself to show that a further switch-on keeps
  // that too.
  IDisplay_Backlight(display_, 0);
  GetSystemPowerState(nullptr, 0, &flags);
  EXPECT_EQ(flags, POWER_STATE_USERIDLE);
  IDisplay_Backlight(display_, 1);
  GetSystemPowerState(nullptr, 0, &flags);
  EXPECT_EQ(flags, POWER_STATE_USERIDLE);
  SetSystemPowerState(nullptr, POWER_STATE_ON, 0);
  IDisplay_Backlight(display_, 1);
  GetSystemPowerState(nullptr, 0, &flags);
  EXPECT_EQ(flags, POWER_STATE_ON);
}

TEST_F(Draw, FontIdsOutsideTheRangeActAsTheNormalFont) {
  int a = 0, d = 0;
  // The return value is the font's height. All of it is reported as ascent and the descent is 0.
  const int normal = IDisplay_GetFontMetrics(display_, NAV_FONT_NORMAL, &a, &d);
  EXPECT_EQ(normal, env_->large_height);
  EXPECT_EQ(a, env_->large_height);
  EXPECT_EQ(d, 0);
  // One id below and one above the valid range. Both give the normal font's height, and the two
  // result pointers may be null.
  EXPECT_EQ(IDisplay_GetFontMetrics(display_, 0x7FFF, nullptr, nullptr), normal);
  EXPECT_EQ(IDisplay_GetFontMetrics(display_, 0x8004, nullptr, nullptr), normal);
  EXPECT_EQ(IDisplay_GetFontMetrics(display_, NAV_FONT_LARGE, nullptr, nullptr), env_->xlarge_height);
  EXPECT_GT(IDisplay_MeasureTextEx(display_, 0x8004, u"Wide text", -1, 1000, nullptr), 0);
}

// The previous per-display font is handed back; when the display held its last reference the
// caller gets the default font, never the freed one (ASan would see a use of it).
TEST_F(Draw, SetFontNeverHandsOutAReleasedFont) {
  IFont* mine = nullptr;
  // The height is 20 so that this font can be told from the default one by its ascent.
  ASSERT_EQ(IFont_New(shell_, env_->module, &mine, 20), NAV_SUCCESS);
  IFont* previous = IDisplay_SetFont(display_, NAV_FONT_BOLD, mine);
  EXPECT_EQ(previous, env_->font_large) << "none before: the default font";
  // SetFont took a reference of its own, so the font outlives this release. Taking it out of the
  // display next drops the last reference and frees it.
  IFont_Release(mine);  // the display holds the only reference now
  previous = IDisplay_SetFont(display_, NAV_FONT_BOLD, nullptr);
  ASSERT_EQ(previous, env_->font_large);
  NavFontInfo info{};
  // Reading through the returned pointer matters: comparing addresses alone would not touch memory
  // that had been freed.
  IFont_GetInfo(previous, &info, sizeof info);
  EXPECT_EQ(info.ascent, env_->large_height);

  // A font the caller still holds comes back as itself.
  IFont_New(shell_, env_->module, &mine, 20);
  // This time the test keeps its reference, so the font survives when the display lets go of it
  // and the same pointer can be handed back.
  IDisplay_SetFont(display_, NAV_FONT_BOLD, mine);
  previous = IDisplay_SetFont(display_, NAV_FONT_BOLD, nullptr);
  EXPECT_EQ(previous, mine);
  IFont_GetInfo(previous, &info, sizeof info);
  EXPECT_EQ(info.ascent, 20);
  // One release is enough, since the pointer SetFont returned carries no reference for the caller.
  IFont_Release(mine);
}

TEST_F(Draw, FontInfoQueryAndCentring) {
  IFont* zero = nullptr;
  ASSERT_EQ(IFont_New(shell_, env_->module, &zero, 0), NAV_SUCCESS);
  NavFontInfo info{};
  IFont_GetInfo(zero, &info, 0);
  SIZE a{};
  // The expected height is measured in the same device context with the font selected there, since
  // a height of 0 depends on that font and not on a fixed number.
  GetTextExtentPoint32W(env_->dc.current, u"A", 1, &a);
  EXPECT_EQ(info.ascent, a.cy) << "height 0: the height of \"A\" in the current font";
  // out starts as a non-null marker, so the null below proves that the refused query cleared it.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(IFont_QueryInterface(zero, CLSID_BITMAP, &out), NAV_ENOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // A query for the font's own id gives the same object with one more reference. That is why zero
  // is released twice, once right after this and once after the handle checks.
  EXPECT_EQ(IFont_QueryInterface(zero, CLSID_FONT, &out), NAV_SUCCESS);
  EXPECT_EQ(out, zero);
  IFont_Release(zero);
  // Asking for the handle changes the font: its ascent goes from the measured height to the large
  // height. Repeated calls give the same handle.
  EXPECT_EQ(IFont_GetHandle(zero), IFont_GetHandle(zero));
  NavFontInfo now{};
  IFont_GetInfo(zero, &now, 0);
  EXPECT_EQ(now.ascent, env_->large_height) << "GetHandle gives it the large height";
  IFont_Release(zero);

  // Centre wins over right: flags 0x20 | 0x40 centre the text in the rectangle.
  IDisplay_SetColor(display_, NAV_COLOR_TEXT, kWhite);
  const NavRect box{0, 100, 240, 40};
  // The measured width is used only as the tolerance of the centring check below.
  const int width = IDisplay_MeasureTextEx(display_, NAV_FONT_NORMAL, u"II", -1, 240, nullptr);
  IDisplay_DrawText(display_, NAV_FONT_NORMAL, u"II", -1, 0, 0, &box, NAV_TEXT_CENTER | NAV_TEXT_RIGHT | NAV_TEXT_MIDDLE);
  // The start values are crossed over: if no pixel is found, right stays below left and the
  // assertion after the loop stops the test.
  int left = 240, right = -1;
  for (int y = 100; y < 140; ++y)
    for (int x = 0; x < 239; ++x)  // column 239 kept the white of the start
      if (at(x, y) != 0) left = std::min(left, x), right = std::max(right, x);
  ASSERT_GE(right, left);
  // Left and right are the outermost lit columns, both inclusive, hence the + 1: ink from 115 to
  // 124 has its centre at (115 + 124 + 1) / 2 = 120, the middle of the 240 pixel box.
  EXPECT_NEAR((left + right + 1) / 2.0, 120, width / 2.0 + 1) << "centred, not at the right edge";
  // Right-aligned text would end close to column 239, so these two bounds rule out both edges.
  EXPECT_LT(right, 200);
  EXPECT_GT(left, 40);
}

TEST_F(Draw, TextInThreeSizes) {
  IDisplay_SetColor(display_, NAV_COLOR_TEXT, kWhite);
  // Gives the number of rows from the first to the last one with ink, looking at 60 columns and 60
  // rows from top. A blank area gives 1, as both marks stay at -1.
  auto text_height = [&](int top) {
    int first = -1, last = -1;
    for (int y = top; y < top + 60; ++y)
      for (int x = 0; x < 60; ++x)
        if (at(x, y) != 0) {
          if (first < 0) first = y;
          last = y;
        }
    return last - first + 1;
  };
  // Until a font is selected the memory context's own (the system font) draws; id 0x8002
  // selects the 1.5 x font and afterwards the 1.25 x font of id 0x8000.
  IDisplay_DrawText(display_, NAV_FONT_NORMAL, u"H", 1, 5, 0, nullptr, 0);
  // The letters are 80 rows apart and each scan covers 60, so no scan sees a neighbour. The order
  // of the calls matters: the third repeats the first one's id, yet draws larger because a font
  // has been selected in between.
  IDisplay_DrawText(display_, NAV_FONT_LARGE, u"H", 1, 5, 80, nullptr, 0);
  IDisplay_DrawText(display_, NAV_FONT_NORMAL, u"H", 1, 5, 160, nullptr, 0);
  const int base = text_height(0), xlarge = text_height(80), large = text_height(160);
  EXPECT_LT(base, large);
  EXPECT_LT(large, xlarge);
}

TEST_F(Draw, TextRectangleClipsAndTheDisplayClipComesBack) {
  IDisplay_SetColor(display_, NAV_COLOR_TEXT, kWhite);
  const NavRect box{10, 10, 8, 40};
  // Eight wide letters need far more than the box's 8 columns. The box covers columns 10 to 17, so
  // everything from column 18 on must stay black.
  IDisplay_DrawText(display_, NAV_FONT_NORMAL, u"WWWWWWWW", -1, 10, 10, &box, 0);
  for (int y = 0; y < 60; ++y)
    for (int x = 18; x < 120; ++x) ASSERT_EQ(at(x, y), 0u) << x << "," << y;
  NavRect clip{};
  // Drawing with a rectangle narrows the clip only for that call; afterwards the display's clip is
  // the full 240 columns again.
  IDisplay_GetClipRect(display_, &clip);
  EXPECT_EQ(clip.dx, 240);
  NavRect inter{};
  // The spans 0 to 10 and 5 to 15 share 5 to 10 in both directions, giving a corner at (5, 5) and
  // a size of 5 x 5.
  EXPECT_TRUE(nav::Draw_Intersect(NavRect{0, 0, 10, 10}, NavRect{5, 5, 10, 10}, &inter));
  EXPECT_EQ((std::vector<int>{inter.x, inter.y, inter.dx, inter.dy}), (std::vector<int>{5, 5, 5, 5}));
  // Neither rectangle has a corner inside the other, so a test of corners alone would miss this
  // overlap: columns 8 to 10 and rows 4 to 6 are shared.
  EXPECT_TRUE(nav::Draw_Intersect(NavRect{0, 4, 20, 2}, NavRect{8, 0, 2, 20}, &inter));  // a cross
  EXPECT_EQ((std::vector<int>{inter.x, inter.y, inter.dx, inter.dy}), (std::vector<int>{8, 4, 2, 2}));
  // Rectangles with nothing in common give false; the result is read only after true.
  EXPECT_FALSE(nav::Draw_Intersect(NavRect{0, 0, 10, 10}, NavRect{50, 50, 10, 10}, &inter));
}

TEST_F(Draw, GraphicsLinesIncludeTheirEndPoint) {
  IGraphics* g = make<IGraphics>(shell_, CLSID_GRAPHICS);
  IGraphics_SetColor(g, 0xF8, 0, 0, 0);
  // A line whose ends coincide still sets one pixel.
  NavLine dot{5, 5, 5, 5};
  IGraphics_DrawLine(g, &dot);
  EXPECT_EQ(at(5, 5), kRed);
  EXPECT_EQ(at(6, 5), 0u);
  // Drawn from right to left, the line covers the same columns 2 to 10 with both ends included,
  // and nothing at 1 or 11.
  NavLine back{10, 3, 2, 3};
  IGraphics_DrawLine(g, &back);
  for (int x = 2; x <= 10; ++x) EXPECT_EQ(at(x, 3), kRed) << x;
  EXPECT_EQ(at(1, 3), 0u);
  EXPECT_EQ(at(11, 3), 0u);
  NavLine down{20, 10, 20, 14};
  IGraphics_DrawLine(g, &down);
  EXPECT_EQ(at(20, 14), kRed);
  EXPECT_EQ(at(20, 15), 0u);
  NavLine slant{30, 30, 40, 35};
  IGraphics_DrawLine(g, &slant);
  EXPECT_EQ(at(30, 30), kRed);
  EXPECT_EQ(at(40, 35), kRed) << "the end pixel";

  // The platform line alone leaves the end point out.
  MoveToEx(env_->dc.current, 50, 50, nullptr);
  // LineTo stops before its end, setting columns 50 to 59, so the graphics object has to add the
  // last pixel itself.
  LineTo(env_->dc.current, 60, 50);
  EXPECT_EQ(at(60, 50), 0u);
  IGraphics_Release(g);
}

TEST_F(Draw, XorLinesTwiceLeaveNothingButASlantedEndPixel) {
  IGraphics* g = make<IGraphics>(shell_, CLSID_GRAPHICS);
  // White flips every bit the back buffer keeps, so one XOR over black gives white and the next
  // gives black again.
  IGraphics_SetColor(g, 0xF8, 0xFC, 0xF8, 0);
  // SetPaintMode returns the mode that was in force before the call.
  EXPECT_EQ(IGraphics_SetPaintMode(g, 1), 0);
  EXPECT_EQ(IGraphics_SetPaintMode(g, 1), 1) << "the second call finds XOR";
  EXPECT_EQ(IGraphics_GetPaintMode(g), 1);
  // Both directions of horizontal and vertical lines. They do not cross, so each pixel is flipped
  // once per pass.
  const NavLine lines[] = {{10, 10, 30, 10}, {30, 20, 10, 20}, {40, 10, 40, 30}, {50, 30, 50, 10}};
  for (const auto& l : lines) IGraphics_DrawLine(g, &l);
  // The end pixels are lit after a single pass, so they are flipped once; being flipped twice
  // within one line would leave them black.
  EXPECT_EQ(at(30, 10), kWhite);
  EXPECT_EQ(at(40, 30), kWhite);
  for (const auto& l : lines) IGraphics_DrawLine(g, &l);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) ASSERT_EQ(at(x, y), 0u) << x << "," << y;
  // A slanted line cannot be erased by drawing it again: all but its end pixel disappears. Code
  // that uses XOR lines as a rubber band has to restore that pixel by other means.
  const NavLine slant{60, 60, 70, 65};
  IGraphics_DrawLine(g, &slant);
  IGraphics_DrawLine(g, &slant);
  EXPECT_EQ(at(60, 60), 0u);
  EXPECT_EQ(at(70, 65), kWhite) << "set, not XORed, both times";
  EXPECT_EQ(IGraphics_SetPaintMode(g, 0), 1);
  EXPECT_EQ(IGraphics_GetPaintMode(g), 0);
  IGraphics_Release(g);
}

TEST_F(Draw, GraphicsShapesAndSharedState) {
  IGraphics* g = make<IGraphics>(shell_, CLSID_GRAPHICS);
  // The fourth argument does not become part of the colour, and GetColor reports it as 0; alpha
  // starts at 9 to show that it is written.
  EXPECT_EQ(IGraphics_SetColor(g, 0x10, 0x20, 0x30, 0x40), NAV_RGB(0x10, 0x20, 0x30));
  std::uint8_t r = 0, gr = 0, b = 0, alpha = 9;
  IGraphics_GetColor(g, &r, &gr, &b, &alpha);
  EXPECT_EQ((std::vector<int>{r, gr, b, alpha}), (std::vector<int>{0x10, 0x20, 0x30, 0}));
  // Creating a graphics object has a side effect on the ones already in use, so colours have to be
  // set after the last one is made. The test sets them again below for that reason.
  IGraphics* other = make<IGraphics>(shell_, CLSID_GRAPHICS);
  IGraphics_GetColor(g, &r, &gr, &b, &alpha);
  EXPECT_EQ(r, 0) << "a new graphics object resets the shared pen colour to black";
  IGraphics_Release(other);

  IGraphics_SetColor(g, 0xF8, 0, 0, 0);
  IGraphics_SetFillColor(g, 0, 0, 0xF8, 0);
  EXPECT_EQ(IGraphics_GetFillMode(g), 1);
  const NavRect rect{10, 10, 10, 8};
  IGraphics_DrawRect(g, &rect);
  // The outline runs from (10, 10) to (10 + 10 - 1, 10 + 8 - 1) = (19, 17), with the fill colour
  // inside.
  EXPECT_EQ(at(10, 10), kRed);
  EXPECT_EQ(at(19, 17), kRed);
  EXPECT_EQ(at(20, 17), 0u);
  EXPECT_EQ(at(15, 14), kBlue);

  // The record holds the centre and the two radii, so the leftmost outline pixel is at 60 - 10 =
  // 50.
  const NavEllipse e{60, 60, 10, 6};
  IGraphics_DrawEllipse(g, &e);
  EXPECT_EQ(at(60, 60), kBlue);
  EXPECT_EQ(at(50, 60), kRed);

  // Fill mode 0: outlines only, and text backgrounds transparent (the shared background mode).
  EXPECT_EQ(IGraphics_SetFillMode(g, 0), 1);
  EXPECT_EQ(GetBkMode(env_->dc.current), TRANSPARENT);
  const NavEllipse hollow{120, 60, 10, 6};
  IGraphics_DrawEllipse(g, &hollow);
  EXPECT_EQ(at(120, 60), 0u);
  EXPECT_EQ(at(110, 60), kRed);
  const NavRect round{140, 10, 20, 20};
  IGraphics_DrawRoundRect(g, &round, 6, 6);
  // The centre stays black in fill mode 0. The outline is probed in the middle of the top edge,
  // clear of the rounded corners.
  EXPECT_EQ(at(150, 20), 0u);
  EXPECT_EQ(at(150, 10), kRed);
  // The fill mode outlives the calls that used it, so it is set back before the shapes that
  // follow.
  IGraphics_SetFillMode(g, 1);

  // Polygons are always filled; polylines set their last point.
  const NavPoint tri[] = {{100, 100}, {120, 100}, {110, 120}};
  NavPolygon poly{3, tri};
  EXPECT_EQ(IGraphics_DrawPolygon(g, &poly), NAV_SUCCESS);
  EXPECT_EQ(at(110, 105), kBlue);
  // A single point makes neither a polygon nor a polyline, and both calls refuse it.
  NavPolygon one{1, tri};
  EXPECT_EQ(IGraphics_DrawPolygon(g, &one), NAV_EFAILED);
  EXPECT_EQ(IGraphics_DrawPolyline(g, &one), NAV_EFAILED);

  // Points 0 to 199 run along row 200 and points 200 to 299 along row 210 from column 0. Index 255
  // is therefore at (55, 210), and index 256 at (56, 210) is the first one cut off.
  std::vector<NavPoint> zigzag;
  for (int i = 0; i < 300; ++i) zigzag.push_back(NavPoint{static_cast<std::int16_t>(i % 200), static_cast<std::int16_t>(200 + i / 200 * 10)});
  NavPolygon line{300, zigzag.data()};
  EXPECT_EQ(IGraphics_DrawPolyline(g, &line), NAV_SUCCESS);
  // Index 199, the last point of the first row, lies within the first 256 and is drawn.
  EXPECT_EQ(at(199, 200), kRed);
  EXPECT_EQ(at(55, 210), kRed) << "the 256th point (index 255) is set";
  EXPECT_EQ(at(56, 210), 0u) << "points past 256 are not drawn";

  const NavPoint p{5, 300};
  IGraphics_DrawPoint(g, &p);
  EXPECT_EQ(at(5, 300), kRed);
  IGraphics_Release(g);
}

TEST_F(Draw, GraphicsClipRecordIsCopiedWholeAndClips) {
  IGraphics* g = make<IGraphics>(shell_, CLSID_GRAPHICS);
  // The values around the rectangle are arbitrary: they only have to come back unchanged, which
  // the byte comparison checks along with the rectangle.
  NavClip clip{7, {0, 0, 10, 10}, 0x55};
  EXPECT_EQ(IGraphics_SetClip(g, &clip), 1);
  NavClip back{};
  EXPECT_EQ(IGraphics_GetClip(g, &back), 1);
  EXPECT_EQ(std::memcmp(&clip, &back, sizeof clip), 0);
  IGraphics_SetColor(g, 0xF8, 0, 0, 0);
  const NavLine l{0, 5, 30, 5};
  // The line is longer than the clip is wide. Column 9 is the last one inside and is drawn, while
  // column 20 lies outside.
  IGraphics_DrawLine(g, &l);
  EXPECT_EQ(at(9, 5), kRed);
  EXPECT_EQ(at(20, 5), 0u);
  IGraphics_Release(g);
}

TEST_F(Draw, TransformScalesCentredOnTheBox) {
  IBitmap* device = nullptr;
  IDisplay_GetDeviceBitmap(display_, &device);
  IBitmap* src = nullptr;
  IBitmap_CreateCompatibleBitmap(device, &src, 20, 10);  // white
  ITransform* t = make<ITransform>(shell_, CLSID_TRANSFORM);
  // Code 8 doubles the size. The 20 x 10 box at (100, 50) has its centre at (110, 55), and a 40 x
  // 20 picture around it starts at (90, 45) and ends at (129, 64).
  EXPECT_EQ(ITransform_TransformBltSimple(t, 100, 50, src, 0, 0, 20, 10, 8), NAV_SUCCESS);
  EXPECT_EQ(at(90, 45), kWhite);
  EXPECT_EQ(at(129, 64), kWhite);
  EXPECT_EQ(at(89, 45), 0u);
  EXPECT_EQ(at(130, 64), 0u);
  EXPECT_EQ(at(129, 65), 0u);
  // A refused scale code draws nothing, so the target stays black.
  EXPECT_EQ(ITransform_TransformBltSimple(t, 100, 150, src, 0, 0, 20, 10, 12), NAV_EREFUSED);
  EXPECT_EQ(at(100, 150), 0u);
  // An eighth of 20 x 10 is 2.5 x 1.25, which is cut down to 2 x 1 pixels.
  EXPECT_EQ(ITransform_TransformBltSimple(t, 100, 150, src, 0, 0, 20, 10, 40), NAV_SUCCESS);  // 1/8
  // s = 2: (100 - (20 x -14) / 32, 150 - (10 x -14) / 32) = (108, 154), 2 x 1 pixels.
  EXPECT_EQ(at(108, 154), kWhite);
  EXPECT_EQ(at(109, 154), kWhite);
  EXPECT_EQ(at(110, 154), 0u);
  EXPECT_EQ(at(108, 155), 0u);
  ITransform_Release(t);
  IBitmap_Release(src);
  IBitmap_Release(device);
}

TEST_F(Draw, TransformThroughTheMatrixCopiesOrRotates) {
  IBitmap* device = nullptr;
  IDisplay_GetDeviceBitmap(display_, &device);
  IBitmap* src = nullptr;
  IBitmap* dst = nullptr;
  IBitmap_CreateCompatibleBitmap(device, &src, 4, 2);
  IBitmap_CreateCompatibleBitmap(device, &dst, 6, 6);
  // The source gets three marked pixels and stays white elsewhere, so position and orientation can
  // both be read from the result.
  IDisplay_SetDestination(display_, src);
  IBitmap_DrawPixel(src, 0, 0, kRed);
  IBitmap_DrawPixel(src, 3, 1, kBlue);
  IBitmap_DrawPixel(src, 1, 0, kGreen);
  IDisplay_SetDestination(display_, dst);
  const NavRect all{0, 0, 7, 7};  // the null-pen fill leaves out the last column and row
  // The target is made black first, because a new bitmap is white and the source's white pixels
  // would not show on it.
  IDisplay_DrawRect(display_, &all, 0, 0, NAV_RECT_FILL);
  IDisplay_SetDestination(display_, nullptr);

  void* out = nullptr;
  // A transform queried from a bitmap draws into that bitmap, here dst, even though the device
  // bitmap is the current destination at the time of the call.
  ASSERT_EQ(IBitmap_QueryInterface(dst, CLSID_TRANSFORM, &out), NAV_SUCCESS);
  auto* t = static_cast<ITransform*>(out);
  IBitmap_SetTransparencyColor(dst, kGreen);  // pixels of this colour are left out
  // The matrix entries are fixed-point numbers in which 256 stands for 1, so this one maps each
  // pixel to itself.
  const std::int16_t identity[4] = {256, 0, 0, 256};
  ITransform_TransformBltComplex(t, 0, 0, src, 0, 0, 4, 2, identity);
  IDisplay_SetDestination(display_, dst);
  EXPECT_EQ(at(0, 0), kRed);
  EXPECT_EQ(at(3, 1), kBlue);
  EXPECT_EQ(at(2, 0), kWhite);
  EXPECT_EQ(at(1, 0), 0u) << "the target's transparency colour is not drawn";
  EXPECT_EQ(at(4, 0), 0u);
  IDisplay_SetDestination(display_, nullptr);
  IBitmap* destination = IDisplay_GetDestination(display_);
  EXPECT_EQ(destination, device) << "the saved destination is set again";
  IBitmap_Release(destination);

  // 90 degrees through the rotation matrix of the math helpers: a 4 x 2 picture lies on its
  // side in a 4 x 4 box (margins 0 and 1), the source centre at the box centre.
  IDisplay_SetDestination(display_, dst);
  // Clears away the identity result, so that the count below sees only pixels of the rotated
  // picture.
  IDisplay_DrawRect(display_, &all, 0, 0, NAV_RECT_FILL);
  IDisplay_SetDestination(display_, nullptr);
  const std::int16_t quarter[4] = {0, -256, 256, 0};
  ITransform_TransformBltComplex(t, 0, 1, src, 0, 0, 4, 2, quarter);
  IDisplay_SetDestination(display_, dst);
  // Every source pixel other than the green one is non-black, so counting lit pixels shows any
  // that were lost or drawn twice side by side.
  int drawn = 0;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) drawn += at(x, y) != 0;
  EXPECT_EQ(drawn, 7) << "8 source pixels, the green one left out";
  // Source (0, 0) and (3, 1) come from the inverse mapping at (3, 0) and (2, 3).
  EXPECT_EQ(at(3, 0), kRed);
  // Together the two probes fix the direction of the turn: source column x goes to row x, and
  // source row y to column 3 - y. The picture thus lies in columns 2 and 3, and (1, 1) stays
  // black.
  EXPECT_EQ(at(2, 3), kBlue);
  EXPECT_EQ(at(1, 1), 0u);
  IDisplay_SetDestination(display_, nullptr);
  ITransform_Release(t);
  IBitmap_Release(src);
  IBitmap_Release(dst);
  IBitmap_Release(device);
}

TEST_F(Draw, ResizingLargerMakesANewDeviceBitmapSmallerKeepsIt) {
  // Fetches the device bitmap anew on each call, since a resize may have replaced it.
  auto device_size = [&] {
    IBitmap* device = nullptr;
    IDisplay_GetDeviceBitmap(display_, &device);
    NavBitmapInfo info{};
    IBitmap_GetInfo(device, &info, sizeof info);
    IBitmap_Release(device);
    return std::vector<std::uint32_t>{info.width, info.height};
  };
  IBitmap* before = nullptr;
  IDisplay_GetDeviceBitmap(display_, &before);
  // Released at once: before is kept only as an address to compare with and is not used as a
  // bitmap again.
  IBitmap_Release(before);
  const NavRect drawn{10, 20, 30, 40};
  IDisplay_DrawRect(display_, &drawn, NAV_RGB_NONE, kBlue, NAV_RECT_FILL);
  // The samples are taken before any resize. The last one, (239, 239), is the corner of the area
  // that the 240 x 320 and 320 x 240 bitmaps have in common.
  const std::vector<NavRGB> picture{at(10, 20), at(30, 50), at(60, 80), at(239, 239)};
  ASSERT_EQ(picture[0], kBlue);
  // Both sides shrink, so the existing 240 x 320 bitmap is large enough and stays.
  Env_Resize(env_, 0, 0, 200, 300);
  EXPECT_EQ(device_size(), (std::vector<std::uint32_t>{240, 320}));
  NavRect clip{};
  IDisplay_SetClipRect(display_, nullptr);
  IDisplay_GetClipRect(display_, &clip);
  EXPECT_EQ(clip.dx, 200) << "the screen's size, not the larger back buffer's";
  // Only the width grows, from the bitmap's 240 to 320, and that alone forces a new one. It takes
  // exactly the new size, so its height drops to 240.
  Env_Resize(env_, 0, 0, 320, 240);
  EXPECT_EQ(device_size(), (std::vector<std::uint32_t>{320, 240}));
  IBitmap* after = nullptr;
  IDisplay_GetDeviceBitmap(display_, &after);
  EXPECT_NE(after, before);
  IBitmap_Release(after);
  EXPECT_EQ(at(300, 10), kWhite) << "a new device bitmap starts white";
  EXPECT_EQ((std::vector<NavRGB>{at(10, 20), at(30, 50), at(60, 80), at(239, 239)}), picture)
      << "and keeps the picture drawn before, as far as the old one reached";
  // A null rectangle now covers the new width, including the columns that had no picture to take
  // over.
  IDisplay_DrawRect(display_, nullptr, 0, kRed, NAV_RECT_FILL);
  EXPECT_EQ(at(300, 10), kRed);
}

}  // namespace
