// Popup pages: recognising them, the screen under them, storing, showing again and saving their
// state, their keys and notifications; the object rewrite and the tag attribute reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nav/applet/core/tests/core_fixture.h"

namespace {

using namespace coretest;

// ---- Object rewrite ----

std::string rewrite(std::string page) {
  // The rewrite works in place on the raw buffer, so the page is taken by value and the caller's
  // text stays intact for comparison. The function gets no applet here, and it returns 1 even when
  // no object in the page qualifies.
  EXPECT_EQ(Page_RewriteObjects(nullptr, page.data()), 1);
  return page;
}
// Pads with blanks up to the length of the object that was replaced. The length must not be below
// the text's own size: the unsigned subtraction would wrap and the string constructor would throw.
std::string padded(const std::string& text, std::size_t length) { return text + std::string(length - text.size(), ' '); }

// An object becomes a link only with data "mshop1", type "brew" in lower case, an "itemid" that
// has a value, and a closing tag. When one of these is missing the page must come back byte for
// byte. The link takes the object's place and blanks fill the rest, so the text behind it keeps
// its offset.
TEST(PageRewriteObjects, Table) {
  // The blanks around "&" and "=" are there on purpose: the link must carry "mx=1&my=2".
  const std::string param_value = "<param name=\"param\" value=\"mx=1 & my = 2\">";
  const std::string object = "<object data=\"mshop1\" type=\"brew\" standby=\"Go there\"><param name=\"itemid\" value=\"12\">" +
                             param_value + "</object>";
  struct Case {
    std::string name, page, want;
  };
  // The numeric pad lengths are the sizes of the source objects. For "no standby, no param" the
  // opening tag has 30 characters, the itemid param 27 and the closing tag 9, which makes 66; the
  // "x" behind it must stay at offset 66.
  const std::vector<Case> cases = {
      {"qualifying object", "<p>" + object + "</p>",
       "<p>" + padded("<a href=\"device:mapone?mx=1&my=2\">Go there</a><br>", object.size()) + "</p>"},
      {"other case of the type", "<object data=mshop1 type=BREW standby=x><param name=itemid value=1></object>",
       "<object data=mshop1 type=BREW standby=x><param name=itemid value=1></object>"},
      {"other data", "<object data=mshop2 type=brew standby=x><param name=itemid value=1></object>",
       "<object data=mshop2 type=brew standby=x><param name=itemid value=1></object>"},
      {"no itemid", "<object data=mshop1 type=brew standby=x><param name=param value=1></object>",
       "<object data=mshop1 type=brew standby=x><param name=param value=1></object>"},
      {"itemid without a value", "<object data=mshop1 type=brew><param name=itemid></object>",
       "<object data=mshop1 type=brew><param name=itemid></object>"},
      {"no standby, no param", "<object data=mshop1 type=brew><param name=itemid value=1></object>x",
       padded("<a href=\"device:mapone?\"></a><br>", 66) + "x"},
      {"a later param replaces", "<object data=mshop1 type=brew standby=s><param name=itemid value=1><param name=param value=a>"
                                 "<param name=param value=b></object>",
       padded("<a href=\"device:mapone?b\">s</a><br>", 128)},
      {"no closing tag", "<object data=mshop1 type=brew standby=s><param name=itemid value=1><param name=param value=a>",
       "<object data=mshop1 type=brew standby=s><param name=itemid value=1><param name=param value=a>"},
      {"no object", "<p>plain</p>", "<p>plain</p>"},
  };
  for (const Case& c : cases) {
    const std::string got = rewrite(c.page);
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_EQ(got.size(), c.page.size()) << c.name;
  }
  // Two objects in one page: both become links.
  const std::string two = rewrite(object + "|" + object);
  // The second search starts at 1 to pass over the first link. The second link must begin where
  // the second object began, one separator after the first object's full length, which holds only
  // if the first was padded to its old size.
  EXPECT_EQ(two.find("<a href"), 0u);
  EXPECT_EQ(two.find("<a href", 1), object.size() + 1);
}

TEST(PageRewriteObjects, LongStandbyTextWithParams) {
  // The standby text fills 1,023 bytes; the param values have room of their own.
  const std::string standby(1023, 's');
  const std::string param(600, 'p');
  // The link needs 23 + 600 + 2 + 1,023 + 8 = 1,656 bytes, while the three long values alone give
  // the object 2,523, so the result fits in the object's place.
  std::string page = "<object data=mshop1 type=brew standby=\"" + standby + "\"><param name=itemid value=\"" +
                     std::string(900, 'i') + "\"><param name=param value=\"" + param + "\"></object>";
  const std::size_t length = page.size();
  ASSERT_EQ(Page_RewriteObjects(nullptr, page.data()), 1);
  EXPECT_EQ(page.size(), length);
  // Searching backwards from position 0 can match only at the start, so this is a "starts with"
  // test; the padding behind the link is not compared.
  EXPECT_EQ(page.rfind("<a href=\"device:mapone?" + param + "\">" + standby + "</a><br>", 0), 0u);
  // An over-long standby text is cut to 1,023 bytes.
  std::string longer = "<object data=mshop1 type=brew standby=\"" + std::string(3000, 't') +
                       "\"><param name=itemid value=1></object>";
  ASSERT_EQ(Page_RewriteObjects(nullptr, longer.data()), 1);
  EXPECT_EQ(longer.rfind("<a href=\"device:mapone?\">" + std::string(1023, 't') + "</a><br>", 0), 0u);
}

// The size counts the terminating zero: size 3 yields "ab" of "abc", and size 0 finds nothing. Two
// double-byte characters need 5 bytes, so with size 4 the second is dropped whole instead of being
// split. Unquoted values end at a blank or ">", quoted ones at the closing quote, and a tag
// without ">" has no attributes.
TEST(PageGetTagAttr, Table) {
  struct Case {
    std::string tag;
    const char* name;
    int size;
    int found;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"<a href=\"x y\" t=1>", "href=", 16, 1, "x y"},
      {"<a href=x y>", "href=", 16, 1, "x"},
      {"<a href=abc>", "href=", 3, 1, "ab"},
      {"<a href=abc>", "src=", 16, 0, ""},
      {"<a href=abc>", "href=", 0, 0, ""},
      {"<a href=abc", "href=", 16, 0, ""},
      {"<a>href=abc", "href=", 16, 0, ""},     // after the tag's end
      {"<a HREF=abc>", "href=", 16, 0, ""},    // names are case-sensitive
      {"<a v=\x81\x20z>", "v=", 16, 1, "\x81\x20z"},  // a blank as a second byte does not end it
      {"<a v=\x81\x40\x81\x40>", "v=", 4, 1, "\x81\x40"},  // a pair that does not fit is left out
      {"<a v=\x81\x40\x81\x40>", "v=", 5, 1, "\x81\x40\x81\x40"},
      {"<a v=\"\x81\">", "v=", 16, 1, "\x81"},  // a lead byte before the closing quote
  };
  for (const Case& c : cases) {
    std::string tag = c.tag;
    // Eight guard bytes follow the size the function is told about, so a write past the output
    // shows up as a changed "#".
    std::vector<char> out(static_cast<std::size_t>(c.size) + 8, '#');
    // With size 0 the first byte already belongs to the guard and has to stay "#", so the marker
    // is set only when there is a real output byte.
    if (c.size > 0) out[0] = 'Q';
    EXPECT_EQ(Page_GetTagAttr(tag.data(), c.name, out.data(), c.size), c.found) << c.tag;
    // The tag is passed as writable memory, so a change made while parsing has to be undone before
    // the function returns.
    EXPECT_EQ(tag, c.tag) << "the tag is given back as it was";
    EXPECT_EQ(std::string(out.data() + c.size, 8), std::string(8, '#')) << c.tag << ": written past the output";
    if (c.found) EXPECT_EQ(std::string(out.data()), c.want) << c.tag;
  }
}

