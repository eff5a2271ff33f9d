// The popup control on the fake clock: the opening boxes, the frame in its two size classes with
// and without a label, the popup's keys and actions, states given during the opening, and the
// shared slots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nav/applet/markup/tests/markup_fixture.h"
#include "nav/applet/markup/zvjpopup.h"
#include "nav/env/applet.h"
#include "nav/env/helpers.h"

namespace {

using namespace markuptest;

constexpr NavRGB kBox = NAV_RGB(240, 220, 160);

class PopupTest : public MarkupScreen {
 protected:
  void SetUp() override {}
  void open_screen(int width, int height) {
    start(width, height);
    ASSERT_EQ(IPopup_New(env_->shell, Env_GetModule(env_), &popup_), NAV_SUCCESS);
    p_ = static_cast<Popup*>(popup_);
    IPopup_SetNotifyFn(popup_, record, this);
    IPopup_SetOption(popup_, HTMLOPT_WEB, reinterpret_cast<std::uintptr_t>(web()));
  }
  void release_controls() override {
    if (popup_) IPopup_Release(popup_);
    popup_ = nullptr;
  }
  static void record(void* user, HtmlNotify* n) {
    if (n->code == HTML_NOTIFY_LINK) static_cast<PopupTest*>(user)->links_.push_back(n->address ? n->address : "");
  }
  void place(int x, int y, int dx, int dy) {
    const NavRect r{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(dx),
                    static_cast<std::int16_t>(dy)};
    IPopup_SetRect(popup_, &r);
  }
  int key(std::uint16_t k) { return IPopup_HandleEvent(popup_, EVT_KEY, k, 0); }
  // Opens the page and runs the whole opening.
  void open(const std::string& page) {
    IPopup_SetData(popup_, page.c_str(), -1);
    advance(110);
  }
  HtmlViewer3* inner() const { return static_cast<HtmlViewer3*>(p_->viewer); }

  IPopup* popup_ = nullptr;
  Popup* p_ = nullptr;
  std::vector<std::string> links_;
};

TEST_F(PopupTest, OpeningBoxesGrowEveryTwentyMilliseconds) {
  open_screen(240, 320);
  place(10, 10, 220, 300);
  clear_screen();
  IPopup_SetData(popup_, "<zv_popup><html><body bgcolor=#00FF00>inside</body></html>", -1);
  EXPECT_EQ(IPopup_IsOpening(popup_), 1);
  EXPECT_EQ(IPopup_IsActive(popup_), 0);
  advance(15);
  EXPECT_EQ(at(120, 160), kWhite);  // nothing before the first step
  const int cx = 120;
  const int cy = 160;
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    advance(20);
    const int x = cx - (cx - 10) * k / 5;
    const int y = cy - (cy - 10) * k / 5;
    const int w = 220 / 5 * k;
    const int h = 300 / 5 * k;
    EXPECT_EQ(at(x + 2, cy, {kBox}), kBox);
    EXPECT_EQ(at(x + w - 3, cy, {kBox}), kBox);
    EXPECT_EQ(at(cx, y + 2, {kBox}), kBox);
    EXPECT_EQ(at(x - 2, cy, {kBox}), kWhite);
    EXPECT_EQ(at(x + w + 2, cy), kBlack);  // the shadow, 4 pixels right and below
    EXPECT_EQ(at(cx, y + h + 2), kBlack);
    EXPECT_EQ(at(x + w + 6, cy), kWhite);
    if (k == 2) shot("popup_opening");
    EXPECT_EQ(IPopup_IsOpening(popup_), 1);
  }
  EXPECT_EQ(inner()->rect.dx, 0);  // the content waits for the fifth step
  advance(20);
  EXPECT_EQ(IPopup_IsOpening(popup_), 0);
  EXPECT_EQ(IPopup_IsActive(popup_), 1);
  EXPECT_EQ(inner()->rect.x, 18);
  EXPECT_EQ(inner()->rect.dx, 204);
  EXPECT_EQ(inner()->rect.dy, 284);
  shot("popup_open");
}

