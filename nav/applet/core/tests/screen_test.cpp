// The screen furniture on the back buffer: the splash screen, the error text and its wrapping,
// the busy indicator with its menu bars, the screen-size event, and the built-in pages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nav/applet/core/tests/core_fixture.h"
#include "nav/applet/res.h"
#include "nav/package/package.h"

namespace {

using namespace coretest;

class ScreenTest : public CoreTest {
 protected:
  // The rows of black pixels of the screen, as a picture of '#' and '.'.
  std::vector<std::string> black_rows(int height) {
    std::vector<std::string> rows;
    for (int y = 0; y < height; ++y) {
      std::string row;
      for (int x = 0; x < app_->screenRect.dx; ++x) row += at(x, y) == kBlack ? '#' : '.';
      rows.push_back(row);
    }
    return rows;
  }
  // Whether some pixel of rows [y0, y1) is black.
  bool black_between(int y0, int y1) {
    return any(0, y0, app_->screenRect.dx, y1 - y0, kBlack);
  }
  // The rightmost black column in rows [y0, y1), or -1.
  int right_edge(int y0, int y1) {
    for (int x = app_->screenRect.dx - 1; x >= 0; --x)
      if (any(x, y0, 1, y1 - y0, kBlack)) return x;
    return -1;
  }
  int line_height() { return Util_GetFontHeight(app_->display) + 2; }
};

TEST_F(ScreenTest, SplashFillsTheScreenAroundTheCentredLogo) {
  start();
  clear_screen();
  EXPECT_EQ(Applet_DrawSplashScreenPlain(app_), 40);
  shot("splash");
  // The logo (120 x 40) stands at (60, 140); the rest of the screen has string 30's colour.
  for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {238, 318}, {59, 160}, {180, 160}, {120, 139}, {120, 180}, {5, 300}})
    EXPECT_EQ(at(x, y), kBackground) << x << "," << y;
  int logo = 0;
  for (int y = 140; y < 180; ++y)
    for (int x = 60; x < 180; ++x)
      if (at(x, y) != kBackground) ++logo;
  EXPECT_GT(logo, 1000) << "the logo is drawn in its box";
  EXPECT_EQ(app_->splashImage, nullptr) << "a still picture is not kept";
  // Placement 2 puts it at the top.
  clear_screen();
  Applet_DrawSplashScreen(app_, 2);
  int top = 0;
  for (int x = 60; x < 180; ++x)
    if (at(x, 20) != kBackground) ++top;
  EXPECT_GT(top, 10);
  EXPECT_EQ(at(120, 160), kBackground);
}

TEST_F(ScreenTest, ErrorTextsInBlackFromTheTopLeft) {
  start();
  struct Case {
    int code;
    const char16_t* text;
  };
  const Case cases[] = {{APPERR_NO_MEMORY, u"Out of Memory"}, {APPERR_GENERAL, u"General Error"},
                        {7, u"General Error"}, {APPERR_FILE_ACCESS, u"File Access Error"}};
  for (const Case& c : cases) {
    clear_screen();
    app_->screenMode = MODE_PAGE;
    Applet_ShowErrorText(app_, c.code);
    EXPECT_EQ(app_->screenMode, MODE_CLOSING);
    EXPECT_EQ(app_->lastError, c.code);
    const std::vector<std::string> shown = black_rows(line_height() * 2);
    // The same text drawn by hand on white at the top-left corner.
    IDisplay_DrawRect(app_->display, &app_->screenRect, 0xFFFFFF00, 0xFFFFFF00, NAV_RECT_FILL);
    const NavRect box{0, 0, app_->screenRect.dx, static_cast<std::int16_t>(line_height())};
    IDisplay_DrawText(app_->display, NAV_FONT_NORMAL, c.text, static_cast<int>(std::char_traits<char16_t>::length(c.text)), 0,
                      0, &box, NAV_TEXT_TRANSPARENT | NAV_TEXT_MIDDLE);
    EXPECT_EQ(shown, black_rows(line_height() * 2)) << "code " << c.code;
    EXPECT_TRUE(black_between(0, line_height()));
  }
  Applet_ShowErrorText(app_, APPERR_NO_MEMORY);
  shot("error_text");
}

