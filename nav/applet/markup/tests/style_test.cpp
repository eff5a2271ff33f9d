// The styled menus of launcher pages on a 240 x 320 control in the fixed test face: reading the
// menus, the keys of every style, style 200's grid, the pen, drawing probes on the back buffer,
// the "@lid=" state text, the menu bounds and style 25's queued keys on the fake clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nav/applet/markup/tests/markup_fixture.h"
#include "nav/applet/markup/zvjhtmlviewer3.h"
#include "nav/env/applet.h"
#include "nav/env/helpers.h"

namespace {

using namespace markuptest;

constexpr int kStyles[] = {11, 12, 21, 25, 31, 101, 111, 200};

// A launcher page: `menus` menus of `items` items each. Menu i has access key i + 1 unless
// `keys` is false, item j of menu i the action "aIJ" and access key j + 1.
struct PageSpec {
  int style = 11;
  int menus = 3;
  int items = 3;
  std::string launcher;            // more zv_launcher attributes
  std::string image = "n.bmp";     // the normal image of every menu
  std::string focus = "d.bmp";     // the focused image
  bool keys = true;
  std::string tail;                // text after the menus
};

std::string page_of(const PageSpec& s) {
  std::string page = "<zv_launcher style=" + std::to_string(s.style) + " menuwidth=60 " + s.launcher + ">\n";
  for (int i = 0; i < s.menus; ++i) {
    page += "<zv_menu normalimage=" + s.image + " downimage=" + s.focus + " guideimage=g.bmp title=\"Menu " +
            std::to_string(i) + "\" guide=\"guide of menu " + std::to_string(i) +
            "\" itemcolor=00FF00 textcolor=000000 bgcolor=FFFFFF textcolorsel=FFFFFF bgcolorsel=0000FF";
    if (s.keys) page += " accesskey=" + std::to_string(i + 1);
    page += ">\n";
    for (int j = 0; j < s.items; ++j) {
      page += "<zv_item title=\"Item " + std::to_string(i) + "." + std::to_string(j) + "\" guide=\"item guide\" action=a" +
              std::to_string(i) + std::to_string(j);
      if (s.keys) page += " accesskey=" + std::to_string(j + 1);
      page += ">\n";
    }
  }
  return page + s.tail;
}

class Launcher : public MarkupScreen {
 protected:
  void SetUp() override {
    MarkupScreen::SetUp();
    picture("n.bmp", 40, 20, kBlue);
    picture("d.bmp", 40, 20, kRed);
    picture("g.bmp", 30, 30, kGreen);
    picture("n16.bmp", 16, 16, kBlue);
    picture("n80.bmp", 80, 20, kBlue);
    picture("n70.bmp", 70, 50, kBlue);
    picture("d70.bmp", 70, 50, kRed);
    IHtmlViewer3* made = nullptr;
    ASSERT_EQ(IHtmlViewer3_New(env_->shell, Env_GetModule(env_), &made), NAV_SUCCESS);
    c_ = static_cast<HtmlViewer3*>(made);
    IHtmlViewer3_SetOption(c_, HTMLOPT_WEB, reinterpret_cast<std::uintptr_t>(web()));
    IHtmlViewer3_SetNotifyFn(c_, record, this);
    const NavRect r{0, 0, 240, 320};
    IHtmlViewer3_SetRect(c_, &r);
  }
  void release_controls() override {
    if (c_) IHtmlViewer3_Release(c_);
    c_ = nullptr;
  }
  static void record(void* user, HtmlNotify* n) {
    if (n->code == HTML_NOTIFY_LINK) static_cast<Launcher*>(user)->links_.push_back(n->address ? n->address : "");
  }
  void show(const PageSpec& s) {
    IHtmlViewer3_SetData(c_, page_of(s).c_str(), -1);
    links_.clear();
  }
  void state(int menu, int focus, int item = 0) {
    c_->current_menu = menu;
    c_->focus_area = static_cast<std::uint8_t>(focus);
    c_->menus[menu].selected = item;
  }
  int key(std::uint16_t k) { return IHtmlViewer3_HandleEvent(c_, EVT_KEY, k, 0); }
  int tap(int x, int y) {
    return IHtmlViewer3_HandleEvent(c_, EVT_PEN_DOWN, 0, static_cast<std::uint32_t>(x) << 16 | static_cast<std::uint32_t>(y));
  }
  int selected() const { return c_->menus[c_->current_menu].selected; }
  int rh() const { return c_->font_height + 4; }

