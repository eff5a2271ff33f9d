/*
 * Checks the pure conversions between stored bytes, decoded values and text, with no device or
 * store involved. Tables pair each input with its expected result: stored data with its completion
 * length and printed form, command-line arguments with the bytes or error they give. Expected
 * bytes are mostly built with the encode functions, so a fault in those could hide here; the cases
 * spelled out with bytes() do not depend on them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/api/registry.h"
#include "platform/registry/value_text.h"
#include "platform/registry/values.h"

using namespace platform::registry;

namespace {

// Takes ints so that a list can mix character literals with values such as 0xff without narrowing
// errors.
std::vector<std::uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<std::uint8_t> out;
  for (int b : list) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

// UTF-16LE bytes of `units`, with no terminator added.
std::vector<std::uint8_t> units(std::u16string_view text) {
  // encode_text ends with a two-byte terminator even for empty text, so there are always two bytes
  // to cut.
  auto out = encode_text(text);
  out.resize(out.size() - 2);
  return out;
}

// `completion` is what completion_bytes must return for the data, `shown` what value_text must
// print.
struct TextCase {
  const char* what;
  DWORD type;
  std::vector<std::uint8_t> data;
  std::size_t completion;
  std::string shown;
};

TEST(RegistryValues, CompletionAndTextFormOfStoredData) {
  // The two expectations are independent: malformed data still gets a completion. The bytes 61 00
  // 62 need one byte to fill the last unit and two for a terminator, hence 3. In 61 00 00 the
  // filled last unit is itself zero and serves as the terminator, hence 1.
  const TextCase cases[] = {
      {"terminated string", REG_SZ, encode_text(u"abc"), 0, "abc"},
      {"string without terminator", REG_SZ, units(u"abcd"), 2, "abcd"},
      {"odd byte count", REG_SZ, bytes({'a', 0, 'b'}), 3, "hex:610062"},
      {"odd count ending in a zero byte", REG_SZ, bytes({'a', 0, 0}), 1, "hex:610000"},
      {"empty string value", REG_SZ, {}, 2, ""},
      {"padding zeros behind the terminator", REG_SZ, bytes({'a', 0, 0, 0, 0, 0}), 0, "a"},
      {"text behind the terminator", REG_SZ, bytes({'a', 0, 0, 0, 'b', 0}), 2, "hex:610000006200"},
      {"control character", REG_SZ, encode_text(u"a\tb"), 0, "hex:6100090062000000"},
      {"unpaired surrogate", REG_EXPAND_SZ, encode_text(u"\xD800x"), 0, "hex:00d878000000"},
      {"non-ASCII text", REG_SZ, encode_text(u"設定"), 0, "設定"},
      {"list", REG_MULTI_SZ, encode_list({u"one", u"two"}), 0, "one\ttwo"},
      {"list without its last terminator", REG_MULTI_SZ, encode_text(u"one"), 2, "one"},
      {"list without any terminator", REG_MULTI_SZ, units(u"one"), 4, "one"},
      {"empty list", REG_MULTI_SZ, encode_list({}), 0, ""},
      {"list of no bytes", REG_MULTI_SZ, {}, 4, ""},
      {"list with data behind its end", REG_MULTI_SZ, bytes({'a', 0, 0, 0, 0, 0, 'b', 0, 0, 0, 0, 0}), 0,
       "hex:610000000000620000000000"},
      {"dword", REG_DWORD, encode_number(9600), 0, "9600"},
      {"dword of three bytes", REG_DWORD, bytes({1, 2, 3}), 0, "hex:010203"},
      {"binary", REG_BINARY, bytes({0, 0xff, 0x10}), 0, "00ff10"},
      {"type of no known kind", 42, bytes({7}), 0, "07"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(completion_bytes(c.type, c.data), c.completion);
    EXPECT_EQ(value_text(c.type, c.data), c.shown);
  }
}

TEST(RegistryValues, CompletedDataDecodesToTheSameText) {
  // Whatever a query appends must leave the text as it was and end it properly.
  for (auto data : {units(u"abcd"), bytes({'a', 0, 'b'}), encode_text(u"x"), std::vector<std::uint8_t>{}}) {
    for (DWORD type : {REG_SZ, REG_MULTI_SZ}) {
      auto before = decode_value(type, data);
      auto completed = data;
      completed.insert(completed.end(), completion_bytes(type, data), 0);
      // Completion must be stable: data that was completed once needs nothing more.
      EXPECT_EQ(completion_bytes(type, completed), 0u);
      auto after = decode_value(type, completed);
      EXPECT_EQ(after.well_formed, true);
      // Malformed input has no text to compare. The bytes 61 00 62 decode as raw bytes at first,
      // but read as "ab" once the last unit is filled.
      if (before.well_formed) {
        EXPECT_EQ(after.text, before.text);
        EXPECT_EQ(after.items, before.items);
      }
    }
  }
}

TEST(RegistryValues, ParsesCommandLineData) {
  // An `error` of 0 stands for success; `data` is compared only then.
  struct Case {
    DWORD type;
    std::vector<std::string> args;
    DWORD error;
    std::vector<std::uint8_t> data;
  };
  // The numbers sit on the edges: 4294967295 is the largest 32-bit value and one more is refused,
  // while "0x" has no digits at all. For binary, "0f0" ends in the middle of a byte and "0 f" has
  // a separator inside one.
  const Case cases[] = {
      {REG_SZ, {"1,3,9600,8,0,1"}, 0, encode_text(u"1,3,9600,8,0,1")},
      {REG_SZ, {""}, 0, encode_text(u"")},
      {REG_SZ, {"\xff"}, ERROR_NO_UNICODE_TRANSLATION, {}},
      {REG_SZ, {"a", "b"}, ERROR_INVALID_PARAMETER, {}},
      {REG_DWORD, {"300"}, 0, encode_number(300)},
      {REG_DWORD, {"0x1F"}, 0, encode_number(31)},
      {REG_DWORD, {"4294967295"}, 0, encode_number(0xFFFFFFFF)},
      {REG_DWORD, {"4294967296"}, ERROR_INVALID_DATA, {}},
      {REG_DWORD, {"-1"}, ERROR_INVALID_DATA, {}},
      {REG_DWORD, {"12abc"}, ERROR_INVALID_DATA, {}},
      {REG_DWORD, {"0x"}, ERROR_INVALID_DATA, {}},
      {REG_BINARY, {"00ff10"}, 0, bytes({0, 0xff, 0x10})},
      {REG_BINARY, {"00 FF,10:01"}, 0, bytes({0, 0xff, 0x10, 0x01})},
      {REG_BINARY, {""}, 0, {}},
      {REG_BINARY, {"0f0"}, ERROR_INVALID_DATA, {}},
      {REG_BINARY, {"0 f"}, ERROR_INVALID_DATA, {}},
      {REG_BINARY, {"zz"}, ERROR_INVALID_DATA, {}},
      {REG_MULTI_SZ, {"one", "two"}, 0, encode_list({u"one", u"two"})},
      {REG_MULTI_SZ, {"one", ""}, ERROR_INVALID_DATA, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string() : c.args[0]);
    auto parsed = parse_value(c.type, c.args);
    EXPECT_EQ(parsed.error(), c.error);
    if (parsed) {
      EXPECT_EQ(*parsed, c.data);
    }
  }
}

TEST(RegistryValues, NamesStayOnOneLine) {
  EXPECT_EQ(name_text(u""), "(default)");
  EXPECT_EQ(name_text(u"GPSSetting"), "GPSSetting");
  EXPECT_EQ(name_text(u"a\tb\n"), "a\\x09b\\x0A");
  // A low surrogate with no high one before it has no UTF-8 form, so it is escaped, while the
  // character after it is printed as it is.
  EXPECT_EQ(name_text(u"\xDC00中"), "\\uDC00中");
  EXPECT_EQ(type_word(REG_MULTI_SZ), "multi");
  EXPECT_EQ(type_from_word("dword"), REG_DWORD);
  // Words match only in full and in lower case.
  EXPECT_FALSE(type_from_word("DWORD!"));
}

}  // namespace