// ---- Popup pages on the screen ----

class PopupPages : public CoreTest {
 protected:
  const char* kPage = "<zv_popup><html><body>notice<br><a href=\"device:no\">OK</a></body></html>";
};

// The tag may stand before or after the document, but the bare word in the body text does not
// count, and a null page is simply not a popup. Releasing the control turns recognition off until
// it is created again.
TEST_F(PopupPages, RecognisedAnywhereWhileTheControlExists) {
  start();
  EXPECT_EQ(Popup_IsPopupPage(app_, "<zv_popup><html>x</html>"), 1);
  EXPECT_EQ(Popup_IsPopupPage(app_, "<html><body>x</body></html><zv_popup>"), 1);
  EXPECT_EQ(Popup_IsPopupPage(app_, "<html><body>zv_popup</body></html>"), 0);
  EXPECT_EQ(Popup_IsPopupPage(app_, nullptr), 0);
  Popup_Release(app_);
  EXPECT_EQ(Popup_IsPopupPage(app_, "<zv_popup>"), 0) << "without the control it is an ordinary page";
  // The result is 1 although the control was released just before, so it does not tell a caller
  // that a popup is on the screen.
  EXPECT_EQ(Popup_ShowPage(app_, "<zv_popup>", nullptr, 1), 1);
  EXPECT_EQ(Popup_Create(app_), 1);
  EXPECT_NE(app_->page->popup, nullptr);
}

