// The navigation skins: the layout strings of test packages in the data folder and of the six
// built-in packages read into the skin block (one table of cases), and the painter on the
// environment's back buffer with the fake clock: the reveal and slide animations, texts without a
// value, the drawn-part list, the bar, the stage box, a refused timer and the applet's suspend.
#include "nav/map/skin.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "nav/applet/core/tests/core_fixture.h"
#include "nav/env/helpers.h"
#include "nav/map/map.h"
#include "nav/map/session.h"
#include "nav/package/package.h"
#include "nav/resources/builtin_packages.h"
#include "nav/shell/shell.h"

namespace {

namespace pkg = nav::package;

constexpr NavRGB kOrange = NAV_RGB(0xE0, 0x7C, 0x12);
constexpr NavRGB kRed = NAV_RGB(255, 0, 0), kBlue = NAV_RGB(0, 0, 255), kGreen = NAV_RGB(0, 255, 0);
constexpr NavRGB kGrey = NAV_RGB(0x80, 0x80, 0x80);

// Entry `name` of a built-in package as it is stored.
std::vector<std::uint8_t> builtin_entry(const char* package, const char* name) {
  auto p = nav::builtin_package(package);
  if (!p) return {};
  auto e = pkg::find({p->image.data(), p->image.size()}, pkg::name_key(name));
  if (!e) return {};
  return {e->data.begin(), e->data.end()};
}

// A skin package: text entries by id, pictures taken from "naviparts.bar" (its 6004, the 39 x 18
// car, unless another entry is named).
struct TestSkin {
  std::vector<std::pair<int, std::string>> texts;
  std::vector<std::pair<int, std::string>> images;  // id, the naviparts.bar entry it copies
  std::vector<std::uint8_t> bytes() const {
    pkg::Writer w;
    for (const auto& [id, text] : texts) {
      std::u16string wide(text.begin(), text.end());
      w.add(std::to_string(id) + ".STR", pkg::string_entry_bytes(wide));
    }
    for (const auto& [id, from] : images)
      w.add(std::to_string(id) + ".IMG", builtin_entry("naviparts.bar", from.c_str()));
    return w.finish();
  }
};

class SkinTest : public coretest::CoreTest {
 protected:
  void SetUp() override { CoreTest::SetUp(); }
  void TearDown() override {
    if (app_) NaviSkin_FreeParts(app_);
    CoreTest::TearDown();
  }
  NaviSkinState& st() { return app_->naviSkin; }
  void screen(int width, int height) {
    st().screenRect = NavRect{0, 0, static_cast<std::int16_t>(width), static_cast<std::int16_t>(height)};
  }
  // Loads package `name` (a built-in one, or `skin` written to the data folder under that name).
  int load(const char* name, const TestSkin* skin = nullptr) {
    if (skin) {
      const auto b = skin->bytes();
      device_.write_file(std::string("Nav/") + name,
                         std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    }
    st().packageName = name;
    return NaviSkin_Load(app_);
  }
  // Guidance as far as the painter asks: on guide point 1 of three, `d` units before it.
  void guided(int stage, std::int32_t d, std::uint32_t limit = 300) {
    GuidanceState& g = app_->map->guidance;
    g.state = 1;
    g.pointCount = 3;
    g.currentPoint = 1;
    g.pointDistances[1] = d;
    g.stage = static_cast<std::int8_t>(stage);
    g.stageLimits[3] = limit;
    for (int i = 0; i < 4; ++i) st().visiblePoints[i] = static_cast<std::uint16_t>(1 + i);
  }
  void paint() {
    app_->screenMode = MODE_MAP;
    st().naviMode = 1;
    NaviSkin_Paint(app_);
  }
  bool reveal_timer_armed() { return IShell_GetTimerExpiration(app_->shell, NaviSkin_OnRevealTimer, app_) != 0; }
};

// ---- Loading ----

TEST_F(SkinTest, LayoutStringsBecomeTheSkinsRecords) {
  start(240, 320);
  const std::string seventy(70, '1');
  struct Case {
    const char* what;
    int width, height;
    const char* package;  // a built-in package, or null for `skin`
    TestSkin skin;
    std::function<void(MViewerApp*, NaviSkinState&)> check;
  } cases[] = {
      {"without entry 200 an old skin: parts from 1002 on, x and y only",
       240,
       320,
       nullptr,
       {{{1002, "10,20,2000,,0"}, {1003, "30,40,1"}, {1400, "1,2,30,10,112233,6001,1"}}, {{5001, "6004.IMG"}}},
       [](MViewerApp* app, NaviSkinState& s) {
         EXPECT_EQ(NaviSkin_Level(app), 0);
         EXPECT_STREQ(s.version, "0.0.0");
         ASSERT_EQ(s.parts.count, 2);
         EXPECT_EQ(s.parts.items[0].id, 5001);
         EXPECT_EQ(s.parts.items[0].x, 10);
         EXPECT_EQ(s.parts.items[0].y, 20);  // the anchor field is not read
         EXPECT_EQ(s.parts.items[0].anchors, 0u);
         EXPECT_NE(s.parts.items[0].picture, nullptr);
         EXPECT_EQ(NaviSkin_FindPart(app, 5002), &s.parts.items[1]);
         EXPECT_EQ(s.bar.box.x, 1);  // an old box is not offset by a parent: its field 6 is a colour
         EXPECT_EQ(s.bar.emptyColour, NAV_RGB(0x00, 0x60, 0x01));
       }},
      {"2.0.1 ignores fields 9-12; its turn images come from the skin, then guidance.bar",
       240,
       320,
       nullptr,
       {{{200, "2.0.1"},
         {6001, "5,6,0,,0,0,0,255,2,6002,guidance.bar,6001"},
         {1010, "0,0"},
         {1012, "0,40,,,,,,,,,other.bar"}},
        {{6001, "6004.IMG"}, {6002, "6003.IMG"}}},
       [](MViewerApp* app, NaviSkinState& s) {
         EXPECT_EQ(NaviSkin_Level(app), 1);
         ASSERT_EQ(s.parts.count, 1);
         EXPECT_EQ(s.parts.items[0].scale, 1);
         EXPECT_EQ(s.parts.items[0].imageId, 6001);
         EXPECT_STREQ(s.parts.items[0].package, "");
         EXPECT_EQ(s.parts.items[0].conditionId, 0xFFFF);
         EXPECT_EQ(s.parts.items[0].picture, s.images[0]);
         ASSERT_EQ(s.turnParts.count, 2);
         EXPECT_STREQ(NaviSkin_TurnPackage(app, 0), "skin.bar");
         EXPECT_STREQ(NaviSkin_TurnPackage(app, 1), "guidance.bar");
       }},
      {"2.0.2 reads fields 9-12: scale, picture of another id and package, condition part",
       240,
       320,
       nullptr,
       {{{200, "2.0.2"},
         {6001, "5,6,0,,8,0,0,255,2,6002,,1203"},
         {6002, "0,0,0,,0,0,0,255,1,7,naviparts.bar"},
         {1010, "0,0"},
         {1012, "0,40,,,,,,,,,other.bar"}},
        {{6001, "6004.IMG"}, {6002, "6003.IMG"}}},
       [](MViewerApp* app, NaviSkinState& s) {
         EXPECT_EQ(NaviSkin_Level(app), 2);
         ASSERT_EQ(s.parts.count, 2);
         EXPECT_EQ(s.parts.items[0].scale, 2);
         EXPECT_EQ(s.parts.items[0].picture, s.images[1]);
         EXPECT_EQ(s.parts.items[0].guideSlot, 2);
         EXPECT_EQ(s.parts.items[1].picture, nullptr);  // naviparts.bar has no picture 7
         EXPECT_STREQ(NaviSkin_TurnPackage(app, 0), "skin.bar");
         EXPECT_STREQ(NaviSkin_TurnPackage(app, 1), "other.bar");
       }},
      {"1020 null puts the compass at (0, 0); 1024 null hides the scale bar",
       240,
       320,
       nullptr,
       {{{200, "2.0.2"}, {1020, "null"}, {1024, "null"}}, {}},
       [](MViewerApp*, NaviSkinState& s) {
         EXPECT_EQ(s.compass.x, 0);
         EXPECT_EQ(s.compass.y, 0);
         EXPECT_EQ(s.scaleBarX, -1);
         EXPECT_EQ(s.scaleBarY, -1);
         EXPECT_EQ(s.stateIcon.x, -1);  // no 1022: no state icon
       }},
      {"a map area larger than the screen keeps its place and takes the screen's size",
       240,
       320,
       nullptr,
       {{{200, "2.0.2"}, {1000, "10,20,400,400"}, {1024, "30,57"}}, {}},
       [](MViewerApp*, NaviSkinState& s) {
         EXPECT_EQ(s.mapArea.x, 10);
         EXPECT_EQ(s.mapArea.y, 20);
         EXPECT_EQ(s.mapArea.dx, 240);
         EXPECT_EQ(s.mapArea.dy, 320);
         EXPECT_EQ(s.scaleBarX, 30);
         EXPECT_EQ(s.scaleBarY, 57);
       }},
      {"a map area of zero width is the whole screen",
       240,
       320,
       nullptr,
       {{{200, "2.0.2"}, {1000, "10,20,0,50"}}, {}},
       [](MViewerApp*, NaviSkinState& s) {
         EXPECT_EQ(s.mapArea.x, 0);
         EXPECT_EQ(s.mapArea.dx, 240);
         EXPECT_EQ(s.mapArea.dy, 320);
       }},
      {"parents with a higher id or outside the range are none",
       240,
       320,
       nullptr,
       {{{200, "2.0.2"}, {6001, "10,10,,6002,0"}, {6002, "5,5,,7000,0"}, {6003, "1,1,,6001,0"}},
        {{6001, "6004.IMG"}, {6002, "6004.IMG"}, {6003, "6004.IMG"}}},
       [](MViewerApp*, NaviSkinState& s) {
         ASSERT_EQ(s.parts.count, 3);
         EXPECT_EQ(s.parts.items[0].x, 10);
         EXPECT_EQ(s.parts.items[1].x, 5);
         EXPECT_EQ(s.parts.items[2].x, 11);  // 6001 is loaded before it
         EXPECT_EQ(s.parts.items[2].y, 11);
       }},
      {"a 2.0 text wholly outside the screen ends its list",
       240,
       320,
       nullptr,
       {{{200, "2.0.2"}, {1201, "0,0,48,16,,,0,"}, {1202, "500,0,48,16,,,0,"}, {1203, "0,20,48,16,,,0,"}}, {}},
       [](MViewerApp*, NaviSkinState& s) { EXPECT_EQ(s.texts1201.count, 1); }},
      {"a part bound to a picture the skin lacks has none and is off nothing",
       240,
       320,
       nullptr,
       {{{200, "2.0.2"}, {6001, "0,0"}, {6002, "0,0"}, {6003, "0,0"}, {6004, "0,0"}, {6005, "0,0"}},
        {{6001, "6004.IMG"}, {6002, "6004.IMG"}, {6003, "6004.IMG"}, {6004, "6004.IMG"}}},
       [](MViewerApp*, NaviSkinState& s) {
         ASSERT_EQ(s.parts.count, 5);
         EXPECT_NE(s.parts.items[3].picture, nullptr);
         EXPECT_EQ(s.parts.items[4].picture, nullptr);
         EXPECT_EQ(s.images[4], nullptr);
       }},
      {"a picture that does not decode leaves its part without one; at most 12 skin images",
       240,
       320,
       nullptr,
       {{{200, "2.0.2"}, {6001, "0,0,,,0,0,0,,1,6013"}, {6002, "0,0"}},
        {{6001, "100.STR"},
         {6002, "6004.IMG"},
         {6003, "6004.IMG"},
         {6004, "6004.IMG"},
         {6005, "6004.IMG"},
         {6006, "6004.IMG"},
         {6007, "6004.IMG"},
         {6008, "6004.IMG"},
         {6009, "6004.IMG"},
         {6010, "6004.IMG"},
         {6011, "6004.IMG"},
         {6012, "6004.IMG"},
         {6013, "6004.IMG"}}},
       [](MViewerApp*, NaviSkinState& s) {
         EXPECT_EQ(s.images[0], nullptr);  // the images end at the first one missing
         EXPECT_EQ(s.images[1], nullptr);
         ASSERT_EQ(s.parts.count, 2);
         EXPECT_EQ(s.parts.items[0].picture, nullptr);  // 6013 is past the twelve
         EXPECT_EQ(s.parts.items[1].picture, nullptr);
       }},
      {"twelve skin images are kept, the thirteenth is not",
       240,
       320,
       nullptr,
       {{{200, "2.0.2"}, {6001, "0,0,,,0,0,0,,1,6012"}, {6002, "0,0,,,0,0,0,,1,6013"}},
        {{6001, "6004.IMG"},
         {6002, "6004.IMG"},
         {6003, "6004.IMG"},
         {6004, "6004.IMG"},
         {6005, "6004.IMG"},
         {6006, "6004.IMG"},
         {6007, "6004.IMG"},
         {6008, "6004.IMG"},
         {6009, "6004.IMG"},
         {6010, "6004.IMG"},
         {6011, "6004.IMG"},
         {6012, "6004.IMG"},
         {6013, "6004.IMG"}}},
       [](MViewerApp*, NaviSkinState& s) {
         EXPECT_NE(s.images[11], nullptr);
         ASSERT_EQ(s.parts.count, 2);
         EXPECT_EQ(s.parts.items[0].picture, s.images[11]);
         EXPECT_EQ(s.parts.items[1].picture, nullptr);
       }},
      {"a bar's field 9 never counts; a blank before a colour is read over",
       240,
       320,
       nullptr,
       {{{200, "2.0.2"}, {6001, "0,0,2000,,0"}, {1400, "160,64,62,14,18496B,6001,0,,012F54,011E36, FFD800"}},
        {{6001, "6002.IMG"}}},
       [](MViewerApp*, NaviSkinState& s) {
         EXPECT_EQ(s.bar.box.background, NAV_RGB(0x18, 0x49, 0x6B));
         EXPECT_EQ(s.bar.emptyColour, NAV_RGB(0x01, 0x1E, 0x36));
         EXPECT_EQ(s.bar.filledColour, NAV_RGB(0xFF, 0xD8, 0x00));
         EXPECT_EQ(s.bar.box.y, 64 + 238);
       }},
      {"fields longer than their limits are cut; unparsable numbers read 0",
       240,
       320,
       nullptr,
       {{{200, "2.0.2"}, {6001, "3,4,,,0," + seventy + ",x,," + seventy + ",,n" + seventy}, {51, "2400"}, {1, seventy}},
        {{6001, "6004.IMG"}}},
       [](MViewerApp*, NaviSkinState& s) {
         ASSERT_EQ(s.parts.count, 1);
         EXPECT_EQ(s.parts.items[0].motionLength, 1111111);  // 7 characters
         EXPECT_EQ(s.parts.items[0].motionMode, 0);
         EXPECT_EQ(s.parts.items[0].scale, 111);      // 3 characters
         EXPECT_STREQ(s.parts.items[0].package, "");  // a name past 15 characters is none
         EXPECT_EQ(s.parts.items[0].picture, s.images[0]);
         EXPECT_EQ(s.maxFontHeight, 240);  // 3 characters
         EXPECT_EQ(s.softKeys[0], 0);
       }},
      {"naviparts.bar: the map skin",
       240,
       320,
       "naviparts.bar",
       {},
       [](MViewerApp* app, NaviSkinState& s) {
         EXPECT_EQ(NaviSkin_Level(app), 2);
         ASSERT_EQ(s.parts.count, 4);
         EXPECT_EQ(s.parts.items[0].x, 66);
         EXPECT_EQ(s.parts.items[1].y, 238);  // bottom-aligned 82 rows
         EXPECT_EQ(s.parts.items[2].y, 238);  // on 6002
         EXPECT_EQ(s.parts.items[3].x, 12);
         EXPECT_EQ(s.parts.items[3].y, 240);
         EXPECT_EQ(s.parts.items[3].motionLength, 150);
         ASSERT_EQ(s.turnParts.count, 1);
         EXPECT_EQ(s.turnParts.items[0].y, 279);
         EXPECT_EQ(s.texts1101.count, 2);
         EXPECT_EQ(s.texts1101.items[1].box.x, 38 + 66);
         EXPECT_EQ(s.texts1201.count, 1);
         EXPECT_EQ(s.text1200.box.x, 92);
         EXPECT_EQ(s.text1200.textFlags, 0x240u);
         EXPECT_EQ(s.softKeys[0], 1);
         EXPECT_EQ(s.softKeys[1], 11);
         EXPECT_EQ(s.softKeys[2], 3);
         EXPECT_EQ(s.maxFontHeight, 255);
         EXPECT_EQ(s.stateIcon.x, 199);
         EXPECT_EQ(s.stageBox.box.dx, 0);
       }},
      {"naviparts2.bar on 320 x 268: 6003 right- and bottom-aligned",
       320,
       268,
       "naviparts2.bar",
       {},
       [](MViewerApp*, NaviSkinState& s) {
         ASSERT_EQ(s.parts.count, 8);
         EXPECT_EQ(s.parts.items[2].x, 320 - 192);
         EXPECT_EQ(s.parts.items[2].y, 268 - 52);
         EXPECT_EQ(s.parts.items[1].x, (320 - 217) / 2);
         EXPECT_EQ(s.compass.x, 0);
         EXPECT_EQ(s.scaleBarX, -1);
         EXPECT_EQ(s.softKeys[1], 0);
         EXPECT_EQ(s.maxFontHeight, 24);
         EXPECT_EQ(s.turnParts.count, 2);
         EXPECT_STREQ(s.turnParts.items[1].package, "guidance.bar");
         EXPECT_EQ(s.stateIcon.x, 320 - 192 + 150);
       }},
      {"naviparts3.bar: the pedestrian skin",
       240,
       320,
       "naviparts3.bar",
       {},
       [](MViewerApp*, NaviSkinState& s) {
         ASSERT_EQ(s.parts.count, 1);
         EXPECT_EQ(s.parts.items[0].y, 268);
         EXPECT_EQ(s.text1500.box.y, 275);
         EXPECT_EQ(s.softKeys[0], 3);
         EXPECT_EQ(s.bar.box.dx, 52);
       }},
      {"naviparts4.bar: the wide map skin",
       480,
       640,
       "naviparts4.bar",
       {},
       [](MViewerApp*, NaviSkinState& s) {
         ASSERT_EQ(s.parts.count, 4);
         EXPECT_EQ(s.parts.items[1].y, 640 - 82);
         EXPECT_EQ(s.texts1101.items[0].box.dx, 200);
         EXPECT_EQ(s.bar.box.x, 228);
       }},
      {"naviparts5.bar: the wide turn-by-turn skin",
       480,
       640,
       "naviparts5.bar",
       {},
       [](MViewerApp*, NaviSkinState& s) {
         ASSERT_EQ(s.parts.count, 8);
         EXPECT_EQ(s.parts.items[0].y, (640 - 268) / 2);
         EXPECT_EQ(s.parts.items[2].x, 480 - 320);
         EXPECT_EQ(s.parts.items[2].y, 640 - 30);
         EXPECT_EQ(s.stateIcon.x, 480 - 320 + 3);
       }},
      {"naviparts6.bar: the wide pedestrian skin",
       480,
       640,
       "naviparts6.bar",
       {},
       [](MViewerApp*, NaviSkinState& s) {
         ASSERT_EQ(s.parts.count, 1);
         EXPECT_EQ(s.parts.items[0].y, 640 - 52);
         EXPECT_EQ(s.text1500.box.dx, 140);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    screen(c.width, c.height);
    ASSERT_EQ(load(c.package ? c.package : "skin.bar", c.package ? nullptr : &c.skin), 1);
    c.check(app_, st());
    NaviSkin_FreeParts(app_);
    EXPECT_EQ(st().parts.count, 0);
    EXPECT_EQ(st().images[0], nullptr);
  }
}

TEST_F(SkinTest, PickChoosesThePackageByModeRouteAndWidth) {
  start(240, 320);
  screen(240, 320);
  // Without a route only mode 1, the pedestrian skin.
  EXPECT_EQ(NaviSkin_Pick(app_, 2), 0);
  EXPECT_EQ(st().packageName, nullptr);
  ASSERT_EQ(NaviSkin_Pick(app_, 1), 1);
  EXPECT_STREQ(st().packageName, "naviparts3.bar");
  EXPECT_EQ(st().nextMode, 1);
  EXPECT_EQ(st().painter, &NaviSkin_PaintCallback);
  EXPECT_EQ(st().mapDrawer, &NaviSkin_DrawMap);
  screen(241, 320);
  ASSERT_EQ(NaviSkin_Pick(app_, 1), 1);
  EXPECT_STREQ(st().packageName, "naviparts6.bar");
  EXPECT_EQ(NaviSkin_Pick(app_, 0), 0);
  EXPECT_STREQ(st().packageName, "naviparts6.bar");  // a refused mode changes nothing
  // With no package chosen a load has nothing to do.
  st().packageName = nullptr;
  EXPECT_EQ(NaviSkin_Load(app_), 1);
  EXPECT_EQ(st().parts.count, 0);
}

TEST_F(SkinTest, VersionsCompareNumberByNumber) {
  start(240, 320);
  const struct {
    const char *own, *other;
    int result;
  } cases[] = {
      {"2.0.2", "2.0.2", 0}, {"2.0.2", "2.0.10", -1}, {"2.1", "2.0.9", 1}, {"2", "2.0", -1}, {"0.0.0", "2.0.0", -1}};
  for (const auto& c : cases) {
    std::snprintf(st().version, sizeof st().version, "%s", c.own);
    EXPECT_EQ(NaviSkin_CompareVersion(app_, c.other), c.result) << c.own << " " << c.other;
  }
}

// ---- Painting ----

// The map skin's image part 6003 comes in from its bottom edge two rows every 70 ms once the turn
// is at stage 4, then stays whole; below 320 rows it is not drawn and a running reveal stops.
TEST_F(SkinTest, TheStageFourPartRisesTwoRowsATickAndStopsOnASmallScreen) {
  start(240, 320);
  screen(240, 320);
  ASSERT_EQ(load("naviparts.bar"), 1);
  clear_screen();
  guided(3, 200);
  paint();
  EXPECT_EQ(st().revealCounter, 0);
  EXPECT_NE(at(100, 267, {kOrange}), kOrange);
  guided(4, 200);
  clear_screen();
  paint();
  EXPECT_EQ(st().revealCounter, 1);
  EXPECT_TRUE(reveal_timer_armed());
  // Row 0 of the strip is black, the rows below it orange: two rows shown at its bottom.
  EXPECT_EQ(at(100, 266), coretest::kBlack);
  EXPECT_EQ(at(100, 267, {kOrange}), kOrange);
  EXPECT_EQ(at(100, 265), coretest::kWhite);
  advance(70);
  EXPECT_EQ(st().revealCounter, 2);
  EXPECT_EQ(at(100, 264), coretest::kBlack);
  EXPECT_EQ(at(100, 265, {kOrange}), kOrange);
  EXPECT_EQ(at(100, 263), coretest::kWhite);
  advance(13 * 70);
  EXPECT_EQ(st().revealCounter, 255);
  EXPECT_FALSE(reveal_timer_armed());
  EXPECT_EQ(at(100, 238), coretest::kBlack);
  EXPECT_EQ(at(100, 239, {kOrange}), kOrange);
  // Whole on every later paint.
  clear_screen();
  paint();
  EXPECT_EQ(at(100, 239, {kOrange}), kOrange);
  shot("skin_revealed");

  // A new reveal, then the screen loses rows: the part is not drawn and the reveal ends.
  NaviSkin_StopReveal(app_);
  paint();
  EXPECT_EQ(st().revealCounter, 1);
  screen(240, 268);
  clear_screen();
  paint();
  EXPECT_EQ(st().revealCounter, 0);
  EXPECT_FALSE(reveal_timer_armed());
  EXPECT_NE(at(100, 266), coretest::kBlack);
}

// The timer is not set while the screen is not the map: the counter returns to 0.
TEST_F(SkinTest, ARevealTickAwayFromTheMapEndsTheReveal) {
  start(240, 320);
  screen(240, 320);
  ASSERT_EQ(load("naviparts.bar"), 1);
  guided(4, 200);
  paint();
  ASSERT_EQ(st().revealCounter, 1);
  app_->screenMode = MODE_PAGE;
  advance(70);
  EXPECT_EQ(st().revealCounter, 0);
  EXPECT_FALSE(reveal_timer_armed());
}

// The map skin's image part 6004 slides 150 pixels right as the distance falls from T to 0; an
// unknown distance draws it where it rests, and so does a zero limit.
TEST_F(SkinTest, TheSlidingPartFollowsTheDistanceWithinTheLimit) {
  start(240, 320);
  screen(240, 320);
  ASSERT_EQ(load("naviparts.bar"), 1);
  const struct {
    std::int32_t d;
    std::uint32_t limit;
    int x;
  } cases[] = {{300, 300, 12}, {0, 300, 162}, {150, 300, 87}, {-1, 300, 12}, {5000, 300, 12}, {100, 0, 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.d);
    guided(4, c.d, c.limit);
    st().revealCounter = 255;  // the reveal has ended
    clear_screen();
    paint();
    // The car's white body runs from its x + 3 to x + 27 on rows 7 to 10.
    EXPECT_EQ(at(c.x + 12, 248), coretest::kWhite);
    EXPECT_EQ(at(c.x + 1, 248, {kOrange}), coretest::kBlack);
    for (int other : {12, 87, 162})
      if (other != c.x) EXPECT_NE(at(other + 12, 248), coretest::kWhite) << other;
  }
}

int g_fired = 0;
template <int N>
void filler(void*) {
  g_fired += N;
}

// A refused 70 ms timer (the eight timer slots taken) shows the part whole at once.
TEST_F(SkinTest, ARefusedRevealTimerDrawsThePartWhole) {
  start(240, 320);
  screen(240, 320);
  ASSERT_EQ(load("naviparts.bar"), 1);
  guided(4, 200);
  EnvTimerFn fillers[] = {filler<1>, filler<2>, filler<3>, filler<4>, filler<5>, filler<6>, filler<7>, filler<8>};
  int armed = 0;
  for (EnvTimerFn f : fillers) armed += IShell_SetTimer(app_->shell, 100000, f, nullptr) == 0;
  ASSERT_EQ(armed, ENV_TIMER_SLOTS);
  clear_screen();
  paint();
  EXPECT_EQ(st().revealCounter, 255);
  EXPECT_EQ(at(100, 238), coretest::kBlack);
  EXPECT_EQ(at(100, 250, {kOrange}), kOrange);
  EXPECT_EQ(at(100, 266, {kOrange}), kOrange);
  for (EnvTimerFn f : fillers) IShell_CancelTimer(app_->shell, f, nullptr);
}

// The applet's suspend stops a running reveal: the counter is 0 and the timer gone.
TEST_F(SkinTest, SuspendStopsARunningReveal) {
  start(240, 320);
  screen(240, 320);
  ASSERT_EQ(load("naviparts.bar"), 1);
  guided(4, 200);
  paint();
  ASSERT_TRUE(reveal_timer_armed());
  app_->proxy = nullptr;  // the suspend releases the request chain, which does not own the fixture's proxy
  ASSERT_EQ(Applet_HandleEvent(static_cast<IApplet*>(static_cast<AppletHeader*>(app_)), 2, 0, 0), 1);
  EXPECT_EQ(st().revealCounter, 0);
  EXPECT_FALSE(reveal_timer_armed());
  advance(200);
  EXPECT_EQ(st().revealCounter, 0);
}

// Texts: a list position past the route's last point shows "----" (hidden with flag 0x0008); the
// drawn-part list keeps 64 ids, so a part that depends on a later one is not drawn; a bar 10
// pixels wide has no gaps; the stage box shows its background while the list is scrolled.
TEST_F(SkinTest, TextsDrawnPartsBarAndStageBox) {
  start(240, 320);
  screen(240, 320);
  TestSkin skin;
  skin.texts = {{200, "2.0.2"},
                {1201, "0,0,60,16,,,0,,,FFFFFF,0,210"},
                {1202, "0,20,60,16,,,8,,,FFFFFF,0,210"},
                {1400, "100,0,62,14,,,0,,,0000FF,FF0000"},
                {2100, "150,0,20,20,808080,,0,,,00FF00,0000FF,FF0000"}};
  // 65 parts on picture 6001 and a 66th that needs the 65th drawn.
  for (int i = 0; i < 65; ++i) skin.texts.push_back({6001 + i, std::to_string(i * 3) + ",100,,,0,0,0,,1,6001"});
  skin.texts.push_back({6066, "0,200,,,8,0,0,,1,6001,,6065"});
  skin.texts.push_back({6067, "100,200,,,8,0,0,,1,6001,,6001"});
  skin.images = {{6001, "6004.IMG"}};
  ASSERT_EQ(load("skin.bar", &skin), 1);
  ASSERT_EQ(st().parts.count, 67);
  guided(4, 400);
  st().visiblePoints[0] = 3;  // past the last point (2)
  st().visiblePoints[1] = 3;
  app_->map->tripPending = 1000;  // 600 of 1000 driven: six segments filled
  clear_screen();
  paint();
  EXPECT_EQ(st().drawnCount, kNaviSkinDrawnIds);
  EXPECT_EQ(st().drawnIds[0], 1400);  // the overlay's parts come first
  EXPECT_EQ(st().drawnIds[1], 1201);  // "----"; 1202 hides its missing value
  EXPECT_EQ(st().drawnIds[2], 2100);
  EXPECT_EQ(st().drawnIds[63], 6061);
  // 6065 is drawn but not recorded, so 6066 is not drawn; 6067 needs 6001, which was.
  // (A drawn car's outline is black at its x + 1 on row 8.)
  EXPECT_EQ(at(64 * 3 + 1, 108), coretest::kBlack);
  EXPECT_EQ(at(1, 208), coretest::kWhite);
  EXPECT_EQ(at(101, 208), coretest::kBlack);
  // The bar: gap 2, segments of 4 (the display's fills leave out their last column), six filled.
  for (int j = 0; j < 10; ++j) EXPECT_EQ(at(100 + 2 + 6 * j + 1, 5, {kRed, kBlue}), j < 6 ? kRed : kBlue) << j;
  EXPECT_EQ(at(100 + 1, 5, {kRed, kBlue}), coretest::kWhite);
  const struct {
    int width, gap, segment;
  } bars[] = {{10, 0, 1}, {11, 0, 1}, {20, 0, 2}, {21, 1, 1}, {31, 1, 2}, {32, 2, 1}, {62, 2, 4}, {72, 2, 5}};
  for (const auto& b : bars) {
    int g = -1, seg = -1;
    NaviSkin_BarLayout(b.width, &g, &seg);
    EXPECT_EQ(g, b.gap) << b.width;
    EXPECT_EQ(seg, b.segment) << b.width;
  }
  // Stage 4's colour, the background while the list is scrolled, stage 5's.
  EXPECT_EQ(at(160, 10, {kBlue, kGreen, kRed, kGrey}), kBlue);
  st().listOffset = 1;
  paint();
  EXPECT_EQ(at(160, 10, {kBlue, kGreen, kRed, kGrey}), kGrey);
  st().listOffset = 0;
  guided(5, 400);
  paint();
  EXPECT_EQ(at(160, 10, {kBlue, kGreen, kRed, kGrey}), kRed);
  guided(2, 400);
  paint();
  EXPECT_EQ(at(160, 10, {kBlue, kGreen, kRed, kGrey}), kGreen);
}

// "----" in a list text whose point lies past the route's end, white on the skin's panel.
TEST_F(SkinTest, AListTextPastTheLastPointShowsDashes) {
  start(240, 320);
  screen(240, 320);
  ASSERT_EQ(load("naviparts.bar"), 1);
  guided(1, 200);
  st().visiblePoints[0] = 5;
  paint();
  const NaviSkinText& t = st().texts1201.items[0];
  EXPECT_TRUE(any(t.box.x, t.box.y, t.box.dx, t.box.dy, coretest::kWhite));
  bool recorded = false;
  for (int i = 0; i < st().drawnCount; ++i) recorded |= st().drawnIds[i] == 1201;
  EXPECT_TRUE(recorded);
}

// Without an overlay (no bitmap) the image parts and the stage box are still drawn.
TEST_F(SkinTest, WithoutAnOverlayTheImagePartsAreStillDrawn) {
  start(240, 320);
  screen(240, 320);
  ASSERT_EQ(load("naviparts.bar"), 1);
  guided(1, 200);
  platform::inject_fault("gdi.create", 8, -1, u"bitmap");
  clear_screen();
  paint();
  platform::clear_faults();
  for (int i = 0; i < st().drawnCount; ++i) EXPECT_GE(st().drawnIds[i], 6001) << st().drawnIds[i];
  EXPECT_GT(st().drawnCount, 0);
}

// A list that cannot grow shows "General Error" and the load fails, whichever list it is; what was
// read is freed with the rest.
int g_grow_calls = 0;
int g_grow_fail_from = 0;
void* grow_until(void* block, std::size_t bytes) {
  if (++g_grow_calls >= g_grow_fail_from) return nullptr;
  return Helper_Realloc(block, bytes);
}

TEST_F(SkinTest, AListThatCannotGrowShowsGeneralError) {
  start(240, 320);
  screen(240, 320);
  ASSERT_NE(HelperSlot<29>(), nullptr);
  const HelperSlotFn kept = Helper_Table()->slot[29];
  for (int from : {1, 2, 5, 8}) {
    g_grow_calls = 0;
    g_grow_fail_from = from;
    Helper_Table()->slot[29] = reinterpret_cast<HelperSlotFn>(&grow_until);
    clear_screen();
    EXPECT_EQ(load("naviparts.bar"), 0) << from;
    Helper_Table()->slot[29] = kept;
    EXPECT_EQ(g_grow_calls, from);
    EXPECT_TRUE(any(0, 0, 120, 20, coretest::kBlack)) << "error text, from call " << from;
    NaviSkin_FreeParts(app_);
    EXPECT_EQ(st().parts.count, 0);
    EXPECT_EQ(st().parts.items, nullptr);
  }
  // The whole package loads once the lists can grow again.
  EXPECT_EQ(load("naviparts.bar"), 1);
}

}  // namespace
