// The start argument, both link dispatchers, the services behind the "device:" commands, the
// configuration command and the settings pages, on the real page browser against the fixture
// server (127.0.0.1 the service's host, 127.0.0.2 another), with the map, guidance and
// positioning recorded by their stand-ins.
#include <chrono>
#include <filesystem>
#include <thread>

#include "nav/applet/core/links.h"
#include "nav/applet/core/tests/browser_fixture.h"
#include "platform/device/journal.h"

namespace {

using browsertest::BrowserTest;
using browsertest::call_texts;
using browsertest::count;

// A page longer than the screen, with an anchor at its end.
const std::string kPage = [] {
  std::string page = "<html><body><a href=\"#end\">down</a><br>";
  for (int i = 0; i < 80; ++i) page += "line " + std::to_string(i) + "<br>";
  return page + "<a name=\"end\">end</a></body></html>";
}();

class LinksTest : public BrowserTest {
 protected:
  void TearDown() override {
    // The programs' stand-ins record their own start; wait for them before the device goes.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (events("standin.start") < events("process.start") && std::chrono::steady_clock::now() < guard)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Host_SetGpsDialogs(nullptr);
    BrowserTest::TearDown();
  }
  std::size_t events(const std::string& name) {
    std::size_t n = 0;
    for (auto& r : platform::read_journal(device_.device())) n += r.value("event", "") == name;
    return n;
  }
  // The command lines of the programs started, in order.
  std::vector<std::string> started() {
    std::vector<std::string> out;
    for (auto& r : platform::read_journal(device_.device()))
      if (r.value("event", "") == "process.start") out.push_back(r.value("path", "") + " " + r.value("command_line", ""));
    return out;
  }
  void routes() {
    for (const char* path : {"/top", "/x", "/a.html", "/b.html", "/next.html", "/pound.html", "/star.html"})
      add_route(std::string("@path ") + path + "\nHTTP/1.1 200 OK\nContent-Type: text/html", kPage);
  }
  void dispatch(const std::string& url) {
    HtmlNotify record{};
    record.code = HTML_NOTIFY_LINK;
    record.address = url.c_str();
    Applet_DispatchLink(app_, &record);
  }
  // The paths the server was asked for since the last clear.
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (auto& r : server_.requests()) out.push_back(r.path());
    return out;
  }
  bool settle() { return pump_until([&] { return app_->requestRunning == 0; }); }
  std::string file_bytes() { return browsertest::file_text((device_.fs() / "Nav" / "mviewer.cnf").string()); }
};