  HtmlViewer3* c_ = nullptr;
  std::vector<std::string> links_;
};

TEST_F(Launcher, ReadsMenusItemsAndTheirDefaults) {
  const std::string long_url(80, 'u');
  const std::string page =
      "<zv_item title=Early action=early>"
      "<ZV_LAUNCHER style=21 itemcolor=102030 menunum=2 clrexit=1 bgcolor=zz>"
      "<zv_menu mode=sideways normalimage=x.bmp>"
      "<zv_menu normalimage=" + long_url + " textcolor=112233 bgcolor=445566 title=\"" + std::string(40, 'T') +
      "\" accesskey=7x>"
      "<zv_item title=A action=" + std::string(1100, 'x') + ">"
      "<zv_item title=B selected=1 textcolor=010203 bgcolorsel=nothex>"
      "<zv_launcher style=21 itemcolor=0000FF menunum=2 clrexit=1>"
      "<zv_menu selected=1 itemcolor=FF0000><zv_item>";
  IHtmlViewer3_SetData(c_, page.c_str(), -1);
  ASSERT_EQ(c_->launcher, 1);
  ASSERT_EQ(c_->menu_count, 2);  // the menu of an unknown mode is ignored
  ASSERT_EQ(c_->item_count, 4);
  // The item before any menu is kept and belongs to none.
  EXPECT_STREQ(c_->items[0].action, "early");
  EXPECT_EQ(c_->menus[0].first_item, 1);
  EXPECT_EQ(c_->menus[0].item_count, 2);
  EXPECT_EQ(c_->menus[1].first_item, 3);
  EXPECT_EQ(c_->current_menu, 1);
  EXPECT_EQ(c_->menus[0].selected, 1);
  const LauncherSettings& l = c_->launcher_settings;
  EXPECT_EQ(l.style, 21);
  EXPECT_EQ(l.menunum, 2);
  EXPECT_EQ(l.clrexit, 1);
  EXPECT_EQ(l.bg_colour, HV3_WHITE);  // the last zv_launcher gives none
  // Fields cut to their sizes.
  EXPECT_EQ(std::string(c_->menus[0].normal_url), long_url.substr(0, 63));
  EXPECT_EQ(std::u16string(c_->menus[0].title), std::u16string(31, u'T'));
  EXPECT_EQ(std::strlen(c_->items[1].action), 1023u);
  EXPECT_EQ(c_->menus[0].accesskey, '7');
  // Each menu takes the item colours of its own tag; each launcher the item panel's colour.
  EXPECT_EQ(c_->menus[0].item_colour, NAV_RGB(0x10, 0x20, 0x30));
  EXPECT_EQ(c_->menus[1].item_colour, kRed);
  EXPECT_EQ(c_->items[1].text_colour, NAV_RGB(0x11, 0x22, 0x33));
  EXPECT_EQ(c_->items[1].bg_colour, NAV_RGB(0x44, 0x55, 0x66));
  EXPECT_EQ(c_->items[1].text_colour_sel, NAV_RGB(0x44, 0x55, 0x66));  // the menu's bgcolor
  EXPECT_EQ(c_->items[1].bg_colour_sel, NAV_RGB(0x11, 0x22, 0x33));    // the menu's textcolor
  EXPECT_EQ(c_->items[2].text_colour, NAV_RGB(1, 2, 3));
  EXPECT_EQ(c_->items[2].bg_colour_sel, 0u);  // not hexadecimal
  EXPECT_EQ(c_->items[3].bg_colour, HV3_WHITE);
  EXPECT_EQ(c_->items[0].text_colour_sel, HV3_WHITE);  // the defaults before any menu
}

struct KeyCase {
  const char* name;
  PageSpec page;
  int menu, focus, item;
  std::uint16_t key;
  int result;
  int want_menu, want_focus, want_item;
  std::vector<std::string> links;
};

std::vector<KeyCase> key_cases() {
  std::vector<KeyCase> cases;
  for (int style : kStyles) {
    PageSpec p;
    p.style = style;
    cases.push_back({"down from the last", p, 2, 0, 0, KEY_DOWN, 1, 0, 0, 0, {}});
    cases.push_back({"up from the first", p, 0, 0, 0, KEY_UP, 1, 2, 0, 0, {}});
  }
  PageSpec grid;
  grid.style = 200;
  grid.menus = 7;
  grid.image = "n80.bmp";
  grid.launcher = "menunum=7";
  cases.push_back({"grid down from 5", grid, 5, 0, 0, KEY_DOWN, 1, 2, 0, 0, {}});
  cases.push_back({"grid up from 1", grid, 1, 0, 0, KEY_UP, 1, 4, 0, 0, {}});
  cases.push_back({"grid right from the last", grid, 6, 0, 0, KEY_RIGHT, 1, 0, 0, 0, {}});
  PageSpec wide;  // 15 columns for 3 menus
  wide.style = 200;
  wide.image = "n16.bmp";
  cases.push_back({"wide grid down from 0 stays", wide, 0, 0, 0, KEY_DOWN, 1, 0, 0, 0, {}});
  cases.push_back({"wide grid up from 1 stays", wide, 1, 0, 0, KEY_UP, 1, 1, 0, 0, {}});
  cases.push_back({"wide grid up from 0", wide, 0, 0, 0, KEY_UP, 1, 2, 0, 0, {}});
  PageSpec s101;
  s101.style = 101;
  cases.push_back({"101 right changes nothing", s101, 1, 0, 0, KEY_RIGHT, 1, 1, 0, 0, {}});
  cases.push_back({"101 select notifies", s101, 1, 0, 2, KEY_SELECT, 1, 1, 0, 2, {"a12"}});
  PageSpec s200;
  s200.style = 200;
  cases.push_back({"200 digit picks the menu", s200, 0, 0, 1, KEY_3, 1, 2, 0, 0, {"a20"}});
  PageSpec s21;
  s21.style = 21;
  cases.push_back({"21 digit picks the item", s21, 1, 0, 0, KEY_3, 1, 1, 1, 2, {"a12"}});
  cases.push_back({"21 right enters the items", s21, 1, 0, 0, KEY_RIGHT, 1, 1, 1, 0, {}});
  cases.push_back({"21 select on the menus enters", s21, 1, 0, 0, KEY_SELECT, 1, 1, 1, 0, {}});
  cases.push_back({"21 down on the items", s21, 1, 1, 2, KEY_DOWN, 1, 1, 1, 0, {}});
  cases.push_back({"21 up on the items", s21, 1, 1, 0, KEY_UP, 1, 1, 1, 2, {}});
  cases.push_back({"21 left leaves the items", s21, 1, 1, 2, KEY_LEFT, 1, 1, 0, 0, {}});
  cases.push_back({"21 select on the items", s21, 1, 1, 1, KEY_SELECT, 1, 1, 1, 1, {"a11"}});
  cases.push_back({"21 clear on the menus is kept", s21, 1, 0, 0, KEY_CLR, 1, 1, 0, 0, {}});
  PageSpec s11;
  cases.push_back({"11 clear on the menus is not handled", s11, 1, 0, 0, KEY_CLR, 0, 1, 0, 0, {}});
  PageSpec exit = s11;
  exit.launcher = "clrexit=1";
  cases.push_back({"clrexit on the menus", exit, 0, 0, 0, KEY_CLR, 1, 0, 0, 0, {"device:exit"}});
  cases.push_back({"clrexit on the items", exit, 0, 1, 2, KEY_CLR, 1, 0, 0, 0, {}});
  PageSpec shortcut;
  shortcut.keys = false;
  shortcut.tail = "<zv_shortcutkey accesskey=5 action=short5><zv_shortcutkey accesskey=right action=shortr>";
  cases.push_back({"shortcut 5", shortcut, 0, 0, 0, KEY_5, 1, 0, 0, 0, {"short5"}});
  cases.push_back({"digit without a match or a shortcut", shortcut, 0, 0, 0, KEY_6, 1, 0, 0, 0, {}});
  PageSpec shortcut200 = shortcut;
  shortcut200.style = 200;
  cases.push_back({"shortcut 5 in 200", shortcut200, 0, 0, 0, KEY_5, 1, 0, 0, 0, {"short5"}});
  PageSpec shortcut101 = shortcut;
  shortcut101.style = 101;
  cases.push_back({"right in 101 tries the shortcuts", shortcut101, 0, 0, 0, KEY_RIGHT, 1, 0, 0, 0, {"shortr"}});
  PageSpec soft = s11;
  soft.tail = "<zv_softkey accesskey=soft3 action=soft3page>";
  cases.push_back({"soft key", soft, 0, 0, 0, KEY_SOFT3, 1, 0, 0, 0, {"soft3page"}});
  cases.push_back({"default soft key", soft, 0, 0, 0, KEY_SOFT1, 1, 0, 0, 0, {"device:backward"}});
  return cases;
}

TEST_F(Launcher, KeysOfEveryStyle) {
  for (const KeyCase& k : key_cases()) {
    SCOPED_TRACE(std::string(k.name) + " in style " + std::to_string(k.page.style));
    show(k.page);
    ASSERT_GT(c_->menu_count, k.menu);
    state(k.menu, k.focus, k.item);
    EXPECT_EQ(key(k.key), k.result);
    EXPECT_EQ(c_->current_menu, k.want_menu);
    EXPECT_EQ(c_->focus_area, k.want_focus);
    EXPECT_EQ(selected(), k.want_item);
    EXPECT_EQ(links_, k.links);
  }
}

TEST_F(Launcher, PenOnMenusAndItems) {
  PageSpec p;
  p.style = 21;  // menus stacked at x 0, 20 pixels each; rows from (63, 2)
  show(p);
  state(0, 1, 2);
  EXPECT_EQ(tap(10, 25), 1);
  EXPECT_EQ(c_->current_menu, 1);
  EXPECT_EQ(selected(), 0);
  EXPECT_EQ(c_->focus_area, 0);
  EXPECT_TRUE(links_.empty());
  EXPECT_EQ(tap(100, 2 + rh() + rh() / 2), 1);
  EXPECT_EQ(selected(), 1);
  EXPECT_EQ(c_->focus_area, 1);
  EXPECT_EQ(links_, std::vector<std::string>{"a11"});
  EXPECT_EQ(tap(200, 300), 0);  // nothing there

  for (int style : {11, 12}) {
    SCOPED_TRACE(style);
    p.style = style;  // rows from (61, 7)
    show(p);
    EXPECT_EQ(tap(100, 7 + 2 * rh() + rh() / 2), 1);
    EXPECT_EQ(selected(), 2);
    EXPECT_EQ(c_->focus_area, 1);
    EXPECT_EQ(links_, std::vector<std::string>{"a02"});
    links_.clear();
    EXPECT_EQ(tap(20, 30), 0);  // the menu images are not hit in these styles
  }

  p.style = 31;  // the column from (10, 10): menu 0 10..30 and 5 pixels, menu 1 from 35
  show(p);
  EXPECT_EQ(tap(15, 40), 1);
  EXPECT_EQ(c_->current_menu, 1);
  EXPECT_EQ(c_->focus_area, 1);
  EXPECT_TRUE(links_.empty());
  // Open, menu 1's rows follow its image (35..55) from x 9.
  EXPECT_EQ(tap(20, 55 + rh() + rh() / 2), 1);
  EXPECT_EQ(selected(), 1);
  EXPECT_EQ(links_, std::vector<std::string>{"a11"});

  p.style = 200;  // 6 columns of 40 x 20 without gaps
  show(p);
  state(0, 0, 0);
  c_->menus[1].selected = 2;
  EXPECT_EQ(tap(50, 10), 1);
  EXPECT_EQ(c_->current_menu, 1);
  EXPECT_EQ(selected(), 0);
  EXPECT_EQ(links_, std::vector<std::string>{"a10"});
  EXPECT_EQ(tap(200, 200), 0);

  p.style = 101;  // no hits
  show(p);
  EXPECT_EQ(tap(10, 25), 0);
}

TEST_F(Launcher, Style11PanelAndSelectedRow) {
  PageSpec p;
  p.style = 11;
  show(p);
  state(0, 1, 1);
  ASSERT_EQ(IHtmlViewer3_Redraw(c_), 1);
  shot("style11_items");
  const int right = 61 + 174 - 4;  // inside the rows' right end, clear of the titles
  EXPECT_EQ(at(150, 150), kGreen);  // the item panel in the menu's itemcolor
  EXPECT_EQ(at(right, 7 + rh() + rh() / 2), kBlue);  // the selected row in bgcolorsel
  EXPECT_EQ(at(right, 7 + rh() / 2), kWhite);
  EXPECT_EQ(at(61, 7 + rh() + rh() / 2), kBlack);  // the row's frame
  EXPECT_EQ(at(5, 10), kRed);    // the current menu's focused image at (3, 5)
  EXPECT_EQ(at(20, 35), kBlue);  // menu 1's normal image at (8, 25)
  EXPECT_EQ(at(2, 10), kWhite);

  c_->focus_area = 0;
  ASSERT_EQ(IHtmlViewer3_Redraw(c_), 1);
  shot("style11_menus");
  EXPECT_EQ(at(right, 7 + rh() + rh() / 2), kWhite);  // the selected row as the others
}

TEST_F(Launcher, Style200GridPlaces) {
  PageSpec p;
  p.style = 200;
  p.menus = 7;
  p.launcher = "menunum=7 bgcolor=FFFFFF";
  p.image = "n70.bmp";
  p.focus = "d70.bmp";
  show(p);
  ASSERT_EQ(IHtmlViewer3_Redraw(c_), 1);
  shot("style200_grid");
  // 3 columns of 70: gap (240 - 210) / 4 = 7; 6 rows of 50: gap (320 - 300) / 7 = 2.
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    const int x = 7 + (i % 3) * 77;
    const int y = 2 + (i / 3) * 52;
    const NavRGB colour = i == 0 ? kRed : kBlue;
    EXPECT_EQ(at(x, y), colour);
    EXPECT_EQ(at(x + 69, y + 49), colour);
    EXPECT_EQ(at(x - 1, y + 25), kWhite);
    EXPECT_EQ(at(x + 70, y + 25), kWhite);
    EXPECT_EQ(at(x + 35, y - 1), kWhite);
  }
}

