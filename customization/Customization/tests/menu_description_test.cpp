/*
 * Tests loading and lookup of the menu description against fixture files. Each test writes a
 * description to a temporary device, loads it through LoadXml by its device path and compares the
 * records with expected tables. The first tests check what is read per language, action type and
 * screen type; the later ones cover lookups, altered copies of the English file, absent files, and
 * adding and removing screens. Items are compared as text through describe, so a field that should
 * have stayed empty shows up as well.
 */
#include "customization/Customization/menu_description.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/base/text.h"
#include "platform/testing/temp_device.h"

namespace {

using platform::utf16_to_utf8;

// Opened in binary so the bytes reach the device unchanged, which matters for the UTF-16 fixture
// with CR LF. A file that cannot be opened gives an empty string, and the failure then shows up
// when loading it.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(MENU_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The same folder in two spellings: the first for writing through TempDevice, the second for
// LoadXml. They must be changed together, or the file is written where the loader does not look.
constexpr char kFolder[] = "Program Files/Customization/";
constexpr char16_t kFolderPhone[] = u"\\Program Files\\Customization\\";

// Puts the description on the device beside the program and loads it.
BOOL load(platform::test::TempDevice& device, CCustomization& menu, const std::string& name,
          const std::string& contents) {
  device.write_file(kFolder + name, contents);
  return menu.LoadXml((kFolderPhone + platform::utf8_to_utf16(name)).c_str());
}

std::string u8(const std::u16string& s) { return utf16_to_utf8(s); }

// Lists every field of Menu_Item_t, so comparing two descriptions compares whole items and a
// mismatch prints readably. A field added to the struct has to be added here, or differences in it
// go unnoticed.
std::string describe(const Menu_Item_t& i) {
  std::ostringstream o;
  o << "ID=" << u8(i.ID) << " ActionType=" << u8(i.ActionType) << " IconIndex=" << u8(i.IconIndex)
    << " SIconIndex=" << u8(i.SIconIndex) << " WordIndex=" << u8(i.WordIndex) << " Link=" << u8(i.Link)
    << " Para=" << u8(i.Para) << " JSR=" << u8(i.JSR) << " JAN=" << u8(i.JAN) << " Prompt=" << u8(i.Prompt)
    << " ScreenID=" << u8(i.ScreenID) << " IAID=" << u8(i.IAID) << " Type=" << u8(i.Type) << " rc=" << i.rc.left
    << "," << i.rc.top << "," << i.rc.right << "," << i.rc.bottom;
  return o.str();
}

// Uses EXPECT because ASSERT needs a function that returns void. A missing screen therefore comes
// back as null, and callers must check it before use.
Menu_Screen_t* screen_of(CCustomization& menu, const char16_t* id) {
  Menu_Screen_t* screen = nullptr;
  EXPECT_TRUE(menu.GetScreen(id, &screen)) << u8(id);
  return screen;
}

// With a bad index the failure is recorded and an empty item returned, so the caller carries on
// with defaults.
Menu_Item_t item_of(const Menu_Screen_t& screen, int index) {
  Menu_Item_t item;
  EXPECT_TRUE(screen.GetItem(index, &item)) << index;
  return item;
}

// Holds just the values that differ between the language files; the test spells out the common
// ones itself.
struct Language {
  const char* file;
  const char16_t* device;
  const char16_t* font;
  const char16_t* services_title;
  const char16_t* stocks_caption;
  const char16_t* first_tip;
};

const Language kLanguages[] = {
    {"MenuCust409.xml", u"PPC", u"Tahoma", u"Services", u"Stocks", u"Press a key to start"},
    {"MenuCust804.xml", u"SP", u"宋体", u"服务", u"股票", u"按任意键开始"},
    {"MenuCust404.xml", u"PPC", u"細明體", u"服務", u"股票", u"按任意鍵開始"},  // UTF-16 with CR LF
};

TEST(MenuDescription, EveryLanguageGivesTheSameThreeByThreeGrid) {
  for (const auto& lang : kLanguages) {
    SCOPED_TRACE(lang.file);
    // Device and menu are new for each language, so no value can carry over from the file before.
    platform::test::TempDevice device;
    CCustomization menu;
    ASSERT_TRUE(load(device, menu, lang.file, fixture(lang.file)));

    Menu_Platform_t platform_record;
    ASSERT_TRUE(menu.GetPlatform(&platform_record));
    EXPECT_EQ(platform_record.Device, lang.device);
    EXPECT_EQ(platform_record.Ver, u"2.1");

    Menu_Layout_t l;
    ASSERT_TRUE(menu.GetLayout(&l));
    // Paired by position with `expected`, so both lists must keep the same order; the number after
    // "field" in a failure is this index. Fields 2 and 3, ItemsPerRow and RowsPerPage, are 0
    // because the loader does not fill them.
    const LONG integers[] = {l.ScreenWidth,   l.ScreenHeight,        l.ItemsPerRow,         l.RowsPerPage,
                             l.TaskBarHeight, l.MenuBarHeight,       l.ScrollBarWidth,      l.IconToTopVInterval,
                             l.TextToIconVInterval, l.ItemWidth,     l.ItemHeight,          l.IconWidth,
                             l.IconHeight,    l.SIconWidth,          l.SIconHeight,         l.FontSize,
                             l.TextLine};
    const LONG expected[] = {240, 320, 0, 0, 26, 26, 9, 8, 4, 77, 89, 48, 48, 56, 56, 9, 2};
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(integers[i], expected[i]) << "field " << i;
    EXPECT_EQ(l.FontName, lang.font);
    EXPECT_EQ(l.FontColor, u"000000255");
    EXPECT_EQ(l.VBGIndex, u"Images\\bg_v.bmp");
    EXPECT_EQ(l.HBGIndex, u"Images\\bg_h.bmp");
    EXPECT_EQ(l.SelectIndex, u"Images\\select.bmp");
    EXPECT_EQ(l.SelectMode, u"Combine");
    // The grid the start-up computes from these values: three cells a row, three rows a page.
    EXPECT_EQ((l.ScreenWidth - l.ScrollBarWidth) / l.ItemWidth, 3);
    // With the values above, 320 - 26 - 26 leaves 268, and 268 / 89 is 3 with one pixel over.
    // Across, 240 - 9 leaves 231, exactly three cells of 77.
    EXPECT_EQ((l.ScreenHeight - l.MenuBarHeight - l.TaskBarHeight) / l.ItemHeight, 3);

    Menu_Control_t control;
    ASSERT_TRUE(menu.GetControl(&control));
    EXPECT_EQ(control.Rocker, 0);
    EXPECT_EQ(control.DPadMode, 1);

    Menu_Screen_t* first = nullptr;
    ASSERT_TRUE(menu.GetFirstScreen(&first));
    EXPECT_EQ(first->GetID(), u"01");
    EXPECT_EQ(first->GetTitle(), lang.services_title);
    EXPECT_EQ(first->GetType(), u"Menu");
    EXPECT_EQ(first->GetNextPage(), 1);
    EXPECT_EQ(first->GetTipID(), u"0102");
    // Asserted first, since the loop below relies on nine items.
    ASSERT_EQ(first->GetItemCount(), 9);
    // "XX" is an action the loader does not know; its item still keeps its place in the list.
    const char16_t* actions[] = {u"SM", u"PL", u"WL", u"CS", u"LJ", u"IA", u"XX", u"SM", u"SM"};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(item_of(*first, i).ActionType, actions[i]) << i;
    EXPECT_EQ(item_of(*first, 1).WordIndex, lang.stocks_caption);

    Menu_Tip_t tip;
    ASSERT_TRUE(menu.GetTip(u"01", &tip));
    EXPECT_EQ(tip.Tip, lang.first_tip);
    EXPECT_EQ(tip.X, 10);
    EXPECT_EQ(tip.Y, 250);
  }
}

// Pins down which attributes each action type takes from an item on a "Menu" screen, and equally
// which it ignores.
TEST(MenuDescription, MenuItemsReadTheAttributesOfTheirActionType) {
  platform::test::TempDevice device;
  CCustomization menu;
  ASSERT_TRUE(load(device, menu, "MenuCust409.xml", fixture("MenuCust409.xml")));
  Menu_Screen_t* s = screen_of(menu, u"01");
  ASSERT_NE(s, nullptr);
  // Fields not named in an entry stay empty, and describe compares them too. Reading one attribute
  // too many, such as a Link for "SM", fails the test just as a missing one does.
  const Menu_Item_t expected[] = {
      // "SM": its target screen, not the Link it also carries.
      {.ID = u"01", .ActionType = u"SM", .IconIndex = u"Images\\news.bmp", .SIconIndex = u"Images\\news_s.bmp",
       .WordIndex = u"News", .ScreenID = u"0101"},
      {.ID = u"02", .ActionType = u"PL", .IconIndex = u"Images\\stock.bmp", .SIconIndex = u"Images\\stock_s.bmp",
       .WordIndex = u"Stocks", .Link = u"\\Program Files\\KRVM\\KRVMPPC.exe", .Para = u"-quote",
       .Prompt = u"Please install the trading client."},
      // "WL" without icon and caption: the shell's stand in later.
      {.ID = u"03", .ActionType = u"WL", .Link = u"\\Windows\\Start Menu\\Programs\\Calendar.lnk"},
      // "CS": no icon and no caption, but the launch fields.
      {.ID = u"04", .ActionType = u"CS", .Link = u"\\Windows\\syncml.exe", .Para = u"sync",
       .Prompt = u"Synchronisation failed."},
      {.ID = u"05", .ActionType = u"LJ", .IconIndex = u"Images\\mail.bmp", .SIconIndex = u"Images\\mail_s.bmp",
       .WordIndex = u"Mail", .Link = u"\\Windows\\tmail.exe", .Para = u"-service", .JSR = u"\\Windows\\version.txt",
       .JAN = u"MAIL 2.0", .Prompt = u"The mail client is missing."},
      {.ID = u"06", .ActionType = u"IA", .IconIndex = u"Images\\call.bmp", .SIconIndex = u"Images\\call_s.bmp",
       .WordIndex = u"Service call", .IAID = u"02"},
      // An unknown action reads nothing beyond its icons and caption.
      {.ID = u"07", .ActionType = u"XX", .IconIndex = u"Images\\odd.bmp", .SIconIndex = u"Images\\odd_s.bmp",
       .WordIndex = u"Unknown"},
      {.ID = u"08", .ActionType = u"SM", .IconIndex = u"Images\\links.bmp", .SIconIndex = u"Images\\links_s.bmp",
       .WordIndex = u"Links", .ScreenID = u"02"},
      {.ID = u"09", .ActionType = u"SM", .IconIndex = u"Images\\manager.bmp",
       .SIconIndex = u"Images\\manager_s.bmp", .WordIndex = u"My manager", .ScreenID = u"06"},
  };
  // Stops the test on a different count, because the loop would otherwise index past the end of
  // `expected`.
  ASSERT_EQ(s->GetItemCount(), static_cast<int>(std::size(expected)));
  for (int i = 0; i < s->GetItemCount(); ++i) EXPECT_EQ(describe(item_of(*s, i)), describe(expected[i]));
}

// Covers the screen types beside the start screen's "Menu" grid, including one the loader does not
// know, together with the attributes of the screens themselves.
TEST(MenuDescription, LinkEditAndUnknownScreensReadTheirOwnFields) {
  platform::test::TempDevice device;
  CCustomization menu;
  ASSERT_TRUE(load(device, menu, "MenuCust409.xml", fixture("MenuCust409.xml")));
  struct Case {
    const char16_t* screen;
    const char16_t* title;
    const char16_t* type;
    BYTE next_page;
    const char16_t* tips;
    // Expected IAID of the screen, which is read for "Edit" screens only and is empty for the
    // others.
    const char16_t* function;
    std::vector<Menu_Item_t> items;
  };
  // The rectangles are edges, not sizes: the "Back to the menu" item has X=10 and Width=220 in the
  // file, hence right 230. The tip text "010" is not a whole number of two-character ids, which
  // shows that the loader stores it without splitting it.
  const Case cases[] = {
      {u"02", u"Links", u"Link", 0, u"010", u"",
       {
           // "PL" on a text screen: its launch fields, no icons, no service function.
           {.ID = u"01", .ActionType = u"PL", .WordIndex = u"Home page", .Link = u"\\Windows\\iexplore.exe",
            .Para = u"http://wap.example.com/", .Prompt = u"No browser.", .rc = {10, 20, 230, 44}},
           // "WL" reads no Link here, and a Width that is no number gives no width.
           {.ID = u"02", .ActionType = u"WL", .WordIndex = u"Shortcut", .rc = {10, 50, 10, 74}},
           {.ID = u"03", .ActionType = u"SM", .WordIndex = u"Back to the menu", .ScreenID = u"01",
            .rc = {10, 80, 230, 104}},
           {.ID = u"04", .ActionType = u"IA", .WordIndex = u"Inquiry by SMS", .IAID = u"01", .rc = {10, 110, 230, 134}},
       }},
      {u"06", u"Client manager", u"Edit", 0, u"-1", u"06",
       {
           {.ID = u"01", .Type = u"EIM_TEXT", .rc = {80, 10, 230, 32}},
           {.ID = u"02", .Type = u"EIM_NUMBERS", .rc = {80, 40, 230, 62}},
       }},
      // Any other type: its items are empty and its IAID is not read.
      {u"07", u"Other", u"Grid", 0, u"", u"", {Menu_Item_t{}}},
      // "y" in lower case is no next page.
      {u"0101", u"News", u"Menu", 0, u"-1", u"",
       {{.ID = u"01", .ActionType = u"PL", .IconIndex = u"Images\\rss.bmp", .WordIndex = u"Feed reader",
         .Link = u"\\Program Files\\Fenmoor\\Fenmoor.exe"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(u8(c.screen));
    Menu_Screen_t* s = screen_of(menu, c.screen);
    // Ends the whole test, not just this case, since the lines below would dereference null.
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetTitle(), c.title);
    EXPECT_EQ(s->GetType(), c.type);
    EXPECT_EQ(s->GetNextPage(), c.next_page);
    EXPECT_EQ(s->GetTipID(), c.tips);
    EXPECT_EQ(s->GetIAID(), c.function);
    ASSERT_EQ(s->GetItemCount(), static_cast<int>(c.items.size()));
    for (int i = 0; i < s->GetItemCount(); ++i) EXPECT_EQ(describe(item_of(*s, i)), describe(c.items[i]));
  }
}

TEST(MenuDescription, LookupsAnswerTheFirstMatchAndRefuseWhatIsMissing) {
  platform::test::TempDevice device;
  CCustomization menu;
  ASSERT_TRUE(load(device, menu, "MenuCust409.xml", fixture("MenuCust409.xml")));

  Menu_Screen_t* screen = nullptr;
  ASSERT_TRUE(menu.GetScreen(u"", &screen));  // the empty id is the start screen
  EXPECT_EQ(screen->GetID(), u"01");
  // Already set, so the lookup must refuse even though a screen "02" exists, and must leave the
  // pointer as it was.
  Menu_Screen_t* again = screen;
  EXPECT_FALSE(menu.GetScreen(u"02", &again));  // the pointer must be null on entry
  EXPECT_EQ(again, screen);

  Menu_Screen_t* news = nullptr;
  ASSERT_TRUE(menu.GetScreen(u"0101", &news));
  EXPECT_EQ(news->GetTitle(), u"News");  // not the later duplicate

  Menu_Screen_t* none = nullptr;
  // Begins with the existing id "01" but must not match: ids are compared whole.
  EXPECT_FALSE(menu.GetScreen(u"0107.0107.0102.01", &none));
  EXPECT_EQ(none, nullptr);

  Menu_Item_t item;
  // The two nearest indexes outside the valid range, one below the first item and one past the
  // last.
  EXPECT_FALSE(screen->GetItem(-1, &item));
  EXPECT_FALSE(screen->GetItem(screen->GetItemCount(), &item));

  Menu_Tip_t tip;
  ASSERT_TRUE(menu.GetTip(u"02", &tip));
  EXPECT_EQ(tip.Tip, u"Hold a key to move");
  EXPECT_EQ(tip.Y, 270);
  EXPECT_FALSE(menu.GetTip(u"03", &tip));
  // "0" is a prefix of existing tip ids, so this fails if the comparison is ever loosened to a
  // partial match.
  EXPECT_FALSE(menu.GetTip(u"0", &tip));
}

// Each case changes the English description in one place.
struct Variant {
  const char* name;
  // Takes the text by value, so a change works on its own copy and the English original stays
  // intact for the next variant.
  std::function<std::string(std::string)> change;
  bool loads;
  // May be empty; the loop tests it before calling. The variants that are expected not to load
  // leave it out.
  std::function<void(CCustomization&)> check;
};

// Changes the first occurrence only, so `from` must be long enough to single out the right place.
// If it is absent, the failure is recorded and the text returned unchanged.
std::string replace(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Removes the element with both its tags: cutting "b" from "<a><b>1</b></a>" finds 3 and 7 and
// erases 7 + 4 - 3 = 8 characters, leaving "<a></a>". The opening tag is found by its beginning,
// so no earlier tag may start with the same name.
std::string cut_element(std::string text, const std::string& name) {
  auto from = text.find("<" + name);
  auto end_tag = "</" + name + ">";
  auto to = text.find(end_tag, from);
  EXPECT_NE(to, std::string::npos) << name;
  if (to != std::string::npos) text.erase(from, to + end_tag.size() - from);
  return text;
}

// Asks by both routes to the start screen. One pointer serves for both because a failed lookup
// leaves it null, as the next call requires.
void no_start_screen(CCustomization& menu) {
  Menu_Screen_t* screen = nullptr;
  EXPECT_FALSE(menu.GetFirstScreen(&screen));
  EXPECT_FALSE(menu.GetScreen(u"", &screen));
  EXPECT_EQ(screen, nullptr);
}

// Separates what makes a load fail, a missing section or required child, from what is tolerated,
// such as an empty list or a bad number. ScreenWidth and SelectMode are the first and last
// children the layout reader asks for, so both ends of its chain are tried.
TEST(MenuDescription, BrokenVariantsFailOrLoadAsDescribed) {
  const Variant variants[] = {
      {"missing Layout child", [](std::string t) { return cut_element(t, "SelectMode"); }, false, nullptr},
      {"missing first Layout child", [](std::string t) { return cut_element(t, "ScreenWidth"); }, false, nullptr},
      {"missing Ver", [](std::string t) { return cut_element(t, "Ver"); }, false, nullptr},
      {"missing DPadMode", [](std::string t) { return cut_element(t, "DPadMode"); }, false, nullptr},
      {"missing PlatForm", [](std::string t) { return cut_element(t, "PlatForm"); }, false, nullptr},
      {"missing Control", [](std::string t) { return cut_element(t, "Control"); }, false, nullptr},
      {"missing ScreenList", [](std::string t) { return cut_element(t, "ScreenList"); }, false, nullptr},
      {"missing TipList", [](std::string t) { return cut_element(t, "TipList"); }, false, nullptr},
      {"not well-formed", [](std::string t) { return t.substr(0, t.size() / 2); }, false, nullptr},
      {"no screen 01",
       [](std::string t) { return replace(t, "<Screen ID=\"01\"", "<Screen ID=\"001\""); }, true, no_start_screen},
      {"empty screen list",
       [](std::string t) {
         // 12 is the length of "<ScreenList>", so the cut starts right after the opening tag. The
         // element itself stays: an empty list loads, whereas a missing one fails.
         auto from = t.find("<ScreenList>") + 12;
         return t.erase(from, t.find("</ScreenList>") - from);
       },
       true, no_start_screen},
      {"integers read like the C library",
       [](std::string t) {
         // A leading blank and trailing letters are passed over, giving 80.
         t = replace(t, "<ItemWidth>77</ItemWidth>", "<ItemWidth> 80px</ItemWidth>");
         t = replace(t, "<FontSize>9</FontSize>", "<FontSize>abc</FontSize>");
         return replace(t, "<Rocker>0</Rocker>", "<Rocker>-2</Rocker>");
       },
       true,
       [](CCustomization& menu) {
         Menu_Layout_t layout;
         menu.GetLayout(&layout);
         EXPECT_EQ(layout.ItemWidth, 80);
         // 0 is also the field's default, so it is the successful load that shows "abc" was
         // accepted as a number.
         EXPECT_EQ(layout.FontSize, 0);
         Menu_Control_t control;
         menu.GetControl(&control);
         EXPECT_EQ(control.Rocker, -2);
       }},
      {"non-numeric width",
       [](std::string t) {
         // X and Y are part of the search text so that the third item of the "Links" screen is the
         // one changed.
         return replace(t, "X=\"10\" Y=\"80\" Width=\"220\"", "X=\"10\" Y=\"80\" Width=\"wide\"");
       },
       true,
       [](CCustomization& menu) {
         Menu_Screen_t* links = nullptr;
         ASSERT_TRUE(menu.GetScreen(u"02", &links));
         Menu_Item_t back = item_of(*links, 2);
         EXPECT_EQ(back.rc.left, 10);
         EXPECT_EQ(back.rc.right, 10);
         // Y=80 plus a height of 24: the unreadable width does not keep the height after it from
         // being read.
         EXPECT_EQ(back.rc.bottom, 104);
       }},
  };
  const std::string english = fixture("MenuCust409.xml");
  for (const auto& v : variants) {
    SCOPED_TRACE(v.name);
    // A new device and menu per variant, so a failed load cannot leave anything behind for the
    // next one.
    platform::test::TempDevice device;
    CCustomization menu;
    EXPECT_EQ(load(device, menu, "MenuCust409.xml", v.change(english)), v.loads ? TRUE : FALSE);
    if (v.check) v.check(menu);
  }
}

// Nothing is written to the device here, so the path is well formed but has no file behind it; the
// null path must fail in the same way.
TEST(MenuDescription, AMissingFileFails) {
  platform::test::TempDevice device;
  CCustomization menu;
  EXPECT_FALSE(menu.LoadXml(u"\\Program Files\\Customization\\MenuCust409.xml"));
  EXPECT_FALSE(menu.LoadXml(nullptr));
}

// Follows ids that occur more than once through a series of removals, while `start` is held
// throughout to show that other screens' pointers are unaffected.
TEST(MenuDescription, GeneratedScreensAreAddedAndRemovedFromTheEnd) {
  platform::test::TempDevice device;
  CCustomization menu;
  ASSERT_TRUE(load(device, menu, "MenuCust409.xml", fixture("MenuCust409.xml")));
  Menu_Screen_t* start = nullptr;
  ASSERT_TRUE(menu.GetFirstScreen(&start));

  EXPECT_FALSE(menu.AddScreen(nullptr));
  // "0101" goes last on purpose: the file already has two screens with that id, so the removals
  // below have three to choose from.
  for (const char16_t* id : {u"SM00", u"SM01", u"0101"}) {
    auto screen = std::make_unique<Menu_Screen_t>();
    screen->SetID(id);
    screen->SetTitle(u"Generated");
    screen->SetType(u"Menu");
    ASSERT_TRUE(menu.AddScreen(std::move(screen)));
  }
  // A screen pointer stays valid while others come and go.
  EXPECT_EQ(start->GetID(), u"01");

  // The last screen goes when its id matches ...
  ASSERT_TRUE(menu.RemoveScreen(u"0101"));
  Menu_Screen_t* news = nullptr;
  // The generated copy is gone and the file's own "News" is still found, so the first removal took
  // the last screen and not the first match.
  ASSERT_TRUE(menu.GetScreen(u"0101", &news));
  EXPECT_EQ(news->GetTitle(), u"News");
  // ... otherwise the first match does.
  ASSERT_TRUE(menu.RemoveScreen(u"0101"));
  // The removed screen was destroyed, so the old pointer is dead, and GetScreen needs null on
  // entry anyway.
  news = nullptr;
  ASSERT_TRUE(menu.GetScreen(u"0101", &news));
  EXPECT_EQ(news->GetTitle(), u"Duplicate");

  // "SM01" is now the last screen, so this removal has to search from the front; the repeat finds
  // nothing and answers FALSE.
  EXPECT_TRUE(menu.RemoveScreen(u"SM00"));
  EXPECT_FALSE(menu.RemoveScreen(u"SM00"));
  Menu_Screen_t* generated = nullptr;
  ASSERT_TRUE(menu.GetScreen(u"SM01", &generated));
  EXPECT_EQ(generated->GetTitle(), u"Generated");
  EXPECT_EQ(start->GetID(), u"01");
}

}  // namespace