TEST_F(LinksTest, StartArgumentsOpenWhatTheyName) {
  begin();
  routes();
  const std::string top = "/top";
  struct Case {
    std::string argument;
    int result;
    std::vector<std::string> paths;
    std::vector<std::string> calls;
    int mode, prev;
  } cases[] = {
      {"", 1, {top}, {}, MODE_PAGE, -1},
      {"unknown:thing", 1, {top}, {}, MODE_PAGE, -1},
      {"toppage", 1, {top}, {}, MODE_PAGE, -1},  // three bytes of "top:" compared
      {"navimenu:", 1, {top}, {}, MODE_PAGE, -1},
      {"p=1&MapCenterX=5&MapCenterY=6", 1, {}, {"MapOne_OpenUrl(device:mapone?p=1&MapCenterX=5&MapCenterY=6)"}, MODE_MAP,
       MODE_MAP},
      {"mapview:", 1, {}, {"MapOne_OpenUrl(device:mapone?p=1&MapCenterX=5&MapCenterY=6)"}, MODE_MAP, MODE_MAP},
      {"htmlview:url=" + server_.url("/x"), 1, {"/x"}, {}, MODE_PAGE, -1},
      {"activemap:", 1, {}, {}, MODE_POS_QUESTION, MODE_POS_ACTIVEMAP},
      {"routesearch:q=1", 1, {}, {}, MODE_POS_QUESTION, MODE_POS_ROUTE},
      {"rootsearch:q=1", 1, {}, {}, MODE_POS_QUESTION, MODE_POS_ROUTE},
      // A text that does not fit the pending link is not acted on.
      {"routesearch:" + std::string(2000, 'r'), 0, {}, {}, MODE_PAGE, -1},
      {"MapCenterX=1&MapCenterY=2&" + std::string(2020, 'm'), 0, {}, {}, MODE_PAGE, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument.substr(0, 40));
    coretest::reset();
    server_.clear_log();
    app_->screenMode = MODE_PAGE;
    app_->prevScreenMode = MODE_PAGE;
    app_->startKind = 0;
    Helper_strlcpy(app_->pendingLink, "before", sizeof app_->pendingLink);
    EXPECT_EQ(Applet_HandleStartArgument(app_, c.argument.c_str()), c.result);
    ASSERT_TRUE(settle());
    EXPECT_EQ(paths(), c.paths);
    std::vector<std::string> maps;
    for (auto& t : call_texts())
      if (t.rfind("MapOne", 0) == 0 || t.rfind("Pos_", 0) == 0) maps.push_back(t);
    EXPECT_EQ(maps, c.calls);
    EXPECT_EQ(app_->screenMode, c.mode);
    if (c.prev >= 0) EXPECT_EQ(app_->prevScreenMode, c.prev);
    if (c.mode == MODE_POS_QUESTION) EXPECT_EQ(std::string(app_->pendingLink), c.argument);
    if (c.result == 0) EXPECT_STREQ(app_->pendingLink, "before");
    EXPECT_EQ(app_->stockPageValid, 1);
  }
  app_->startKind = 0;
  EXPECT_EQ(Applet_HandleStartArgument(app_, "activemap:"), 1);
  EXPECT_EQ(app_->startKind, 2) << "the activemap start";

  // "appinfo:url=" opens the system browser on the address through the own event.
  const std::string info = server_.url("/info");
  EXPECT_EQ(Applet_HandleStartArgument(app_, ("appinfo:url=" + info).c_str()), 1);
  EXPECT_EQ(std::string(app_->url), "url=" + info + "&x-up-devcap-appinfo=1000000010010000");
  app_->pendingEvents = 1;
  EXPECT_EQ(Applet_HandleEvent(app_, 0x7007, 0, 0), 1);
  EXPECT_EQ(started(), std::vector<std::string>{"\\Windows\\iexplore.exe " + info});
}

