// The map viewer object: creation on an empty and a filled data folder, the view and its
// world-mode conversion, the marks, mark lines and their limits, the draw flags, the mark hit
// test and the operations that answer as before any drawing.
#include <cstring>
#include <string>
#include <vector>

#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/mapviewer/tests/mviewer_fixture.h"
#include "nav/mapviewer/viewer_data.h"

namespace nav::viewer::test {
namespace {

// Drives the viewer through its operation table and then reads the state behind it, so a case can
// check both the answer a call gives and the fields it leaves. Creation loads the palette and icon
// stores from the data folder, so cases that need them put the files there first and create the
// viewer afterwards. A missing store does not stop creation; it shows up in the last error
// instead. That error stays in the state between calls, which is why several cases zero it just
// before the call they test. Marks, mark lines and draw flags also build up in the state, so the
// order of calls within a case matters.
MarkRecord mark_at(std::int32_t lon, std::int32_t lat, std::uint16_t symbol = 0, std::uint8_t show = 1,
                   const char* detail = "") {
  MarkRecord m{};
  m.lon = lon;
  m.lat = lat;
  m.symbol = symbol;
  m.showSymbol = show;
  std::strcpy(m.text, "mark");
  // Copying one byte less than the field holds leaves the last byte of the zeroed record alone, so
  // a long detail text is cut and still ends in 0.
  std::strncpy(m.detail, detail, sizeof m.detail - 1);
  m.size = sizeof(MarkRecord);
  return m;
}

TEST_F(ViewerTest, FirstStartOnAnEmptyFolderGivesAViewerThatWaitsForItsData) {
  ASSERT_NE(create(), nullptr);
  EXPECT_EQ(last_error(), kErrorNoPalette);
  // Ready means that the object has its state, not that it has data: here it answers 1 and status
  // 0, while a viewer whose state is gone answers 0 and -1.
  EXPECT_EQ(ops()->IsReady(viewer_), 1);
  EXPECT_EQ(ops()->GetStatus(viewer_), 0);
  EXPECT_EQ(state()->paletteData, nullptr);
  EXPECT_STREQ(state()->paletteStamp, "0000000000");
  EXPECT_STREQ(state()->dataStamp, "0000000000");
  // The label fonts are there all the same; class 0 takes the class-1 font.
  for (int c = 0; c < 4; ++c) {
    EXPECT_NE(state()->labelFonts[c], nullptr) << c;
    EXPECT_GT(state()->labelFontHeights[c], 0) << c;
  }
  EXPECT_EQ(state()->labelFonts[0], state()->labelFonts[1]);
  ViewRect r{0, 0, 240, 320};
  void* graphics = nullptr;
  ASSERT_EQ(IShell_CreateInstance(shell_, CLSID_GRAPHICS, &graphics), NAV_SUCCESS);
  // Neither drawing nor the conversion from screen to map works without a palette; both answer 0
  // and give the palette as the reason.
  EXPECT_EQ(ops()->Draw(viewer_, static_cast<IGraphics*>(graphics), &r, 0, 0, 2, 100), 0);
  EXPECT_EQ(last_error(), kErrorNoPalette);
  IGraphics_Release(static_cast<IGraphics*>(graphics));
  GeoPoint g{};
  EXPECT_EQ(ops()->ScreenToMap(viewer_, &r, &g, 10, 10), 0);
  EXPECT_EQ(last_error(), kErrorNoPalette);

  // The pointer starts out non-null so that the check below shows a refused creation clearing it,
  // not merely leaving it as it was.
  IMViewer* none = reinterpret_cast<IMViewer*>(&r);
  EXPECT_EQ(IMViewer_Create(nullptr, module_, &none), 1);
  EXPECT_EQ(none, nullptr);
  // A null result pointer must be refused too, without being written through.
  EXPECT_EQ(IMViewer_Create(shell_, nullptr, nullptr), 1);
}

TEST_F(ViewerTest, EdgeCasesOfTheInterface) {
  put_stores();
  ASSERT_NE(create(), nullptr);
  ASSERT_EQ(last_error(), 0);
  // Both start at 1, so finding kNoCoordinate afterwards proves that GetPosition writes its
  // results even when it answers 0.
  std::int32_t lon = 1, lat = 1;
  // Right after creation there is no position.
  EXPECT_EQ(ops()->GetPosition(viewer_, &lon, &lat), 0);
  EXPECT_EQ(lon, kNoCoordinate);
  EXPECT_EQ(lat, kNoCoordinate);
  EXPECT_EQ(last_error(), kErrorNoTarget);
  // Redraw before any drawing.
  state()->lastError = 0;
  EXPECT_EQ(ops()->Redraw(viewer_), 0);
  EXPECT_EQ(last_error(), kErrorNoTarget);

  // 22 marks, then the table is full and unchanged.
  for (int i = 0; i < kMaxMarks; ++i) {
    const MarkRecord m = mark_at(1000 * i, 2000 * i, static_cast<std::uint16_t>(i));
    EXPECT_EQ(ops()->AddMark(viewer_, &m), i);
  }
  // A full copy of the last slot, compared byte by byte after the refused add, shows that the
  // extra mark did not overwrite it.
  const MarkRecord before = state()->marks[kMaxMarks - 1];
  MarkRecord extra = mark_at(5, 5, 3);
  state()->lastError = 0;
  EXPECT_EQ(ops()->AddMark(viewer_, &extra), -1);
  EXPECT_EQ(last_error(), kErrorTableFull);
  EXPECT_EQ(state()->markCount, kMaxMarks);
  EXPECT_EQ(std::memcmp(&before, &state()->marks[kMaxMarks - 1], sizeof before), 0);
  EXPECT_EQ(ops()->AddMarkEx(viewer_, &extra), -1);

  // Mark lines: from = to, an index of 22, the sixth line.
  struct LineCase {
    std::uint32_t from, to;
    int answer;
  };
  // The rows run in order against one table. The three refused at the start take no slot, so 0-1
  // still gets index 0; the next four fill indices 1 to 4. The last row is refused for lack of
  // room alone, since marks 5 and 6 both exist.
  for (const LineCase& c : {LineCase{3, 3, -1}, LineCase{0, 22, -1}, LineCase{22, 1, -1}, LineCase{0, 1, 0},
                            LineCase{1, 2, 1}, LineCase{2, 3, 2}, LineCase{3, 4, 3}, LineCase{4, 5, 4},
                            LineCase{5, 6, -1}}) {
    state()->lastError = 0;
    EXPECT_EQ(ops()->AddMarkLine(viewer_, c.from, c.to, 7), c.answer) << c.from << "-" << c.to;
    // The same error covers every refusal here, whether the ends are equal, an index is out of
    // range or the table is full.
    EXPECT_EQ(last_error(), c.answer < 0 ? kErrorTableFull : 0) << c.from << "-" << c.to;
  }
  std::uint32_t f = 0, t = 0, k = 0;
  MarkLineStyle style{};
  // A line added without a style still reports a complete one: the full 12 bytes, type 0 and
  // direction -1.
  ASSERT_EQ(ops()->GetMarkLineStyled(viewer_, 1, &f, &t, &k, &style), 1);
  EXPECT_EQ(f, 1u);
  EXPECT_EQ(t, 2u);
  EXPECT_EQ(k, 7u);
  EXPECT_EQ(style.size, 12);
  EXPECT_EQ(style.type, 0);
  EXPECT_EQ(style.direction, -1);
  EXPECT_EQ(ops()->GetMarkLineLength(viewer_, 1), -1);
  EXPECT_EQ(ops()->GetMarkLineLength(viewer_, 5), -1);
  EXPECT_EQ(ops()->GetMarkLine(viewer_, 5, &f, &t, &k), 0);
  EXPECT_EQ(last_error(), kErrorBadIndex);

  // The view in world mode: -1,000 is kept as 1,295,999,000 and comes back as -1,000.
  state()->worldMode = 1;
  // The stored longitude is the given one plus 1,296,000,000, which is 360 x 3,600 x 1,000: -1,000
  // becomes 1,295,999,000. GetPosition undoes this shift and takes the latitude bias off again, so
  // callers get back what they set.
  ASSERT_EQ(ops()->SetView(viewer_, -1000, 125000000, 2, (370u << 16) | 100), 1);
  EXPECT_EQ(state()->centreLon, 1295999000);
  EXPECT_EQ(state()->centreLat, 125000000 + kLatitudeBias);
  // The pending centre keeps the caller's own value, without the shift.
  EXPECT_EQ(state()->pendingCentreLon, -1000);
  ASSERT_EQ(ops()->GetPosition(viewer_, &lon, &lat), 1);
  EXPECT_EQ(lon, -1000);
  EXPECT_EQ(lat, 125000000);
  EXPECT_EQ(ops()->GetAngle(viewer_), 100);
  EXPECT_EQ(ops()->GetZoom(viewer_), 100);
  EXPECT_EQ(ops()->GetScaleClass(viewer_), 2);
  EXPECT_EQ(ops()->SetView(viewer_, 0, 0, 6, 100), 0);
  EXPECT_EQ(last_error(), kErrorDegenerate);
  EXPECT_EQ(ops()->SetView(viewer_, 0, 0, -1, 100), 0);

  // Draw flags: 0x400 clears a set 0x1000.
  ops()->SetDrawFlags(viewer_, 0x1000);
  // This has to hold before the next call, or the check that 0x400 clears the bit would pass
  // without the bit ever having been set.
  ASSERT_TRUE(ops()->GetDrawFlags(viewer_) & 0x1000);
  ops()->SetDrawFlags(viewer_, 0x400);
  EXPECT_FALSE(ops()->GetDrawFlags(viewer_) & 0x1000);

  // The cache's slot count.
  state()->lastError = 0;
  // 256 slots is the upper limit: 257 is refused and 256 accepted.
  EXPECT_EQ(ops()->SetMeshCacheEntries(viewer_, 257), 0);
  EXPECT_EQ(last_error(), kErrorDegenerate);
  EXPECT_EQ(ops()->SetMeshCacheEntries(viewer_, 256), 1);
  EXPECT_EQ(state()->cacheSlotCount, 256u);

  // Download slots answer as before any download.
  EXPECT_EQ(ops()->ReloadViewerData(viewer_, 0), 0);
  EXPECT_EQ(last_error(), kErrorNoIcon);
  EXPECT_EQ(ops()->CancelDownload(viewer_), 0);
  EXPECT_EQ(ops()->GetDownloadState(viewer_), 0);

  // Fixed answers.
  struct Fixed {
    // A pointer to a member that is itself a function pointer: it picks an entry of the operation
    // table, which the loop then calls with the viewer.
    int (*IMViewerOps::*slot)(IMViewer*);
    int answer;
  };
  for (const Fixed& c : {Fixed{&IMViewerOps::Nop53, 0}, Fixed{&IMViewerOps::Nop55, -1}, Fixed{&IMViewerOps::Nop56, -1},
                         Fixed{&IMViewerOps::Nop57, -1}, Fixed{&IMViewerOps::Nop58, 65535},
                         Fixed{&IMViewerOps::Nop64, 0}, Fixed{&IMViewerOps::Nop66, 0}, Fixed{&IMViewerOps::Nop72, 0},
                         Fixed{&IMViewerOps::Nop73, -1}})
    EXPECT_EQ((ops()->*c.slot)(viewer_), c.answer);
}

TEST_F(ViewerTest, VersionAndGettersWithoutAState) {
  put_stores();
  ASSERT_NE(create(), nullptr);
  auto* self = static_cast<MViewerObject*>(viewer_);
  // The object reaches its state through a second pointer, so clearing what that points to leaves
  // a viewer without a state. The saved pointer has to go back before TearDown releases the
  // viewer. The checks in between are EXPECTs for that reason: a failing ASSERT would return early
  // and skip the restoring line.
  ViewerState* kept = *self->state;
  *self->state = nullptr;
  EXPECT_STREQ(ops()->GetVersion(viewer_), "4.5.14.0 BREW2.1.0JA");
  EXPECT_EQ(ops()->GetLastError(viewer_), 0);
  EXPECT_EQ(ops()->GetStatus(viewer_), -1);
  EXPECT_EQ(ops()->IsReady(viewer_), 0);
  EXPECT_EQ(ops()->GetScaleClass(viewer_), -1);
  EXPECT_EQ(ops()->SetView(viewer_, 0, 0, 1, 100), 0);
  EXPECT_EQ(ops()->SetDisplay(viewer_, nullptr), -1);
  EXPECT_EQ(ops()->GetServerUrl(viewer_), nullptr);
  *self->state = kept;
  // Creation leaves one reference, so the count goes from 1 to 2 and back to 1; TearDown gives up
  // the last one.
  EXPECT_EQ(IMViewer_AddRef(viewer_), 2u);
  EXPECT_EQ(IMViewer_Release(viewer_), 1u);
}

TEST_F(ViewerTest, DrawFlagSequencesFollowTheFiveSteps) {
  ASSERT_NE(create(), nullptr);
  struct Case {
    std::vector<std::uint32_t> calls;
    std::uint32_t flags;
  };
  // Every result contains 0x100, whatever was asked for. Take 0x20000 and then 0x1000: the first
  // gives 0x20100, the second names nothing in the 0xF0000 nibble, so 0x20000 stays and the result
  // is 0x21100. With 0x10000 as the second call that nibble is named and replaced, which gives
  // 0x10100 and not 0x30100.
  const Case cases[] = {
      {{0}, 0x100},
      {{0x200}, 0x300},
      {{0x200, 0x400}, 0x500},                      // the 0xF00 nibble is replaced
      {{0x1000}, 0x1100},
      {{0x1000, 0}, 0x100},                         // every call replaces the 0xF000 nibble
      {{0x20000}, 0x20100},
      {{0x20000, 0x1000}, 0x21100},                 // other nibbles stay unless named
      {{0x20000, 0x10000}, 0x10100},
      {{0x200000, 0x400}, 0x200500},
      {{0x200000, 0x100000}, 0x100100},
      {{0x2200}, 0x2300},                           // steps 1 and 3 both OR f in
      {{0x20200}, 0x20300},
  };
  for (const Case& c : cases) {
    // Each sequence starts from zero, because flags kept from the row before would change its
    // result.
    state()->drawFlags = 0;
    for (std::uint32_t f : c.calls) EXPECT_EQ(ops()->SetDrawFlags(viewer_, f), 1);
    EXPECT_EQ(ops()->GetDrawFlags(viewer_), c.flags) << std::hex << c.calls.back();
  }
}

TEST_F(ViewerTest, ExtendedMarksAndStyledLines) {
  put_stores();
  ASSERT_NE(create(), nullptr);
  MarkRecord plain = mark_at(1, 2, 4, 1, "detail");
  ASSERT_EQ(ops()->AddMark(viewer_, &plain), 0);
  EXPECT_EQ(state()->marks[0].detail[0], 0) << "the plain add copies 76 bytes";
  MarkRecord small = plain;
  // One byte less than the 76 that a plain add copies is too small, and the refusal is reported as
  // a full table although only one mark is in it.
  small.size = 75;
  EXPECT_EQ(ops()->AddMarkEx(viewer_, &small), -1);
  EXPECT_EQ(last_error(), kErrorTableFull);
  MarkRecord ex = plain;
  // A size beyond the record is cut to 100, not refused.
  ex.size = 200;
  ASSERT_EQ(ops()->AddMarkEx(viewer_, &ex), 1);
  EXPECT_EQ(state()->marks[1].size, 100);
  EXPECT_STREQ(state()->marks[1].detail, "detail");

  // A detail text below markDetailLevel hides the symbol in the copy only.
  ops()->SetMarkDetailLevel(viewer_, 3);
  // The view's scale class 2 is below the detail level 3, so a mark with a detail text is reported
  // with its symbol off. At class 3 the symbol is back: the comparison is strict.
  ops()->SetView(viewer_, 1, 2, 2, 100);
  MarkRecord out{};
  // The size in the caller's record limits how many bytes GetMarkEx may write, so it is set before
  // each call.
  out.size = 100;
  ASSERT_EQ(ops()->GetMarkEx(viewer_, 1, &out), 1);
  EXPECT_EQ(out.showSymbol, 0);
  EXPECT_EQ(state()->marks[1].showSymbol, 1);
  ops()->SetView(viewer_, 1, 2, 3, 100);
  out.size = 100;
  ASSERT_EQ(ops()->GetMarkEx(viewer_, 1, &out), 1);
  EXPECT_EQ(out.showSymbol, 1);
  out.size = 80;
  std::memset(out.detail, 'x', sizeof out.detail);
  ASSERT_EQ(ops()->GetMarkEx(viewer_, 1, &out), 1);
  EXPECT_EQ(out.size, 80);
  // The detail text starts after the first 76 bytes, so a size of 80 brings over four of its
  // characters, "deta", and index 4 keeps the filler.
  EXPECT_EQ(out.detail[4], 'x') << "only 80 bytes copied";
  out.size = 70;
  // Mark 1 exists, yet a record too small to fill is reported as a bad index.
  EXPECT_EQ(ops()->GetMarkEx(viewer_, 1, &out), 0);
  EXPECT_EQ(last_error(), kErrorBadIndex);
  // Two marks are stored, so index 2 is the first one past the end, for reading as well as for
  // updating.
  EXPECT_EQ(ops()->GetMarkEx(viewer_, 2, &ex), 0);
  EXPECT_EQ(ops()->UpdateMark(viewer_, 2, &ex), 0);
  EXPECT_EQ(last_error(), kErrorBadIndex);

  // Styles of 8..12 bytes; 7 and 13 are refused.
  for (std::uint16_t size : {7, 13, 0}) {
    MarkLineStyle s{size, 1, 90, 2, 3, 0};
    state()->lastError = 0;
    EXPECT_EQ(ops()->AddMarkLineStyled(viewer_, 0, 1, 2, &s), -1) << size;
    EXPECT_EQ(last_error(), kErrorTableFull);
  }
  // The first eight bytes end after startDetail. The 3 and the 77 lie beyond them and are ignored,
  // so goalDetail and spare keep the plain style's -1 and 0.
  MarkLineStyle eight{8, 1, 90, 2, 3, 77};
  ASSERT_EQ(ops()->AddMarkLineStyled(viewer_, 0, 1, 2, &eight), 0);
  MarkLineStyle got{};
  // The ends and the key may be left out by passing null when only the style is wanted.
  ASSERT_EQ(ops()->GetMarkLineStyled(viewer_, 0, nullptr, nullptr, nullptr, &got), 1);
  EXPECT_EQ(got.size, 8);
  EXPECT_EQ(got.direction, 90);
  EXPECT_EQ(got.startDetail, 2);
  EXPECT_EQ(got.goalDetail, -1) << "only 8 bytes of the style replace the plain one";
  EXPECT_EQ(got.spare, 0);
  ops()->ClearMarkLines(viewer_);
  ops()->ClearMarks(viewer_);
  EXPECT_EQ(state()->markLineCount, 0);
  EXPECT_EQ(state()->markCount, 0);
}

TEST_F(ViewerTest, SettersOfOptionsAndTexts) {
  ASSERT_NE(create(), nullptr);
  // A refused address leaves the state as it was, also serverUrlSet.
  const std::string longUrl(512, 'u');
  // The longest address accepted has 511 characters; 512 is refused whole, not cut.
  EXPECT_EQ(ops()->SetServerUrl(viewer_, longUrl.c_str()), 0);
  EXPECT_EQ(last_error(), kErrorDegenerate);
  EXPECT_EQ(state()->serverUrlSet, 0);
  const std::string okUrl(511, 'v');
  EXPECT_EQ(ops()->SetServerUrl(viewer_, okUrl.c_str()), 1);
  EXPECT_EQ(state()->serverUrlSet, 1);
  // A refusal after a good address must not disturb it, so the getter still answers the 511
  // characters.
  EXPECT_EQ(ops()->SetServerUrl(viewer_, longUrl.c_str()), 0);
  EXPECT_EQ(ops()->GetServerUrl(viewer_), okUrl);

  ops()->SetVicsStamp(viewer_, "20261217123456789");
  char vics[16];
  // The stamp is cut to its first 14 characters. With the closing 0 that would fit in 15 bytes,
  // but the getter asks for room for 16.
  EXPECT_EQ(ops()->GetVicsStamp(viewer_, vics, 15), 0);
  ASSERT_EQ(ops()->GetVicsStamp(viewer_, vics, 16), 1);
  EXPECT_STREQ(vics, "20261217123456");

  const std::string text(100, 't');
  ops()->SetLoadingText(viewer_, text.c_str());
  // Unlike the address, a loading text that is too long is cut, here from 100 characters to 63.
  EXPECT_EQ(std::strlen(state()->messageText), 63u);
  ops()->SetLoadingText(viewer_, "");
  EXPECT_STREQ(state()->messageText, "");

  ops()->SetScaleBarPosition(viewer_, 100, 20);
  EXPECT_EQ(state()->scaleBarCentreX, 100);
  // Negative values bring back the default place, centre 30 and bottom 5.
  ops()->SetScaleBarPosition(viewer_, -1, -1);
  EXPECT_EQ(state()->scaleBarCentreX, 30);
  EXPECT_EQ(state()->scaleBarBottom, 5);

  state()->drawFlags = 0;
  EXPECT_EQ(ops()->SetViewMode(viewer_, 3, 10, 10), 0);
  // The mode itself is valid in this call and the next; the tilt of 90 and then the height of 0
  // are what is refused.
  EXPECT_EQ(ops()->SetViewMode(viewer_, 1, 10, 90), 0);
  EXPECT_EQ(ops()->SetViewMode(viewer_, 1, 0, 30), 0);
  EXPECT_EQ(state()->drawFlags, 0x100u) << "a mode of 0..2 sets 0x100 before the checks";
  EXPECT_EQ(ops()->SetViewMode(viewer_, 1, 400, 30), 1);
  std::int32_t mode = 0, height = 0, tilt = 0, r = 0;
  ops()->GetViewMode(viewer_, &mode, &height, &tilt, &r);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(height, 400);
  EXPECT_EQ(tilt, 30);
  EXPECT_EQ(r, -1);
  // Mode 0 accepts the height of 0 that mode 1 refuses, and it resets the tilt.
  EXPECT_EQ(ops()->SetViewMode(viewer_, 0, 0, 0), 1);
  EXPECT_EQ(state()->tiltAngle, 0u);
  // A negative second value selects the default, read back as 50.
  EXPECT_EQ(ops()->SetViewOption(viewer_, 2, -1), 1);
  ops()->GetViewOption(viewer_, &mode, &height, nullptr, nullptr);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(height, 50);

  // Cleared again so that the 0x100 found below can only come from SetScreenCentre.
  state()->drawFlags = 0;
  ops()->SetScreenCentre(viewer_, kNoCoordinate, kNoCoordinate);
  EXPECT_EQ(state()->screenCentreFixed, 0u);
  ops()->SetScreenCentre(viewer_, 120, 200);
  EXPECT_EQ(state()->screenCentreFixed, 1u);
  EXPECT_EQ(state()->drawFlags, 0x100u);
  std::int32_t x = 0, y = 0;
  ops()->GetScreenCentre(viewer_, &x, &y);
  EXPECT_EQ(x, 120);
  EXPECT_EQ(y, 200);

  ops()->PurgeMeshCache(viewer_, 0xFFFFFFFFu);
  EXPECT_EQ(ops()->IsCachePurged(viewer_), 1);
  EXPECT_EQ(ops()->IsAreaLoaded(viewer_, 500000000, 130000000, 2), 0);
  EXPECT_EQ(last_error(), kErrorNotCached);
  EXPECT_EQ(ops()->GetDirectedLines(viewer_, -1, nullptr, 0), 32);
  ops()->FreeData(viewer_, nullptr);
  // The block passes to FreeData, and nothing else in this case frees it.
  ops()->FreeData(viewer_, Helper_Malloc(8));

  // Label fonts: the old one is handed back; a class above 3 changes nothing.
  IFont* mine = nullptr;
  ASSERT_EQ(IFont_New(shell_, module_, &mine, 12), NAV_SUCCESS);
  IFont* old = ops()->SetLabelFont(viewer_, 1, mine);
  EXPECT_NE(old, nullptr);
  EXPECT_EQ(state()->labelFonts[1], mine);
  EXPECT_EQ(ops()->SetLabelFont(viewer_, 4, mine), nullptr);
  IFont_Release(mine);

  IDisplay* display = nullptr;
  ASSERT_EQ(IShell_CreateInstance(shell_, CLSID_DISPLAY, reinterpret_cast<void**>(&display)), NAV_SUCCESS);
  EXPECT_EQ(ops()->SetDisplay(viewer_, display), 1);
  EXPECT_EQ(static_cast<MViewerObject*>(viewer_)->display, display);
  IDisplay_Release(display);
}

// Marks placed on screen points of the view: the position ScreenToMap gives for a pixel.
class HitTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    put_stores();
    ASSERT_NE(create(), nullptr);
    ASSERT_EQ(ops()->SetView(viewer_, 500000000, 130000000, 2, 100), 1);
    // The hit test needs a sheet to be set and takes its reach from the cell size: 16 pixels give
    // 8 to either side of a mark.
    ops()->SetMarkImage(viewer_, reinterpret_cast<IImage*>(&sheet_), 16, 16);
  }
  // ScreenToMap must succeed here, which needs the palette and view from SetUp. It converts
  // through the current rect_, so a mark added under another rectangle would no longer sit on the
  // same pixel.
  GeoPoint at(int x, int y) {
    GeoPoint g{};
    EXPECT_EQ(ops()->ScreenToMap(viewer_, &rect_, &g, x, y), 1);
    return g;
  }
  int add(int x, int y, const char* detail = "", std::uint16_t symbol = 1, std::uint8_t show = 1) {
    const GeoPoint g = at(x, y);
    MarkRecord m = mark_at(g.lon, g.lat, symbol, show, detail);
    return ops()->AddMarkEx(viewer_, &m);
  }
  // The probe goes through the same conversion as the marks, so both are rounded alike and the
  // distances in the cases can be read as pixels.
  int hit(int x, int y) {
    const GeoPoint g = at(x, y);
    return ops()->HitTestMark(viewer_, &rect_, g.lon, g.lat);
  }
  ViewRect rect_{0, 0, 240, 320};
  IBase sheet_{};  // never drawn here
};

// Marks are tried in index order. A later one within reach replaces the chosen one if that has no
// detail text, or if the later one is at least as near.
TEST_F(HitTest, LaterMarkWinsUntilOneWithADetailTextIsChosen) {
  EXPECT_EQ(hit(120, 160), -1) << "no marks";
  ASSERT_EQ(add(120, 160), 0);
  ASSERT_EQ(add(126, 160), 1);
  // The marks are 1 and 5 pixels away, both within the reach of 8. From x 100 the nearer one is 20
  // away.
  EXPECT_EQ(hit(121, 160), 1) << "without detail texts the later one, though farther";
  EXPECT_EQ(hit(100, 160), -1) << "beyond half a cell";
  ops()->ClearMarks(viewer_);

  ASSERT_EQ(add(120, 160, "shop"), 0);
  ASSERT_EQ(add(126, 160), 1);
  EXPECT_EQ(hit(121, 160), 0) << "the chosen mark has a detail text and is nearer";
  // From x 125 the distances swap to 5 and 1, so the mark without a detail text wins.
  EXPECT_EQ(hit(125, 160), 1) << "nearer replaces it";
  ops()->ClearMarks(viewer_);
  ASSERT_EQ(add(120, 160, "shop"), 0);
  ASSERT_EQ(add(120, 160), 1);
  EXPECT_EQ(hit(121, 160), 1) << "equal distances go to the later mark";
  ops()->ClearMarks(viewer_);

  // Skipped: no symbol, symbol flag 0, outside the rectangle.
  ASSERT_EQ(add(120, 160), 0);
  // This mark lies exactly on the probed point and the next one is a pixel away. Mark 0 has no
  // detail text, so either of them would replace it if it were not skipped.
  ASSERT_EQ(add(121, 160, "", 0xFFFF), 1);
  ASSERT_EQ(add(122, 160, "", 1, 0), 2);
  EXPECT_EQ(hit(121, 160), 0);
  ops()->ClearMarks(viewer_);
  // The old marks are cleared first, and the new ones are placed through the new rectangle.
  rect_ = ViewRect{10, 10, 200, 300};
  ASSERT_EQ(add(12, 160), 0);
  // A point outside the rectangle still converts, so the mark is stored; only the hit test leaves
  // it out.
  ASSERT_EQ(add(5, 160), 1);
  // Mark 1 is 7 pixels away, within reach, and as the later mark it would win if the rectangle did
  // not exclude it.
  EXPECT_EQ(hit(12, 160), 0) << "the mark at x 5 lies outside the rectangle";
  // Both marks are within 8 pixels of x 6, so only the position of the point itself can explain
  // the -1.
  EXPECT_EQ(hit(6, 160), -1) << "so does the point";

  ops()->SetMarkImage(viewer_, nullptr, 16, 16);
  EXPECT_EQ(hit(12, 160), -1) << "no symbol sheet";
}