// The result tells what now lies under the popup: 3 the plain background, 2 the page shown again,
// 1 the map, 0 nothing drawn. With no base mode stored, the current screen mode decides between
// the background and nothing.
TEST_F(PopupPages, BaseUnderThePopup) {
  start();
  struct Case {
    const char* name;
    int base, mode;
    long history_empty, mode_flag;
    int want;
    std::vector<std::string> calls;
    bool background;
  };
  const std::vector<Case> cases = {
      {"page, empty history", MODE_PAGE, MODE_POPUP, 1, 0, 3, {"Browser_IsHistoryEmpty()"}, true},
      {"page with history", MODE_PAGE, MODE_POPUP, 0, 0, 2, {"Browser_IsHistoryEmpty()", "Browser_ReshowPage()"}, false},
      {"map without a viewer", MODE_MAP, MODE_POPUP, 1, 0, 1, {"Pos_Pause()"}, false},
      {"map, session resumed", MODE_MAP, MODE_POPUP, 1, 1, 0, {}, false},
      {"nothing under the start message", 0, MODE_START_MESSAGE, 1, 0, 3, {}, true},
      {"nothing under mode 21", 0, MODE_NO_SCREEN_21, 1, 0, 3, {}, true},
      {"nothing under mode 5", 0, MODE_NO_SCREEN_5, 1, 0, 3, {}, true},
      {"nothing in another mode", 0, MODE_NOTICE, 1, 0, 0, {}, false},
  };
  for (const Case& c : cases) {
    // The reset also drops scripted answers, so it has to come before the answer for this case.
    // Clearing the screen to white then makes each background pixel proof that this call drew it.
    reset();
    answer("Browser_IsHistoryEmpty", c.history_empty);
    clear_screen();
    app_->page->popupBaseMode = static_cast<std::uint8_t>(c.base);
    app_->map->modeFlag = static_cast<std::uint8_t>(c.mode_flag);
    app_->screenMode = static_cast<std::uint8_t>(c.mode);
    EXPECT_EQ(Popup_DrawBase(app_), c.want) << c.name;
    EXPECT_EQ(app_->screenMode, c.mode) << c.name << ": the mode is given back";
    EXPECT_EQ(call_texts(), c.calls) << c.name;
    // Three points far apart, so that a background covering only part of the screen is noticed.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {120, 160}, {238, 318}})
      EXPECT_EQ(at(x, y), c.background ? kBackground : kWhite) << c.name;
  }
  // A purged map cache draws nothing.
  reset();
  app_->map->viewer = reinterpret_cast<IMViewer*>(app_);
  answer("IMViewer_IsCachePurged", 1);
  app_->page->popupBaseMode = MODE_MAP;
  app_->map->modeFlag = 0;
  EXPECT_EQ(Popup_DrawBase(app_), 0);
  // A viewer without draw flags 2 and 4 is asked to redraw at the current position.
  reset();
  // The base mode, mode flag and viewer carry over from the step above; only the recording and its
  // answers were reset. The cache therefore counts as present and the draw flags read as 0.
  EXPECT_EQ(Popup_DrawBase(app_), 1);
  EXPECT_EQ(call_texts(), (std::vector<std::string>{"IMViewer_IsCachePurged()", "IMViewer_GetDrawFlags()",
                                                    "IMViewer_SetDrawFlags(0x500)", "MapScreen_ShowCurrent()", "Pos_Pause()"}));
  // With draw flag 2 set it is not.
  reset();
  answer("IMViewer_GetDrawFlags", 2);
  EXPECT_EQ(Popup_DrawBase(app_), 1);
  EXPECT_EQ(count("MapScreen_ShowCurrent"), 0);
  app_->map->viewer = nullptr;
}