TEST_F(ScreenTest, ErrorTextWrapsAtBlanksAndBreaksLongWords) {
  // Five characters and a half fit a line: "Out of Memory" becomes "Out", "of", "Memor", "y".
  start(40, 320);
  const int cw = char_width();
  ASSERT_GT(cw, 0);
  stop();
  start(5 * cw + cw / 2, 320);
  const int lh = line_height();
  Applet_ShowErrorText(app_, APPERR_NO_MEMORY);
  shot("error_wrapped");
  EXPECT_TRUE(black_between(0, lh));
  EXPECT_TRUE(black_between(lh, 2 * lh));
  EXPECT_TRUE(black_between(2 * lh, 3 * lh));
  EXPECT_TRUE(black_between(3 * lh, 4 * lh));
  EXPECT_FALSE(black_between(4 * lh, 320));
  EXPECT_LT(right_edge(0, lh), 3 * cw) << "\"Out\"";
  EXPECT_LT(right_edge(lh, 2 * lh), 2 * cw) << "\"of\"";
  EXPECT_GE(right_edge(2 * lh, 3 * lh), 4 * cw) << "\"Memor\" fills the line";
  EXPECT_LT(right_edge(3 * lh, 4 * lh), cw) << "\"y\"";
}

TEST_F(ScreenTest, ErrorTextStopsAtTenLines) {
  start(40, 320);
  const int cw = char_width();
  stop();
  // One character a line: "General Error" would need twelve.
  start(cw + 1, 400);
  const int lh = line_height();
  Applet_ShowErrorText(app_, APPERR_GENERAL);
  shot("error_ten_lines");
  for (int line = 0; line < 10; ++line) EXPECT_TRUE(black_between(line * lh, (line + 1) * lh)) << line;
  EXPECT_FALSE(black_between(10 * lh, 400)) << "no black pixel below the tenth line";
}

TEST_F(ScreenTest, BusyIndicatorKindsAndMenuBars) {
  start();
  Host_State().menu_state = 1;
  Applet_ShowBusyIndicator(app_, 4);
  EXPECT_EQ(call_texts(), std::vector<std::string>{"ScreenAreas_DrawBusyIcon(3)"});
  EXPECT_EQ(app_->busyShown, 1);
  EXPECT_EQ(app_->busyKind, 3);
  EXPECT_EQ(app_->busyKindShown, 3);
  EXPECT_EQ(Host_State().menu_state, 2) << "the busy menu bar";
  Applet_HideBusyIndicator(app_);
  EXPECT_EQ(app_->busyShown, 0);
  EXPECT_EQ(count("ScreenAreas_RestoreTitle"), 1);
  for (int kind : {1, 2}) {
    reset();
    Host_State().menu_state = 1;
    Applet_ShowBusyIndicator(app_, kind);
    EXPECT_EQ(call_texts(), std::vector<std::string>{"ScreenAreas_DrawBusyIcon(" + std::to_string(kind) + ")"});
    EXPECT_EQ(Host_State().menu_state, 1) << "kind " << kind << " leaves the menu bar";
    Applet_HideBusyIndicator(app_);
  }
  // Once: a second call while it is shown draws nothing.
  reset();
  Applet_ShowBusyIndicatorOnce(app_, 1);
  Applet_ShowBusyIndicatorOnce(app_, 1);
  EXPECT_EQ(count("ScreenAreas_DrawBusyIcon"), 1);
  // Hidden in map mode the map's soft keys come back.
  app_->screenMode = MODE_MAP;
  Applet_HideBusyIndicator(app_);
  EXPECT_EQ(count("MapScreen_RefreshSoftKeys"), 1);
  Applet_HideBusyIndicator(app_);
  EXPECT_EQ(count("ScreenAreas_RestoreTitle"), 1) << "hiding twice restores once";
}