TEST_F(Launcher, EveryStyleDraws) {
  for (int style : kStyles) {
    SCOPED_TRACE(style);
    PageSpec p;
    p.style = style;
    p.launcher = "bgcolor=FFFFFF bgimage=g.bmp";
    show(p);
    state(1, 1, 1);
    clear_screen();
    ASSERT_EQ(IHtmlViewer3_Redraw(c_), 1);
    shot("style" + std::to_string(style));
    EXPECT_TRUE(any(0, 0, 240, 320, kRed));  // the current menu's focused image
    EXPECT_TRUE(any(0, 0, 240, 320, kBlue));
  }
}

// Focused images are loaded for a drawing and released after it, but in style 25.
TEST_F(Launcher, FocusedImagesKeptInStyle25Only) {
  for (int style : kStyles) {
    SCOPED_TRACE(style);
    PageSpec p;
    p.style = style;
    show(p);
    ASSERT_EQ(IHtmlViewer3_Redraw(c_), 1);
    EXPECT_EQ(c_->menus[0].focus_image != nullptr, style == 25);
    EXPECT_NE(c_->menus[1].normal_image, nullptr);
  }
}

// xfontid names the menu's font while the normal font is taller than font_hmax: the rows take
// its height during the drawing, and the normal height comes back after it.
TEST_F(Launcher, MenuFontWhileTheNormalFontIsTooTall) {
  // A font class of the test's: a font 30 pixels high.
  Env_RegisterClass(0x1777001, [](std::uint32_t, IShell* shell, IModule* module, void** out) {
    IFont* font = nullptr;
    const int result = IFont_New(shell, module, &font, 30);
    *out = font;
    return result;
  });
  void* made = nullptr;
  ASSERT_EQ(IShell_CreateInstance(env_->shell, 0x1777001, &made), NAV_SUCCESS);
  NavFontInfo info{};
  IFont_GetInfo(static_cast<IFont*>(made), &info, sizeof info);
  IFont_Release(static_cast<IFont*>(made));
  const int large = info.ascent + info.descent;
  const int normal = c_->font_height;
  ASSERT_NE(large, normal);
  PageSpec p;
  p.style = 21;  // rows from (63, 2)
  for (const auto& [limit, height] : {std::pair{normal - 1, large}, std::pair{normal, normal}}) {
    SCOPED_TRACE(limit);
    p.launcher = "xfontid=24604673 font_hmax=" + std::to_string(limit);
    show(p);
    const int row = height + 4;
    int hit = -1;
    HvStyle_Draw(c_, 100, 2 + 2 * row + row / 2, &hit);
    EXPECT_EQ(hit, (2 << 16) | 1);
    HvStyle_Draw(c_, 100, 2 + row / 2, &hit);
    EXPECT_EQ(hit, 1);
    EXPECT_EQ(c_->font_height, normal);
  }
}

