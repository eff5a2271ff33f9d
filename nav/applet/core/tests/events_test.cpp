// The applet's events through Applet_HandleEvent on an applet made by its module entry: start,
// own-event accounting, blocked input after a suspend, the key algorithm and the key-repeat
// timer, suspend and resume, and a start without enough memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "nav/applet/core/tests/core_fixture.h"
#include "nav/applet/module/applet_module.h"

namespace {

using namespace coretest;

class EventsTest : public CoreTest {
 protected:
  // The applet goes first, while its shell and display still exist. app_ points at the same
  // record, so it is cleared too; otherwise the stop() inside CoreTest::TearDown would release the
  // record a second time.
  void TearDown() override {
    if (applet_) applet_->ops->Release(applet_);
    applet_ = nullptr;
    app_ = nullptr;
    CoreTest::TearDown();
  }
  // An applet from the module entry on a fresh screen.
  void make(int width = 240, int height = 320) {
    // The false keeps the fixture from building its own record, which app_ would then hold.
    // start() ends with reset(), so the log is empty when the applet is made.
    start(width, height, false);
    ASSERT_EQ(Applet_New(APPLET_CLSID, env_->shell, Env_GetModule(env_), &applet_), 0);
    ASSERT_NE(applet_, nullptr);
    // app_ is a second view of applet_ and not a second reference. The downcasts hold because the
    // module entry creates the record as an MViewerApp.
    app_ = static_cast<MViewerApp*>(static_cast<AppletHeader*>(applet_));
    app_->proxy = reinterpret_cast<IWeb*>(proxy_);
  }
  // Calls the handler directly and not through the event ring. To play the arrival of an own
  // event, a test first posts it with Applet_PostEvent, which raises pendingEvents, and then hands
  // the same code in here.
  int event(std::uint16_t code, std::uint16_t wparam = 0, std::uintptr_t dwparam = 0) {
    return Applet_HandleEvent(applet_, code, wparam, dwparam);
  }
  // Sends event 0, the start. The start information is a member, so the address passed to the
  // handler stays valid after this call returns.
  int start_event(const char* argument = "") {
    info_.clsid = APPLET_CLSID;
    info_.start_argument = argument;
    return event(0, 0, reinterpret_cast<std::uintptr_t>(&info_));
  }
  // Sends event 3 with an empty argument. The class id in info_ is the one start_event() left
  // there, so a start has to come first.
  int resume_event() {
    info_.start_argument = "";
    return event(3, 0, reinterpret_cast<std::uintptr_t>(&info_));
  }
  // A started applet in map mode with a recording map viewer.
  void on_map() {
    // Goes through a real start and then sets the modes by hand, which spares the test the way
    // from the start message to the map.
    make();
    ASSERT_EQ(start_event(), 1);
    app_->screenMode = MODE_MAP;
    app_->prevScreenMode = MODE_PAGE;
    Popup_Release(app_);  // the page's popup control takes no part in map keys
    app_->map->viewer = reinterpret_cast<IMViewer*>(app_);
    // Drops what the start logged, so the counts in a test begin at zero. Answers scripted before
    // on_map() are lost here as well.
    reset();
  }

  // Sets the page mode first because event 6 is refused while the applet is closing, and turns the
  // start message off through settings byte 0. The request chain is scripted to succeed, replacing
  // any earlier answer of 0, so that the failing argument is the only cause of the error.
  void expect_failed_argument_shows_general_error() {
    app_->screenMode = MODE_PAGE;
    app_->settings[0] = 0;
    answer("Applet_CreateWebChain", 1);
    answer("Applet_HandleStartArgument", 0);
    EXPECT_EQ(event(6, 0, reinterpret_cast<std::uintptr_t>("bad")), 0);
    EXPECT_EQ(app_->screenMode, MODE_CLOSING);
    EXPECT_EQ(app_->lastError, APPERR_GENERAL);
  }

