/*
 * Checks the package format from both ends: bytes laid down by Writer are compared one by one, and
 * packages are read back through Reader, find and verify. Several tests start from sample_package,
 * and the damage tests alter a copy of it at a computed offset to see where the scan stops and
 * which entries stay reachable. Those offsets depend on the sample's entry order and text lengths,
 * so a change to the sample means recomputing them.
 */
#include "nav/package/package.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace nav::package;

namespace {

// Returns a view of the caller's characters, which must outlive it.
Bytes as_bytes(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

std::vector<std::uint8_t> sample_package() {
  // The fixed stamp keeps the sample's bytes identical from run to run.
  Writer w(dos_stamp(2006, 5, 17, 13, 45, 30));
  w.add("1.STR", string_entry_bytes(u"file://init.xml"));
  w.add("12.str", string_entry_bytes(u"Now Loading..."));
  w.add("5.IMG", as_bytes("\x0c\0image/bmp\0BMdata"));
  return w.finish();
}

// Stops at whatever ends the scan without reporting it, so a test that cares about the ending must
// ask a Reader itself.
std::vector<std::string> names_of(Bytes package) {
  std::vector<std::string> names;
  Reader r(package);
  while (auto e = r.next()) names.push_back(e->header.name);
  return names;
}

void set32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

TEST(PackageCrc, PublishedCheckValueAndEmpty) {
  EXPECT_EQ(crc16(as_bytes("123456789")), 0xBB3D);
  EXPECT_EQ(crc16({}), 0);
  // From a zero register a single byte yields one bare table entry, which checks the table apart
  // from the carry-over between bytes.
  EXPECT_EQ(crc16(as_bytes("A")), 0x30C0);
}

TEST(PackageFormat, WriterLaysOutHeadersAndEndMarker) {
  Writer w(dos_stamp(2006, 5, 17, 13, 45, 30));
  w.add("ABCDEFGHIJKLMNOP", as_bytes("xyz"));  // 16 characters: cut to 12
  auto p = w.finish();
  ASSERT_EQ(p.size(), kHeaderSize + 3 + 2);
  EXPECT_EQ(p[0], 0x1A);
  EXPECT_EQ(p[1], 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[2])), "ABCDEFGHIJKL");
  EXPECT_EQ(p[14], 0);  // the name keeps its terminator
  // The bytes are recombined by hand, so an error shared by the writing and reading helpers would
  // still show.
  EXPECT_EQ(p[15] | p[16] << 8 | p[17] << 16 | p[18] << 24, 3);
  EXPECT_EQ(p[25] | p[26] << 8 | p[27] << 16 | p[28] << 24, 3);
  EXPECT_EQ(p[19] | p[20] << 8, (26 << 9) | (5 << 5) | 17);
  EXPECT_EQ(p[21] | p[22] << 8, (13 << 11) | (45 << 5) | 15);
  EXPECT_EQ(p[23] | p[24] << 8, crc16(as_bytes("xyz")));
  EXPECT_EQ(p[p.size() - 2], 0x1A);
  EXPECT_EQ(p[p.size() - 1], 0x00);

  // With no entries only the end marker is left.
  EXPECT_EQ(Writer().finish(), (std::vector<std::uint8_t>{0x1A, 0x00}));
}

TEST(PackageFormat, RoundTripAndVerify) {
  auto p = sample_package();
  EXPECT_EQ(names_of(p), (std::vector<std::string>{"1.STR", "12.str", "5.IMG"}));
  auto v = verify(p);
  EXPECT_TRUE(v.ok) << v.problem;
  EXPECT_EQ(v.entries, 3u);

  auto e = find(p, "1.str");
  ASSERT_TRUE(e);
  EXPECT_EQ(string_entry_text(e->data), u"file://init.xml");
  // A bare end marker is a valid package of zero entries, unlike a buffer of zero bytes.
  EXPECT_TRUE(verify(Writer().finish()).ok);
}

TEST(PackageFormat, LookupComparesWithoutCaseAndTakesTheFirst) {
  Writer w;
  w.add("12.str", as_bytes("first"));
  // Writer keeps both entries although the names differ only in case; find then reaches just the
  // first.
  w.add("12.STR", as_bytes("second"));
  w.add("ABCDEFGHIJKL", as_bytes("twelve"));
  auto p = w.finish();
  auto e = find(p, "12.STR");
  ASSERT_TRUE(e);
  EXPECT_EQ(std::string(e->data.begin(), e->data.end()), "first");
  EXPECT_TRUE(find(p, "abcdefghijkl"));
  EXPECT_FALSE(find(p, "ABCDEFGHIJKLM"));     // 13 characters are never stored
  EXPECT_FALSE(find(p, "12.STR.........."));  // 16 characters find nothing
  EXPECT_FALSE(find(p, "12.ST"));
}

