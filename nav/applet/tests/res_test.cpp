// The applet's strings and images: raw strings cut to the caller's buffer, UTF-8 conversion into
// half of it, "Base64:" strings decoded through the web utility, images with a size only, and
// the URL-decoding and file-removal utilities.
#include <cstring>
#include <string>
#include <vector>

#include "nav/applet/res.h"
#include "nav/applet/tests/applet_fixture.h"
#include "nav/draw/draw.h"
#include "nav/package/package.h"

namespace pkg = nav::package;

namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

std::vector<std::uint8_t> test_strings() {
  pkg::Writer w;
  w.add("1.STR", bytes_of("x"));  // one byte: no whole character
  w.add("2.STR", pkg::string_entry_bytes(u"Base64:YWJj"));
  w.add("3.STR", pkg::string_entry_bytes(u"base64:YWJj"));
  w.add("4.STR", pkg::string_entry_bytes(u"Base64:!!not base64!!"));
  w.add("5.STR", pkg::string_entry_bytes(u"a\u20ACb\u00E4"));  // 1, 3, 1 and 2 bytes in UTF-8
  w.add("6.STR", pkg::string_entry_bytes(std::u16string(600, u'z')));
  w.add("7.STR", pkg::string_entry_bytes(u"Base64:"));
  w.add("8.STR", pkg::string_entry_bytes(u"Base64"));
  w.add("300.STR", pkg::string_entry_bytes(std::u16string(150, u'q')));  // 300 bytes
  return w.finish();
}

class Res : public applettest::AppletTest {
 protected:
  void SetUp() override {
    AppletTest::SetUp();
    use_mviewer(test_strings());
    start();
  }
  // Res_LoadString into a buffer of `size` bytes with guard bytes behind it; -> result and text.
  std::pair<int, std::string> load(std::uint32_t id, int size) {
    std::vector<char> buffer(static_cast<std::size_t>(size) + 16, '#');
    const int n = Res_LoadString(shell_, id, buffer.data(), size);
    EXPECT_EQ(std::string(buffer.data() + size, 16), std::string(16, '#')) << "written past the buffer";
    return {n, std::string(buffer.data(), strnlen(buffer.data(), static_cast<std::size_t>(size)))};
  }
};

TEST_F(Res, RawStringsAreCutToTheBuffer) {
  char16_t buffer[80];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  EXPECT_EQ(Res_LoadStringRaw(shell_, 300, buffer, 100), 49) << "a 300-byte entry into 100 bytes";
  EXPECT_EQ(std::u16string(buffer, 49), std::u16string(49, u'q'));
  EXPECT_EQ(buffer[49], 0);
  EXPECT_EQ(buffer[50], u'#');

  buffer[0] = u'#';
  EXPECT_EQ(Res_LoadStringRaw(shell_, 1, buffer, sizeof buffer), 0) << "a one-byte entry holds no character";
  EXPECT_EQ(buffer[0], 0);
  buffer[0] = u'#';
  EXPECT_EQ(Res_LoadStringRaw(shell_, 999, buffer, sizeof buffer), 0) << "missing";
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(Res_LoadStringRaw(shell_, 0x10000 + 300, buffer, 100), 49) << "only the low 16 bits count";
}

TEST_F(Res, StringsAsUtf8InHalfTheBuffer) {
  EXPECT_EQ(load(5, 64), std::make_pair(7, std::string("a\xE2\x82\xAC" "b\xC3\xA4")));
  // 8 bytes give 4, terminator included: the euro sign does not fit and is left out, the
  // shorter characters behind it still come.
  EXPECT_EQ(load(5, 8), std::make_pair(2, std::string("ab")));
  auto [n, text] = load(6, 1024);
  EXPECT_EQ(n, 511) << "1024 bytes hold at most 511 bytes of text and a terminator";
  EXPECT_EQ(text, std::string(511, 'z'));
  EXPECT_EQ(load(3, 64), std::make_pair(11, std::string("base64:YWJj"))) << "the prefix in lower case is text";
  EXPECT_EQ(load(8, 64), std::make_pair(6, std::string("Base64")));

  // A missing or empty string leaves the buffer as it was.
  std::vector<char> untouched(32, '#');
  EXPECT_EQ(Res_LoadString(shell_, 999, untouched.data(), 32), 0);
  EXPECT_EQ(Res_LoadString(shell_, 1, untouched.data(), 32), 0);
  EXPECT_EQ(std::string(untouched.begin(), untouched.end()), std::string(32, '#'));
  EXPECT_EQ(Res_LoadString(shell_, 5, untouched.data(), 1), 0);
  EXPECT_EQ(Res_LoadString(nullptr, 5, untouched.data(), 32), 0);
}