  // The reference the test owns. A test that releases it early must set it and app_ to null.
  IApplet* applet_ = nullptr;
  AppStartInfo info_{};
};

TEST_F(EventsTest, ModuleEntryTakesOnlyItsClassId) {
  start(240, 320, false);
  // Starts from a non-null pointer that is no applet, so the null checks below prove that a
  // refused call clears the output.
  IApplet* applet = reinterpret_cast<IApplet*>(this);
  // The module entry answers 0 for success and 1 for failure, the reverse of the event handler's 1
  // for handled.
  EXPECT_EQ(Applet_New(0x01013285, env_->shell, Env_GetModule(env_), &applet), 1);
  EXPECT_EQ(applet, nullptr);
  EXPECT_EQ(Applet_New(APPLET_CLSID, nullptr, Env_GetModule(env_), &applet), 1);
  EXPECT_EQ(applet, nullptr);
  // Held in a local variable and not in applet_, so TearDown does not know of it and the test
  // releases it itself.
  ASSERT_EQ(Applet_New(APPLET_CLSID, env_->shell, Env_GetModule(env_), &applet), 0);
  auto* app = static_cast<MViewerApp*>(static_cast<AppletHeader*>(applet));
  EXPECT_EQ(app->screenMode, MODE_NONE);
  EXPECT_EQ(app->clsid, APPLET_CLSID);
  applet->ops->Release(applet);  // never started: the free hook releases nothing it lacks
}

TEST_F(EventsTest, StartShowsTheStartMessage) {
  make();
  EXPECT_EQ(start_event(), 1);
  // The start message lies over the page mode: the current mode is the message's own, while the
  // previous mode and the popup's base mode are both MODE_PAGE, the place to return to.
  EXPECT_EQ(app_->screenMode, MODE_START_MESSAGE);
  EXPECT_EQ(app_->prevScreenMode, MODE_PAGE);
  EXPECT_EQ(app_->builtinPageId, 301);
  EXPECT_EQ(app_->repeatInterval, 50) << "set by the map session";
  EXPECT_EQ(Popup_GetBaseMode(app_), MODE_PAGE);
  // The popup is drawn from timers, so the clock has to run before the pixels are read: 150 ms in
  // steps of 5 are 30 rounds of due timers.
  advance(150);
  shot("started");
  EXPECT_EQ(IPopup_IsActive(app_->page->popup), 1);
  EXPECT_EQ(at(3, 3), kBackground);
  // Looks for the box colour in a strip 6 pixels wide near the left edge, so the test does not
  // depend on the exact row where the popup starts.
  EXPECT_TRUE(any(10, 40, 6, 200, kPopupBox));
  // The stop event stands the splash screen.
  EXPECT_EQ(event(1), 0);
  EXPECT_EQ(at(3, 3), kBackground);
  // (120,160) is the middle of the 240 by 320 screen. The corner pixel alone would also pass on a
  // plain background without a logo.
  EXPECT_NE(at(120, 160), kBackground) << "the logo in the centre";
}

TEST_F(EventsTest, StartWithAnArgumentShowsNothing) {
  make();
  EXPECT_EQ(start_event("MapCenterX=1&MapCenterY=2"), 1);
  EXPECT_EQ(app_->startKind, 1);
  EXPECT_EQ(app_->builtinPageId, 0);
  EXPECT_EQ(app_->screenMode, MODE_PAGE);
  // Waits as long as the test above needs to see its popup, so an inactive popup here means that
  // none was coming.
  advance(150);
  EXPECT_EQ(IPopup_IsActive(app_->page->popup), 0);
  // The restart with the argument copies it for the start message.
  EXPECT_EQ(event(6, 0, reinterpret_cast<std::uintptr_t>("MapCenterX=1&MapCenterY=2")), 1);
  EXPECT_STREQ(app_->startArgument, "MapCenterX=1&MapCenterY=2");
  EXPECT_EQ(app_->screenMode, MODE_START_MESSAGE);
}

TEST_F(EventsTest, TooLittleMemoryShowsTheErrorAndAKeyCloses) {
  // Has to be in place before the start event, which is where the applet finds too little memory.
  ASSERT_TRUE(device_.device().update_setting("system", "memory_available", "400000"));
  make();
  // The start still answers 1: the applet stays alive to show the error and waits for a key.
  EXPECT_EQ(start_event(), 1);
  EXPECT_EQ(app_->screenMode, MODE_CLOSING);
  EXPECT_EQ(app_->lastError, APPERR_NO_MEMORY);
  // Searches a band one text line high, plus 2 pixels, for a black pixel as proof that the error
  // text was drawn.
  EXPECT_TRUE(any(0, 0, 120, Util_GetFontHeight(app_->display) + 2, kBlack));
  shot("out_of_memory");
  // Showing the error must not ask the host to close yet; the request comes with the key below.
  EXPECT_EQ(closes(), 0);
  EXPECT_EQ(event(EVT_KEY, KEY_5), 1);
  EXPECT_EQ(closes(), 1);
}

TEST_F(EventsTest, OwnEventPostedBeforeASuspendIsDroppedAfterTheResume) {
  on_map();
  ASSERT_EQ(Applet_PostEvent(app_, APPLET_CLSID, 0x7013, 0, 0), 1);
  // The applet counts its own posts and handles an own event only while the count covers it.
  // Suspend and resume bring the count to 0, so the event posted earlier is taken for a stale one
  // when it arrives.
  EXPECT_EQ(app_->pendingEvents, 1);
  EXPECT_EQ(event(2), 1);
  EXPECT_EQ(resume_event(), 1);
  EXPECT_EQ(app_->pendingEvents, 0);
  reset();
  EXPECT_EQ(event(0x7013), 0);
  EXPECT_EQ(count("IMViewer_Draw"), 0);
  // Delivered in time, it draws the map.
  ASSERT_EQ(Applet_PostEvent(app_, APPLET_CLSID, 0x7013, 0, 0), 1);
  // The same code now answers 1 and draws once, because the new post raised the count again.
  EXPECT_EQ(event(0x7013), 1);
  EXPECT_EQ(count("IMViewer_Draw"), 1);
}

TEST_F(EventsTest, SuspendBlocksKeysAndOwnEventsButNotPenOrClose) {
  on_map();
  EXPECT_EQ(event(2), 1);
  EXPECT_EQ(app_->inputBlocked, 1);
  // The suspend stops voice, blinking and positioning, each exactly once.
  for (const char* name : {"Voice_Stop", "NaviSkin_StopBlink", "Pos_Stop"}) EXPECT_EQ(count(name), 1) << name;
  const std::vector<std::string> log = call_texts();
  EXPECT_NE(std::find(log.begin(), log.end(), "Guide_EndReroute(0)"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "MapSession_SetModeFlag(0)"), log.end());
  reset();
  // Puts the map mode back so that the keys below would reach the map if the block did not hold
  // them.
  app_->screenMode = MODE_MAP;
  EXPECT_EQ(event(EVT_KEY, KEY_UP), 0);
  EXPECT_EQ(event(EVT_KEY_RELEASE, KEY_UP), 0);
  // Posting still works while input is blocked; it is the arrival that is refused with 0.
  ASSERT_EQ(Applet_PostEvent(app_, APPLET_CLSID, 0x7013, 0, 0), 1);
  EXPECT_EQ(event(0x7013), 0);
  EXPECT_EQ(event(EVT_PEN_DOWN, 0, 0x00100020), 1);
  EXPECT_EQ(call_texts(), std::vector<std::string>{"MapScreen_OnPenDown(1048608)"});
  ASSERT_EQ(Applet_PostEvent(app_, APPLET_CLSID, 0x7001, 0, 0), 1);
  EXPECT_EQ(event(0x7001), 1);
  EXPECT_EQ(closes(), 1) << "own event 0x7001 still closes";
  // The resume lifts the block.
  EXPECT_EQ(resume_event(), 1);
  reset();
  // The same kind of key that was refused above is answered with 1 and reaches the map.
  EXPECT_EQ(event(EVT_KEY, KEY_5), 1);
  EXPECT_EQ(count("MapScreen_HandleKey"), 1);
}

TEST_F(EventsTest, OnlyPostsTheRingTookAreCounted) {
  on_map();
  // Other events take part of the ring first.
  for (int k = 0; k < 100; ++k) ASSERT_EQ(Env_PostEvent(env_, APPLET_CLSID, 0x7014, 0, 0), 1);
  // The limit of 1000 ends the loop if the ring should never refuse. The 100 foreign events keep
  // the count well below 256, where the eight-bit pendingEvents would wrap and the comparison
  // would prove nothing.
  int taken = 0;
  while (Applet_PostEvent(app_, APPLET_CLSID, 0x700B, 0, 0) == 1 && taken < 1000) ++taken;
  ASSERT_GT(taken, 0);
  ASSERT_LT(taken, 200) << "the ring fills";
  const std::uint8_t counted = app_->pendingEvents;
  EXPECT_EQ(counted, static_cast<std::uint8_t>(taken));
  EXPECT_EQ(Applet_PostEvent(app_, APPLET_CLSID, 0x700B, 0, 0), 0);
  EXPECT_EQ(app_->pendingEvents, counted) << "a post the full ring refused is not counted";
  // Once every posted event arrived, keys reach the map again.
  Env_DispatchEvents(env_);
  // The drain gave the events to the host's notify function, not to the applet, so each one is
  // handed in here. Every arrival takes one off the count, down to 0.
  for (int k = 0; k < taken; ++k) EXPECT_EQ(event(0x700B), 1);
  EXPECT_EQ(app_->pendingEvents, 0);
  EXPECT_EQ(event(EVT_KEY, KEY_5), 1);
  EXPECT_EQ(count("MapScreen_HandleKey"), 1);
}

TEST_F(EventsTest, KeysWhileOwnEventsArePendingAreSwallowed) {
  on_map();
  ASSERT_EQ(Applet_PostEvent(app_, APPLET_CLSID, 0x700B, 0, 0), 1);
  // The key is answered with 1, as handled, yet no handler sees it. This differs from the block
  // after a suspend, where a key gets 0.
  EXPECT_EQ(event(EVT_KEY, KEY_5), 1);
  EXPECT_EQ(count("MapScreen_HandleKey"), 0);
  EXPECT_EQ(event(0x700B), 1);
  EXPECT_EQ(event(EVT_KEY, KEY_5), 1);
  EXPECT_EQ(count("MapScreen_HandleKey"), 1);
}

TEST_F(EventsTest, InClosingModeEveryKeyCloses) {
  on_map();
  Applet_ShowErrorText(app_, APPERR_GENERAL);
  // Each key sends its own close request, so three keys give three; closing mode does not remember
  // that it has already asked.
  for (std::uint16_t key : {KEY_5, KEY_CLR, KEY_SELECT}) EXPECT_EQ(event(EVT_KEY, key), 1);
  EXPECT_EQ(closes(), 3);
}

TEST_F(EventsTest, ResumeAfterANoticeReturnsToTheModeBeforeIt) {
  on_map();
  Applet_ShowBuiltinPage(app_, BUILTIN_NOTICE, MODE_MAP, RES_STR_POS_UNCONFIRMED, nullptr);
  ASSERT_EQ(app_->screenMode, MODE_NOTICE);
  EXPECT_EQ(event(2), 1);
  // It is the suspend that leaves the notice and returns to the map mode, before any resume. The
  // resume then has an ordinary map to show.
  EXPECT_EQ(app_->screenMode, MODE_MAP);
  reset();
  EXPECT_EQ(resume_event(), 1);
  EXPECT_EQ(app_->screenMode, MODE_MAP);
  const std::vector<std::string> log = call_texts();
  EXPECT_NE(std::find(log.begin(), log.end(), "MapSession_SetModeFlag(1)"), log.end());
  EXPECT_EQ(count("MapScreen_ShowCurrent"), 1);
}

TEST_F(EventsTest, HeldKeyRepeatsEveryFiftyMillisecondsUntilReleased) {
  on_map();
  // Log entries carry the time of the same fake clock, so the differences to t0 are exact.
  const std::uint32_t t0 = Helper_GetUpTimeMS();
  EXPECT_EQ(event(EVT_KEY, KEY_UP), 1);
  EXPECT_EQ(app_->repeatTimerOn, 1u);
  advance(200);
  std::vector<std::uint32_t> at_times;
  for (const Call& c : calls())
    if (c.text == "MapScreen_HandleKey(0xE031)") at_times.push_back(c.at - t0);
  // The press itself calls the handler at 0 and the timer adds four calls in 200 ms. The times are
  // exact because the interval of 50 is a multiple of the 5 ms clock step.
  EXPECT_EQ(at_times, (std::vector<std::uint32_t>{0, 50, 100, 150, 200}));
  EXPECT_EQ(event(EVT_KEY_RELEASE, KEY_UP), 1);
  reset();
  advance(200);
  EXPECT_EQ(count("MapScreen_HandleKey"), 0) << "the release stops the repeat";
  EXPECT_EQ(app_->repeatTimerOn, 0u);
  // Outside the map-only layouts the key does not repeat.
  answer("NaviSkin_IsMapOnlyMode", 0);
  EXPECT_EQ(event(EVT_KEY, KEY_DOWN), 1);
  advance(200);
  // The one call is the press itself; 200 ms would have brought four more with the repeat on.
  EXPECT_EQ(count("MapScreen_HandleKey"), 1);
}

TEST_F(EventsTest, KeysByModeAndPrefixKeys) {
  on_map();
  struct Case {
    int mode;
    std::uint16_t key;
    std::string call;  // empty: no handler
  };
  // An up-prefix key reaches the map list as the plain up key, 0xE031. Modes without a key handler
  // still answer 1 but log nothing.
  const std::vector<Case> cases = {
      {MODE_MAP_LIST, KEY_5, "MapList_HandleEvent(0xE026)"},
      {MODE_GUIDE_DOWNLOAD, KEY_5, "Guide_HandleDownloadModeEvent(0xE026)"},
      {MODE_NO_SCREEN_5, KEY_5, ""},
      {MODE_NO_SCREEN_21, KEY_5, ""},
      {MODE_MAP_LIST, KEY_UP_PREFIX, "MapList_HandleEvent(0xE031)"},
      {MODE_MAP, 0xE02E, ""},
  };
  for (const Case& c : cases) {
    reset();
    app_->screenMode = static_cast<std::uint8_t>(c.mode);
    EXPECT_EQ(event(EVT_KEY, c.key), 1) << c.mode;
    // Compares the whole log, so a key that reached a second handler would fail as well.
    EXPECT_EQ(call_texts(), c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call}) << c.mode;
  }
  // In map mode the prefix keys pass while the session lets them.
  app_->screenMode = MODE_MAP;
  // With prefixKeys at 0 the code comes back unchanged. Once it is set, the prefix key turns into
  // the plain one, but only for key events: the pen event below leaves the same code alone.
  EXPECT_EQ(Applet_MapPrefixKeys(app_, EVT_KEY, KEY_DOWN_PREFIX), KEY_DOWN_PREFIX);
  app_->map->prefixKeys = 1;
  EXPECT_EQ(Applet_MapPrefixKeys(app_, EVT_KEY, KEY_DOWN_PREFIX), KEY_DOWN);
  EXPECT_EQ(Applet_MapPrefixKeys(app_, EVT_PEN_DOWN, KEY_DOWN_PREFIX), KEY_DOWN_PREFIX);
}