TEST_F(LinksTest, BothDispatchersActInTheirOrder) {
  begin();
  routes();
  // An anchor of the page shown jumps without a request; the same anchor on another page loads it.
  app_->screenMode = MODE_PAGE;
  ASSERT_TRUE(load(server_.url("/a.html")));
  Helper_strlcpy(app_->pageUrl, server_.url("/a.html").c_str(), sizeof app_->pageUrl);
  char before[256] = {}, after[256] = {};
  IHtmlViewer3_SaveState(app_->viewer, before, sizeof before);
  server_.clear_log();
  dispatch(server_.url("/a.html#end"));
  EXPECT_EQ(app_->requestRunning, 0);
  IHtmlViewer3_SaveState(app_->viewer, after, sizeof after);
  EXPECT_STRNE(before, after) << "the view moved to the anchor";
  dispatch(server_.url("/b.html#end"));
  ASSERT_TRUE(settle());
  EXPECT_EQ(paths(), std::vector<std::string>{"/b.html"});
  static std::string native;
  native.clear();
  HostGpsDialogs dialogs{};
  dialogs.status = [](HWND) { native = "status"; };
  Host_SetGpsDialogs(&dialogs);
  struct Case {
    const char* url;
    int mode, prev;
    int mode_after;
    std::vector<std::string> calls;  // the stand-ins' log, in order
  } cases[] = {
      {"device:config", MODE_PAGE, MODE_PAGE, MODE_SETTINGS, {}},
      {"device:config_fontsize", MODE_PAGE, MODE_MAP, MODE_FONT_CHOICE, {}},
      {"device:config_startmsg", MODE_PAGE, MODE_MAP, MODE_STARTMSG_CHOICE, {}},
      {"device:configx", MODE_PAGE, MODE_PAGE, MODE_PAGE, {}},
      {"device:myspot", MODE_PAGE, MODE_PAGE, MODE_PAGE, {}},
      // "no" (two bytes) takes "no_closemsg" in a modal page.
      {"device:no_closemsg", MODE_POS_QUESTION, MODE_MAP, MODE_MAP, {"MapScreen_ShowCurrent()"}},
      {"device:no", MODE_PAGE, MODE_MAP, MODE_MAP, {"MapScreen_ShowCurrent()"}},
      {"device:reroute", MODE_NOTICE, MODE_MAP, MODE_NOTICE, {"Guide_Start()"}},
      {"device:reroute&guide=1", MODE_NOTICE, MODE_MAP, MODE_NOTICE, {"Guide_Start(guide=1)"}},
      {"device:gps_retno", MODE_NOTICE, MODE_MAP, MODE_MAP, {"Guide_Stop()", "MapScreen_ShowCurrent()"}},
      {"device:gps_warn", MODE_NOTICE, MODE_MAP, MODE_NOTICE, {"NaviMode_RequestFix(1,1)"}},
      {"device:mapclose", MODE_NOTICE, MODE_MAP, MODE_NOTICE, {"MapScreen_Close()"}},
      {"device:modify", MODE_NOTICE, MODE_MAP, MODE_NOTICE, {"MapScreen_ForwardPosition()"}},
      // A request, in an environment without positioning: no IPosDet, "Out of Memory".
      {"device:gps_retry", MODE_NOTICE, MODE_MAP, MODE_CLOSING, {"Track_Reset()"}},
      {"device:browser", MODE_PAGE, MODE_PAGE, MODE_PAGE, {}},  // fewer than 20 characters
      {"device:mapone?MapCenterX=1", MODE_PAGE, MODE_PAGE, MODE_PAGE,
       {"MapOne_ParseParams(device:mapone?MapCenterX=1)", "MapSession_SetWeb()", "MapOne_Open()"}},
      {"device:msg_exit", MODE_PAGE, MODE_PAGE, MODE_NOTICE, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    app_->screenMode = static_cast<std::uint8_t>(c.mode);
    app_->prevScreenMode = static_cast<std::uint8_t>(c.prev);
    app_->pendingLink[0] = '\0';
    coretest::reset();
    dispatch(c.url);
    EXPECT_EQ(app_->screenMode, c.mode_after);
    std::vector<std::string> calls;
    for (auto& t : call_texts())
      if (t.find("Map") != std::string::npos || t.rfind("Guide", 0) == 0 || t.rfind("Track_", 0) == 0 ||
          t.rfind("NaviMode", 0) == 0)
        calls.push_back(t);
    EXPECT_EQ(calls, c.calls);
  }
  EXPECT_EQ(app_->builtinPageId, 373) << "the question whether to close";
  EXPECT_EQ(closes(), 0);
  EXPECT_TRUE(started().empty());

  // "native_fnc" hands its query to the host in both dispatchers.
  app_->screenMode = MODE_PAGE;
  dispatch("device:native_fnc?name=satinfo");
  EXPECT_EQ(native, "status");
  native.clear();
  app_->screenMode = MODE_POS_QUESTION;
  dispatch("device:native_fnc?name=satinfo");
  EXPECT_EQ(native, "status");

  // An ordinary link of a modal page over the map closes the map first and loads in mode 4.
  server_.clear_log();
  coretest::reset();
  app_->screenMode = MODE_NOTICE;
  app_->prevScreenMode = MODE_MAP;
  app_->startKind = 1;
  dispatch(server_.url("/next.html"));
  ASSERT_TRUE(settle());
  EXPECT_EQ(paths(), std::vector<std::string>{"/next.html"});
  EXPECT_EQ(count("MapScreen_Close"), 1);
  EXPECT_EQ(app_->startKind, 0);

  // "device:browser" with an address starts the system browser; "device:exit" closes.
  app_->screenMode = MODE_PAGE;
  const std::string target = server_.url("/far");
  dispatch("device:browser?url=" + target);
  EXPECT_EQ(started(), std::vector<std::string>{"\\Windows\\iexplore.exe " + target});
  const std::string brew = server_.url("/brew");
  dispatch("device:brewcommand=browser:url=" + brew);
  EXPECT_EQ(started(), (std::vector<std::string>{"\\Windows\\iexplore.exe " + target, "\\Windows\\iexplore.exe " + brew}));
  dispatch("device:exit");
  EXPECT_EQ(closes(), 1);
  app_->screenMode = MODE_NOTICE;
  dispatch("device:exit");
  EXPECT_EQ(closes(), 2);
  // "backward" of an activemap start closes unless the map link keeps the applet; else back.
  app_->screenMode = MODE_PAGE;
  app_->startKind = 2;
  app_->mapOptionFlags[1] = '0';
  dispatch("device:backward");
  EXPECT_EQ(closes(), 3);
  app_->mapOptionFlags[1] = '1';
  app_->startKind = 0;
  dispatch("device:backward");
  EXPECT_EQ(closes(), 3);
  // "locaddr" keeps the decoded, absolute address of its "url=" as the pending link.
  Helper_strlcpy(app_->page->baseUrl, "http://127.0.0.1/base/", sizeof app_->page->baseUrl);
  dispatch("device:locaddr?url%3Dloc%26x%3D1");
  EXPECT_STREQ(app_->pendingLink, "http://127.0.0.1/base/loc&x=1");
}

TEST_F(LinksTest, TelAndMailtoReachTheDiallerAndTheMailClient) {
  begin();
  // A number of 101 characters is not dialled.
  EXPECT_EQ(Applet_PlaceCall(app_, std::string(101, '1').c_str()), 0);
  EXPECT_TRUE(started().empty());
  EXPECT_EQ(count("Guide_CancelDownload"), 0) << "the chain was left alone";
  dispatch("tel:0800123456");
  EXPECT_EQ(started(), std::vector<std::string>{"\\Windows\\cprog.exe tel:0800123456"});
  EXPECT_GE(count("MapSession_SetWeb"), 1) << "the chain was made anew";
  EXPECT_NE(app_->proxy, nullptr);

  // The mail request as the shell gets it, and the result of a handed-over mail is 1.
  EXPECT_EQ(Applet_ComposeMail(app_, "a@b.c?subject=Hi%20there&cc=d@e.f"), 1);
  EXPECT_STREQ(app_->pageBuffer, "at2mailto:to=a@b.c\fsubject=Hi there\fcc=d@e.f");
  auto all = started();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1], "\\Windows\\tmail.exe mailto:a@b%2Ec?cc=d@e%2Ef&subject=Hi%20there&");
  // Without "?" the whole text is the address; unknown fields are skipped; bcc stays as it is.
  EXPECT_EQ(Applet_ComposeMail(app_, "x@y.z"), 1);
  EXPECT_STREQ(app_->pageBuffer, "at2mailto:to=x@y.z");
  EXPECT_EQ(Applet_ComposeMail(app_, "?junk=1&bcc=q%20r&body=a+b"), 1);
  EXPECT_STREQ(app_->pageBuffer, "at2mailto:bcc=q%20r\fbody=a b");
  // A text of 1,024 characters is not handed over.
  EXPECT_EQ(Applet_ComposeMail(app_, ("a@b?subject=" + std::string(1012, 's')).c_str()), 0);
  EXPECT_EQ(started().size(), 4u);
}