TEST_F(Launcher, MissingImageStopsTheDrawing) {
  for (int style : kStyles) {
    SCOPED_TRACE(style);
    PageSpec p;
    p.style = style;
    p.focus = "missing.bmp";
    show(p);
    EXPECT_EQ(HvStyle_Draw(c_, 0, 0, nullptr), 0);
  }
}

TEST_F(Launcher, StateText) {
  PageSpec p;
  p.menus = 5;
  p.items = 14;
  show(p);
  state(3, 1, 12);
  char out[32];
  ASSERT_EQ(IHtmlViewer3_SaveState(c_, out, sizeof out), 11);
  EXPECT_STREQ(out, "@lid=03121@");
  EXPECT_EQ(IHtmlViewer3_SaveState(c_, out, 16), -1);
  state(0, 0, 0);
  IHtmlViewer3_RestoreState(c_, "@lid=03121@");
  EXPECT_EQ(c_->current_menu, 3);
  EXPECT_EQ(selected(), 12);
  EXPECT_EQ(c_->focus_area, 1);
  // Texts of another form, or outside the page's menus and items, are ignored.
  for (const char* bad : {"@lid=0312@", "@lid=0a121@", "@lid=05001@", "@lid=03141@", "@lid=03122@", "@pid=0001@x", ""}) {
    SCOPED_TRACE(bad);
    IHtmlViewer3_RestoreState(c_, bad);
    EXPECT_EQ(c_->current_menu, 3);
    EXPECT_EQ(selected(), 12);
    EXPECT_EQ(c_->focus_area, 1);
  }
}