TEST_F(EventsTest, RestartWithoutARequestChainShowsOutOfMemory) {
  make();
  ASSERT_EQ(start_event(), 1);
  answer("Applet_CreateWebChain", 0);
  // The restart answers 1 although the chain is missing. The mode changes to closing at once,
  // while the error is left to own event 0x7005, which the test delivers below.
  EXPECT_EQ(event(6, 0, reinterpret_cast<std::uintptr_t>("x=1")), 1);
  EXPECT_EQ(app_->screenMode, MODE_CLOSING);
  EXPECT_EQ(app_->pendingEvents, 1) << "own event 0x7005 was posted";
  EXPECT_EQ(event(0x7005), 1);
  EXPECT_EQ(app_->lastError, APPERR_NO_MEMORY);
  EXPECT_EQ(event(6, 0, reinterpret_cast<std::uintptr_t>("x=1")), 0) << "no restart while closing";
  // A resume while closing shows the error again.
  clear_screen();
  EXPECT_EQ(resume_event(), 1);
  // The screen was cleared to white before the resume, so black pixels can only come from the
  // error being drawn again.
  EXPECT_TRUE(any(0, 0, 120, Util_GetFontHeight(app_->display) + 2, kBlack));
  // A failed start argument shows "General Error".
  expect_failed_argument_shows_general_error();
}