TEST(PackageFormat, UntrustedSizesAndEndingsAreRefused) {
  auto good = sample_package();
  // The first entry takes 29 + 15 * 2 = 59 bytes, so the second header starts at 59.
  const std::size_t second = kHeaderSize + 30;  // "1.STR" holds 15 UTF-16 units
  ASSERT_EQ(good[second], 0x1A);

  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> readable;
    Ending ending;
  };
  std::vector<Case> cases;
  {
    auto b = good;
    set32(b, second + 15, 0xFFFFFFF8);  // hostile: wraps any offset it is added to
    cases.push_back({"hostile size", b, {"1.STR"}, Ending::truncated});
  }
  {
    auto b = good;
    // The bytes behind the second header plus one: the smallest size that must be refused.
    set32(b, second + 15, static_cast<std::uint32_t>(b.size() - second - kHeaderSize + 1));
    cases.push_back({"size one past the end", b, {"1.STR"}, Ending::truncated});
  }
  {
    auto b = good;
    // The third entry now ends exactly at the end of the buffer, which is a different ending from
    // truncation.
    b.resize(b.size() - 2);
    cases.push_back({"missing end marker", b, {"1.STR", "12.str", "5.IMG"}, Ending::end_of_data});
  }
  {
    auto b = good;
    b.resize(b.size() - 10);
    cases.push_back({"truncated data", b, {"1.STR", "12.str"}, Ending::truncated});
  }
  {
    auto b = good;
    // Ten bytes keep the marker and a non-zero method, so this is recognised as an entry with an
    // incomplete header.
    b.resize(second + 10);
    cases.push_back({"truncated header", b, {"1.STR"}, Ending::truncated});
  }
  {
    auto b = good;
    // The remaining 0x1A could begin an entry or an end marker, so it counts as incomplete.
    b.resize(b.size() - 1);
    cases.push_back({"half an end marker", b, {"1.STR", "12.str", "5.IMG"}, Ending::truncated});
  }
  {
    auto b = good;
    // All 13 bytes are overwritten, including the terminator's place, while the size field behind
    // them stays intact.
    std::memset(&b[second + 2], 'x', kNameField);
    cases.push_back({"name without terminator", b, {"1.STR"}, Ending::malformed});
  }
  {
    auto b = good;
    b[second] = 0x1B;
    cases.push_back({"wrong marker", b, {"1.STR"}, Ending::malformed});
  }
  cases.push_back({"empty", {}, {}, Ending::end_of_data});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reader r(c.bytes);
    std::vector<std::string> names;
    while (auto e = r.next()) {
      names.push_back(e->header.name);
      // Every view handed out lies inside the buffer.
      EXPECT_LE(e->offset + kHeaderSize + e->data.size(), c.bytes.size());
    }
    EXPECT_EQ(names, c.readable);
    EXPECT_EQ(r.ending(), c.ending);
    // This holds even where all three entries can be read, because the end marker is missing
    // there.
    EXPECT_FALSE(verify(c.bytes).ok);
    // Entries behind the fault are absent, those before it are found.
    EXPECT_EQ(find(c.bytes, "1.str").has_value(), !c.readable.empty());
    // Cases with three readable entries have lost only the end marker, so "5.IMG" can still be
    // found in them.
    if (c.readable.size() < 3) {
      EXPECT_FALSE(find(c.bytes, "5.img"));
    }
  }
}

TEST(PackageFormat, VerifyCatchesAFlippedDataByte) {
  auto p = sample_package();
  // This byte lies in the first entry's data, so the headers stay well-formed and only the CRC can
  // reveal the change.
  p[kHeaderSize + 3] ^= 0x01;
  auto v = verify(p);
  EXPECT_FALSE(v.ok);
  EXPECT_NE(v.problem.find("CRC"), std::string::npos);
}

TEST(PackageFormat, MediaHeaderLengthIsCheckedAgainstTheEntry) {
  auto h = media_header("image/png");
  EXPECT_EQ(h[0], 12);
  EXPECT_EQ(h[1], 0);
  // Nine characters is the longest type that fits with its terminator.
  EXPECT_STREQ(reinterpret_cast<const char*>(&h[2]), "image/png");

  std::vector<std::uint8_t> entry(h.begin(), h.end());
  entry.push_back('P');
  auto payload = media_payload(entry);
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->size(), 1u);
  EXPECT_TRUE(media_payload(std::vector<std::uint8_t>(h.begin(), h.end())));  // an empty picture

  EXPECT_FALSE(media_payload({}));
  // The first byte claims a 200-byte header in an entry of four bytes.
  std::vector<std::uint8_t> lying = {200, 0, 'i', 'm'};
  EXPECT_FALSE(media_payload(lying));
}

TEST(PackageFormat, StringEntriesAreUtf16LeWithoutTerminator) {
  auto bytes = string_entry_bytes(u"\u95DC\u9589 ok");
  // Two ideographs, a space and two letters make five units of two bytes each.
  EXPECT_EQ(bytes.size(), 10u);
  EXPECT_EQ(bytes[0], 0xDC);
  EXPECT_EQ(bytes[1], 0x95);
  EXPECT_EQ(string_entry_text(bytes), u"\u95DC\u9589 ok");
  bytes.push_back('x');  // an odd byte is no unit
  EXPECT_EQ(string_entry_text(bytes), u"\u95DC\u9589 ok");
  EXPECT_EQ(string_entry_text(std::vector<std::uint8_t>{'a'}), u"");
}