// With no page in the history there is nothing to show again, so the background lies under the
// popup and leaving it loads the top page.
TEST_F(PopupPages, LeavingAPopupOverAnEmptyHistory) {
  start();
  clear_screen();
  app_->screenMode = MODE_PAGE;
  Popup_SetBaseMode(app_, MODE_PAGE);
  ASSERT_EQ(Popup_ShowPage(app_, kPage, nullptr, 1), 1);
  app_->screenMode = MODE_POPUP;
  // The plain background stands at once, before the opening animation.
  EXPECT_EQ(at(120, 160), kBackground);
  advance(150);
  shot("popup_over_background");
  // After the animation a point outside the box must still show the background, so the popup has
  // not painted over the whole screen.
  EXPECT_EQ(at(3, 3), kBackground);
  EXPECT_TRUE(any(10, 40, 6, 200, kPopupBox)) << "the box's rim";
  Popup_SetBaseMode(app_, MODE_MAP);
  EXPECT_EQ(Popup_GetBaseMode(app_), MODE_PAGE) << "the base is kept while the popup is open";
  // KEY_CLR: the control closes, then the applet returns to the page under it.
  EXPECT_EQ(IPopup_HandleEvent(app_->page->popup, EVT_KEY, KEY_CLR, 0), 0);
  put_stock_package();
  reset();
  EXPECT_EQ(Popup_HandleKey(app_, EVT_KEY, KEY_CLR), 1);
  EXPECT_EQ(app_->screenMode, MODE_PAGE);
  // Leaving clears the base mode, which also ends the hold on it, so the next popup can set its
  // own.
  EXPECT_EQ(Popup_GetBaseMode(app_), 0);
  EXPECT_EQ(call_texts(), (std::vector<std::string>{"Browser_IsHistoryEmpty()", "Browser_LoadTopPage(4,0)"}));
  // Other keys do nothing.
  reset();
  EXPECT_EQ(Popup_HandleKey(app_, EVT_KEY, KEY_SELECT), 1);
  EXPECT_TRUE(calls().empty());
}

// The state has to be saved while the popup is open, since a closed one has none. The test saves,
// closes, and then expects the clear key to bring back both the page and the state.
TEST_F(PopupPages, ClearDuringARequestShowsTheStoredPageWithItsState) {
  start();
  const std::string page = std::string("<zv_popup><html><body>") +
                           "<a href=a>one</a><br><a href=b>two</a><br><a href=c>three</a></body></html>";
  ASSERT_EQ(Popup_StorePage(app_, page.c_str(), "http://host/pop.html"), 1);
  // The address is stored in front of the page, parted from it by an empty line, so one text holds
  // all that showing it again needs.
  EXPECT_EQ(std::string(app_->page->popupPage), "http://host/pop.html\r\n\r\n" + page);
  EXPECT_EQ(Popup_StorePage(app_, "<html>plain</html>", "http://host/x"), 0) << "an ordinary page is not stored";
  EXPECT_EQ(Popup_StorePage(app_, page.c_str(), nullptr), 0);
  ASSERT_EQ(Popup_Reshow(app_), 1);
  advance(150);
  EXPECT_EQ(IPopup_IsActive(app_->page->popup), 1);
  // Moving the selection makes the state differ from that of a freshly opened popup; otherwise a
  // lost state could go unnoticed.
  IPopup_HandleEvent(app_->page->popup, EVT_KEY, KEY_DOWN, 0);
  ASSERT_EQ(Popup_SaveState(app_), 1);
  ASSERT_NE(app_->page->popupState, nullptr);
  // A copy, because the applet owns the saved text and may free or replace it in the calls below.
  const std::string state = app_->page->popupState;
  EXPECT_FALSE(state.empty());
  // A request from the popup runs; KEY_CLR ends it and shows the popup again with that state.
  app_->requestRunning = 1;
  app_->screenMode = MODE_POPUP;
  IPopup_Close(app_->page->popup);
  reset();
  EXPECT_EQ(Popup_HandleKey(app_, EVT_KEY, KEY_CLR), 1);
  EXPECT_EQ(count("Browser_EndRequest"), 1);
  advance(150);
  EXPECT_EQ(IPopup_IsActive(app_->page->popup), 1);
  char again[2048];
  ASSERT_GT(IPopup_SaveState(app_->page->popup, again, sizeof again), 0);
  EXPECT_EQ(std::string(again), state);
  // Without a stored page the applet closes instead.
  Popup_FreeTexts(app_);
  app_->requestRunning = 1;
  EXPECT_EQ(Popup_HandleKey(app_, EVT_KEY, KEY_CLR), 1);
  // The popup shown again above is still open, so its state can be saved even though the stored
  // texts were freed. Recreating the control then drops that state and leaves the popup closed.
  EXPECT_EQ(Popup_SaveState(app_), 1);
  Popup_Recreate(app_);
  EXPECT_EQ(app_->page->popupState, nullptr);
  EXPECT_EQ(Popup_SaveState(app_), 0) << "a popup that is not open has no state";
}