TEST_F(EventsTest, ResumeRestoresTheScreenOfEachMode) {
  // One row is one suspend and resume: the modes before it, the scripted answer of
  // Browser_IsHistoryEmpty, and the mode, calls and close requests expected after it.
  struct Case {
    const char* name;
    int mode, prev;
    long history_empty;
    int want_mode;
    std::vector<std::string> want_calls;  // each in the resume's log
    int want_closes;
  };
  // The settings pages are built again in their own mode. The positioning modes are not resumed:
  // with a history the page is shown again in MODE_PAGE, without one there is nothing to go back
  // to and the applet asks to be closed.
  const std::vector<Case> cases = {
      {"settings page", MODE_SETTINGS, MODE_PAGE, 0, MODE_SETTINGS, {"Settings_BuildPage(4)"}, 0},
      {"font-size page", MODE_FONT_CHOICE, MODE_MAP, 0, MODE_FONT_CHOICE, {"Settings_BuildChoicePage(44,1)"}, 0},
      {"start-message page", MODE_STARTMSG_CHOICE, MODE_PAGE, 0, MODE_STARTMSG_CHOICE, {"Settings_BuildChoicePage(45,4)"}, 0},
      {"positioning for the active map, no history", MODE_POS_ACTIVEMAP, MODE_PAGE, 1, MODE_POS_ACTIVEMAP, {}, 1},
      {"positioning for a route, no history", MODE_POS_ROUTE, MODE_PAGE, 1, MODE_POS_ROUTE, {}, 1},
      {"positioning for the active map", MODE_POS_ACTIVEMAP, MODE_PAGE, 0, MODE_PAGE, {"Browser_ReshowPage()"}, 0},
      {"positioning for a route", MODE_POS_ROUTE, MODE_PAGE, 0, MODE_PAGE, {"Browser_ReshowPage()"}, 0},
  };
  for (const Case& c : cases) {
    make();
    ASSERT_EQ(start_event(), 1) << c.name;
    app_->screenMode = static_cast<std::uint8_t>(c.mode);
    app_->prevScreenMode = static_cast<std::uint8_t>(c.prev);
    ASSERT_EQ(event(2), 1) << c.name;
    // Comes before answer(), since reset() also forgets the scripted answers, and after the
    // suspend, so the log holds the resume's calls alone.
    reset();
    clear_notified();
    answer("Browser_IsHistoryEmpty", c.history_empty);
    EXPECT_EQ(resume_event(), 1) << c.name;
    EXPECT_EQ(app_->screenMode, c.want_mode) << c.name;
    EXPECT_EQ(app_->resuming, 0) << c.name;
    const std::vector<std::string> log = call_texts();
    for (const std::string& call : c.want_calls)
      EXPECT_NE(std::find(log.begin(), log.end(), call), log.end()) << c.name << ": " << call;
    EXPECT_EQ(closes(), c.want_closes) << c.name;
    // Each row gets a fresh environment. The applet is released before stop() destroys the
    // environment, and both pointers are cleared so that neither stop() nor TearDown releases it
    // again.
    applet_->ops->Release(applet_);
    applet_ = nullptr;
    app_ = nullptr;
    stop();
  }
}