TEST_F(ViewerTest, CreationReadsTheStoresAndRemovesLooseFiles) {
  td::PaletteDescription d;
  d.stamp = "B123456789";
  d.worldMode = 1;
  d.country = "US";
  put_palette(d);
  // The unusual 20 x 10 size shows below that the icon image really came from this store.
  put_data_file("icon.db", td::BuildStore("icon.bmp", sheet_bmp(20, 10)));
  put_data_file("mark.db", td::BuildStore("mark.png", sheet_png()));
  // Three bytes are no picture and no palette; these files only have to exist, so that their
  // removal can be seen.
  for (const char* loose : {"default.vlf", "icon.bmp", "icon.png", "mark.bmp", "mark.png"}) put_data_file(loose, {1, 2, 3});
  ASSERT_NE(create(), nullptr);
  EXPECT_EQ(last_error(), 0);
  EXPECT_STREQ(state()->paletteStamp, "B123456789");
  EXPECT_EQ(state()->worldMode, 1);
  EXPECT_STREQ(state()->countryCode, "US");
  ASSERT_NE(state()->iconImage, nullptr);
  NavImageInfo info{};
  IImage_GetInfo(state()->iconImage, &info);
  EXPECT_EQ(info.width, 20);
  EXPECT_EQ(info.height, 10);
  ASSERT_NE(state()->shieldImage, nullptr);
  // The sheet from mark.db goes to shieldImage. markImage is filled only by SetMarkImage, so it is
  // still null after creation.
  EXPECT_EQ(state()->markImage, nullptr) << "the shield sheet is not the applet's mark sheet";
  for (const char* loose : {"default.vlf", "icon.bmp", "icon.png", "mark.bmp", "mark.png"})
    EXPECT_FALSE(data_file_exists(loose)) << loose;
  EXPECT_EQ(state()->levelDivLon[0], 1);
  EXPECT_EQ(state()->levelDivLon[3], 10);
  EXPECT_EQ(state()->levelDivLon[4], 2);
  EXPECT_EQ(state()->levelDivLon[5], 4);
  EXPECT_EQ(state()->levelTileWidth[0], 96);
}