TEST_F(LinksTest, TheConfigurationCommandSavesOnlyWholeCommands) {
  begin();
  routes();
  const std::filesystem::path file = device_.fs() / "Nav" / "mviewer.cnf";
  dispatch("device:appconfig?para5=2");
  EXPECT_EQ(app_->settings[5], 2);
  std::string bytes = file_bytes();
  ASSERT_EQ(bytes.size(), 23u);
  EXPECT_EQ(bytes[5], 2);
  // A bad index or value stops the command: nothing saved, earlier fields kept in memory.
  for (const char* command : {"device:appconfig?para4=7&para23=1&para6=9", "device:appconfig?para4=7&para-1=1",
                              "device:appconfig?para4=7&para3=-2"}) {
    SCOPED_TRACE(command);
    app_->settings[4] = 1;
    app_->settings[6] = 1;
    dispatch(command);
    EXPECT_EQ(app_->settings[4], 7);
    EXPECT_EQ(app_->settings[6], 1) << "the fields after the bad one are not applied";
    EXPECT_EQ(file_bytes(), bytes);
  }
  // init=1 restores the defaults.
  dispatch("device:appconfig?para0=0&init=1");
  EXPECT_EQ(app_->settings[0], 1);
  EXPECT_EQ(app_->settings[5], 1);
  EXPECT_EQ(file_bytes()[5], 1);
  // A "url" field shows the stock page named; an address is requested.
  dispatch("device:appconfig?para5=3&url=file%3A%2F%2Finit.xml");
  EXPECT_STREQ(app_->pageUrl, "file://init.xml");
  EXPECT_EQ(app_->screenMode, MODE_PAGE);
  server_.clear_log();
  dispatch("device:appconfig?url=" + server_.url("/x"));
  ASSERT_TRUE(settle());
  EXPECT_EQ(paths(), std::vector<std::string>{"/x"});
  // A save that fails shows the error and keeps the old file whole.
  bytes = file_bytes();
  std::filesystem::create_directory(device_.fs() / "Nav" / "mviewer.cnf.new");
  app_->lastError = 0xFF;
  dispatch("device:appconfig?para5=4");
  EXPECT_EQ(app_->lastError, APPERR_FILE_ACCESS);
  EXPECT_EQ(file_bytes(), bytes);
  std::filesystem::remove(device_.fs() / "Nav" / "mviewer.cnf.new");
  // A settings query whose save fails stops the same way.
  app_->lastError = 0xFF;
  std::filesystem::create_directory(device_.fs() / "Nav" / "mviewer.cnf.new");
  app_->screenMode = MODE_SETTINGS;
  Settings_ApplyQuery(app_, "viblat=0");
  EXPECT_EQ(app_->lastError, APPERR_FILE_ACCESS);
  EXPECT_EQ(file_bytes(), bytes);
}