TEST_F(EventsTest, ResumeShowsTheBuiltinPageAgain) {
  make();
  ASSERT_EQ(start_event(), 1);
  advance(150);
  // The start message (mode 20).
  ASSERT_EQ(app_->screenMode, MODE_START_MESSAGE);
  EXPECT_EQ(event(2), 1);
  // With the control gone, the active popup after the resume must come from a newly made one.
  EXPECT_EQ(app_->page->popup, nullptr) << "the suspend released the popup control";
  EXPECT_EQ(resume_event(), 1);
  EXPECT_EQ(app_->screenMode, MODE_START_MESSAGE);
  EXPECT_EQ(app_->builtinPageId, 301);
  EXPECT_EQ(app_->prevScreenMode, MODE_PAGE);
  advance(150);
  EXPECT_EQ(IPopup_IsActive(app_->page->popup), 1);
  // The positioning question (mode 31).
  Applet_ShowBuiltinPage(app_, BUILTIN_POS_QUESTION, MODE_MAP, 0, nullptr);
  ASSERT_EQ(app_->screenMode, MODE_POS_QUESTION);
  EXPECT_EQ(event(2), 1);
  EXPECT_EQ(resume_event(), 1);
  EXPECT_EQ(app_->screenMode, MODE_POS_QUESTION);
  // The page is built again under its own id with the previous mode kept, so leaving the question
  // still leads to the map.
  EXPECT_EQ(app_->builtinPageId, 311);
  EXPECT_EQ(app_->prevScreenMode, MODE_MAP);
  // A text page (mode 48) comes back with its text.
  Applet_ShowBuiltinPage(app_, BUILTIN_TEXT_PAGE, MODE_PAGE, 0, "Arrived at the destination");
  ASSERT_EQ(app_->screenMode, MODE_TEXT_PAGE);
  // A copy, because the resume may write textPage again and both buffers are compared with the
  // text from before the suspend.
  const std::string kept = app_->textPage;
  EXPECT_NE(kept.find("Arrived at the destination"), std::string::npos);
  EXPECT_EQ(event(2), 1);
  // Empties the page buffer so that the comparison below proves the resume filled it again from
  // the kept text.
  app_->pageBuffer[0] = '\0';
  EXPECT_EQ(resume_event(), 1);
  EXPECT_EQ(app_->screenMode, MODE_TEXT_PAGE);
  EXPECT_EQ(app_->builtinPageId, -1);
  EXPECT_EQ(std::string(app_->textPage), kept);
  EXPECT_EQ(std::string(app_->pageBuffer), kept) << "the same page is shown";
  advance(150);
  shot("resumed_text_page");
  EXPECT_EQ(IPopup_IsActive(app_->page->popup), 1);
}