TEST_F(PopupPages, LongStateIsNotCut) {
  start();
  std::string page = "<zv_popup><html><body><form>";
  for (int i = 0; i < 60; ++i)
    page += "<input type=text name=field" + std::to_string(i) + std::string(20, 'n') + " value=" + std::string(30, 'v') + ">";
  page += "</form></body></html>";
  ASSERT_EQ(Popup_ShowPage(app_, page.c_str(), nullptr, 0), 1);
  advance(150);
  // Called without a buffer, the control returns the length it needs. The buffer gets one byte
  // more for the terminating zero, and a negative result is raised to 0 before the conversion to
  // an unsigned size.
  const std::int32_t length = IPopup_SaveState(app_->page->popup, nullptr, 0);
  std::vector<char> whole(static_cast<std::size_t>(std::max(length, 0)) + 1);
  IPopup_SaveState(app_->page->popup, whole.data(), static_cast<std::int32_t>(whole.size()));
  ASSERT_EQ(Popup_SaveState(app_), 1);
  EXPECT_EQ(std::string(app_->page->popupState), std::string(whole.data()));
  ASSERT_GT(length, 2048) << "the page gives a state longer than 2,048 bytes";
  EXPECT_GT(std::strlen(app_->page->popupState), 2048u) << "kept whole, longer than the old work buffer";
}

// A link in a popup is not followed inside the notification: its address is stored first and an
// own event is posted after that. The popup was never opened here, so the base mode is cleared as
// well.
TEST_F(PopupPages, NotificationsPostTheLinkEvent) {
  start();
  HtmlNotify link{};
  link.code = HTML_NOTIFY_LINK;
  link.address = "device:no";
  app_->page->popupBaseMode = MODE_PAGE;
  Browser_OnPopupNotify(app_, &link);
  EXPECT_EQ(call_texts(), std::vector<std::string>{"Browser_StorePendingLink(device:no)"});
  EXPECT_EQ(app_->pendingEvents, 1) << "own event 0x701D was posted";
  EXPECT_EQ(Popup_GetBaseMode(app_), 0) << "a link from a closed popup clears the mode under it";
  // Storing the link now fails, so no second event may be posted: the count stays at 1 and the
  // applet goes to the closing screen.
  answer("Browser_StorePendingLink", 0);
  Browser_OnPopupNotify(app_, &link);
  EXPECT_EQ(app_->pendingEvents, 1);
  EXPECT_EQ(app_->screenMode, MODE_CLOSING) << "no memory for the link";
  // Code 5 lays the popup out again.
  HtmlNotify redraw{};
  redraw.code = HTML_NOTIFY_CLOSED;
  // The rectangle is emptied first, so the width of 220 can come only from the new layout.
  app_->page->popupRect = NavRect{};
  Browser_OnPopupNotify(app_, &redraw);
  EXPECT_EQ(app_->page->popupRect.dx, 220);
  // Own events outside the range are refused.
  EXPECT_EQ(Applet_PostEvent(app_, CLSID_NAVAPPLET, 0x7000, 0, 0), 0);
  EXPECT_EQ(Applet_PostEvent(app_, CLSID_NAVAPPLET, 0x7FFF, 0, 0), 0);
  // A refused event must not be counted as pending, so the count is still the 1 from the link
  // above.
  EXPECT_EQ(app_->pendingEvents, 1);
}

}  // namespace