// A page with fewer than five menus and no menunum, in every style, under AddressSanitizer:
// drawing, every key and taps stay within the menus.
TEST_F(Launcher, MenuBoundsInEveryStyle) {
  const std::uint16_t keys[] = {KEY_UP,    KEY_DOWN,  KEY_LEFT,  KEY_RIGHT, KEY_SELECT, KEY_CLR,  KEY_0,
                                KEY_1,     KEY_2,     KEY_3,     KEY_4,     KEY_5,      KEY_6,    KEY_7,
                                KEY_8,     KEY_9,     KEY_STAR,  KEY_POUND, KEY_SOFT1,  KEY_SOFT2, KEY_SOFT3,
                                KEY_SOFT4, KEY_DOWN,  KEY_RIGHT, KEY_DOWN,  KEY_DOWN,   KEY_UP,    KEY_UP};
  for (int style : kStyles) {
    SCOPED_TRACE(style);
    PageSpec p;
    p.style = style;
    p.launcher = "xfontid=16852750 font_hmax=1";
    show(p);
    ASSERT_EQ(HvStyle_MenuLimit(c_), 3);
    for (std::uint16_t k : keys) {
      key(k);
      ASSERT_LT(c_->current_menu, 3);
      advance(100, 20);
    }
    for (int y = 0; y < 320; y += 23) tap(y % 240, y);
    advance(1000, 20);
    ASSERT_LT(c_->current_menu, 3);
    const int menu = c_->current_menu;
    const int item = selected();
    IHtmlViewer3_RestoreState(c_, "@lid=09991@");
    EXPECT_EQ(c_->current_menu, menu);
    EXPECT_EQ(selected(), item);
  }
  // A page without menus draws its background; its keys move nothing.
  IHtmlViewer3_SetData(c_, "<zv_launcher style=11 bgcolor=00FF00><zv_item title=lonely action=x>", -1);
  EXPECT_EQ(c_->menu_count, 0);
  EXPECT_EQ(IHtmlViewer3_Redraw(c_), 1);
  EXPECT_EQ(at(120, 160), kGreen);
  for (std::uint16_t k : keys) key(k);
  EXPECT_EQ(tap(100, 100), 0);
  char out[32];
  EXPECT_EQ(IHtmlViewer3_SaveState(c_, out, sizeof out), 11);
  EXPECT_STREQ(out, "@lid=00000@");
  // menunum 0 draws no menu.
  PageSpec none;
  none.launcher = "menunum=0";
  show(none);
  EXPECT_EQ(HvStyle_MenuLimit(c_), 0);
  EXPECT_EQ(IHtmlViewer3_Redraw(c_), 1);
  key(KEY_DOWN);
  EXPECT_EQ(c_->current_menu, 0);
}