TEST_F(EventsTest, ResumeInPopupModeByTheModeUnderThePopup) {
  struct Case {
    const char* name;
    int base;
    bool stored;  // a popup page is stored
    long history_empty;
    int want_mode;
    std::string want_call;
  };
  // A stored popup page wins and is shown again. Without one the mode under the popup decides, and
  // the map list also leads to MODE_MAP, not back to the list.
  const std::vector<Case> cases = {
      {"stored popup page", MODE_PAGE, true, 0, MODE_POPUP, ""},
      // The top page's load sets the mode when it shows the page.
      {"over a page, no history", MODE_PAGE, false, 1, MODE_POPUP, "Browser_LoadTopPage(4,1)"},
      {"over a page, nothing stored", MODE_PAGE, false, 0, MODE_PAGE, "Browser_ReshowPage()"},
      {"over the map, nothing stored", MODE_MAP, false, 0, MODE_MAP, "MapScreen_ShowCurrent()"},
      {"over the map list, nothing stored", MODE_MAP_LIST, false, 0, MODE_MAP, "MapScreen_ShowCurrent()"},
  };
  const std::string page = "<zv_popup><html><body>Stored popup</body></html>";
  for (const Case& c : cases) {
    make();
    ASSERT_EQ(start_event(), 1) << c.name;
    advance(150);
    Popup_Release(app_);  // the start message's popup gone, a fresh control
    ASSERT_EQ(Popup_Create(app_), 1);
    // The start left MODE_PAGE as the base mode, so it is cleared before the mode of this row is
    // set.
    Popup_ClearBaseMode(app_);
    Popup_SetBaseMode(app_, c.base);
    if (c.stored) ASSERT_EQ(Popup_StorePage(app_, page.c_str(), "http://host/p.htm"), 1) << c.name;
    app_->screenMode = MODE_POPUP;
    ASSERT_EQ(event(2), 1) << c.name;
    reset();
    answer("Browser_IsHistoryEmpty", c.history_empty);
    EXPECT_EQ(resume_event(), 1) << c.name;
    EXPECT_EQ(app_->screenMode, c.want_mode) << c.name;
    const std::vector<std::string> log = call_texts();
    if (!c.want_call.empty()) EXPECT_NE(std::find(log.begin(), log.end(), c.want_call), log.end()) << c.name;
    if (c.stored) {
      // The popup is shown by timers here too, so the clock has to run before it counts as active.
      advance(150);
      EXPECT_EQ(IPopup_IsActive(app_->page->popup), 1) << c.name;
    }
    applet_->ops->Release(applet_);
    applet_ = nullptr;
    app_ = nullptr;
    stop();
  }
}