TEST_F(ScreenTest, MenuBarStates) {
  start();
  struct Case {
    int state;
    int host_state;  // -1: unchanged
  };
  const Case cases[] = {{MENUBAR_MAP, 4}, {MENUBAR_BUSY, 2}, {MENUBAR_6, 6}, {MENUBAR_7, 7}, {MENUBAR_8, 8},
                        {MENUBAR_MAP_CHOICE, 3}, {2, -1}, {MENUBAR_BUSY_PAGE, -1}, {11, -1}};
  for (const Case& c : cases) {
    Host_State().menu_state = 99;
    Applet_SetMenuBar(app_, c.state);
    EXPECT_EQ(Host_State().menu_state, c.host_state < 0 ? 99 : c.host_state) << "state " << c.state;
  }
  // While a map download runs the map bars stay.
  answer("IMViewer_GetDownloadState", 1);
  app_->map->viewer = reinterpret_cast<IMViewer*>(app_);  // any non-null viewer for the stand-ins
  Host_State().menu_state = 99;
  Applet_SetMenuBar(app_, MENUBAR_MAP);
  Applet_SetMenuBar(app_, MENUBAR_MAP_CHOICE);
  EXPECT_EQ(Host_State().menu_state, 99);
  app_->map->viewer = nullptr;
}

TEST_F(ScreenTest, UnchangedScreenSizeChangesNothing) {
  start();
  app_->screenMode = MODE_PAGE;
  app_->prevScreenMode = MODE_MAP;
  clear_screen();
  EXPECT_EQ(Applet_OnScreenResize(app_), 1);
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(app_->screenMode, MODE_PAGE);
  EXPECT_EQ(at(100, 100), kWhite);
}

TEST_F(ScreenTest, ScreenSizeChangeInPageModeLaysTheMapOutAndReturns) {
  start();
  app_->screenRect.dx = 100;  // the size the record had before the change
  app_->screenMode = MODE_PAGE;
  app_->prevScreenMode = MODE_PAGE;
  answer("Browser_IsHistoryEmpty", 0);
  EXPECT_EQ(Applet_OnScreenResize(app_), 1);
  EXPECT_EQ(app_->screenRect.dx, 240);
  EXPECT_EQ(app_->page->rect.dx, 240);
  EXPECT_EQ(call_texts(), (std::vector<std::string>{"MapScreen_SetScreenSize(0,0,240,320)", "Browser_SaveViewerState()",
                                                    "Browser_IsHistoryEmpty()", "Browser_ReshowPage()"}));
}

TEST_F(ScreenTest, ScreenSizeChangeByMode) {
  start();
  put_stock_package();
  struct Case {
    const char* name;
    int mode, prev;
    std::uint8_t request, stock_valid;
    int want_mode;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"map", MODE_MAP, MODE_PAGE, 0, 1, MODE_MAP, {"MapScreen_Relayout(0,0,240,320)"}},
      {"map list", MODE_MAP_LIST, MODE_PAGE, 0, 1, MODE_MAP, {"MapScreen_Relayout(0,0,240,320)"}},
      {"guide points", MODE_GUIDE_DOWNLOAD, MODE_MAP, 0, 1, MODE_MAP, {"MapScreen_Relayout(0,0,240,320)"}},
      {"positioning over the map", MODE_POSITIONING, MODE_MAP, 0, 1, MODE_MAP, {"MapScreen_Relayout(0,0,240,320)"}},
      {"positioning over a page", MODE_POSITIONING, MODE_PAGE, 0, 1, MODE_POSITIONING,
       {"MapScreen_SetScreenSize(0,0,240,320)", "ScreenAreas_DrawBusyIcon(3)"}},
      {"settings page", MODE_SETTINGS, MODE_PAGE, 0, 1, MODE_SETTINGS, {"MapScreen_SetScreenSize(0,0,240,320)"}},
      {"notice over the map", MODE_NOTICE, MODE_MAP, 0, 1, MODE_NOTICE,
       {"MapScreen_SetScreenSize(0,0,240,320)", "MapScreen_Relayout(0,0,240,320)"}},
      {"page while the stock pages update", MODE_PAGE, MODE_PAGE, 1, 0, MODE_PAGE,
       {"MapScreen_SetScreenSize(0,0,240,320)", "StockPage_ShowUpdatingPage()", "ScreenAreas_DrawBusyIcon(1)"}},
      {"page while a page loads", MODE_PAGE, MODE_PAGE, 1, 1, MODE_PAGE,
       {"MapScreen_SetScreenSize(0,0,240,320)", "Browser_SaveViewerState()", "Browser_IsHistoryEmpty()",
        "Browser_LoadTopPage(4,0)", "ScreenAreas_DrawBusyIcon(1)"}},
  };
  for (const Case& c : cases) {
    reset();
    app_->busyShown = 0;
    app_->screenRect.dx = 100;  // the size before the change
    app_->screenMode = static_cast<std::uint8_t>(c.mode);
    app_->prevScreenMode = static_cast<std::uint8_t>(c.prev);
    app_->requestRunning = c.request;
    app_->stockPageValid = c.stock_valid;
    EXPECT_EQ(Applet_OnScreenResize(app_), 1) << c.name;
    EXPECT_EQ(app_->screenMode, c.want_mode) << c.name;
    EXPECT_EQ(app_->screenRect.dx, 240) << c.name;
    EXPECT_EQ(call_texts(), c.calls) << c.name;
  }
  app_->requestRunning = 0;
  // The start message shown in the popup: the popup is made again and the page shown anew.
  reset();
  app_->screenMode = MODE_PAGE;
  Applet_ShowBuiltinPage(app_, BUILTIN_START_MESSAGE, MODE_PAGE, 0, nullptr);
  advance(150);
  ASSERT_EQ(Popup_IsShown(app_), 1);
  app_->screenRect.dx = 100;
  EXPECT_EQ(Applet_OnScreenResize(app_), 1);
  EXPECT_EQ(app_->screenMode, MODE_START_MESSAGE);
  EXPECT_EQ(Popup_IsShown(app_), 1);
  advance(150);
  EXPECT_EQ(IPopup_IsActive(app_->page->popup), 1);
  EXPECT_EQ(at(3, 3), kBackground);
}

