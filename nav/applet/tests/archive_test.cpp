// The archive interface on files of the data folder: what it writes is the package format byte
// for byte, reading finds entries by name whatever the case, verification checks every CRC and
// the end marker, and no failure of a write or an append loses the package that was there.
#include <cstring>
#include <string>
#include <vector>

#include "nav/applet/archive.h"
#include "nav/applet/tests/applet_fixture.h"
#include "nav/env/helpers.h"
#include "nav/package/package.h"
#include "platform/api/errors.h"
#include "platform/api/files.h"

namespace pkg = nav::package;

namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// The entry only borrows `data`, so the vector has to outlive the call that the entry is passed
// to. The braces zero `name`, which terminates a shorter name; one of 16 characters has no
// terminator at all.
ArchiveEntry entry(const char* name, const std::vector<std::uint8_t>& data) {
  ArchiveEntry e{};
  e.data = data.data();
  e.size = static_cast<std::int32_t>(data.size());
  std::memcpy(e.name, name, std::min(std::strlen(name), sizeof e.name));  // a 16-character name fills the field
  return e;
}

// The first six values are those of the stamp the expected package is built with; the seventh has
// no part in it.
const ArchiveDate kDate{2026, 12, 17, 1, 59, 30, 4};

class Archive : public applettest::AppletTest {
 protected:
  void SetUp() override {
    AppletTest::SetUp();
    // The environment has to be started before Archive_New, which fails when the shell or the
    // module is null.
    start();
    ASSERT_EQ(Archive_New(shell_, module_, &archive_), NAV_SUCCESS);
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped at its assertion, hence the null check. The archive
    // holds a reference to the shell, so it is released before the environment is taken down.
    if (archive_) IArchive_Release(archive_);
    AppletTest::TearDown();
  }

  // The whole entry as an allocating read gives it; none when not found.
  std::optional<std::string> read(const char* file, const char* name) {
    // No read can give -5: if a successful read left the size unset, its conversion to size_t
    // would be huge and building the string would throw instead of passing unnoticed.
    std::int32_t size = -5;
    auto* block = static_cast<char*>(IArchive_ReadEntry(archive_, file, name, 1, nullptr, &size));
    if (!block) return std::nullopt;
    std::string s(block, static_cast<std::size_t>(size));
    // With a null buffer the read allocates the block and the caller owns it, so it is freed once
    // its bytes are copied.
    Helper_Free(block);
    return s;
  }

  IArchive* archive_ = nullptr;
};

TEST_F(Archive, WriteAndAppendProduceThePackageFormatAndVerify) {
  const auto one = bytes_of("first entry"), two = bytes_of("second"), three = bytes_of("appended");
  const ArchiveEntry first[] = {entry("1.STR", one), entry("SERIALNO_T", two)};
  ASSERT_EQ(IArchive_WriteAll(archive_, "stockpage.db", first, 2, &kDate), 2);

  // The reference image is built with the same stamp, so one comparison covers headers, data and
  // end marker together.
  pkg::Writer expected(pkg::dos_stamp(2026, 12, 17, 1, 59, 30));
  expected.add("1.STR", one);
  expected.add("SERIALNO_T", two);
  EXPECT_EQ(data_file("stockpage.db"), expected.finish());
  EXPECT_EQ(IArchive_Verify(archive_, "stockpage.db"), 1);

  const ArchiveEntry more[] = {entry("page.htm", three)};
  ASSERT_EQ(IArchive_AppendAll(archive_, "stockpage.db", more, 1, &kDate), 1);
  // The writer can go on after finish(): its next image holds all three entries and a single end
  // marker at the very end.
  expected.add("page.htm", three);
  EXPECT_EQ(data_file("stockpage.db"), expected.finish()) << "the first new header takes the end marker's place";
  EXPECT_EQ(IArchive_Verify(archive_, "stockpage.db"), 1);
  EXPECT_EQ(read("stockpage.db", "1.str"), "first entry");
  EXPECT_EQ(read("stockpage.db", "serialno_t"), "second");
  EXPECT_EQ(read("stockpage.db", "PAGE.HTM"), "appended");
  // Both names belong to the replacing of a package; neither file may stay behind after a success.
  EXPECT_FALSE(data_file_exists("stockpage.db.new"));
  EXPECT_FALSE(data_file_exists("stockpage.db.old"));

  // A missing package is created by an append; no entries at all is the end marker alone.
  ASSERT_EQ(IArchive_AppendAll(archive_, "fresh.db", more, 1, nullptr), 1);
  EXPECT_EQ(read("fresh.db", "page.htm"), "appended");
  // A null list is accepted because the count is 0; with a count of 1 it is refused, as the test
  // of failed writes shows.
  ASSERT_EQ(IArchive_WriteAll(archive_, "empty.db", nullptr, 0, &kDate), 0);
  EXPECT_EQ(data_file("empty.db"), (std::vector<std::uint8_t>{0x1A, 0x00}));
  EXPECT_EQ(IArchive_Verify(archive_, "empty.db"), 1);
}