TEST_F(EventsTest, OwnEvents) {
  on_map();
  Helper_strlcpy(app_->url, "http://host/top.htm", sizeof app_->url);
  // Four different numbers, so that "MapScreen_ShowAt(11,22,3,90)" proves the order in which they
  // are passed on.
  app_->pendingShowAt[0] = 11, app_->pendingShowAt[1] = 22, app_->pendingShowAt[2] = 3, app_->pendingShowAt[3] = 90;
  struct Case {
    const char* name;
    std::uint16_t event, wparam;
    int mode;
    long download_state;
    std::vector<std::string> calls;
    int want_mode;
  };
  // For 0x700F a wparam of 1 uses the pending place and 0 the current one; a running download or
  // another mode ends it after the first question. For 0x7011 a wparam of 0xFFFF means no
  // direction, while 3 adds "&dir=3" to the command.
  const std::vector<Case> cases = {
      {"system browser", 0x7007, 0, MODE_MAP, 0, {"Applet_OpenSystemBrowser(http://host/top.htm)"}, MODE_PAGE},
      {"system browser from the start message", 0x7007, 0, MODE_START_MESSAGE, 0,
       {"Applet_OpenSystemBrowser(http://host/top.htm)"}, MODE_START_MESSAGE},
      {"show the map at the pending place", 0x700F, 1, MODE_MAP, 0,
       {"IMViewer_GetDownloadState()", "IMViewer_SetDrawFlags(0x100)", "MapScreen_ShowAt(11,22,3,90)"}, MODE_MAP},
      {"show the map as it is", 0x700F, 0, MODE_MAP, 0,
       {"IMViewer_GetDownloadState()", "IMViewer_SetDrawFlags(0x100)", "MapScreen_ShowCurrent()"}, MODE_MAP},
      {"show the map during a download", 0x700F, 1, MODE_MAP, 1, {"IMViewer_GetDownloadState()"}, MODE_MAP},
      {"show the map outside map mode", 0x700F, 1, MODE_PAGE, 0, {"IMViewer_GetDownloadState()"}, MODE_PAGE},
      {"guidance", 0x7011, 0xFFFF, MODE_MAP, 0, {"Guide_Start(guide=1&pos=1&auto=1)"}, MODE_MAP},
      {"guidance in a direction", 0x7011, 3, MODE_MAP, 0, {"Guide_Start(guide=1&pos=1&auto=1&dir=3)"}, MODE_MAP},
      {"guide points", 0x7012, 0, MODE_MAP, 0, {"Guide_RequestGuidePoints(0x10000,0)"}, MODE_MAP},
      {"link", 0x701D, 0, MODE_PAGE, 0, {"Browser_OnLinkEvent()"}, MODE_PAGE},
  };
  for (const Case& c : cases) {
    app_->screenMode = static_cast<std::uint8_t>(c.mode);
    // Raises the count first; without the post the handler would drop the event as a stale one.
    ASSERT_EQ(Applet_PostEvent(app_, APPLET_CLSID, c.event, c.wparam, 0), 1) << c.name;
    reset();
    answer("IMViewer_GetDownloadState", c.download_state);
    EXPECT_EQ(event(c.event, c.wparam), 1) << c.name;
    EXPECT_EQ(call_texts(), c.calls) << c.name;
    EXPECT_EQ(app_->screenMode, c.want_mode) << c.name;
    // One post and one arrival cancel out, also in the rows where the event had nothing to do.
    EXPECT_EQ(app_->pendingEvents, 0) << c.name;
  }
}