TEST_F(ScreenTest, StartMessageIsAPopupOverTheBackground) {
  start();
  // As a start leaves the screen: mode 4, the splash screen, then built-in page 20.
  app_->screenMode = MODE_PAGE;
  Applet_DrawSplashScreenPlain(app_);
  Applet_ShowBuiltinPage(app_, BUILTIN_START_MESSAGE, MODE_PAGE, 0, nullptr);
  EXPECT_EQ(app_->screenMode, MODE_START_MESSAGE);
  EXPECT_EQ(app_->prevScreenMode, MODE_PAGE);
  EXPECT_EQ(app_->builtinPageId, 301);
  EXPECT_EQ(Popup_GetBaseMode(app_), MODE_PAGE);
  advance(150);
  shot("start_message");
  EXPECT_EQ(IPopup_IsActive(app_->page->popup), 1);
  EXPECT_EQ(app_->page->popupRect.x, 10);
  EXPECT_EQ(app_->page->popupRect.dx, 220);
  EXPECT_EQ(app_->page->popupRect.dy, 300);
  // The box in the popup colour inside its frame, the background in string 30's colour around it.
  EXPECT_EQ(at(5, 5), kBackground);
  EXPECT_EQ(at(234, 160), kBackground);
  EXPECT_EQ(at(120, 314), kBackground);
  EXPECT_NE(at(11, 160), kBackground) << "the box's left edge";
  EXPECT_TRUE(any(228, 40, 8, 200, kBlack)) << "the shadow right of the box";
  EXPECT_TRUE(any(40, 308, 160, 8, kBlack)) << "the shadow below the box";
  EXPECT_TRUE(any(10, 40, 6, 200, kPopupBox)) << "the box's rim";
  // Its soft keys are on the bar.
  EXPECT_EQ(std::u16string(Host_State().label1), u"確定");
  EXPECT_EQ(std::u16string(Host_State().label2), u"取消");
}