TEST_F(LinksTest, SettingsPagesShowAndSaveTheSettings) {
  begin();
  app_->settings[4] = 1;
  app_->settings[17] = 0;
  Settings_BuildPage(app_, MODE_PAGE);
  ASSERT_EQ(app_->screenMode, MODE_SETTINGS);
  const std::string text = page();
  EXPECT_NE(text.find("<a href=\"#set1\" accesskey=1>1." + resource(6002) + "</a>"), std::string::npos) << text;
  EXPECT_NE(text.find("<a href=\"#set2\" accesskey=2>2." + resource(6003) + "</a>"), std::string::npos);
  EXPECT_NE(text.find("<a name=\"set1\">"), std::string::npos);
  EXPECT_NE(text.find("<a name=\"set2\">"), std::string::npos);
  EXPECT_NE(text.find("name=\"viblat\" value=\"1\" checked"), std::string::npos);
  EXPECT_NE(text.find("name=\"routeup\" value=\"0\" checked"), std::string::npos);
  EXPECT_NE(text.find("bgcolor=\"#FFFFE1\""), std::string::npos);
  EXPECT_NE(text.find("action=\"device:config\""), std::string::npos);
  EXPECT_NE(text.find("alt=\"" + resource(8) + "\""), std::string::npos);
  shot("links_settings");
  // The access key of row 2 jumps to its anchor: a link of the page shown.
  char before[256] = {}, after[256] = {};
  IHtmlViewer3_SaveState(app_->viewer, before, sizeof before);
  dispatch("#set2");
  IHtmlViewer3_SaveState(app_->viewer, after, sizeof after);
  EXPECT_STRNE(before, after);

  // Submitting with viblat changed saves and returns to the previous screen.
  coretest::reset();
  app_->prevScreenMode = MODE_MAP;
  dispatch("device:config?viblat=0&routeup=0");
  EXPECT_EQ(app_->settings[4], 0);
  EXPECT_EQ(file_bytes().size(), 23u);
  EXPECT_EQ(file_bytes()[4], 0);
  EXPECT_EQ(app_->screenMode, MODE_MAP);
  EXPECT_EQ(call_texts(), std::vector<std::string>{"MapScreen_ShowCurrent()"});

  // The choice pages show the byte's current choice.
  app_->settings[8] = 1;
  Settings_BuildChoicePage(app_, MODE_FONT_CHOICE, MODE_PAGE);
  EXPECT_EQ(app_->screenMode, MODE_FONT_CHOICE);
  EXPECT_NE(page().find("- " + resource(6005) + "</font>"), std::string::npos);
  EXPECT_NE(page().find("name=\"font\" value=\"1\" checked"), std::string::npos);
  app_->settings[0] = 0;
  Settings_BuildChoicePage(app_, MODE_STARTMSG_CHOICE, MODE_PAGE);
  EXPECT_EQ(app_->screenMode, MODE_STARTMSG_CHOICE);
  EXPECT_NE(page().find("name=\"startmsg\" value=\"0\" checked"), std::string::npos);
  shot("links_startmsg");

  // The font at the value it has leaves the chain alone; a change makes it anew.
  app_->screenMode = MODE_FONT_CHOICE;
  app_->prevScreenMode = MODE_PAGE;
  coretest::reset();
  Settings_ApplyQuery(app_, "font=1");
  EXPECT_EQ(count("MapSession_SetWeb"), 0);
  IPopup* popup = app_->page->popup;
  coretest::reset();
  app_->screenMode = MODE_FONT_CHOICE;
  Settings_ApplyQuery(app_, "font=0");
  EXPECT_EQ(app_->settings[8], 0);
  EXPECT_GE(count("MapSession_SetWeb"), 1);
  EXPECT_NE(app_->page->popup, nullptr);
  (void)popup;

  // Navigation mode 1 from the map while the layout is not 1: the layout switches and the map
  // shows at the nearest spot.
  app_->settings[12] = 0;
  app_->prevScreenMode = MODE_MAP;
  app_->mapCentreX = 100;
  app_->mapCentreY = 200;
  coretest::reset();
  Settings_ApplyQuery(app_, "navimode=1");
  EXPECT_EQ(call_texts(), (std::vector<std::string>{"NaviSkin_GetNaviMode()", "NaviSkin_SetNaviMode(1)",
                                                    "MapScreen_FindNearestSpot()", "MapScreen_ShowAt(100,200,5,0)"}));
  EXPECT_EQ(app_->screenMode, MODE_MAP);
  // A route-up change from the map shows the map where the map code puts it.
  coretest::reset();
  Settings_ApplyQuery(app_, "routeup=1");
  EXPECT_EQ(call_texts(), (std::vector<std::string>{"MapScreen_ApplyRouteUp()", "MapScreen_ShowAt(11,22,3,90)"}));
}

