// URL encoding and decoding tables, and the Base64 decoder of resource strings, through the
// object's table as applet code calls them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nav/env/class_ids.h"
#include "nav/web/web.h"

namespace {

// A shell and module stand-in: only AddRef and Release are called.
struct Counted : IBase {
  // The 1 is the test's own reference; anything above it belongs to the object under test.
  std::int32_t refs = 1;
};
// Never frees, so the counter can be a member or a local and still be read after the last release.
std::uint32_t counted_release(IBase* b) { return static_cast<std::uint32_t>(--static_cast<Counted*>(b)->refs); }
const IBaseOps kCounted{IBase_AddRef, counted_release};

class WebUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell_.ops = &kCounted;
    module_.ops = &kCounted;
    ASSERT_EQ(IWebUtil_New(reinterpret_cast<IShell*>(&shell_), reinterpret_cast<IModule*>(&module_), &util_),
              NAV_SUCCESS);
    // The new object must hold a reference to the shell: 1 + 1 = 2.
    EXPECT_EQ(shell_.refs, 2);
  }
  void TearDown() override {
    // A result of 0 shows that the test had the only reference; the two counts below then show
    // that the object gave back its shell and its module.
    EXPECT_EQ(util_->ops->Release(util_), 0u);
    EXPECT_EQ(shell_.refs, 1);
    EXPECT_EQ(module_.refs, 1);
  }
  // The default of -2 stands for "the whole string", because -1 and 0 are lengths with a meaning
  // of their own. `size` must not exceed the 300 bytes of the buffer.
  std::string encode(const std::string& in, std::int32_t size = 256, std::int32_t length = -2) {
    char dest[300];
    // The fill makes a missing terminator show up in the check of dest[n].
    std::memset(dest, 'Z', sizeof dest);
    std::int32_t n = size;
    char* r = IWebUtil_UrlEncodeV(util_, in.c_str(), length == -2 ? static_cast<std::int32_t>(in.size()) : length,
                                  dest, &n);
    EXPECT_EQ(r, dest);
    EXPECT_EQ(dest[n], 0);
    EXPECT_LT(n, size);
    return std::string(dest, static_cast<std::size_t>(n));
  }
  std::string decode(const std::string& in, std::int32_t size = 256) {
    char dest[300];
    std::int32_t n = size;
    char* end = IWebUtil_UrlDecodeV(util_, in.c_str(), static_cast<std::int32_t>(in.size()), dest, &n);
    // Unlike the encoder, which returns the start of the buffer, the decoder returns the position
    // of the terminating NUL.
    EXPECT_EQ(end, dest + n);
    EXPECT_EQ(*end, 0);
    return std::string(dest, static_cast<std::size_t>(n));
  }
  Counted shell_, module_;
  IWebUtil* util_ = nullptr;
};

TEST_F(WebUtilTest, EncodeTable) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a b", "a+b"},
      {"/", "%2F"},
      {".-*_", ".-*_"},
      {"AZaz09", "AZaz09"},
      {"x=1&y=2", "x%3D1%26y%3D2"},
      {"\xC3\xA9~", "%C3%A9%7E"},
      {"+%", "%2B%25"},
      {"", ""},
  };
  // The input is encoded byte by byte, so the two UTF-8 bytes C3 A9 become two escapes, "%C3%A9".
  for (const auto& c : cases) EXPECT_EQ(encode(c.in), c.out) << c.in;
}

TEST_F(WebUtilTest, EncodeLengthsAndFullDestination) {
  EXPECT_EQ(encode("a b/c", 256, -1), "a+b%2Fc");  // -1: up to the NUL
  EXPECT_EQ(encode("abc", 256, 2), "ab");
  EXPECT_EQ(encode("abc", 256, 0), "");
  // Output stops while a NUL still fits, and an escape is never cut in two.
  EXPECT_EQ(encode("abcdef", 4), "abc");
  // "ab%2F" and its NUL need 2 + 3 + 1 = 6 bytes, so with 5 the whole escape is left out, and with
  // 6 it just fits.
  EXPECT_EQ(encode("ab/", 5), "ab");
  EXPECT_EQ(encode("ab/", 6), "ab%2F");
  EXPECT_EQ(encode("abc", 1), "");
  std::int32_t zero = 0;
  char d[1] = {'Z'};
  IWebUtil_UrlEncodeV(util_, "abc", 3, d, &zero);
  EXPECT_EQ(d[0], 'Z');  // a destination of size 0 is not touched
  EXPECT_EQ(zero, 0);
}