TEST_F(Launcher, Style25QueuesTwoKeysAndDropsTheThird) {
  PageSpec p;
  p.style = 25;
  p.menus = 5;
  show(p);
  ASSERT_EQ(c_->anim.frame, -1);
  EXPECT_EQ(key(KEY_DOWN), 1);
  EXPECT_EQ(c_->current_menu, 1);
  EXPECT_EQ(c_->anim.frame, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(key(KEY_DOWN), 1);
  EXPECT_EQ(c_->anim.queued, 2);
  EXPECT_EQ(c_->current_menu, 1);
  advance(120);
  EXPECT_EQ(c_->anim.frame, 2);  // frames of 60 ms
  shot("style25_moving");
  // With keys queued a menu move ends after frame 4; the first queued key plays then.
  advance(130);
  EXPECT_EQ(c_->current_menu, 2);
  EXPECT_EQ(c_->anim.queued, 1);
  advance(250);
  EXPECT_EQ(c_->current_menu, 3);
  EXPECT_EQ(c_->anim.queued, 0);
  // The last move runs all its frames (0 to 10) and the third extra press is gone.
  advance(700);
  EXPECT_EQ(c_->anim.frame, -1);
  EXPECT_EQ(c_->current_menu, 3);
  EXPECT_EQ(c_->anim.emptied, 1);
  shot("style25");
  EXPECT_EQ(key(KEY_RIGHT), 1);
  EXPECT_EQ(c_->focus_area, 1);
  EXPECT_EQ(c_->anim.kind, HVANIM_ENTER);
  advance(600);
  EXPECT_EQ(c_->anim.frame, -1);
  shot("style25_items");
  // An action chosen during an animation shows the state as it stands first.
  key(KEY_DOWN);
  EXPECT_EQ(c_->anim.kind, HVANIM_ITEM);
  EXPECT_EQ(key(KEY_SELECT), 1);  // queued
  advance(300);
  EXPECT_EQ(links_, std::vector<std::string>{"a31"});
}

// Without a timer of the shell (all of them armed) style 25 moves at once and queues nothing.
TEST_F(Launcher, Style25WithoutATimerMovesAtOnce) {
  PageSpec p;
  p.style = 25;
  p.menus = 5;
  show(p);
  fill_timers();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(key(KEY_DOWN), 1);
  EXPECT_EQ(c_->current_menu, 3);
  EXPECT_EQ(c_->anim.frame, -1);
  EXPECT_EQ(c_->anim.queued, 0);
}

TEST_F(Launcher, BlendColour) {
  const NavRGB from = NAV_RGB(0, 100, 200);
  const NavRGB to = NAV_RGB(200, 100, 0);
  EXPECT_EQ(HvStyle_BlendColour(from, to, 0, 4), from);
  EXPECT_EQ(HvStyle_BlendColour(from, to, 4, 4), to);
  EXPECT_EQ(HvStyle_BlendColour(from, to, 1, 4), NAV_RGB(50, 100, 150));
  EXPECT_EQ(HvStyle_BlendColour(from, to, 9, 4), to);
  EXPECT_EQ(HvStyle_BlendColour(from, to, -3, 4), from);
  EXPECT_EQ(HvStyle_BlendColour(from, to, 1, 0), to);
}

}  // namespace