// Texts longer than the buffers they go to are not acted on, and nothing is written past any
// buffer (the test runs under AddressSanitizer).
TEST_F(LinksTest, OverlongLinksAreNotActedOn) {
  begin({{99, "http://127.0.0.1/" + std::string(500, 'b') + "/"}});
  Helper_strlcpy(app_->page->baseUrl, ("http://127.0.0.1/" + std::string(500, 'b') + "/").c_str(),
                 sizeof app_->page->baseUrl);
  // The absolute form of a relative "url=" is built only when it fits 1,024 bytes.
  char buffer[APP_PENDING_LINK_SIZE];
  const std::string relative = "device:locaddr?url=" + std::string(520, 'r');
  Helper_strlcpy(buffer, relative.c_str(), sizeof buffer);
  EXPECT_EQ(Applet_MakeUrlParamAbsolute(app_, buffer), 0);
  EXPECT_EQ(std::string(buffer), relative) << "left as it was";
  Helper_strlcpy(buffer, "x&url=loc", sizeof buffer);
  EXPECT_EQ(Applet_MakeUrlParamAbsolute(app_, buffer), 1);
  EXPECT_EQ(std::string(buffer), "x&url=" + std::string(app_->page->baseUrl) + "loc");
  Helper_strlcpy(buffer, "url=https%3A%2F%2Fh/", sizeof buffer);
  EXPECT_EQ(Applet_MakeUrlParamAbsolute(app_, buffer), 1);
  EXPECT_STREQ(buffer, "url=https%3A%2F%2Fh/");

  // A position link of 900 characters whose "url=" does not fit with the base shows the error.
  app_->screenMode = MODE_PAGE;
  Helper_strlcpy(app_->pageUrl, "file://init.xml", sizeof app_->pageUrl);
  app_->lastError = 0xFF;
  dispatch("device:gpsone?restrict=0&url=" + std::string(870, 'u'));
  EXPECT_EQ(app_->lastError, APPERR_NO_MEMORY);
  EXPECT_EQ(count("Pos_HandleGpsLink"), 0);
  app_->screenMode = MODE_PAGE;
  // One of 1,500 characters does not fit the pending link.
  coretest::reset();
  Helper_strlcpy(app_->pendingLink, "kept", sizeof app_->pendingLink);
  dispatch("device:gpsone?restrict=0&url=http://127.0.0.1/" + std::string(1460, 'l'));
  EXPECT_STREQ(app_->pendingLink, "kept");
  EXPECT_EQ(app_->screenMode, MODE_PAGE);
  EXPECT_EQ(count("Pos_HandleGpsLink"), 0);
  // Over-long "tel:", "mailto:", browser and "locaddr" texts: nothing started, nothing over-run.
  dispatch("tel:" + std::string(150, '5'));
  dispatch("mailto:" + std::string(1500, 'm'));
  dispatch("device:browser?url=http://127.0.0.1/" + std::string(1100, 'w'));
  dispatch("device:locaddr?" + std::string(1500, 'a'));
  dispatch("device:activemap" + std::string(1500, 'a'));
  EXPECT_STREQ(app_->pendingLink, "kept");
  EXPECT_EQ(app_->requestRunning, 0);
  EXPECT_TRUE(started().empty());
}

