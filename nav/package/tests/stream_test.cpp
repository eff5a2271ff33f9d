// The package read piece by piece, as from a file: the same entries and endings as the reader in
// memory, data skipped when it is not read, and a file that gives less than its size promised
// ending the scan.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nav/package/package.h"
#include "nav/package/tests/memory_source.h"

using namespace nav::package;
using nav::package::test::MemorySource;

namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

std::vector<std::uint8_t> sample() {
  Writer w;
  w.add("1.STR", bytes_of("first"));
  w.add("EMPTY", {});
  w.add("3.IMG", bytes_of("third entry"));
  return w.finish();
}

void set32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

struct Scan {
  std::vector<std::string> names;
  Ending ending;
  std::uint64_t entries_end;
};

// Every entry's data read whole when `read_all`, else only its first two bytes.
Scan scan(const std::vector<std::uint8_t>& package, bool read_all, std::size_t fail_at = SIZE_MAX) {
  MemorySource source(package);
  source.fail_at = fail_at;
  StreamReader reader(source, package.size());
  Scan s;
  while (auto h = reader.next()) {
    std::string data(h->stored_size, '\0');
    const std::size_t want = read_all ? data.size() : std::min<std::size_t>(2, data.size());
    data.resize(reader.read_data(data.data(), want));
    s.names.push_back(h->name + "=" + data);
  }
  s.ending = reader.ending();
  s.entries_end = reader.entries_end();
  return s;
}

}  // namespace

TEST(PackageStream, SameEntriesAndEndingsAsTheReaderInMemory) {
  const auto good = sample();
  const Scan whole = scan(good, true);
  EXPECT_EQ(whole.names, (std::vector<std::string>{"1.STR=first", "EMPTY=", "3.IMG=third entry"}));
  EXPECT_EQ(whole.ending, Ending::end_marker);
  EXPECT_EQ(whole.entries_end, good.size() - 2);
  EXPECT_EQ(scan(good, false).names, (std::vector<std::string>{"1.STR=fi", "EMPTY=", "3.IMG=th"}))
      << "the unread rest of each entry is skipped";

  auto no_marker = std::vector<std::uint8_t>(good.begin(), good.end() - 2);
  auto hostile = good;
  set32(hostile, 15, 0xFFFFFFF8);
  auto cut = std::vector<std::uint8_t>(good.begin(), good.end() - 6);
  auto bad = good;
  bad[kHeaderSize + 5] = 0x00;  // the second header's marker
  for (const auto& package : {good, no_marker, hostile, cut, bad, std::vector<std::uint8_t>{},
                              std::vector<std::uint8_t>{0x1A}, std::vector<std::uint8_t>{0x1A, 0x00}}) {
    Reader memory(package);
    std::vector<std::string> expected;
    while (auto e = memory.next()) expected.push_back(e->header.name + "=" + std::string(e->data.begin(), e->data.end()));
    const Scan s = scan(package, true);
    EXPECT_EQ(s.names, expected) << package.size();
    EXPECT_EQ(s.ending, memory.ending()) << package.size();
  }
  EXPECT_EQ(scan(no_marker, true).entries_end, no_marker.size());
}

TEST(PackageStream, AFileShorterThanItsSizeEndsTheScan) {
  const auto good = sample();
  // The data of the first entry breaks off: what was read is given, then the scan ends.
  const Scan in_data = scan(good, true, kHeaderSize + 3);
  EXPECT_EQ(in_data.names, (std::vector<std::string>{"1.STR=fir"}));
  EXPECT_EQ(in_data.ending, Ending::truncated);
  // A skip over unread data that fails, and a header that breaks off.
  EXPECT_EQ(scan(good, false, kHeaderSize + 4).ending, Ending::truncated);
  const Scan in_header = scan(good, true, kHeaderSize + 5 + 10);
  EXPECT_EQ(in_header.names, (std::vector<std::string>{"1.STR=first"}));
  EXPECT_EQ(in_header.ending, Ending::truncated);
  const Scan nothing = scan(good, true, 0);
  EXPECT_TRUE(nothing.names.empty());
  EXPECT_EQ(nothing.ending, Ending::truncated);
}