TEST_F(Archive, NamesAreCutToTwelveAndLongLookupsFindNothing) {
  const auto a = bytes_of("twelve"), b = bytes_of("thirteen"), c = bytes_of("sixteen"), d1 = bytes_of("first"),
             d2 = bytes_of("second");
  // The names have 12, 13 and 16 characters, then come two that differ only in case. Cut to
  // twelve, the third equals the first but for its case, so there are two pairs of equal names.
  const ArchiveEntry list[] = {entry("abcdefghijkl", a), entry("0123456789abc", b), entry("ABCDEFGHIJKLMNOP", c),
                               entry("dup.txt", d1), entry("DUP.TXT", d2)};
  ASSERT_EQ(IArchive_WriteAll(archive_, "names.bar", list, 5, &kDate), 5);
  std::vector<std::string> stored;
  const auto file = data_file("names.bar");
  pkg::Reader reader(file);
  while (auto e = reader.next()) stored.push_back(e->header.name);
  // Writing neither merges nor rejects equal names: all five entries are stored, in list order and
  // in their own case.
  EXPECT_EQ(stored, (std::vector<std::string>{"abcdefghijkl", "0123456789ab", "ABCDEFGHIJKL", "dup.txt", "DUP.TXT"}));
  EXPECT_EQ(IArchive_Verify(archive_, "names.bar"), 1);

  EXPECT_EQ(read("names.bar", "ABCDEFGHIJKL"), "twelve") << "the twelve-character name as stored, any case";
  EXPECT_EQ(read("names.bar", "0123456789ab"), "thirteen") << "found by the twelve characters that were written";
  // The name looked up is not cut as the stored one was; if it were, this would find "thirteen".
  EXPECT_EQ(read("names.bar", "0123456789abc"), std::nullopt) << "the thirteenth character was never written";
  EXPECT_EQ(read("names.bar", "abcdefghijkl"), "twelve") << "the first of two equal names wins";
  // The data "sixteen" is in the file, but its stored name equals that of the first entry, so no
  // lookup by name reaches it.
  EXPECT_EQ(read("names.bar", "ABCDEFGHIJKLMNOP"), std::nullopt) << "16 characters are never found";
  EXPECT_EQ(read("names.bar", "dup.txt"), "first") << "the first of two equal names wins";
}

