// The resource compiler: what each statement compiles to, and the errors bad text gets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/win/resource_image.h"
#include "tools/rescomp/compiler.h"

namespace {

using platform::res::Entry;
namespace res = platform::res;

// A failed compile is reported with EXPECT, which doesn't stop the test, so the entries handed
// back may lack what the text asked for. Callers therefore check the result of find() before
// reading through it.
std::vector<Entry> compiled(std::string_view text, const std::filesystem::path& folder = ".") {
  auto out = rescomp::compile(text, folder);
  EXPECT_TRUE(out.ok) << out.error.line << ": " << out.error.message;
  return out.compiled.entries;
}

// Matches numeric ids only; entries with a named type or name are searched for by hand in the
// tests below. The pointer leads into `entries`, so the vector must outlive it and stay unchanged.
const Entry* find(const std::vector<Entry>& entries, std::uint32_t type, std::uint32_t id) {
  for (auto& e : entries)
    if (e.type.id == type && e.name.id == id) return &e;
  return nullptr;
}

// Little-endian: the bytes 34 12 read as 0x1234. There is no bounds check, so at + 1 must lie
// inside the data.
std::uint16_t u16at(const std::vector<std::uint8_t>& d, std::size_t at) { return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8)); }
// The low word comes first. The high word is widened to unsigned before the shift, since a value
// such as 0x8000 moved up 16 places would not fit a signed int.
std::uint32_t u32at(const std::vector<std::uint8_t>& d, std::size_t at) { return u16at(d, at) | (static_cast<std::uint32_t>(u16at(d, at + 2)) << 16); }

TEST(Rescomp, StringsGoIntoBlocksOfSixteen) {
  // String n belongs to block n / 16 + 1, slot n % 16: string 1 is slot 1 of block 1, string 17
  // slot 1 of block 2. Both the one-line form and the "strings ... end" list are used.
  auto e = compiled("string 1 \"ab\"\nstrings\n  17 \"\\u4e2d\"\nend\n");
  const Entry* first = find(e, res::kString, 1);
  const Entry* second = find(e, res::kString, 2);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Each slot is a length word followed by that many UTF-16 units, without a terminator. Empty
  // slot 0 takes just its length word, so slot 1 has its length at 2 and its text at 4.
  EXPECT_EQ(u16at(first->data, 0), 0);  // string 0 is empty
  EXPECT_EQ(u16at(first->data, 2), 2);
  EXPECT_EQ(u16at(first->data, 4), u'a');
  EXPECT_EQ(u16at(second->data, 2), 1);  // string 17 is the second of block 2
  EXPECT_EQ(u16at(second->data, 4), 0x4E2D);
}

TEST(Rescomp, DialogTemplateHasItsControlsAligned) {
  auto e = compiled(
      "dialog 112 0 0 135 107\n"
      "  caption \"GPS\"\n"
      "  font 10 \"Face\"\n"
      "  control \"activate\" 1000 BUTTON BS_AUTOCHECKBOX | WS_TABSTOP 5 6 100 10\n"
      "  control \"port\" IDC_STATIC STATIC SS_LEFT 5 20 40 8\n"
      "end\n");
  const Entry* d = find(e, res::kDialog, 112);
  ASSERT_NE(d, nullptr);
  const auto& b = d->data;
  // The description has no style line, yet this bit must be set: it tells the reader of the
  // template that a point size and face name follow the title.
  EXPECT_EQ(u32at(b, 0) & 0x40, 0x40u);  // DS_SETFONT
  EXPECT_EQ(u16at(b, 8), 2);              // two items
  // The width comes after style (0), extended style (4), item count (8), x (10) and y (12).
  EXPECT_EQ(u16at(b, 14), 135);
  EXPECT_EQ(u16at(b, 18), 0);    // no menu
  EXPECT_EQ(u16at(b, 20), 0);    // the dialog class
  EXPECT_EQ(u16at(b, 22), u'G');  // the title
  std::size_t at = 22 + 4 * 2;   // "GPS" and its terminator
  EXPECT_EQ(u16at(b, at), 10);   // point size
  at += 2 + 5 * 2;               // "Face" and its terminator
  // Each control starts on a 4-byte boundary. The title ends at 30, the point size and face at 42,
  // so the first control begins at 44.
  at = (at + 3) & ~std::size_t{3};
  // WS_CHILD and WS_VISIBLE are added by the compiler; WS_TABSTOP and BS_AUTOCHECKBOX (3) come
  // from the text.
  EXPECT_EQ(u32at(b, at), 0x40000000u | 0x10000000u | 0x00010000u | 3u);
  EXPECT_EQ(u16at(b, at + 10), 6);     // y
  EXPECT_EQ(u16at(b, at + 16), 1000);  // id
  // 0xFFFF announces a predefined class number in the next word instead of a class name.
  EXPECT_EQ(u16at(b, at + 18), 0xFFFF);
  EXPECT_EQ(u16at(b, at + 20), 0x80);  // the button class
}

TEST(Rescomp, MenusSoftKeysAndAccelerators) {
  auto e = compiled(
      "menu 121\n  popup \"Menu\"\n    item \"A\" 40000 GRAYED\n    separator\n  end\n  item \"B\" 40001\nend\n"
      "softkeys 120 menu 121\n  button 40000 caption 131\n  button 40005 \"Menu\" popup 0 GRAYED\nend\n"
      "accelerators 105\n  \"q\" 1 VIRTKEY CONTROL\nend\n");
  const Entry* m = find(e, res::kMenu, 121);
  ASSERT_NE(m, nullptr);
  // Items start after a 4-byte header. The end flag 0x80 is absent because item "B" follows at the
  // same level.
  EXPECT_EQ(u16at(m->data, 4), 0x10);  // a pop-up, not the last item
  // A pop-up has no id word: flags (2 bytes) and "Menu" with its terminator (10) put its first
  // item at 16.
  EXPECT_EQ(u16at(m->data, 4 + 2 + 10), 0x01);  // "A" greyed; the separator ends the pop-up
  const Entry* bar = nullptr;
  // The bar's type is a name, which find() can't look up.
  for (auto& x : e)
    if (x.type.name == res::kSoftKeyBarType) bar = &x;
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->name.id, 120u);
  EXPECT_EQ(u16at(bar->data, 2), 121);  // its menu
  EXPECT_EQ(u16at(bar->data, 4), 2);    // two buttons
  EXPECT_EQ(u16at(bar->data, 8), 40000);
  EXPECT_EQ(u16at(bar->data, 12), 131);  // caption string
  // The first button starts at 8 and takes five words, as its caption is a string id and no text
  // follows. The second starts at 18, with its text length in the fifth word.
  const std::size_t second = 8 + 10;
  EXPECT_EQ(u16at(bar->data, second + 2), 1);  // greyed
  EXPECT_EQ(u16at(bar->data, second + 6), 0);  // pop-up 0
  EXPECT_EQ(u16at(bar->data, second + 8), 4);  // "Menu"
  const Entry* acc = find(e, res::kAccelerator, 105);
  ASSERT_NE(acc, nullptr);
  // 0x80 marks the table's last key, 0x08 is CONTROL and 0x01 VIRTKEY. Virtual keys of letters are
  // the capitals, so "q" becomes 'Q'.
  EXPECT_EQ(acc->data[0], 0x80 | 0x08 | 0x01);
  EXPECT_EQ(u16at(acc->data, 2), 'Q');
}

TEST(Rescomp, FilesResolveBesideTheDescription) {
  auto dir = std::filesystem::temp_directory_path() / "rescomp_test_files";
  std::filesystem::create_directories(dir);
  // "BM" and twelve zeros stand for the 14-byte file header, which a bitmap resource leaves out;
  // only "DIB!" may remain. The temporary streams close at the end of their statements, so both
  // files are complete before the compiler reads them.
  std::ofstream(dir / "x.bmp", std::ios::binary) << std::string("BM") + std::string(12, '\0') + "DIB!";
  std::ofstream(dir / "raw.bin", std::ios::binary) << "raw";
  auto out = rescomp::compile("bitmap 5 \"x.bmp\"\nrcdata 6 file \"raw.bin\"\n", dir);
  ASSERT_TRUE(out.ok) << out.error.message;
  EXPECT_EQ(std::string(find(out.compiled.entries, res::kBitmap, 5)->data.begin(), find(out.compiled.entries, res::kBitmap, 5)->data.end()), "DIB!");
  EXPECT_EQ(out.compiled.inputs.size(), 2u);
  std::filesystem::remove_all(dir);
}

TEST(Rescomp, BadTextNamesItsLine) {
  struct Case {
    const char* text;
    int line;
  } cases[] = {
      {"string 1 \"open", 1},
      {"\nstring 1 \"a\"\nstring 1 \"b\"", 3},
      {"menu 4\n  item \"a\" 1\n", 3},  // no end
      {"dialog 1 0 0 10 10\n  control \"x\" 1 WIDGET 0 0 0 0 0\nend", 2},
      {"icon 1 \"missing.png\"", 1},
      {"string 1 \"x\" extra", 1},
      {"frobnicate 1", 1},
      {"rcdata 0 text \"x\"", 1},
      {"rcdata 1 hex \"ABC\"", 1},
      {"softkeys 3\n  button 1 \"a\" popup 0\nend", 2},
      {"string 1 \"\\q\"", 1},
      {"\nstring 1 \"\\u12G4\"", 2},  // not four hex digits
      {"style NOT_A_STYLE", 1},
  };
  for (const auto& c : cases) {
    auto out = rescomp::compile(c.text, ".");
    EXPECT_FALSE(out.ok) << c.text;
    EXPECT_EQ(out.error.line, c.line) << c.text << ": " << out.error.message;
  }
}

TEST(Rescomp, ImagesRoundTrip) {
  auto e = compiled("string 1 \"a\"\ndata \"BAR\" \"mviewer.bar\" text \"zz\"\nversion\n  file 1.2.3.4\nend\n");
  auto bytes = res::encode_image(e);
  auto parsed = res::parse_image(bytes);
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->size(), e.size());
  bool named = false;
  for (auto& v : *parsed)
    if (v.type.name == u"BAR" && v.name.name == u"mviewer.bar") named = std::string(v.data.begin(), v.data.end()) == "zz";
  EXPECT_TRUE(named);
  // Every cut of the image is refused or still in bounds.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    auto cut = res::parse_image(std::span(bytes.data(), n));
    if (!cut) continue;
    // Comparing addresses works because the parsed data points into the image bytes, so `bytes`
    // must outlive whatever parse_image returns.
    for (auto& v : *cut) EXPECT_LE(v.data.data() + v.data.size(), bytes.data() + n);
  }
}

}  // namespace