TEST_F(EventsTest, StartReadsTheSettingsFileAndChecksTheStockPages) {
  // Settings byte 0 at 0: no start message, the top page at once; the package is checked.
  std::filesystem::create_directories(device_.fs() / "Nav");
  // A file of the full settings size with every byte at 1, so the zeros written next differ from
  // the rest.
  std::string bytes(APP_SETTINGS_SIZE, '\1');
  bytes[0] = 0;
  bytes[8] = 0;
  device_.write_file("Nav/mviewer.cnf", bytes);
  put_stock_package();
  make();
  EXPECT_EQ(start_event(), 1);
  EXPECT_EQ(app_->settings[0], 0);
  EXPECT_EQ(app_->builtinPageId, 0) << "no start message";
  const std::vector<std::string> log = call_texts();
  EXPECT_NE(std::find(log.begin(), log.end(), "Browser_LoadTopPage(4,1)"), log.end());
  EXPECT_EQ(app_->stockPageValid, 1);
  // The length is given because the field is compared as ten digits, with no reliance on a
  // terminator.
  EXPECT_EQ(std::string(app_->storedSerial.digits, 10), "0000000005");
  ASSERT_NE(app_->stdFont, nullptr);
  // IDisplay_SetFont returns the font it replaces, so the current normal font is read by setting
  // null and then putting the returned font back.
  IFont* normal = IDisplay_SetFont(app_->display, NAV_FONT_NORMAL, nullptr);
  IDisplay_SetFont(app_->display, NAV_FONT_NORMAL, normal);
  EXPECT_NE(normal, app_->stdFont) << "font byte 0 keeps the display's own normal font";
}

}  // namespace