TEST_F(ViewerTest, CreationCasesOfThePaletteAndSheets) {
  struct Case {
    const char* what;
    td::PaletteDescription palette;
    bool icons;
    std::uint16_t error;
    const char* country;
  };
  td::PaletteDescription old;
  old.version = 110;
  td::PaletteDescription three;
  three.levels.resize(3);
  // Record 2 fills level 3, so its 10 is what levelDivLon[3] shows at the end of this case.
  three.levels[2] = {10, 10, 128, 128};
  td::PaletteDescription two;
  two.levels.resize(2);
  td::PaletteDescription noCountry;
  // The length has to be given because the text starts with a 0 byte; without it the string would
  // be empty and the x lost.
  noCountry.country = std::string("\0x", 2);
  const Case cases[] = {
      {"version 110 (its data is taken over all the same)", old, true, kErrorNoPalette, "JP"},
      {"three level records", three, true, 0, "JP"},
      {"two level records", two, true, kErrorNoPalette, ""},
      {"country bytes 0, x", noCountry, true, 0, ""},
      {"no icon store", {}, false, kErrorNoIcon, "JP"},
  };
  for (const Case& c : cases) {
    // The folder is emptied for each row, or the case without an icon store would find the one
    // left by the row before.
    std::filesystem::remove_all(dev_.fs() / "Nav");
    std::filesystem::create_directories(dev_.fs() / "Nav");
    put_palette(c.palette);
    if (c.icons) put_icons();
    ASSERT_NE(create(), nullptr) << c.what;
    EXPECT_EQ(last_error(), c.error) << c.what;
    EXPECT_STREQ(state()->countryCode, c.country) << c.what;
  }
  // Three records: levels 0..3, level 4 from zero.
  std::filesystem::remove_all(dev_.fs() / "Nav");
  std::filesystem::create_directories(dev_.fs() / "Nav");
  put_stores(three);
  ASSERT_NE(create(), nullptr);
  EXPECT_EQ(state()->levelDivLon[3], 10);
  // The default palette gives this level a 2; with only three records nothing fills it.
  EXPECT_EQ(state()->levelDivLon[4], 0);
}