TEST_F(ScreenTest, NoticesAndQuestionArePopupPages) {
  start();
  for (int id : {332, 333, 334, 336, 337, 338, 339, 340, 342, 343, 344, 346, 347, 349, 351, 362, 368, 373}) {
    char page[8192];
    ASSERT_GT(Res_LoadString(env_->shell, static_cast<std::uint32_t>(id), page, sizeof page), 0) << id;
    EXPECT_EQ(Popup_IsPopupPage(app_, page), 1) << id;
    EXPECT_NE(std::strstr(page, "href=\"device:"), nullptr) << id;
  }
  struct Link {
    int id;
    const char* link;
  };
  for (const Link& l : std::vector<Link>{{301, "device:init_ok\""}, {301, "device:init_ok_always\""},
                                         {301, "device:init_no\""}, {311, "device:gps_ok\""}, {311, "device:no\""},
                                         {311, "device:native_fnc?name=satinfo\""}, {336, "satinfo"}, {338, "device:backward\""},
                                         {339, "device:mapclose\""}, {340, "device:modify\""}, {344, "device:reroute\""},
                                         {347, "device:reroute&guide=1&pos=1\""}, {349, "device:gps_retry\""},
                                         {349, "device:gps_retno\""}, {351, "device:reroute&guide=1\""},
                                         {362, "device:backward\""}, {373, "device:exit\""}}) {
    char page[8192];
    Res_LoadString(env_->shell, static_cast<std::uint32_t>(l.id), page, sizeof page);
    EXPECT_NE(std::strstr(page, l.link), nullptr) << l.id << " " << l.link;
  }
  char help[64];
  Res_LoadString(env_->shell, 364, help, sizeof help);
  EXPECT_STREQ(help, "file://maphelp.htm");
  app_->screenMode = MODE_MAP;
  Applet_ShowBuiltinPage(app_, BUILTIN_POS_QUESTION, MODE_MAP, 0, nullptr);
  EXPECT_EQ(app_->screenMode, MODE_POS_QUESTION);
  EXPECT_EQ(app_->builtinPageId, 311);
  EXPECT_EQ(Popup_GetBaseMode(app_), MODE_MAP);
  Applet_ShowRequestError(app_, 20, MODE_MAP);
  EXPECT_EQ(app_->screenMode, MODE_NOTICE);
  EXPECT_EQ(app_->builtinPageId, 337);
  Applet_ShowRequestError(app_, 3, MODE_MAP);
  EXPECT_EQ(app_->builtinPageId, 336);
  EXPECT_EQ(Popup_GetBaseMode(app_), MODE_MAP) << "a notice over a notice keeps the mode under the popup";
  Applet_ShowRequestError(app_, 0, MODE_PAGE);
  EXPECT_EQ(app_->screenMode, MODE_NOTICE);
  Applet_ShowRequestError(app_, 6, MODE_PAGE);
  EXPECT_EQ(app_->screenMode, MODE_CLOSING);
}

TEST_F(ScreenTest, MissingPagesAndTextPages) {
  start();
  app_->screenMode = MODE_PAGE;
  // A notice that the package lacks: "Out of Memory", the mode is that of the error text only.
  Applet_ShowBuiltinPage(app_, BUILTIN_NOTICE, MODE_PAGE, 4242, nullptr);
  EXPECT_EQ(app_->screenMode, MODE_CLOSING);
  EXPECT_EQ(app_->lastError, APPERR_NO_MEMORY);
  // An unknown page code has no resource.
  app_->screenMode = MODE_PAGE;
  Applet_ShowBuiltinPage(app_, 77, MODE_PAGE, 0, nullptr);
  EXPECT_EQ(app_->screenMode, MODE_CLOSING);
  // "file://maphelp.htm" without a stock-page cache: no change of mode.
  app_->screenMode = MODE_PAGE;
  Applet_ShowBuiltinPage(app_, BUILTIN_NOTICE, MODE_PAGE, 364, nullptr);
  EXPECT_EQ(app_->screenMode, MODE_PAGE);
  // An empty text page: "General Error".
  Applet_ShowBuiltinPage(app_, BUILTIN_TEXT_PAGE, MODE_PAGE, 0, "");
  EXPECT_EQ(app_->screenMode, MODE_CLOSING);
  EXPECT_EQ(app_->lastError, APPERR_GENERAL);
  // A text page: string 11000 in front, kept for the resume.
  app_->screenMode = MODE_PAGE;
  Applet_ShowBuiltinPage(app_, BUILTIN_TEXT_PAGE, MODE_PAGE, 0, "<html><body>hello</body></html>");
  EXPECT_EQ(app_->screenMode, MODE_TEXT_PAGE);
  EXPECT_EQ(app_->builtinPageId, -1);
  EXPECT_STREQ(app_->textPage, "<zv_popup><html><body>hello</body></html>");
  // A popup text is taken as it is.
  Applet_ShowBuiltinPage(app_, BUILTIN_TEXT_PAGE, MODE_PAGE, 0, "<zv_popup label=x><html>a</html>");
  EXPECT_STREQ(app_->textPage, "<zv_popup label=x><html>a</html>");
  // A resource page clears the text page.
  Applet_ShowBuiltinPage(app_, BUILTIN_START_MESSAGE, MODE_PAGE, 0, nullptr);
  EXPECT_EQ(app_->textPage[0], '\0');
}

