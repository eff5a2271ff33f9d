// The today layout library as the today item meets it: the shared library, files on a device.
#include "customization/Glanceset/glanceset.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/api/library.h"
#include "platform/base/faults.h"
#include "platform/base/text.h"
#include "platform/testing/temp_device.h"

namespace {

using platform::utf16_to_utf8;
using platform::utf8_to_utf16;

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, so
// a missing fixture shows up later as a failed load and not here.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(TODAY_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// 14 characters of card folder, six times the 17 of `Programs\Finance\` and 25 of file name make
// 141, well past 100. It has to equal the link of the fifth item in the fixtures.
const std::u16string kLongLink =
    u"\\Storage Card\\Programs\\Finance\\Programs\\Finance\\Programs\\Finance\\Programs\\Finance\\Programs\\Finance\\"
    u"Programs\\Finance\\Quote and order entry.lnk";

// A today description on the device, in the today item's folder.
struct TodayFile {
  // Held by reference, so the device must outlive this helper.
  platform::test::TempDevice& device;
  std::string name;
  // path() is the name the library is given, while write and read reach the same file by its place
  // in the device's tree, with forward slashes and no leading one.
  std::u16string path() const { return u"\\Program Files\\Glancepane\\" + utf8_to_utf16(name); }
  void write(const std::string& contents) const { device.write_file("Program Files/Glancepane/" + name, contents); }
  std::string read() const { return device.read_file("Program Files/Glancepane/" + name); }
};

// Reads up to the terminator, so the field must have one; the library's zeroed items and its
// copying of whole texts see to that.
std::string u8(const WCHAR* s) { return utf16_to_utf8(std::u16string(s)); }

// Puts all eleven fields into one line, so that a single string comparison covers an item and a
// failure prints it whole.
std::string describe(const Today_Item_t& i) {
  std::ostringstream o;
  o << "ID=" << u8(i.ID) << " ActionType=" << u8(i.ActionType) << " IconIndex=" << u8(i.IconIndex)
    << " SIconIndex=" << u8(i.SIconIndex) << " Icon=" << i.IconX << "," << i.IconY << " WordIndex=" << u8(i.WordIndex)
    << " Word=" << i.WordX << "," << i.WordY << " Link=" << u8(i.Link) << " Para=" << u8(i.Para);
  return o.str();
}

// Uses only the public getters. An object that has not loaded counts 0 items and gives an empty
// list.
std::vector<std::string> items_of(const CGlanceset& today) {
  std::vector<std::string> items;
  for (int i = 0; i < today.GetItemCnt(); ++i) {
    Today_Item_t item;
    EXPECT_TRUE(today.GetItem(i, &item));
    items.push_back(describe(item));
  }
  return items;
}

// Makes a new object for each call, because one that has loaded would answer from memory and not
// show what is on disk now.
std::vector<std::string> load_items(const std::u16string& path) {
  CGlanceset today;
  EXPECT_TRUE(today.TodayInitialize(path.c_str()));
  return items_of(today);
}

// The expected values are the same for the three languages except for the captions, so one table
// with the captions filled in serves them all.
TEST(TodayLayout, EveryLanguageReadsTheLayoutAndTheCells) {
  struct Language {
    const char* file;
    const char* stocks;
    const char* mail;
  };
  const Language languages[] = {
      {"Glancepane409.xml", "Stocks", "Mail"}, {"Glancepane804.xml", "股票", "邮件"}, {"Glancepane404.xml", "股票", "郵件"}};
  platform::test::TempDevice device;
  for (const auto& lang : languages) {
    SCOPED_TRACE(lang.file);
    TodayFile file{device, lang.file};
    file.write(fixture(lang.file));
    CGlanceset today;
    ASSERT_TRUE(today.TodayInitialize(file.path().c_str()));

    Today_Layout_t l;
    // `l` starts uninitialised, so a failure must stop the test before the fields are read.
    ASSERT_TRUE(today.GetLayout(&l));
    EXPECT_EQ(l.PluginWndWidth, 240);
    EXPECT_EQ(l.PluginWndHeight, 60);
    EXPECT_EQ(l.IconWidth, 32);
    EXPECT_EQ(l.IconHeight, 32);
    EXPECT_EQ(l.SIconWidth, 40);
    EXPECT_EQ(l.SIconHeight, 40);
    EXPECT_EQ(l.FontSize, 8);
    EXPECT_EQ(u8(l.SelectIcon), "today_sel.bmp");
    EXPECT_EQ(u8(l.SelectMode), "Combine");
    EXPECT_EQ(u8(l.TextShowMode), "Selected");

    // Comparing whole vectors checks the number of items and their order along with the fields.
    const std::vector<std::string> expected = {
        "ID=01 ActionType=PL IconIndex=today_stock.bmp SIconIndex=today_stock_s.bmp Icon=4,4 WordIndex=" +
            std::string(lang.stocks) + " Word=0,42 Link=\\Program Files\\KRVM\\KRVMPPC.exe Para=-quote",
        "ID=02 ActionType=WL IconIndex=today_mail.bmp SIconIndex=today_mail_s.bmp Icon=44,4 WordIndex=" +
            std::string(lang.mail) + " Word=40,42 Link=\\Windows\\Start Menu\\Programs\\Messaging.lnk Para=",
        // No WordX gives 0, a position that is no number gives 0.
        "ID=03 ActionType=WL IconIndex= SIconIndex= Icon=84,0 WordIndex= Word=0,42 "
        "Link=\\Windows\\Start Menu\\Programs\\Calendar.lnk Para=",
        // A caption of 30 characters does not fit its field and stays empty.
        "ID=04 ActionType=PL IconIndex=today_news.bmp SIconIndex= Icon=124,4 WordIndex= Word=120,42 "
        "Link=\\Program Files\\Fenmoor\\Fenmoor.exe Para=",
        // A link of more than 100 characters is kept whole.
        "ID=05 ActionType=WL IconIndex= SIconIndex= Icon=164,4 WordIndex=" +
            std::string(lang.file == std::string("Glancepane409.xml") ? "Quote" : "") +
            (lang.file == std::string("Glancepane804.xml") ? "报价" : "") +
            (lang.file == std::string("Glancepane404.xml") ? "報價" : "") + " Word=160,42 Link=" + utf16_to_utf8(kLongLink) +
            " Para=/order",
    };
    EXPECT_EQ(items_of(today), expected);

    Today_Item_t item;
    // Five items make 0 to 4 valid, so -1 and 5 are the nearest indexes outside on either side.
    EXPECT_FALSE(today.GetItem(-1, &item));
    EXPECT_FALSE(today.GetItem(today.GetItemCnt(), &item));
    EXPECT_FALSE(today.GetItem(0, nullptr));
    EXPECT_FALSE(today.GetLayout(nullptr));
  }
}

// Changes the first occurrence only. When `from` is absent the text comes back unchanged and the
// expectation fails, so a variant cannot pass without its change.
std::string replace(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Finds only an opening tag without attributes. If that tag is missing, `from` is npos and the
// search for the closing tag fails as well, so one check covers both.
std::string cut_element(std::string text, const std::string& name) {
  auto from = text.find("<" + name + ">");
  auto end_tag = "</" + name + ">";
  auto to = text.find(end_tag, from);
  EXPECT_NE(to, std::string::npos) << name;
  // The erased length includes the closing tag: with `<Layout>` at 10 and the 9 characters of
  // `</Layout>` at 25, 25 + 9 - 10 = 24 characters go.
  if (to != std::string::npos) text.erase(from, to + end_tag.size() - from);
  return text;
}

// Each variant changes one thing in the English fixture. `loads` is expected of both
// TodayInitialize and GetLayout, and a failed load must count 0 items whatever the file holds.
TEST(TodayLayout, VariantsOfTheFileLoadOrFailAsDescribed) {
  struct Variant {
    const char* name;
    std::function<std::string(std::string)> change;
    bool loads;
    LONG items;
  };
  // The texts sit on the limit of their 20-character fields: CombineCombineCombi has 7 + 7 + 5 =
  // 19 characters and fits with the terminator, SelectedSelectedSele has 8 + 8 + 4 = 20 and would
  // need 21.
  const Variant variants[] = {
      {"without SelectIcon", [](std::string t) { return cut_element(t, "SelectIcon"); }, false, 0},
      {"without Layout", [](std::string t) { return cut_element(t, "Layout"); }, false, 0},
      {"without TodayList", [](std::string t) { return cut_element(t, "TodayList"); }, true, 0},
      {"empty TodayList", [](std::string t) { return replace(cut_element(t, "TodayList"), "</Glancepane>", "<TodayList/></Glancepane>"); },
       true, 0},
      {"SelectMode of 19 characters fits",
       [](std::string t) { return replace(t, "<SelectMode>Combine", "<SelectMode>CombineCombineCombi"); }, true, 5},
      {"TextShowMode of 20 characters does not fit",
       [](std::string t) { return replace(t, "<TextShowMode>Selected", "<TextShowMode>SelectedSelectedSele"); },
       false, 0},
      {"a number of 19 characters", [](std::string t) { return replace(t, "<FontSize>8", "<FontSize>0000000000000000008"); },
       true, 5},
      {"a number of 20 characters", [](std::string t) { return replace(t, "<FontSize>8", "<FontSize>00000000000000000008"); },
       false, 0},
      {"not well-formed", [](std::string t) { return t.substr(0, t.size() - 20); }, false, 0},
  };
  const std::string english = fixture("Glancepane409.xml");
  platform::test::TempDevice device;
  int n = 0;
  for (const auto& v : variants) {
    SCOPED_TRACE(v.name);
    // Numbered names give each variant its own file, Glancepane1.xml, Glancepane2.xml and so on.
    TodayFile file{device, "Glancepane" + std::to_string(++n) + ".xml"};
    file.write(v.change(english));
    CGlanceset today;
    EXPECT_EQ(today.TodayInitialize(file.path().c_str()), v.loads);
    Today_Layout_t layout;
    EXPECT_EQ(today.GetLayout(&layout), v.loads);
    EXPECT_EQ(today.GetItemCnt(), v.items);
    // The retry uses the same object and path, so it also shows that nothing left over from the
    // failed read gets into the second one.
    if (!v.loads) {
      // A failed load may be tried again once the file is right.
      file.write(english);
      EXPECT_TRUE(today.TodayInitialize(file.path().c_str()));
      EXPECT_EQ(today.GetItemCnt(), 5);
    }
  }
}

// The refusals come first, while the object is still unloaded; after a load the same two calls
// would return true.
TEST(TodayLayout, LoadsOnceAndRefusesWhatIsMissing) {
  platform::test::TempDevice device;
  TodayFile file{device, "Glancepane409.xml"};
  CGlanceset today;
  EXPECT_FALSE(today.TodayInitialize(nullptr));
  EXPECT_FALSE(today.TodayInitialize(file.path().c_str()));  // no file yet
  EXPECT_EQ(today.GetItemCnt(), 0);

  file.write(fixture("Glancepane409.xml"));
  ASSERT_TRUE(today.TodayInitialize(file.path().c_str()));
  // The second call answers at once: the file is not read again.
  file.write("not a today description");
  // What is on disk now is not XML, so only the record in memory can make this call succeed.
  EXPECT_TRUE(today.TodayInitialize(file.path().c_str()));
  EXPECT_EQ(today.GetItemCnt(), 5);
}

// Compares items as the library reads them, so a change of spacing in the saved file does not
// matter, only a change of values.
TEST(TodayLayout, ModifyingOneCellChangesOnlyThatCell) {
  platform::test::TempDevice device;
  for (const char* name : {"Glancepane409.xml", "Glancepane404.xml"}) {
    SCOPED_TRACE(name);
    TodayFile file{device, name};
    file.write(fixture(name));
    CGlanceset today;
    ASSERT_TRUE(today.TodayInitialize(file.path().c_str()));
    const auto before = items_of(today);

    // Index 1 is the item with ID 02. Empty strings are valid arguments, unlike null: they are
    // written as empty attributes and clear the old icon and caption.
    ASSERT_TRUE(today.ModifyTodayItem(file.path().c_str(), u"TodayList", 1, u"WL", u"", u"",
                                      u"\\Windows\\Start Menu\\Programs\\Contacts.lnk", u""));
    // The object keeps what it loaded.
    EXPECT_EQ(items_of(today), before);

    auto after = load_items(file.path());
    // Both vectors are indexed together below, so their sizes have to agree first. It also shows
    // that the item was replaced and not added.
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (i == 1) continue;
      EXPECT_EQ(after[i], before[i]) << i;
    }
    // ID and positions kept, the second icon gone, the rest as given.
    EXPECT_EQ(after[1],
              "ID=02 ActionType=WL IconIndex= SIconIndex= Icon=44,4 WordIndex= Word=40,42 "
              "Link=\\Windows\\Start Menu\\Programs\\Contacts.lnk Para=");
    // The save writes the whole document and not just the item, so the Layout part has to survive
    // it as well.
    CGlanceset reloaded;
    ASSERT_TRUE(reloaded.TodayInitialize(file.path().c_str()));
    Today_Layout_t layout;
    ASSERT_TRUE(reloaded.GetLayout(&layout));
    EXPECT_EQ(u8(layout.SelectIcon), "today_sel.bmp");
  }
}

// Looks at the text of the file because the getters cannot tell a missing WordX from one of 0, nor
// show the order of attributes.
TEST(TodayLayout, TheRewrittenItemCarriesItsAttributesInOrder) {
  platform::test::TempDevice device;
  TodayFile file{device, "Glancepane409.xml"};
  file.write(fixture("Glancepane409.xml"));
  // This object loads nothing: ModifyTodayItem works from the path it is given.
  CGlanceset today;
  // Item 3 has no WordX and an IconY that is no number: neither is carried over.
  ASSERT_TRUE(today.ModifyTodayItem(file.path().c_str(), u"TodayList", 2, u"PL", u"icon.bmp", u"Agenda",
                                    u"\\Windows\\calendar.exe", u"-today"));
  // IconX followed directly by WordIndex shows that IconY was left out, and WordIndex followed by
  // WordY shows the same for WordX. There is no SIconIndex either.
  EXPECT_NE(file.read().find("<Item ID=\"03\" ActionType=\"PL\" IconIndex=\"icon.bmp\" IconX=\"84\" "
                             "WordIndex=\"Agenda\" WordY=\"42\" Link=\"\\Windows\\calendar.exe\" Para=\"-today\"/>"),
            std::string::npos)
      << file.read();
}

TEST(TodayLayout, ALinkOfMoreThanAHundredCharactersSurvivesASaveAndAReload) {
  platform::test::TempDevice device;
  TodayFile file{device, "Glancepane409.xml"};
  file.write(fixture("Glancepane409.xml"));
  // One backslash and MAX_PATH - 2 letters make MAX_PATH - 1 characters, which fill Link exactly
  // with the terminator: 1 + 258 = 259 when MAX_PATH is 260.
  const std::u16string longest = u"\\" + std::u16string(MAX_PATH - 2, u'n');  // the longest that fits
  // Both links go into item 0 of the same file, so the second pass starts from what the first one
  // saved.
  for (const std::u16string& link : {kLongLink + u"x", longest}) {
    CGlanceset today;
    ASSERT_TRUE(today.ModifyTodayItem(file.path().c_str(), u"TodayList", 0, u"WL", u"", u"", link.c_str(), u""));
    CGlanceset reloaded;
    ASSERT_TRUE(reloaded.TodayInitialize(file.path().c_str()));
    Today_Item_t item;
    ASSERT_TRUE(reloaded.GetItem(0, &item));
    // A link that did not fit would read back as an empty string, not as a shortened one, so
    // comparing the full text catches it.
    EXPECT_EQ(std::u16string(item.Link), link);
  }
}

// The cases share one file that is written only once, so a case that changed it would also disturb
// those after it.
TEST(TodayLayout, AFailedModificationLeavesTheFileAsItWas) {
  platform::test::TempDevice device;
  TodayFile file{device, "Glancepane409.xml"};
  const std::string original = fixture("Glancepane409.xml");
  file.write(original);
  const std::u16string path = file.path();
  // Each text is one character too long: MAX_PATH and 100 characters fill Link and Para and leave
  // no room for the terminator.
  const std::u16string too_long(MAX_PATH, u'x');
  const std::u16string para_too_long(100, u'p');
  struct Case {
    const char* name;
    // The object is passed in so that each case runs on a new one. The lambdas refer to the
    // strings above, which must live as long as the table.
    std::function<bool(CGlanceset&)> call;
  };
  // The cases stop at different depths. A null, a negative index and the overlong texts are
  // refused before the file is opened, the others when the file, the list or the item is looked
  // up.
  const Case cases[] = {
      {"index past the last item",
       [&](CGlanceset& g) { return g.ModifyTodayItem(path.c_str(), u"TodayList", 5, u"WL", u"", u"", u"\\a.lnk", u""); }},
      {"negative index",
       [&](CGlanceset& g) { return g.ModifyTodayItem(path.c_str(), u"TodayList", -1, u"WL", u"", u"", u"\\a.lnk", u""); }},
      {"no such list",
       [&](CGlanceset& g) { return g.ModifyTodayItem(path.c_str(), u"StartList", 0, u"WL", u"", u"", u"\\a.lnk", u""); }},
      {"a query instead of a name",
       [&](CGlanceset& g) { return g.ModifyTodayItem(path.c_str(), u"*", 0, u"WL", u"", u"", u"\\a.lnk", u""); }},
      {"a missing argument",
       [&](CGlanceset& g) { return g.ModifyTodayItem(path.c_str(), u"TodayList", 0, u"WL", nullptr, u"", u"\\a.lnk", u""); }},
      {"no file",
       [&](CGlanceset& g) { return g.ModifyTodayItem(u"\\Windows\\None.xml", u"TodayList", 0, u"WL", u"", u"", u"\\a", u""); }},
      {"a link that would not read back",
       [&](CGlanceset& g) { return g.ModifyTodayItem(path.c_str(), u"TodayList", 0, u"WL", u"", u"", too_long.c_str(), u""); }},
      {"parameters that would not read back",
       [&](CGlanceset& g) {
         return g.ModifyTodayItem(path.c_str(), u"TodayList", 0, u"WL", u"", u"", u"\\a.lnk", para_too_long.c_str());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CGlanceset today;
    EXPECT_FALSE(c.call(today));
    // Checked after each case and not once at the end, so that the trace names the call that
    // changed the file.
    EXPECT_EQ(file.read(), original);
  }
}

TEST(TodayLayout, ASaveThatCannotCompleteKeepsTheOldFileWhole) {
  platform::test::TempDevice device;
  // The library works on this program's platform: the new file cannot be renamed over the old one.
  platform::inject_fault("file.move", ERROR_ACCESS_DENIED);
  TodayFile file{device, "Glancepane409.xml"};
  const std::string original = fixture("Glancepane409.xml");
  file.write(original);
  CGlanceset today;
  EXPECT_FALSE(today.ModifyTodayItem(file.path().c_str(), u"TodayList", 0, u"WL", u"", u"", u"\\a.lnk", u""));
  EXPECT_EQ(file.read(), original);
  int entries = 0;
  // Walks the folder itself and not a known name, so a leftover file is found whatever it is
  // called.
  for (const auto& entry : std::filesystem::directory_iterator(device.fs() / "Program Files" / "Glancepane")) {
    if (entry.is_regular_file()) {
      ++entries;
      EXPECT_EQ(entry.path().filename(), "Glancepane409.xml");
    }
  }
  EXPECT_EQ(entries, 1);  // nothing half-written is left beside it
  // The checks above are EXPECTs, which let the test run on to this line; an ASSERT that failed
  // would return early and leave the fault set for later tests.
  platform::clear_faults();
}

TEST(TodayLayout, CopiesShareOneRecordAndEachEndsSafely) {
  platform::test::TempDevice device;
  TodayFile file{device, "Glancepane409.xml"};
  file.write(fixture("Glancepane409.xml"));
  // Held by pointer so that the first owner can be destroyed in the middle of the test, before its
  // copies.
  auto loaded = std::make_unique<CGlanceset>();
  ASSERT_TRUE(loaded->TodayInitialize(file.path().c_str()));

  CGlanceset assigned;
  assigned = *loaded;  // the assigned object's own record goes
  CGlanceset copied(*loaded);
  // Goes through a reference because some compilers warn about a plain `assigned = assigned`.
  const CGlanceset& same = assigned;
  assigned = same;  // assigning an object to itself keeps its record
  loaded.reset();  // the first owner ends: the copies keep the record
  EXPECT_EQ(assigned.GetItemCnt(), 5);
  EXPECT_EQ(copied.GetItemCnt(), 5);
  Today_Item_t item;
  // Reads a text as well as the count, after the object that loaded the record is gone.
  ASSERT_TRUE(copied.GetItem(4, &item));
  EXPECT_EQ(std::u16string(item.Link), kLongLink);

  // A copy of an empty object shares its later load.
  CGlanceset empty;
  CGlanceset shared(empty);
  ASSERT_TRUE(empty.TodayInitialize(file.path().c_str()));
  // `shared` never calls TodayInitialize, so its count can only come from the record it has in
  // common with `empty`.
  EXPECT_EQ(shared.GetItemCnt(), 5);
}

TEST(TodayLayout, TheLibraryLoadsThroughTheLibraryTable) {
  platform::test::TempDevice device;
  // The entry has to be in place before LoadLibraryW asks for that name.
  ASSERT_TRUE(device.device().update_setting("libraries", "Glanceset.dll", GLANCESET_LIBRARY));
  HMODULE module = LoadLibraryW(u"Glanceset.dll");
  ASSERT_NE(module, nullptr) << GetLastError();
  // The plain name is found because DllMain is declared extern "C" and exported with default
  // visibility.
  EXPECT_NE(GetProcAddress(module, "DllMain"), nullptr);
  EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace
