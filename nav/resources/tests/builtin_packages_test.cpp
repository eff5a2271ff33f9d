/*
 * Pins down what the packages built into the program must hold, reading them through the same
 * package functions as other callers. The first test goes over the whole table and its entries,
 * the second looks inside one package at texts and pictures, and the third reads a name and a
 * version from each skin. Lookups are asserted before their result is dereferenced, so a missing
 * package or entry ends the test instead of crashing it.
 */
#include "nav/resources/builtin_packages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "nav/package/package.h"

using namespace nav;
namespace pkg = nav::package;

TEST(BuiltinPackages, EightInSearchOrderAndEachVerifies) {
  auto table = builtin_packages();
  const char* expected[] = {"mviewer.bar",    "guidance.bar",   "naviparts.bar",  "naviparts2.bar",
                            "naviparts3.bar", "naviparts4.bar", "naviparts5.bar", "naviparts6.bar"};
  // Must stop the test on failure: the loop runs to table.size() and indexes expected, which has
  // eight names.
  ASSERT_EQ(table.size(), 8u);
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(expected[i]);
    EXPECT_STREQ(table[i].name, expected[i]);
    auto v = pkg::verify(table[i].image);
    EXPECT_TRUE(v.ok) << v.problem;
    // Every entry is stored with method 2 and equal sizes.
    pkg::Reader r(table[i].image);
    while (auto e = r.next()) {
      EXPECT_EQ(e->header.method, 2);
      EXPECT_EQ(e->header.stored_size, e->header.unpacked_size);
    }
  }
  // Package names are compared with case, so the upper-case spelling must find nothing.
  EXPECT_FALSE(builtin_package("MVIEWER.BAR"));
}

TEST(BuiltinPackages, MviewerHoldsTheStringsAndTheIconSheet) {
  auto mviewer = builtin_package("mviewer.bar");
  ASSERT_TRUE(mviewer);
  auto s = pkg::find(mviewer->image, "101.str");
  ASSERT_TRUE(s);
  EXPECT_EQ(pkg::string_entry_text(s->data), u"file://init.xml");
  s = pkg::find(mviewer->image, "1500.STR");
  ASSERT_TRUE(s);
  EXPECT_EQ(pkg::string_entry_text(s->data), u"Now Loading...");

  // Image 5: one 240 x 144 8-bit BMP behind an "image/bmp" media header.
  auto sheet = pkg::find(mviewer->image, "5.IMG");
  ASSERT_TRUE(sheet);
  // The media header is 2 bytes plus "image/bmp" and its zero, 12 in all; 1078 is the BMP's 14 +
  // 40 header bytes and 256 palette entries of 4.
  ASSERT_GT(sheet->data.size(), 12u + 1078u);
  EXPECT_STREQ(reinterpret_cast<const char*>(sheet->data.data() + 2), "image/bmp");
  auto bmp = *pkg::media_payload(sheet->data);
  auto le32 = [&](std::size_t at) { return bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 | bmp[at + 3] << 24; };
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  // In a BMP the width is at byte 18, the height at 22 and the bits per pixel at 28.
  EXPECT_EQ(le32(18), 240);
  EXPECT_EQ(le32(22), 144);
  EXPECT_EQ(bmp[28], 8);
  // A row of 240 bytes is already a multiple of 4, so no padding is added: 1078 + 34560 = 35638.
  EXPECT_EQ(bmp.size(), 1078u + 240u * 144u);
  // The icon cutter re-encodes 16 x 16 cells as 4-bit pictures: the sheet keeps to 16 colours.
  std::uint8_t highest = 0;
  for (std::size_t i = 1078; i < bmp.size(); ++i) highest = std::max(highest, bmp[i]);
  EXPECT_LT(highest, 16);

  for (const char* png : {"8.IMG", "14.IMG"}) {
    SCOPED_TRACE(png);
    auto e = pkg::find(mviewer->image, png);
    ASSERT_TRUE(e);
    EXPECT_STREQ(reinterpret_cast<const char*>(e->data.data() + 2), "image/png");
    auto picture = *pkg::media_payload(e->data);
    ASSERT_GT(picture.size(), 8u);
    // A PNG starts with a non-text byte, so the letters are compared from byte 1.
    EXPECT_EQ(std::string(picture.begin() + 1, picture.begin() + 4), "PNG");
  }
}

TEST(BuiltinPackages, SkinsNameThemselves) {
  const std::pair<const char*, const char16_t*> skins[] = {
      {"naviparts.bar", u"Map Skin"},         {"naviparts2.bar", u"TBT Skin"},      {"naviparts3.bar", u"Pedestrian Skin"},
      {"naviparts4.bar", u"Wide Map Skin"},   {"naviparts5.bar", u"Wide TBT Skin"}, {"naviparts6.bar", u"Wide Pedestrian Skin"}};
  for (const auto& [name, skin] : skins) {
    SCOPED_TRACE(name);
    auto p = builtin_package(name);
    ASSERT_TRUE(p);
    auto e = pkg::find(p->image, "100.STR");
    ASSERT_TRUE(e);
    EXPECT_EQ(pkg::string_entry_text(e->data), skin);
    e = pkg::find(p->image, "200.STR");
    ASSERT_TRUE(e);
    EXPECT_EQ(pkg::string_entry_text(e->data), u"2.0.2");
  }
}