TEST_F(PopupTest, SmallFrameWithoutAndWithLabel) {
  open_screen(240, 320);
  place(10, 10, 220, 300);
  clear_screen();
  open("<zv_popup><html><body>plain</body></html>");
  ASSERT_EQ(IPopup_IsActive(popup_), 1);
  ASSERT_EQ(IPopup_Redraw(popup_), 1);
  shot("popup_small");
  EXPECT_EQ(at(232, 160), kBlack);        // shadow: box right edge 230, shadow to 234
  EXPECT_EQ(at(120, 312), kBlack);
  EXPECT_EQ(at(236, 160), kWhite);
  EXPECT_EQ(at(14, 160, {kBox}), kBox);   // the box, in its default colour
  EXPECT_EQ(at(17, 160), kBlack);         // the frame one pixel outside the inner viewer
  EXPECT_EQ(at(120, 17), kBlack);
  EXPECT_EQ(at(222, 160), kBlack);        // 18 + 204
  EXPECT_EQ(p_->viewer_rect.x, 18);
  EXPECT_EQ(p_->viewer_rect.y, 18);
  EXPECT_EQ(p_->viewer_rect.dx, 204);
  EXPECT_EQ(p_->viewer_rect.dy, 284);

  clear_screen();
  open("<zv_popup label=\"Say hello\" itemcolor=#FF0000 bgcolor=#0000FF><html><body>x</body></html>");
  ASSERT_EQ(IPopup_IsActive(popup_), 1);
  shot("popup_label");
  // The label's height in the small class's font.
  void* made = nullptr;
  ASSERT_EQ(IShell_CreateInstance(env_->shell, 0x101270E, &made), NAV_SUCCESS);
  NavFontInfo info{};
  IFont_GetInfo(static_cast<IFont*>(made), &info, sizeof info);
  IFont_Release(static_cast<IFont*>(made));
  const int h = info.ascent + info.descent;
  const NavRect& v = p_->viewer_rect;
  EXPECT_EQ(v.x, 18);
  EXPECT_EQ(v.dy, 300 - h - 20);
  EXPECT_EQ(at(14, 160), kBlue);
  EXPECT_EQ(at(120, v.y + v.dy), kBlack);  // the frame's lower line
  // The label: red text centred 4 pixels below the inner viewer, in the box.
  const int label_y = v.y + v.dy + 4;
  EXPECT_TRUE(any(60, label_y, 120, h, kRed));
  EXPECT_FALSE(any(10, label_y, 40, h, kRed));
  EXPECT_FALSE(any(200, label_y, 30, h, kRed));
  EXPECT_EQ(at(120, label_y - 2), kBlue);
}

TEST_F(PopupTest, LargeClass) {
  open_screen(480, 640);
  place(10, 10, 460, 620);
  clear_screen();
  open("<zv_popup label=Large><html><body>x</body></html>");
  ASSERT_EQ(IPopup_IsActive(popup_), 1);
  shot("popup_large");
  EXPECT_EQ(at(474, 320), kBlack);          // shadow 8: box to 470, shadow to 478
  EXPECT_EQ(at(479, 320), kWhite);
  EXPECT_EQ(at(20, 320, {kBox}), kBox);
  EXPECT_EQ(p_->viewer_rect.x, 26);         // margin 16
  EXPECT_EQ(p_->viewer_rect.dx, 460 - 32);
  EXPECT_EQ(at(25, 320), kBlack);
  // The large label class does not exist: the label is in the normal font.
  const int h = IDisplay_GetFontMetrics(env_->display, NAV_FONT_NORMAL, nullptr, nullptr);
  EXPECT_EQ(p_->viewer_rect.dy, 620 - h - 40);
}