// "restrict=0" skips the positioning question only on the service's own pages.
TEST_F(LinksTest, PositionLinksAskUnlessTheServiceItselfSentThem) {
  begin();
  struct Case {
    std::string page_url;
    const char* link;
    bool asks;
  } cases[] = {
      {server_.url("/p"), "device:gpsone?restrict=0&datum=1&url=/loc", false},
      {"file://init.xml", "device:gpsmap?restrict=0&url=/loc", false},
      {server_.url("/p", 1), "device:gpsone?restrict=0&datum=1&url=/loc", true},
      {"http://127.0.0.1.evil.example/p", "device:gpsone?restrict=0&url=/loc", true},
      {server_.url("/p"), "device:gpsone?datum=1&url=/loc", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page_url + " " + c.link);
    coretest::reset();
    app_->screenMode = MODE_PAGE;
    Helper_strlcpy(app_->pageUrl, c.page_url.c_str(), sizeof app_->pageUrl);
    Helper_strlcpy(app_->page->baseUrl, "http://127.0.0.1/base/", sizeof app_->page->baseUrl);
    dispatch(c.link);
    // A position request finds no positioning in this environment: "Out of Memory".
    EXPECT_EQ(app_->screenMode, c.asks ? MODE_POS_QUESTION : MODE_CLOSING);
    EXPECT_EQ(count("Track_Reset"), c.asks ? 0 : 1) << "a position request";
    // The link made absolute; once positioning took it, the reply's target alone.
    EXPECT_NE(std::string(app_->pendingLink).find(c.asks ? "url=http://127.0.0.1/base//loc" : "http://127.0.0.1/base//loc"),
              std::string::npos);
  }
  // In a modal page the link is the applet's own, unless a text page shows it for another host.
  coretest::reset();
  Helper_strlcpy(app_->pageUrl, server_.url("/p", 1).c_str(), sizeof app_->pageUrl);
  app_->screenMode = MODE_NOTICE;
  app_->prevScreenMode = MODE_PAGE;
  dispatch("device:gpsone?restrict=0&url=/loc");
  EXPECT_EQ(count("Track_Reset"), 1);
  coretest::reset();
  app_->screenMode = MODE_TEXT_PAGE;
  app_->prevScreenMode = MODE_PAGE;
  dispatch("device:gpsone?restrict=0&url=/loc");
  EXPECT_EQ(app_->screenMode, MODE_POS_QUESTION);
  EXPECT_EQ(count("Track_Reset"), 0);
  // The question's "gps_ok" then takes the position for the pending link.
  coretest::reset();
  dispatch("device:gps_ok");
  EXPECT_EQ(call_texts(), (std::vector<std::string>{"NaviMode_StopAll()", "Track_Reset()"}));
  EXPECT_STREQ(app_->pendingLink, "http://127.0.0.1/base//loc") << "the reply's target";
}