TEST_F(Archive, ReadModesAndTheMediaPrefix) {
  const std::vector<std::uint8_t> png = bytes_of("\x89PNG-picture-bytes");
  // The media prefix is 12 bytes long: its length in byte 0, then the type from byte 2 with its
  // terminator. "image/png" fills bytes 2 to 10 and the zero is byte 11.
  const auto media = pkg::media_header("image/png");
  std::vector<std::uint8_t> img(media.begin(), media.end());
  img.insert(img.end(), png.begin(), png.end());
  const ArchiveEntry list[] = {entry("logo.png", png), entry("1.IMG", img), entry("s.bmp", png), entry("x.bci", png)};
  ASSERT_EQ(IArchive_WriteAll(archive_, "res.bar", list, 4, &kDate), 4);
  // The picture has 18 bytes, so a read of "logo.png" gives 12 + 18 = 30.
  const auto whole = static_cast<std::int32_t>(12 + png.size());

  std::int32_t size = 0;
  // The size query copies nothing and returns its own marker as the sign of success. The size it
  // reports includes the prefix, so a buffer of that size holds the whole result.
  EXPECT_EQ(IArchive_ReadEntry(archive_, "res.bar", "LOGO.PNG", 1, ARCHIVE_SIZE_QUERY, &size), ARCHIVE_SIZE_QUERY);
  EXPECT_EQ(size, whole);

  auto logo = read("res.bar", "logo.png");
  ASSERT_TRUE(logo);
  ASSERT_EQ(logo->size(), static_cast<std::size_t>(whole));
  EXPECT_EQ((*logo)[0], 12);
  EXPECT_STREQ(logo->c_str() + 2, "image/png");
  EXPECT_EQ(logo->substr(12), std::string(png.begin(), png.end()));
  EXPECT_STREQ(read("res.bar", "s.bmp")->c_str() + 2, "image/bmp");
  EXPECT_STREQ(read("res.bar", "x.bci")->c_str() + 2, "image/bci");
  EXPECT_EQ(read("res.bar", "1.img"), std::string(img.begin(), img.end())) << "IMG entries already carry it";

  // A caller's buffer receives what fits and no byte more, prefix included.
  for (std::int32_t capacity : {0, 5, 12, 16, whole, whole + 8}) {
    // The eight extra bytes are guards, and they also keep the pointer non-null at capacity 0; a
    // null buffer would ask for an allocating read.
    std::vector<char> buffer(static_cast<std::size_t>(capacity) + 8, '#');
    // The size goes in as the capacity and comes out as the number of bytes copied, so it is set
    // anew in each round.
    size = capacity;
    EXPECT_EQ(IArchive_ReadEntry(archive_, "res.bar", "logo.png", 1, buffer.data(), &size), buffer.data());
    const std::int32_t fits = std::min(capacity, whole);
    EXPECT_EQ(size, fits) << capacity;
    EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(fits)), logo->substr(0, static_cast<std::size_t>(fits)));
    EXPECT_EQ(std::string(buffer.data() + fits, 8), "########") << capacity;
  }
  char buffer[8];
  EXPECT_EQ(IArchive_ReadEntry(archive_, "res.bar", "logo.png", 1, buffer, nullptr), nullptr) << "no capacity, no write";

  EXPECT_EQ(IArchive_ReadEntry(archive_, "res.bar", "none.png", 1, nullptr, &size), nullptr);
  EXPECT_EQ(IArchive_ReadEntry(archive_, "missing.bar", "logo.png", 1, nullptr, &size), nullptr);
  // A name that leads out of the data folder is answered like a missing file, with null.
  EXPECT_EQ(IArchive_ReadEntry(archive_, "..\\res.bar", "logo.png", 1, nullptr, &size), nullptr);
  EXPECT_EQ(IArchive_ReadEntry(archive_, "res.bar", nullptr, 1, nullptr, &size), nullptr);
}

TEST_F(Archive, VerificationOfDamagedAndHostilePackages) {
  pkg::Writer w;
  w.add("1.STR", bytes_of("alpha"));
  w.add("2.STR", bytes_of("beta-beta"));
  const auto good = w.finish();
  auto flipped = good;
  // Reading does not compare the CRC, so this entry can still be read while verification fails.
  flipped[pkg::kHeaderSize + 2] ^= 0x01;  // one data byte of the first entry
  const std::vector<std::uint8_t> no_marker(good.begin(), good.end() - 2);
  // Five bytes less take the two of the end marker and the last three of "beta-beta": the second
  // header promises nine bytes and six are there.
  const std::vector<std::uint8_t> cut(good.begin(), good.end() - 5);
  auto hostile = good;
  // Added to the header size in 32 bits, this size would wrap round to an offset eight bytes
  // before the first entry's data, so a bounds check on such a sum would let it pass.
  hostile[15] = 0xF8, hostile[16] = hostile[17] = hostile[18] = 0xFF;  // stored size 0xFFFFFFF8
  auto bad_marker = good;
  // "alpha" has five bytes, so the second header starts right here.
  bad_marker[pkg::kHeaderSize + 5] = 0x1B;  // the second header's marker
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int verifies;
    bool first_readable;
  } cases[] = {
      {"good.bar", good, 1, true},
      {"flipped.bar", flipped, 0, true},
      {"nomarker.bar", no_marker, 0, true},
      {"cut.bar", cut, 0, true},
      {"hostile.bar", hostile, 0, false},
      {"badmarker.bar", bad_marker, 0, true},
      {"onlymarker.bar", {0x1A, 0x00}, 1, false},
      {"zero.bar", {}, 0, false},
  };
  // A package of the end marker alone verifies, an empty file does not, although an append accepts
  // both a missing and an empty file as a start.
  for (const Case& c : cases) put_data_file(c.name, c.bytes);
  for (const Case& c : cases) {
    EXPECT_EQ(IArchive_Verify(archive_, c.name), c.verifies) << c.name;
    EXPECT_EQ(read(c.name, "1.str").has_value(), c.first_readable) << c.name;
  }
  EXPECT_EQ(read("nomarker.bar", "2.STR"), "beta-beta") << "entries before the missing end marker can be read";
  EXPECT_EQ(read("cut.bar", "2.STR"), std::nullopt) << "data that runs past the end of the file is not there";
  EXPECT_EQ(read("badmarker.bar", "2.STR"), std::nullopt) << "the scan stops at the first malformed header";
  EXPECT_EQ(IArchive_Verify(archive_, "missing.bar"), 0);
}