TEST_F(PopupTest, ActionsAndKeys) {
  open_screen(240, 320);
  place(10, 10, 220, 300);
  // Not a popup page: the tag stands after the first "<html".
  IPopup_SetData(popup_, "<html><zv_popup></html>", -1);
  EXPECT_EQ(IPopup_IsOpening(popup_), 0);
  advance(200);
  EXPECT_EQ(IPopup_IsActive(popup_), 0);

  const char* base = "http://h/d/p.html";
  IPopup_SetOption(popup_, HTMLOPT_BASE_ADDRESS, reinterpret_cast<std::uintptr_t>(base));
  const std::string page = "<zv_popup label=" + std::string(70, 'L') + " action=a.html accesskey=select action=tel:123 accesskey=1 "
                           "action=/a.html accesskey=soft3 action=" + std::string(20, 'l') +
                           " accesskey=longerthan7><html><body>x</body></html>";
  open(page);
  ASSERT_EQ(IPopup_IsActive(popup_), 1);
  ASSERT_EQ(p_->key_count, 4);
  EXPECT_EQ(std::u16string(p_->label), std::u16string(63, u'L'));
  EXPECT_EQ(std::string(p_->keys[3].action), std::string(15, 'l'));
  EXPECT_STREQ(p_->keys[3].accesskey, "longert");
  EXPECT_EQ(key(KEY_SELECT), 1);
  EXPECT_EQ(key(KEY_1), 1);
  EXPECT_EQ(key(KEY_SOFT3), 1);
  EXPECT_EQ(links_, (std::vector<std::string>{"http://h/d/a.html", "tel:123", "http://h/a.html"}));
  // KEY_CLR without a "clear" key closes the popup and is left to the applet.
  EXPECT_EQ(key(KEY_CLR), 0);
  EXPECT_EQ(IPopup_IsActive(popup_), 0);
  EXPECT_EQ(p_->key_count, 0);
  EXPECT_EQ(key(KEY_SELECT), 0);

  // A "clear" key takes KEY_CLR.
  open("<zv_popup action=closed.html accesskey=clear><html>x</html>");
  links_.clear();
  EXPECT_EQ(key(KEY_CLR), 1);
  EXPECT_EQ(links_, std::vector<std::string>{"http://h/d/closed.html"});
  EXPECT_EQ(IPopup_IsActive(popup_), 1);

  // During the opening other keys are swallowed and KEY_CLR closes it.
  IPopup_SetData(popup_, page.c_str(), -1);
  advance(40);
  links_.clear();
  EXPECT_EQ(key(KEY_SELECT), 1);
  EXPECT_EQ(IPopup_HandleEvent(popup_, EVT_PEN_DOWN, 0, 0), 0);
  EXPECT_TRUE(links_.empty());
  EXPECT_EQ(key(KEY_CLR), 0);
  EXPECT_EQ(IPopup_IsOpening(popup_), 0);
  advance(200);
  EXPECT_EQ(IPopup_IsActive(popup_), 0);
  char out[64];
  EXPECT_EQ(IPopup_SaveState(popup_, out, sizeof out), -1);
}

TEST_F(PopupTest, StateGivenDuringTheOpeningComesWithTheContent) {
  open_screen(240, 320);
  place(10, 10, 220, 300);
  const std::string menus = "<zv_launcher style=11><zv_menu><zv_item><zv_item><zv_menu><zv_item><zv_item>";
  IPopup_SetData(popup_, ("<zv_popup>" + menus).c_str(), -1);
  advance(45);
  IPopup_RestoreState(popup_, "@lid=01011@");
  EXPECT_EQ(inner()->menu_count, 0);
  advance(60);
  ASSERT_EQ(IPopup_IsActive(popup_), 1);
  EXPECT_EQ(inner()->current_menu, 1);
  EXPECT_EQ(inner()->menus[1].selected, 1);
  EXPECT_EQ(inner()->focus_area, 1);
  char out[32];
  EXPECT_EQ(IPopup_SaveState(popup_, out, sizeof out), 11);
  EXPECT_STREQ(out, "@lid=01011@");
  IPopup_RestoreState(popup_, "@lid=00000@");
  EXPECT_EQ(inner()->current_menu, 0);

  // A tag without its ">" ends at the end of the text: the popup opens empty.
  open("<zv_popup label=unclosed");
  EXPECT_EQ(IPopup_IsActive(popup_), 1);
  EXPECT_EQ(std::u16string(p_->label), u"unclosed");
}

// Without a timer of the shell (all of them armed) a popup shows its content at once.
TEST_F(PopupTest, WithoutATimerOpensAtOnce) {
  open_screen(240, 320);
  place(10, 10, 220, 300);
  fill_timers();
  IPopup_SetData(popup_, "<zv_popup><html>at once</html>", -1);
  EXPECT_EQ(IPopup_IsOpening(popup_), 0);
  EXPECT_EQ(IPopup_IsActive(popup_), 1);
  EXPECT_EQ(p_->viewer_rect.dx, 204);
}

TEST_F(PopupTest, SharedSlotsReachTheInnerPage) {
  open_screen(240, 320);
  place(10, 10, 220, 300);
  open("<zv_popup><html><body><a href=x.html>one</a><a href=y.html>two</a></body></html>");
  ASSERT_EQ(IPopup_IsActive(popup_), 1);
  const PopupOps* ops = NavOps<PopupOps>(popup_);
  EXPECT_GE(ops->FindElem(popup_, "a", 1), 0);
  EXPECT_EQ(ops->FindElem(popup_, "a", 2), -1);
  EXPECT_EQ(ops->Forward12(popup_), -1);
  EXPECT_EQ(ops->Forward20(popup_), -1);
  EXPECT_EQ(IPopup_AddRef(popup_), 2u);
  EXPECT_EQ(IPopup_Release(popup_), 1u);
  EXPECT_EQ(IPopup_IsActive(popup_), 0);  // every release closes the popup
}

}  // namespace