TEST_F(LinksTest, StartMessageAndPositionAnswers) {
  begin();
  routes();
  // "init_ok_always" turns the start message off, saves, and handles the start argument.
  app_->screenMode = MODE_START_MESSAGE;
  app_->prevScreenMode = MODE_PAGE;
  app_->settings[0] = 1;
  Helper_strlcpy(app_->startArgument, ("htmlview:url=" + server_.url("/x")).c_str(), sizeof app_->startArgument);
  server_.clear_log();
  dispatch("device:init_ok_always");
  ASSERT_TRUE(settle());
  EXPECT_EQ(app_->settings[0], 0);
  ASSERT_EQ(file_bytes().size(), 23u);
  EXPECT_EQ(file_bytes()[0], 0);
  EXPECT_EQ(paths(), std::vector<std::string>{"/x"});
  // Without a start argument "init_ok" loads the top page; so does "toppage" of a modal page.
  for (const char* link : {"device:init_ok", "device:toppage"}) {
    SCOPED_TRACE(link);
    app_->startArgument[0] = '\0';
    app_->screenMode = MODE_START_MESSAGE;
    app_->prevScreenMode = MODE_PAGE;
    server_.clear_log();
    dispatch(link);
    ASSERT_TRUE(settle());
    EXPECT_EQ(paths(), std::vector<std::string>{"/top"});
    EXPECT_EQ(app_->screenMode, MODE_PAGE);
  }
  app_->screenMode = MODE_START_MESSAGE;
  dispatch("device:init_no");
  EXPECT_EQ(closes(), 1);

  // "gps_ok" over the map redraws it and asks for positions (configuration mode by gpsmode).
  Helper_strlcpy(app_->pendingLink, "device:gpsone?url=x", sizeof app_->pendingLink);
  for (int gpsmode : {1, 0}) {
    coretest::reset();
    app_->settings[2] = static_cast<std::uint8_t>(gpsmode);
    app_->screenMode = MODE_POS_QUESTION;
    app_->prevScreenMode = MODE_MAP;
    dispatch("device:gps_ok");
    EXPECT_EQ(call_texts(), (std::vector<std::string>{"MapScreen_ShowCurrent()", "Track_Reset()"}));
  }
  // (A request that finds no receiver: the position tests.)
  // After the activemap question nothing more is asked.
  coretest::reset();
  app_->screenMode = MODE_POS_QUESTION;
  app_->prevScreenMode = MODE_POS_ACTIVEMAP;
  dispatch("device:gps_ok");
  EXPECT_EQ(count("Track_Reset"), 0);
}

}  // namespace