TEST_F(ScreenTest, LongTextPageIsCutAtAWholeCharacter) {
  start();
  // 2,000 bytes of three-byte characters: the prefix (10 bytes) and the text fit 1,023 bytes.
  std::string text;
  while (text.size() < 2000) text += "路";
  Applet_ShowBuiltinPage(app_, BUILTIN_TEXT_PAGE, MODE_PAGE, 0, text.c_str());
  const std::string kept = app_->textPage;
  EXPECT_LE(kept.size(), 1023u);
  EXPECT_EQ(kept.compare(0, 10, "<zv_popup>"), 0);
  EXPECT_EQ((kept.size() - 10) % 3, 0u) << "no character is cut in two";
  EXPECT_GT(kept.size(), 1020u);
  EXPECT_EQ(std::string(app_->pageBuffer), kept) << "the page shown is the page kept";
}

TEST_F(ScreenTest, DataFolderPackageWithBadValues) {
  // A replacement package without start images, with a colour that is not hexadecimal and
  // notices that name stock pages.
  const std::string name32(32, 'b');
  nav::package::Writer w;
  w.add("30.STR", nav::package::string_entry_bytes(u"zz8400"));
  w.add("364.STR", nav::package::string_entry_bytes(u"file://page.htm"));
  w.add("365.STR", nav::package::string_entry_bytes(u"file://help.htm"));
  w.add("366.STR", nav::package::string_entry_bytes(u"file://" + std::u16string(name32.begin(), name32.end())));
  w.add("367.STR", nav::package::string_entry_bytes(u"file://missing.htm"));
  use_mviewer(w.finish());
  nav::package::Writer stock;
  const std::string page = "<html><body>Stock page</body></html>";
  const std::string popup = "<zv_popup><html><body>named long</body></html>";
  stock.add("page.htm", std::vector<std::uint8_t>(page.begin(), page.end()));
  stock.add("help.htm", std::vector<std::uint8_t>(popup.begin(), popup.end()));
  const std::vector<std::uint8_t> db = stock.finish();
  start();
  device_.write_file("Nav/stockpage.db", std::string_view(reinterpret_cast<const char*>(db.data()), db.size()));
  EXPECT_EQ(images_loaded_, 0) << "a missing start image fails the start";
  EXPECT_EQ(Applet_GetResColor(app_, RES_STR_BACKGROUND), 0u);
  EXPECT_EQ(Applet_GetResColor(app_, 301), APP_DEFAULT_COLOUR);
  // A stock page that is not a popup page goes to the viewer.
  app_->screenMode = MODE_PAGE;
  Applet_ShowBuiltinPage(app_, BUILTIN_NOTICE, MODE_PAGE, 364, nullptr);
  EXPECT_EQ(app_->screenMode, MODE_NOTICE);
  EXPECT_EQ(app_->builtinPageId, 364);
  EXPECT_EQ(std::string(app_->pageBuffer), page);
  // A popup stock page goes to the popup; a name of 32 characters and a missing page change
  // nothing.
  app_->screenMode = MODE_PAGE;
  Applet_ShowBuiltinPage(app_, BUILTIN_NOTICE, MODE_PAGE, 365, nullptr);
  EXPECT_EQ(app_->screenMode, MODE_NOTICE);
  EXPECT_EQ(std::string(app_->pageBuffer), popup);
  for (int id : {366, 367}) {
    app_->screenMode = MODE_PAGE;
    Applet_ShowBuiltinPage(app_, BUILTIN_NOTICE, MODE_PAGE, id, nullptr);
    EXPECT_EQ(app_->screenMode, MODE_PAGE) << id;
  }
}

}  // namespace