TEST_F(WebUtilTest, DecodeTable) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a+b", "a b"},
      {"%2f%2F", "//"},
      {"x%3D1%26y", "x=1&y"},
      {"ab%4", "ab"},    // one character after "%": the decoding ends, what came before stays
      {"ab%", "ab"},
      {"%41%42", "AB"},
      {"%4g!", "\x04!"},  // the hexadecimal scan stops at "g"
      {"%zz", "%zz"},     // no hexadecimal digit after "%": kept as it stands
      {"100%", "100"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.in), c.out) << c.in;
}

TEST_F(WebUtilTest, DecodeFullDestinationAndLengths) {
  EXPECT_EQ(decode("abcdef", 4), "abc");
  // The size counts decoded bytes: nine characters make three bytes, of which two fit beside the
  // NUL.
  EXPECT_EQ(decode("%41%42%43", 3), "AB");
  char dest[16];
  std::int32_t n = sizeof dest;
  IWebUtil_UrlDecodeV(util_, "a+b%2Fc", -1, dest, &n);
  EXPECT_STREQ(dest, "a b/c");
  EXPECT_EQ(n, 5);
  n = sizeof dest;
  // A length of 0 reads nothing, unlike -1, but still writes the NUL and sets the size to 0.
  char* end = IWebUtil_UrlDecodeV(util_, "abc", 0, dest, &n);
  EXPECT_EQ(end, dest);
  EXPECT_EQ(dest[0], 0);
  EXPECT_EQ(n, 0);
}

TEST_F(WebUtilTest, Base64DecodesStandardTextAndRefusesBadText) {
  struct Case {
    const char* in;
    const char* out;  // null: refused
  } cases[] = {
      {"", ""},
      {"TWFu", "Man"},
      {"TWE=", "Ma"},
      {"TWE", "Ma"},
      {"TQ==", "M"},
      {"SGVs\r\nbG8=", "Hello"},
      {"+/+/", "\xFB\xFF\xBF"},
      {"T", nullptr},
      {"TQ=", nullptr},
      {"TQ==TQ==", nullptr},
      {"TW-u", nullptr},
      {"====", nullptr},
  };
  for (const auto& c : cases) {
    // 64 bytes are ample: the longest text has 10 characters, and Web_Base64MaxDecoded(10) is 10 /
    // 4 * 3 + 3 = 9.
    unsigned char dest[64];
    const std::int32_t n = IWebUtil_Base64DecodeV(util_, c.in, dest);
    // Through the table a refusal is checked only as a negative number. "T" carries 6 bits, too
    // few for a byte, and "TQ=" has incomplete padding, although leaving the padding out
    // altogether is allowed.
    if (!c.out) {
      EXPECT_LT(n, 0) << c.in;
      continue;
    }
    // strlen gives the expected size because no expected output contains a NUL. The assertion
    // stops the test before a wrong length reaches memcmp.
    ASSERT_EQ(n, static_cast<std::int32_t>(std::strlen(c.out))) << c.in;
    EXPECT_EQ(std::memcmp(dest, c.out, static_cast<std::size_t>(n)), 0) << c.in;
  }
  unsigned char small[2];
  // "Man" needs 3 bytes and there are 2, so the bounded form answers -2 rather than the -1 of bad
  // text.
  EXPECT_EQ(Web_Base64Decode("TWFu", 4, small, sizeof small), -2);
}

TEST(WebOpts, KeepsNothingAndAnswersOnlyItsOwnClass) {
  Counted shell, module;
  shell.ops = module.ops = &kCounted;
  IWebOpts* opts = nullptr;
  ASSERT_EQ(IWebOpts_New(reinterpret_cast<IShell*>(&shell), reinterpret_cast<IModule*>(&module), &opts), NAV_SUCCESS);
  const auto* t = NavOps<IWebOptsOps>(opts);
  const WebOpt list[] = {{WOPT_AGENT, 0}, {0, 0}};
  EXPECT_EQ(t->AddOpt(opts, list), NAV_EFAILED);
  EXPECT_EQ(t->RemoveOpt(opts, WOPT_AGENT, 0), NAV_EFAILED);
  WebOpt got{};
  EXPECT_EQ(t->GetOpt(opts, WOPT_AGENT, 0, &got), NAV_EFAILED);
  // Starts as a non-null value, so that the check below proves a refused query clears the output.
  void* q = reinterpret_cast<void*>(1);
  EXPECT_EQ(t->QueryInterface(opts, CLSID_BASE, &q), NAV_ENOINTERFACE);
  EXPECT_EQ(q, nullptr);
  EXPECT_EQ(t->QueryInterface(opts, CLSID_WEBOPTS, &q), NAV_SUCCESS);
  EXPECT_EQ(q, opts);
  // The successful query added a reference, so two releases are needed, leaving 1 and then 0.
  EXPECT_EQ(opts->ops->Release(opts), 1u);
  EXPECT_EQ(opts->ops->Release(opts), 0u);
  EXPECT_EQ(shell.refs, 1);
}

}  // namespace
