#include "platform/device/ini.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Ini, ParsesSectionsKeysAndComments) {
  auto ini = IniFile::parse(
      "top = 1\n# comment\n[Screen]\r\nwidth = 240\n; another\nheight=320\n\n[programs]\n"
      "\\Program Files\\Wayfell\\Wayfell.exe = ${bin}/Wayfell\nnot a line\n");
  EXPECT_EQ(ini.get("", "top"), "1");
  EXPECT_EQ(ini.get_int("screen", "WIDTH", 0), 240);
  EXPECT_EQ(ini.get_int("screen", "height", 0), 320);
  EXPECT_EQ(ini.get("programs", "\\program files\\WAYFELL\\wayfell.exe"), "${bin}/Wayfell");
  EXPECT_FALSE(ini.get("programs", "not a line"));
  EXPECT_EQ(ini.get_int("screen", "missing", 7), 7);
}

TEST(Ini, SetRemoveAndRoundTrip) {
  auto ini = IniFile::parse("[a]\nx = 1\n");
  ini.set("a", "X", "2");
  ini.set("b", "y", "hex");
  EXPECT_TRUE(ini.remove("a", "x"));
  EXPECT_FALSE(ini.remove("a", "x"));
  ini.set("a", "z", "0x10");
  auto again = IniFile::parse(ini.serialize());
  EXPECT_EQ(again.get_int("a", "z", 0), 16);
  EXPECT_EQ(again.get("b", "y"), "hex");
  EXPECT_EQ(again.get_int("b", "y", -1), -1);
  EXPECT_FALSE(again.get("a", "x"));
}
