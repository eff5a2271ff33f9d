// Pictures as bitmaps and image objects: decoding through the shell, drawing with masks,
// notifications from the ring, strip animation on the timers, and the shell's resource images.
#include <gtest/gtest.h>

#include <vector>

#include "nav/draw/draw_internal.h"
#include "nav/draw/tests/draw_fixture.h"
#include "nav/draw/tests/zvimage_fixtures.h"
#include "nav/shell/streams.h"

namespace {

using namespace drawtest;
using nav::test::Bytes;

// A memory stream over `bytes` (which must outlive it).
IMemAStream* stream_over(IShell* shell, const Bytes& bytes) {
  // The stream is handed over with one reference, which the caller gives back through release().
  IMemAStream* s = make<IMemAStream>(shell, CLSID_MEMASTREAM);
  IMemAStream_Set(s, bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0);
  return s;
}

void release(IMemAStream* s) { s->ops->Release(s); }

// Colours as a 5-5-5 picture shows them in the 5-6-5 back buffer.
const NavRGB kPicRed = NAV_RGB(0xF8, 0, 0);
// Green has only 5 bits in the picture, so full green ends at 0xF8 here and not at the 0xFC the
// back buffer could hold.
const NavRGB kPicGreen = NAV_RGB(0, 0xF8, 0);
const NavRGB kPicBlue = NAV_RGB(0, 0, 0xF8);
const NavRGB kPicWhite = NAV_RGB(0xF8, 0xF8, 0xF8);

// 96 x 24, 24 bits: four frames of 24 x 24 in red, green, blue and white, a magenta dot at
// (12, 12) of each.
Bytes strip() {
  const std::uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  Bytes rows;
  for (int row = 0; row < 24; ++row)
    for (int x = 0; x < 96; ++x) {
      // Rows are stored from the bottom, so 23 - row is the distance from the top: the dot is
      // written in stored row 11, which shows as y = 12.
      const std::uint32_t c = (x % 24 == 12 && 23 - row == 12) ? 0xFF00FF : colours[x / 24];  // rows bottom-up
      // Each pixel is written as blue, green, red. A row takes 96 x 3 = 288 bytes, already a
      // multiple of 4, so no padding is added.
      rows.push_back(static_cast<std::uint8_t>(c)), rows.push_back(static_cast<std::uint8_t>(c >> 8)),
          rows.push_back(static_cast<std::uint8_t>(c >> 16));
    }
  return nav::test::bmp(96, 24, 24, {}, rows);
}

// Records what an image's notification delivers. It is passed by address as the callback's data,
// so it has to stay alive until the ring has been dispatched or the image released.
struct Notice {
  int calls = 0;
  int result = -1;
  NavImageInfo info{};
  IImage* image = nullptr;
  static void note(void* data, IImage* image, const NavImageInfo* info, int result) {
    auto* n = static_cast<Notice*>(data);
    ++n->calls;
    n->result = result;
    // The record is copied during the call, so it can be examined after the callback has returned.
    n->info = *info;
    n->image = image;
  }
};

class Images : public Draw {};
// The strip animation needs timers, hence the fixture with a host window and the fake clock.
class Animation : public DrawTimed {};

TEST_F(Images, DecodedBitmapsAre555WithMasksWhereTransparent) {
  struct Case {
    const char* name;
    Bytes data;
    bool decodes, mask;
  } cases[] = {
      {"24-bit BMP with magenta", nav::test::bmp24(), true, true},
      {"16-bit BMP with a clear bit 15", nav::test::bmp16(), true, true},
      {"8-bit BMP with a magenta entry", nav::test::bmp8(), true, true},
      {"4-bit BMP", nav::test::bmp4(), true, false},
      {"palette PNG with tRNS", nav::test::png_palette8(true), true, true},
      {"palette PNG without tRNS", nav::test::png_palette8(false), true, false},
      {"RGB PNG", nav::test::png_rgb(), true, false},
      {"RGBA PNG", nav::test::png_rgba(), true, false},
      {"JPEG", nav::test::jpeg(), true, false},
      {"greyscale PNG", nav::test::png_grey(), false, false},
      {"16-bit PNG", nav::test::png_rgb16(), false, false},
      {"truncated PNG", nav::test::cut(nav::test::png_rgb(), 40), false, false},
      {"truncated JPEG", nav::test::cut(nav::test::jpeg(), 300), false, false},
      {"not a picture", Bytes{'G', 'I', 'F', '8', '9', 'a'}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IBitmap* b = ZvImage_Decode(shell_, c.data.data(), static_cast<int>(c.data.size()));
    // An assertion, since the record of a null bitmap cannot be read. Expected failures leave
    // through the continue below.
    ASSERT_EQ(b != nullptr, c.decodes);
    if (!b) continue;
    const BitmapObject* r = Bitmap_Record(b);
    EXPECT_EQ(r->bits_per_pixel, 16);
    EXPECT_EQ(r->green_bits, 15);
    // Rows are padded to a multiple of 4 bytes: a width of 3 needs 6 bytes and gets (6 + 3) / 4 *
    // 4 = 8.
    EXPECT_EQ(r->stride, (r->width * 2 + 3) / 4 * 4);
    // Decoding sets no transparency colour even where the picture has transparent pixels; the mask
    // alone carries them.
    EXPECT_EQ(r->transparency, 0xFFFFFFFFu);
    EXPECT_NE(r->pixels, nullptr);
    EXPECT_EQ(r->palette, nullptr);
    EXPECT_NE(r->colour, nullptr);
    // The format does not decide this by itself: a palette PNG has a mask only with tRNS, and the
    // RGBA PNG gets none despite its alpha channel.
    EXPECT_EQ(r->mask != nullptr, c.mask);
    int depth = 0, w = 0, h = 0;
    EXPECT_EQ(ZvImage_GetDepth(b, &depth), 1);
    EXPECT_EQ(depth, 16);
    EXPECT_EQ(ZvImage_GetSize(b, &w, &h), 1);
    EXPECT_EQ(w, r->width);
    IBitmap_Release(b);
  }
  // A null bitmap gives 0 from both calls, which then accept null result pointers too.
  EXPECT_EQ(ZvImage_GetSize(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ZvImage_GetDepth(nullptr, nullptr), 0);
}

// A decoded picture with a mask leaves its transparent pixels out for any raster-op code.
TEST_F(Images, MaskedPicturesKeepTheBackgroundWhereTransparent) {
  const Bytes png = nav::test::png_palette8(true);  // row 0: transparent, green, blue, white
  IBitmap* b = ZvImage_Decode(shell_, png.data(), static_cast<int>(png.size()));
  ASSERT_NE(b, nullptr);
  for (int rop : {NAV_ROP_COPY, NAV_ROP_TRANSPARENT}) {
    // The red area is drawn again for each code, so pixels left by the previous blit cannot pass
    // for this one's.
    NavRect area{20, 20, 10, 10};
    IDisplay_DrawRect(display_, &area, 0, kRed, NAV_RECT_FILL);
    IDisplay_BitBlt(display_, 20, 20, 4, 2, b, 0, 0, rop);
    EXPECT_EQ(at(20, 20), kRed) << rop;
    EXPECT_EQ(at(21, 20), kPicGreen) << rop;
    EXPECT_EQ(at(22, 20), kPicBlue) << rop;
    EXPECT_EQ(at(23, 21), kRed) << rop;  // row 1 ends with index 0
  }
  IBitmap_Release(b);
}

TEST_F(Images, ImageFromAStreamDrawsAndNotifies) {
  const Bytes png = nav::test::png_palette8(true);
  IImage* image = make<IImage>(shell_, CLSID_IMAGE_PNG);
  IImage* other = make<IImage>(shell_, CLSID_IMAGE_PNG);
  EXPECT_NE(image, other) << "every request makes a new image";
  IImage_Release(other);

  Notice notice;
  IImage_Notify(image, Notice::note, &notice);  // empty: only stored
  Env_DispatchEvents(env_);
  EXPECT_EQ(notice.calls, 0);

  IMemAStream* s = stream_over(shell_, png);
  // Remembers the count so that the wake caused by SetStream can be seen: the host has to be woken
  // to dispatch the ring.
  const int wakes = rec_.wakes;
  EXPECT_EQ(IImage_SetStream(image, s), 0);
  release(s);
  EXPECT_EQ(notice.calls, 0) << "the notification runs later, from the ring";
  EXPECT_GT(rec_.wakes, wakes);
  Env_DispatchEvents(env_);
  ASSERT_EQ(notice.calls, 1);
  EXPECT_EQ(notice.result, NAV_SUCCESS);
  EXPECT_EQ(notice.image, image);
  EXPECT_EQ(notice.info.width, 4);
  EXPECT_EQ(notice.info.height, 2);
  EXPECT_EQ(notice.info.depth, 16);
  // The frame width is 0 until it is set through IPARM_CXFRAME, and decoding does not derive one.
  EXPECT_EQ(notice.info.frame_width, 0);

  IImage_SetParm(image, IPARM_CXFRAME, 2, 0);
  NavImageInfo info{};
  EXPECT_EQ(IImage_GetInfo(image, &info), 1);
  EXPECT_EQ(info.frame_width, 2);

  // Already decoded: Notify queues at once.
  IImage_Notify(image, Notice::note, &notice);
  Env_DispatchEvents(env_);
  EXPECT_EQ(notice.calls, 2);

  NavRect area{0, 0, 20, 20};
  IDisplay_DrawRect(display_, &area, 0, kRed, NAV_RECT_FILL);
  IImage_Draw(image, 5, 5);
  // Drawn at (5, 5), source pixel (1, 0) lands on (6, 5) and source (0, 1) on (5, 6). The
  // transparent ones, (0, 0) and (3, 1), leave red at (5, 5) and (8, 6).
  EXPECT_EQ(at(6, 5), kPicGreen);
  EXPECT_EQ(at(5, 6), kPicWhite) << "row 1 is 3 2 1 0: white first";
  EXPECT_EQ(at(5, 5), kRed) << "a plain copy, but the mask applies to any code";
  EXPECT_EQ(at(8, 6), kRed);
  IImage_Release(image);
}

TEST_F(Images, DrawSizeOffsetAndAFailedStream) {
  const Bytes png = nav::test::png_rgb();  // red, green / blue, (10, 20, 30)
  IImage* image = make<IImage>(shell_, CLSID_IMAGE_BMP);  // the format comes from the data
  IMemAStream* s = stream_over(shell_, png);
  IImage_SetStream(image, s);
  release(s);
  // Size and offset are set after the stream because SetStream resets them. They select a 1 x 1
  // piece that starts at source (1, 1).
  IImage_SetParm(image, IPARM_SIZE, 1, 1);
  IImage_SetParm(image, IPARM_OFFSET, 1, 1);
  IImage_SetParm(image, 77, 5, 5);  // ignored
  IImage_Draw(image, 100, 100);
  // Each channel keeps its upper 5 bits, so (10, 20, 30) becomes (8, 16, 24).
  EXPECT_EQ(at(100, 100), NAV_RGB(8, 16, 24)) << "source 1,1 only";
  EXPECT_EQ(at(101, 100), 0u);
  EXPECT_EQ(at(100, 101), 0u);

  // A later stream resets size and offset to the full picture.
  s = stream_over(shell_, png);
  IImage_SetStream(image, s);
  release(s);
  IImage_Draw(image, 110, 110);
  EXPECT_EQ(at(110, 110), kPicRed);
  EXPECT_EQ(at(111, 111), NAV_RGB(8, 16, 24));

  // A queued notification that finds the picture gone reports 13.
  Notice notice;
  // The picture is decoded at this point, so the notification is queued at once. The broken stream
  // then removes the picture before the ring is dispatched, and the result is worked out only when
  // the notification runs.
  IImage_Notify(image, Notice::note, &notice);
  const Bytes broken = nav::test::cut(png, 30);
  s = stream_over(shell_, broken);
  IImage_SetStream(image, s);
  release(s);
  Env_DispatchEvents(env_);
  ASSERT_EQ(notice.calls, 1);
  EXPECT_EQ(notice.result, NAV_ENOTDECODED);
  // Filled with ones to show that a failed GetInfo clears the record and does not leave it
  // untouched.
  NavImageInfo info{1, 1, 1, 1, 1};
  EXPECT_EQ(IImage_GetInfo(image, &info), 0);
  EXPECT_EQ(info.width, 0);
  EXPECT_EQ(IImage_Draw(image, 0, 0), 1) << "a null source draws nothing";

  // An empty stream does nothing.
  const Bytes none;
  s = stream_over(shell_, none);
  EXPECT_EQ(IImage_SetStream(image, s), 0);
  release(s);
  IImage_Release(image);
}

TEST_F(Images, ReleasingAnImageTakesItsQueuedNotificationOut) {
  const Bytes png = nav::test::png_rgb();
  Notice notice;
  IImage* image = make<IImage>(shell_, CLSID_IMAGE_JPEG);
  // The image is still empty, so this only stores the callback; SetStream below is what queues the
  // notification.
  IImage_Notify(image, Notice::note, &notice);
  IMemAStream* s = stream_over(shell_, png);
  IImage_SetStream(image, s);
  release(s);
  IImage_Release(image);
  Env_DispatchEvents(env_);  // would run on the freed image
  EXPECT_EQ(notice.calls, 0);
}

TEST_F(Images, ShellResourceImagesAreTransparentCopies) {
  // The handler for a MIME type is given as a class id, the same one that makes the image object.
  EXPECT_EQ(IShell_GetHandler(shell_, 0, "image/png"), std::uintptr_t{CLSID_IMAGE_PNG});
  IImage* image = IShell_LoadResObject(shell_, "mviewer.bar", 5, 0);  // the 240 x 144 icon sheet
  ASSERT_NE(image, nullptr);
  NavImageInfo info{};
  EXPECT_EQ(IImage_GetInfo(image, &info), 1);
  EXPECT_EQ(info.width, 240);
  EXPECT_EQ(info.height, 144);
  IImage_Release(image);
  // An id the package does not have gives null, and so does a last argument of 1 with an id that
  // exists.
  EXPECT_EQ(IShell_LoadResObject(shell_, "mviewer.bar", 4242, 0), nullptr);
  EXPECT_EQ(IShell_LoadResObject(shell_, "mviewer.bar", 5, 1), nullptr);

  // SetData decodes without a notification.
  const Bytes bmp = nav::test::bmp24();
  Notice notice;
  image = make<IImage>(shell_, CLSID_IMAGE_BMP);
  IImage_Notify(image, Notice::note, &notice);
  // The callback stored just before stays unused: unlike SetStream, SetData queues nothing, and
  // the picture can be read as soon as it returns.
  IImage_SetData(image, bmp.data(), static_cast<int>(bmp.size()));
  Env_DispatchEvents(env_);
  EXPECT_EQ(notice.calls, 0);
  EXPECT_EQ(IImage_GetInfo(image, &info), 1);
  EXPECT_EQ(info.width, 3);
  IImage_Release(image);
}

TEST_F(Animation, StripAdvancesFrameByFrameOnTheTimer) {
  const Bytes bmp = strip();
  IImage* image = make<IImage>(shell_, CLSID_IMAGE_BMP);
  IImage_SetData(image, bmp.data(), static_cast<int>(bmp.size()));
  // No frame width has been set, yet the 96 x 24 strip runs as four frames of 24 pixels.
  ASSERT_EQ(IImage_Start(image, 50, 60), 0);
  EXPECT_EQ(at(50, 60), 0u) << "the caller draws the first picture itself";
  const NavRGB frames[] = {kPicRed, kPicGreen, kPicBlue, kPicWhite};
  // Ticks draw frames 1, 2, 3 and then 0, each 150 ms after the previous one.
  for (int frame : {1, 2, 3, 0}) {
    // Emptied for each tick, so the check at the end of the loop proves exactly one repaint per
    // 150 ms.
    rec_.other_codes.clear();
    advance(149);
    advance(1);
    EXPECT_EQ(at(50, 60), frames[frame]) << frame;
    // The last pixel of the frame: 50 + 23 and 60 + 23.
    EXPECT_EQ(at(73, 83), frames[frame]) << frame;
    EXPECT_EQ(at(74, 60), 0u) << "one frame wide";
    // The dot is at (50 + 12, 60 + 12). As it is transparent in all four frames, the black
    // background shows through on every tick.
    EXPECT_EQ(at(62, 72), 0u) << "the magenta dot is transparent";
    EXPECT_EQ(rec_.other_codes, (std::vector<std::uint32_t>{HOSTNOTIFY_REPAINT})) << "repainted at once";
  }
  IImage_Stop(image);
  NavRect area{50, 60, 24, 24};
  IDisplay_DrawRect(display_, &area, 0, 0, NAV_RECT_FILL);
  // More than six periods of 150 ms pass, so a timer still running would have painted over the
  // cleared area.
  advance(1000);
  EXPECT_EQ(at(55, 65), 0u) << "stopped";

  // Releasing an animating image stops its timer.
  ASSERT_EQ(IImage_Start(image, 50, 60), 0);
  int armed = 0;
  // A timer with a non-zero id is armed; the count tells whether the image holds one.
  for (EnvTimer* t : env_->timers) armed += t->id != 0;
  EXPECT_EQ(armed, 1);
  IImage_Release(image);
  armed = 0;
  for (EnvTimer* t : env_->timers) armed += t->id != 0;
  EXPECT_EQ(armed, 0);
  // Lets the clock run on after the release: a timer left behind would fire here on a freed image.
  advance(1000);
}

TEST_F(Animation, StartWithoutAPictureDoesNotStart) {
  IImage* image = make<IImage>(shell_, CLSID_IMAGE_BMP);
  // Start returns 0 here just as it does on success, so only the count of armed timers shows that
  // nothing was started.
  EXPECT_EQ(IImage_Start(image, 0, 0), 0);
  int armed = 0;
  for (EnvTimer* t : env_->timers) armed += t->id != 0;
  EXPECT_EQ(armed, 0);
  IImage_Release(image);
}

}  // namespace