TEST_F(Archive, FailedWritesAndAppendsLeaveThePreviousPackage) {
  const auto one = bytes_of("kept entry"), two = bytes_of("new entry");
  const ArchiveEntry first[] = {entry("1.STR", one)}, more[] = {entry("2.STR", two)};
  ASSERT_EQ(IArchive_WriteAll(archive_, "cache.db", first, 1, &kDate), 1);
  const auto before = data_file("cache.db");

  // Comparing the bytes proves that the file was not touched; the verification and the read show
  // that the archive can still use it.
  auto check_intact = [&](const char* what) {
    EXPECT_EQ(data_file("cache.db"), before) << what;
    EXPECT_EQ(IArchive_Verify(archive_, "cache.db"), 1) << what;
    EXPECT_EQ(read("cache.db", "1.STR"), "kept entry") << what;
    EXPECT_FALSE(data_file_exists("cache.db.new")) << what;
    EXPECT_FALSE(data_file_exists("cache.db.old")) << what;
  };

  // The store fails while the new package is written (the copy of the old entries first, so
  // the first write fails, and again on the second).
  platform::inject_fault("file.write", ERROR_DISK_FULL, 1, u"\\Nav\\cache.db.new");
  EXPECT_EQ(IArchive_AppendAll(archive_, "cache.db", more, 1, &kDate), -1);
  check_intact("write failure in the append");
  platform::inject_fault("file.write", ERROR_DISK_FULL, 1, u"\\Nav\\cache.db.new");
  // A fault is injected anew before each call that is to fail, so the write meets its own failure
  // and not the rest of the one before.
  EXPECT_EQ(IArchive_WriteAll(archive_, "cache.db", more, 1, &kDate), -1);
  check_intact("write failure in the write");

  // The replacing move itself fails (the fault named by its target, then by its source), or the
  // old package is read-only.
  platform::inject_fault("file.move", ERROR_ACCESS_DENIED, 1, u"\\Nav\\cache.db");
  EXPECT_EQ(IArchive_AppendAll(archive_, "cache.db", more, 1, &kDate), -1);
  check_intact("the move named by its target fails");
  platform::inject_fault("file.move", ERROR_ACCESS_DENIED, 1, u"\\Nav\\cache.db.new");
  EXPECT_EQ(IArchive_WriteAll(archive_, "cache.db", more, 1, &kDate), -1);
  check_intact("the move named by its source fails");
  ASSERT_TRUE(SetFileAttributesW(u"\\Nav\\cache.db", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(IArchive_WriteAll(archive_, "cache.db", more, 1, &kDate), -1);
  check_intact("a read-only package");
  // The attribute has to be cleared again, or the append at the end of this test would fail as
  // well.
  ASSERT_TRUE(SetFileAttributesW(u"\\Nav\\cache.db", FILE_ATTRIBUTE_NORMAL));

  // Lists that cannot be written are refused before anything is touched.
  ArchiveEntry negative = entry("3.STR", two);
  // Each bad entry starts as a valid one and has a single field spoiled, so the refusal can only
  // come from that field.
  negative.size = -1;
  ArchiveEntry no_data = entry("4.STR", two);
  no_data.data = nullptr;
  EXPECT_EQ(IArchive_WriteAll(archive_, "cache.db", &negative, 1, &kDate), -1);
  EXPECT_EQ(IArchive_AppendAll(archive_, "cache.db", &no_data, 1, &kDate), -1);
  EXPECT_EQ(IArchive_WriteAll(archive_, "cache.db", nullptr, 1, &kDate), -1);
  EXPECT_EQ(IArchive_WriteAll(archive_, "cache.db", first, -1, &kDate), -1);
  check_intact("refused lists");

  // Without faults the same append goes through, past the leftover of a write that was cut
  // short.
  put_data_file("cache.db.new", bytes_of("half"));
  // The four stray bytes must be replaced, not written behind: the verification below would fail
  // if they stood at the start of the new package.
  ASSERT_EQ(IArchive_AppendAll(archive_, "cache.db", more, 1, &kDate), 1);
  EXPECT_EQ(IArchive_Verify(archive_, "cache.db"), 1);
  EXPECT_EQ(read("cache.db", "1.str"), "kept entry");
  EXPECT_EQ(read("cache.db", "2.str"), "new entry");
  EXPECT_FALSE(data_file_exists("cache.db.new"));
  EXPECT_FALSE(data_file_exists("cache.db.old"));
}

TEST_F(Archive, AppendsBehindPackagesThatDoNotEndCleanly) {
  pkg::Writer w;
  w.add("1.STR", bytes_of("alpha"));
  const auto good = w.finish();
  const auto two = bytes_of("beta");
  const ArchiveEntry more[] = {entry("2.STR", two)};

  // Without its end marker the last entry is kept whole; the new one follows it.
  put_data_file("nomarker.bar", std::vector<std::uint8_t>(good.begin(), good.end() - 2));
  ASSERT_EQ(IArchive_AppendAll(archive_, "nomarker.bar", more, 1, &kDate), 1);
  EXPECT_EQ(IArchive_Verify(archive_, "nomarker.bar"), 1);
  EXPECT_EQ(read("nomarker.bar", "1.STR"), "alpha");
  EXPECT_EQ(read("nomarker.bar", "2.STR"), "beta");

  // Behind a cut entry nothing added could ever be found: refused, the file left as it was.
  const std::vector<std::uint8_t> cut(good.begin(), good.end() - 4);
  put_data_file("cut.bar", cut);
  // The cut took the marker and two bytes of "alpha", whose header still promises five. A reader
  // would take the missing two from the new entry's header and lose its place.
  EXPECT_EQ(IArchive_AppendAll(archive_, "cut.bar", more, 1, &kDate), -1);
  EXPECT_EQ(data_file("cut.bar"), cut);

  // An empty file holds no entries yet.
  put_data_file("zero.bar", {});
  ASSERT_EQ(IArchive_AppendAll(archive_, "zero.bar", more, 1, &kDate), 1);
  EXPECT_EQ(IArchive_Verify(archive_, "zero.bar"), 1);
}

TEST_F(Archive, CrcAndCreation) {
  // 0xBB3D is the well-known check value of CRC-16/ARC for these nine digits.
  EXPECT_EQ(Archive_Crc16("123456789", 9), 0xBB3D);
  EXPECT_EQ(Archive_Crc16("", 0), 0);
  EXPECT_EQ(Archive_Crc16(nullptr, 0), 0);

  auto* shell = static_cast<ShellObject*>(shell_);
  // The fixture's own archive already holds a reference to the shell, so the counts are compared
  // with this value and not with a fixed number.
  const std::int32_t shell_refs = shell->refs;
  // A pointer that is not null shows that a failed creation clears the out pointer.
  IArchive* other = reinterpret_cast<IArchive*>(0x1);
  EXPECT_EQ(Archive_New(nullptr, module_, &other), NAV_EFAILED);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(Archive_New(shell_, nullptr, &other), NAV_EFAILED);
  EXPECT_EQ(Archive_New(shell_, module_, nullptr), NAV_EFAILED);
  ASSERT_EQ(Archive_New(shell_, module_, &other), NAV_SUCCESS);
  EXPECT_EQ(shell->refs, shell_refs + 1);
  EXPECT_EQ(IArchive_AddRef(other), 2u);
  EXPECT_EQ(IArchive_Release(other), 1u);
  // The last release destroys the archive and gives its shell reference back, which the next line
  // checks.
  EXPECT_EQ(IArchive_Release(other), 0u);
  EXPECT_EQ(shell->refs, shell_refs);

  // The archive was made while access was still allowed, so this shows that the operations
  // themselves depend on the setting, not just the creation.
  env_->file_access = 0;  // no file manager: every operation fails
  const auto data = bytes_of("x");
  const ArchiveEntry list[] = {entry("1.STR", data)};
  EXPECT_EQ(IArchive_WriteAll(archive_, "f.bar", list, 1, &kDate), -1);
  EXPECT_EQ(IArchive_Verify(archive_, "f.bar"), 0);
  EXPECT_FALSE(data_file_exists("f.bar"));
  env_->file_access = 1;
}

}  // namespace