TEST_F(ViewerTest, DamagedOrEmptySheetsCountAsMissing) {
  // With a good palette in place, the icon is the only thing left that creation can complain
  // about.
  put_palette({});
  // A damaged icon store (one byte changed) and, in turn, a picture of zero size.
  auto icon = td::BuildStore("icon.png", sheet_png());
  // An exclusive or with a value other than zero changes the byte whatever it was, so the store
  // always differs from the one built.
  icon[icon.size() / 2] ^= 0x55;
  put_data_file("icon.db", icon);
  ASSERT_NE(create(), nullptr);
  EXPECT_EQ(last_error(), kErrorNoIcon);
  // This store is intact and its entry has the expected name; it is the picture, 0 pixels wide,
  // that is refused.
  put_data_file("icon.db", td::BuildStore("icon.bmp", sheet_bmp(0, 4)));
  ASSERT_NE(create(), nullptr);
  EXPECT_EQ(last_error(), kErrorNoIcon);
  // Again an intact store, but the four bytes in it are no PNG.
  put_data_file("icon.db", td::BuildStore("icon.png", {1, 2, 3, 4}));
  ASSERT_NE(create(), nullptr);
  EXPECT_EQ(last_error(), kErrorNoIcon);
  // A palette store without its entry.
  put_data_file("palette.db", td::BuildStore("other.vlf", td::BuildPalette({})));
  // The good icon sheet is back, so the error below can only come from the palette store, whose
  // entry has the wrong name.
  put_icons();
  ASSERT_NE(create(), nullptr);
  EXPECT_EQ(last_error(), kErrorNoPalette);
}

}  // namespace
}  // namespace nav::viewer::test