TEST_F(Res, Base64StringsGiveTheirBytes) {
  EXPECT_EQ(load(2, 64), std::make_pair(3, std::string("abc")));
  EXPECT_EQ(load(0x10002, 64), std::make_pair(3, std::string("abc")));
  EXPECT_EQ(load(4, 64).first, 0) << "text the decoder refuses";
  EXPECT_EQ(load(7, 64), std::make_pair(0, std::string())) << "nothing behind the prefix";
  EXPECT_EQ(load(2, 8), std::make_pair(3, std::string("Bas"))) << "cut before its prefix is whole: plain text";

  Env_ClearClasses();  // no web utility to decode with
  EXPECT_EQ(load(2, 64).first, 0);
}

TEST_F(Res, BuiltInStrings) {
  // The table's own "mviewer.bar" back in place.
  Env_Destroy(env_);
  env_ = nullptr;
  shelltest::fill_builtin_packages(settings_);
  start();
  EXPECT_EQ(load(101, 256), std::make_pair(15, std::string("file://init.xml")));
  EXPECT_EQ(load(8, 256), std::make_pair(6, std::string("\xE8\xA8\xAD\xE5\xAE\x9A")));
}

TEST_F(Res, ImagesNeedAWidthAndAHeight) {
  Env_Destroy(env_);
  env_ = nullptr;
  shelltest::fill_builtin_packages(settings_);
  start();
  IImage* logo = Res_LoadImage(shell_, "mviewer.bar", 0x10000 + 8);
  ASSERT_NE(logo, nullptr) << "the built-in logo, by the low 16 bits of the id";
  NavImageInfo info{};
  IImage_GetInfo(logo, &info);
  EXPECT_GT(info.width, 0);
  EXPECT_GT(info.height, 0);
  logo->ops->Release(logo);

  // A package in the data folder: a picture that decodes to nothing is never handed out.
  pkg::Writer w;
  const auto media = pkg::media_header("image/png");
  std::vector<std::uint8_t> junk(media.begin(), media.end());
  junk.insert(junk.end(), {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
  w.add("3.IMG", junk);
  put_data_file("pics.bar", w.finish());
  EXPECT_EQ(Res_LoadImage(shell_, "pics.bar", 3), nullptr);
  EXPECT_EQ(Res_LoadImage(shell_, "pics.bar", 4), nullptr);
  EXPECT_EQ(Res_LoadImage(shell_, "missing.bar", 3), nullptr);
  EXPECT_EQ(Res_LoadImage(shell_, nullptr, 3), nullptr);
}

TEST_F(Res, UrlDecodeAndRemoveFile) {
  char out[16];
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(Util_UrlDecode(shell_, "a+b", out, sizeof out), 3);
  EXPECT_STREQ(out, "a b");
  EXPECT_EQ(Util_UrlDecode(shell_, "%41%2b%7E", out, sizeof out), 3);
  EXPECT_STREQ(out, "A+~");
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(Util_UrlDecode(shell_, nullptr, out, sizeof out), 0);
  EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, '\0')) << "cleared even without text";
  char small[4];
  EXPECT_EQ(Util_UrlDecode(shell_, "abcdefgh", small, sizeof small), 3);
  EXPECT_STREQ(small, "abc");

  put_data_file("gone.txt", bytes_of("x"));
  put_data_file("../outside.txt", bytes_of("x"));
  Util_RemoveFile(shell_, "gone.txt");
  Util_RemoveFile(shell_, "..\\outside.txt");  // outside the data folder: refused, silently
  Util_RemoveFile(shell_, "never-there.txt");
  EXPECT_FALSE(data_file_exists("gone.txt"));
  EXPECT_TRUE(std::filesystem::exists(dev_.fs() / "outside.txt"));

  Env_ClearClasses();
  EXPECT_EQ(Util_UrlDecode(shell_, "a+b", out, sizeof out), 0) << "no web utility";
}

}  // namespace
