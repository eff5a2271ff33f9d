/*
 * Checks the record file class CZrNeatFile against a channel file laid out by hand, byte for byte.
 * ChannelFixture builds those bytes, Dump turns what a reader sees into text, and
 * WriteFixtureRecords makes the same two records through the class, so reading and writing are
 * each held against the same fixture. Later tests change or cut the bytes and open them through
 * StrictFile, which counts reads past the end. Open answers 0 on success, while Create,
 * AppendRecord, WriteRecord and Close answer 1. A record is made by AppendRecord, then filled
 * through ReadCurrent, then stored by WriteRecord; the header's count follows at closing.
 */
#include "feeds/service/zr_neat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "feeds/service/rss_storage_neat.h"
#include "feeds/service/zr_serializer.h"
#include "platform/base/faults.h"
#include "platform/base/text.h"
#include "platform/testing/temp_device.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- a fixture channel file, written byte by byte

void Put(Bytes& b, std::size_t at, std::uint64_t value, int width) {
  // Grows the buffer with zeros when needed, so fields can be put in any order and a gap reads as
  // zero.
  if (b.size() < at + width) b.resize(at + width);
  // Low byte first. Bytes from the ninth on are set to 0 without a shift, since shifting a 64-bit
  // value by 64 or more is undefined; this lets one call clear the 12 unused header bytes.
  for (int i = 0; i < width; ++i) b[at + i] = i < 8 ? static_cast<std::uint8_t>(value >> (8 * i)) : 0;
}
// Fills a fixed-width field with zeros and lays the text over them. The text must be shorter than
// width, so that at least one zero ends it: "ZRNEAT 1.0" has 10 characters in 11 bytes.
void PutText(Bytes& b, std::size_t at, const char* text, std::size_t width) {
  if (b.size() < at + width) b.resize(at + width);
  for (std::size_t i = 0; i < width; ++i) b[at + i] = 0;
  std::memcpy(b.data() + at, text, std::strlen(text));
}
// Appends one property as the serializer stores it: a 16-bit id, a 32-bit length in bytes, then
// UTF-16 text without a final zero. "Hi" gives 2 + 4 + 4 = 10 bytes, an empty text 6.
void AppendProperty(Bytes& b, std::uint16_t id, const char* ascii) {
  // Taken before the first Put, which makes the buffer longer.
  std::size_t at = b.size();
  std::size_t n = std::strlen(ascii);
  Put(b, at, id, 2);
  Put(b, at + 2, n * 2, 4);
  for (std::size_t i = 0; i < n; ++i) Put(b, at + 6 + 2 * i, static_cast<std::uint8_t>(ascii[i]), 2);
}

// S, the first slot, is 171: 75 header bytes and four definitions of 24. A slot is 4 + 2 + 10 + 8
// = 24 bytes, so with three slots E, where the data area starts, is 171 + 72 = 243.
constexpr std::size_t kS = 75 + 96, kR = 24, kE = kS + 3 * kR;

// "RSS channel": id (32-bit), status (16-bit), pubDate, string (data); capacity 3, two
// records; record 1 has its texts in the data area, record 2 none.
Bytes ChannelFixture() {
  Bytes b;
  PutText(b, 0, "ZRNEAT 1.0", 11);
  PutText(b, 11, "RSS channel", 20);
  Put(b, 31, 3, 4);        // capacity
  Put(b, 35, 2, 4);        // count
  Put(b, 39, kS, 4);       // S
  Put(b, 43, kE, 4);       // E
  Put(b, 47, kS, 4);       // end of definitions
  Put(b, 51, 0, 2);        // zero
  Put(b, 53, 0, 2);        // gap
  Put(b, 55, 4, 2);        // fields
  Put(b, 57, 0, 2);        // nested objects
  Put(b, 59, 96, 4);       // definitions size
  Put(b, 63, 0, 12);       // unused
  const struct {
    const char* name;
    int type, size;
  } fields[] = {{"id", 2, 4}, {"status", 1, 2}, {"pubDate", 4, 10}, {"string", 256, 8}};
  // A definition is 20 bytes of name, then type and size with 16 bits each. The sizes must add up
  // to kR, or the offsets written below miss their fields.
  for (int i = 0; i < 4; ++i) {
    PutText(b, 75 + 24 * i, fields[i].name, 20);
    Put(b, 75 + 24 * i + 20, fields[i].type, 2);
    Put(b, 75 + 24 * i + 22, fields[i].size, 2);
  }
  // The five properties take 10 + 6 + 8 + 6 + 6 = 36 bytes, which makes the whole file 243 + 36 =
  // 279 bytes long.
  Bytes data;
  AppendProperty(data, 257, "Hi");
  AppendProperty(data, 258, "");
  AppendProperty(data, 259, "d");
  AppendProperty(data, 260, "");
  AppendProperty(data, 261, "");
  // record 1
  Put(b, kS, 0x00030001, 4);
  Put(b, kS + 4, 3, 2);
  // A date takes ten bytes: milliseconds and year with 16 bits each, then month, day, hour,
  // minute, second and a zero byte. The weekday of SYSTEMTIME has no place here.
  Put(b, kS + 6, 999, 2);
  Put(b, kS + 8, 2007, 2);
  const std::uint8_t when1[] = {10, 12, 17, 55, 27, 0};
  for (int i = 0; i < 6; ++i) Put(b, kS + 10 + i, when1[i], 1);
  // The data place is an offset counted from E, not from the start of the file, followed by a
  // length in bytes.
  Put(b, kS + 16, 0, 4);
  Put(b, kS + 20, data.size(), 4);
  // record 2
  Put(b, kS + kR, 0x00030002, 4);
  Put(b, kS + kR + 4, 0x80, 2);
  Put(b, kS + kR + 6, 0, 2);
  Put(b, kS + kR + 8, 2008, 2);
  const std::uint8_t when2[] = {1, 2, 3, 4, 5, 0};
  for (int i = 0; i < 6; ++i) Put(b, kS + kR + 10 + i, when2[i], 1);
  // Offset and length both 0 mean that the record has no data.
  Put(b, kS + kR + 16, 0, 8);
  // Even unused, the slot has to be there: it brings the buffer to exactly E, so that the data
  // appended next begins at offset 0 of the data area.
  Put(b, kS + 2 * kR, 0, kR);  // slot 3, unused
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// A memory file that notes every attempt to read past its end.
class StrictFile final : public ZrMemoryFile {
 public:
  // The counter belongs to the test, because the CZrNeatFile under test takes ownership of this
  // object.
  StrictFile(std::shared_ptr<Bytes> bytes, int* overreads) : ZrMemoryFile(std::move(bytes)), overreads_(overreads) {}
  long long ReadAt(std::uint64_t offset, void* data, std::size_t n) override {
    // Only counts; the read still goes on to ZrMemoryFile, so the code under test sees its usual
    // answer.
    if (offset + n > this->bytes()->size()) ++*overreads_;
    return ZrMemoryFile::ReadAt(offset, data, n);
  }

 private:
  int* overreads_;
};

// The bytes are shared with the caller, so a test can look at them while the file is open and open
// them again after it is closed.
std::unique_ptr<ZrFile> Memory(std::shared_ptr<Bytes> bytes) { return std::make_unique<ZrMemoryFile>(std::move(bytes)); }

// Everything a reader can see of a record file, as text.
std::string Dump(CZrNeatFile& f) {
  const ZrNeatHeader& h = f.Header();
  std::string out = "object \"" + std::string(h.name) + "\" capacity " + std::to_string(h.capacity.get()) +
                    " count " + std::to_string(h.count.get()) + " S " + std::to_string(h.first_record.get()) +
                    " E " + std::to_string(h.records_end.get()) + " D " + std::to_string(h.definitions_size.get()) +
                    " G " + std::to_string(h.gap.get()) + "\n";
  for (const auto& d : f.FieldDefinitions())
    out += "field " + std::string(d.name) + " type " + std::to_string(d.type.get()) + " size " +
           std::to_string(d.size.get()) + "\n";
  // GoTo answers -1 past the last record, which ends the loop; an empty file gives no record
  // lines.
  for (long n = 1; f.GoTo(n) == n; ++n) {
    CZrNeatRecord& r = f.ReadCurrent();
    out += "record " + std::to_string(n) + (r.IsDamaged() ? " damaged" : "") + ":";
    for (std::int32_t i = 0; i < r.FieldCount(); ++i) {
      CZrNeatField& field = r.Field(i);
      out += " " + std::string(field.Name()) + "=";
      SYSTEMTIME t{};
      // GetDate succeeds for date fields alone, so it serves as the type test here, before data
      // fields and plain integers are told apart.
      if (field.GetDate(t)) {
        char b[48];
        snprintf(b, sizeof b, "%u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                 t.wSecond, t.wMilliseconds);
        out += b;
      } else if (field.Type() >= kZrNeatData) {
        // Two kinds of damage show up separately: the record's own mark means a data place outside
        // the file, the serializer's a broken property sequence inside a valid place.
        CZrSerializer s(RssArticleProperties());
        s.SetStreams(field.InputStream(), nullptr);
        s.ReadAll();
        out += "[";
        for (std::int32_t v = 0; v < s.Values().GetCount(); ++v)
          out += std::string(v ? " " : "") + s.Values()[v].Definition()->name + "=\"" +
                 platform::utf16_to_utf8(s.Values()[v].TextView()) + "\"";
        out += s.IsDamaged() ? " damaged]" : "]";
      } else {
        out += std::to_string(field.GetInt());
      }
    }
    out += "\n";
  }
  return out;
}

// The ids are 0x00030001 = 3 * 65536 + 1 = 196609 and the one after it; status 0x80 prints as 128.
const char kFixtureDump[] =
    "object \"RSS channel\" capacity 3 count 2 S 171 E 243 D 96 G 0\n"
    "field id type 2 size 4\n"
    "field status type 1 size 2\n"
    "field pubDate type 4 size 10\n"
    "field string type 256 size 8\n"
    "record 1: id=196609 status=3 pubDate=2007-10-12 17:55:27.999 string=[title=\"Hi\" link=\"\" des=\"d\" guid=\"\" "
    "mediaurl=\"\"]\n"
    "record 2: id=196610 status=128 pubDate=2008-01-02 03:04:05.000 string=[]\n";

// Writes the fixture's two records through the record file and the serializer.
void WriteFixtureRecords(CZrNeatFile& f) {
  // One serializer serves both records; SetStreams points it at the output stream of the current
  // record's field.
  CZrSerializer s(RssArticleProperties());
  struct {
    long id, status;
    SYSTEMTIME when;
    const char16_t* texts[5];
  } records[] = {{0x00030001, 3, {2007, 10, 5, 12, 17, 55, 27, 999}, {u"Hi", u"", u"d", u"", u""}},
                 {0x00030002, 0x80, {2008, 1, 3, 2, 3, 4, 5, 0}, {}}};
  for (const auto& rec : records) {
    ASSERT_EQ(f.AppendRecord(), 1);
    CZrNeatRecord& r = f.ReadCurrent();
    r.Field("id").SetInt(rec.id);
    // Field names are found whatever their case: the definition says "status", and the bytes still
    // have to match the fixture.
    r.Field("STATUS").SetInt(rec.status);
    r.Field("pubDate").SetDate(rec.when);
    // The second record has no texts, so nothing goes into its stream and its data place stays
    // 0/0.
    if (rec.texts[0]) {
      s.SetStreams(nullptr, r.Field("string").OutputStream());
      const char* names[] = {"title", "link", "des", "guid", "mediaurl"};
      for (int i = 0; i < 5; ++i) s.WritePropertyByName(names[i], rec.texts[i]);
    }
    // Comes after the properties are written, since this call moves the waiting bytes into the
    // data area and records their place in the slot.
    ASSERT_EQ(f.WriteRecord(), 1);
  }
}

}  // namespace

TEST(ZrNeat, FixtureDumps) {
  auto bytes = std::make_shared<Bytes>(ChannelFixture());
  CZrNeatFile f;
  ASSERT_EQ(f.Open(Memory(bytes)), 0);
  EXPECT_EQ(Dump(f), kFixtureDump);
  // An unknown name yields a field without a place that reads as 0, so callers can chain calls
  // without a null check.
  EXPECT_EQ(f.Record().Field("nothing").HasPlace(), false);
  EXPECT_EQ(f.Record().Field("nothing").GetInt(), 0);
  // Record numbers run from 1 to Count(), here 2. The free third slot is no record.
  EXPECT_EQ(f.GoTo(0), -1);
  EXPECT_EQ(f.GoTo(3), -1);
}

TEST(ZrNeat, WritingTheFixtureRecordsGivesTheSameBytes) {
  platform::test::TempDevice device;
  std::filesystem::create_directories(device.fs() / "Feeds");
  {
    // The inner scope ends the writer before the file is read back and opened again.
    CZrNeatFile f;
    ASSERT_EQ(f.Create(u"\\feeds\\0003.ch", RssChannelDefinition(3)), 1);
    WriteFixtureRecords(f);
    EXPECT_EQ(f.Close(), 1);
  }
  std::string written = device.read_file("Feeds/0003.ch");
  Bytes fixture = ChannelFixture();
  // Compares the unused slot and the unused header bytes too, so Create has to zero what it
  // reserves.
  EXPECT_EQ(Bytes(written.begin(), written.end()), fixture);

  CZrNeatFile f;
  ASSERT_EQ(f.Open(u"\\Feeds\\0003.CH"), 0);
  EXPECT_EQ(Dump(f), kFixtureDump);
  // Find goes on after the current record and wraps around.
  std::uint8_t key[4] = {0x02, 0x00, 0x03, 0x00};
  EXPECT_EQ(f.GoTo(2), 2);
  // Starting behind record 2 the search wraps to record 1 and comes back, so the current record
  // itself can be the match.
  EXPECT_EQ(f.Find("id", key, 4), 2);
  key[0] = 1;
  EXPECT_EQ(f.Find("id", key, 4), 1);
  // The key must be as long as the field; the first two bytes of a 4-byte id do not match.
  EXPECT_EQ(f.Find("id", key, 2), -1);
  key[0] = 9;
  EXPECT_EQ(f.Find("id", key, 4), -1);
}

TEST(ZrNeat, OpenReportsTheSystemErrorForMissingFiles) {
  platform::test::TempDevice device;
  CZrNeatFile f;
  // The system's codes come through unchanged: 2 is file not found, 3 is path not found.
  EXPECT_EQ(f.Open(u"\\nothing.idx"), 2);
  EXPECT_EQ(f.Open(u"\\no folder\\nothing.idx"), 3);
  EXPECT_FALSE(f.IsOpen());
}

TEST(ZrNeat, NewIndexFileAndCapacityGrowth) {
  {
    auto bytes = std::make_shared<Bytes>();
    CZrNeatFile f;
    ASSERT_EQ(f.Create(Memory(bytes), RssIndexDefinition(500)), 1);
    // 171 bytes of header and definitions and 500 slots of 16 bytes.
    EXPECT_EQ(bytes->size(), 8171u);
    EXPECT_EQ(std::memcmp(bytes->data() + 11, "RSS Channel summary", 20), 0);  // 19 characters and the zero
  }
  // The figures fit growth by an eighth, at least 4 and at most 128 slots: 500 + 62, 16 + 4, 2000
  // + 128, 0 + 4.
  struct {
    std::uint32_t capacity, grown;
  } cases[] = {{500, 562}, {16, 20}, {2000, 2128}, {0, 4}};
  for (const auto& c : cases) {
    auto bytes = std::make_shared<Bytes>();
    CZrNeatFile f;
    ASSERT_EQ(f.Create(Memory(bytes), RssIndexDefinition(c.capacity)), 1);
    // Runs once more than there are slots, so the last AppendRecord has to grow the file.
    for (std::uint32_t i = 0; i <= c.capacity; ++i) {
      ASSERT_EQ(f.AppendRecord(), 1);
      f.ReadCurrent().Field("id").SetInt(static_cast<long>(i + 1));
      ASSERT_EQ(f.WriteRecord(), 1);
    }
    EXPECT_EQ(f.Capacity(), static_cast<long>(c.grown)) << c.capacity;
    const std::uint64_t end = 171 + 16ull * c.grown;
    EXPECT_EQ(f.Header().records_end.get(), end);
    EXPECT_EQ(bytes->size(), end);  // the file grows with its slots
    f.Close();
    CZrNeatFile again;
    ASSERT_EQ(again.Open(Memory(bytes)), 0);
    EXPECT_EQ(again.Count(), static_cast<long>(c.capacity + 1));
    EXPECT_EQ(again.Capacity(), static_cast<long>(c.grown));
    ASSERT_EQ(again.GoTo(again.Count()), again.Count());
    EXPECT_EQ(again.ReadCurrent().Field("id").GetInt(), static_cast<long>(c.capacity + 1));
  }
}

TEST(ZrNeat, DataAreaRules) {
  auto bytes = std::make_shared<Bytes>();
  CZrNeatFile f;
  ASSERT_EQ(f.Create(Memory(bytes), RssChannelDefinition(2)), 1);
  // 171 + 2 * 24 = 219, the file size while the data area is empty.
  const std::size_t e = kS + 2 * kR;
  // Without data the place stays 0/0 and reads as nothing.
  ASSERT_EQ(f.AppendRecord(), 1);
  ASSERT_EQ(f.WriteRecord(), 1);
  EXPECT_EQ(bytes->size(), e);
  // Start at 1 so that the zeros expected below must come from GetDataPlace.
  std::uint32_t offset = 1, length = 1;
  ASSERT_TRUE(f.ReadCurrent().Field("string").GetDataPlace(offset, length));
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(length, 0u);
  char buffer[8];
  EXPECT_EQ(f.ReadCurrent().Field("string").InputStream()->Read(buffer, 8), 0);

  ASSERT_EQ(f.AppendRecord(), 1);
  CZrNeatField& text = f.ReadCurrent().Field("string");
  text.OutputStream()->Write("abcdef", 6);
  ASSERT_EQ(f.WriteRecord(), 1);
  EXPECT_EQ(bytes->size(), e + 6);
  // Rewriting a record whose data is set appends nothing and keeps the old data.
  text.OutputStream()->Write("zz", 2);
  ASSERT_EQ(f.WriteRecord(), 1);
  EXPECT_EQ(bytes->size(), e + 6);
  EXPECT_EQ(text.InputStream()->Read(buffer, 8), 6);
  EXPECT_EQ(std::string(buffer, 6), "abcdef");
  // Full, with data behind the slots: the file cannot grow.
  EXPECT_EQ(f.AppendRecord(), 0);
  // A record the buffer does not hold is not written over.
  EXPECT_EQ(f.GoTo(1), 1);
  EXPECT_EQ(f.WriteRecord(), 0);
}

TEST(ZrNeat, HeaderIsRewrittenOnlyWhenTheCountChanged) {
  auto bytes = std::make_shared<Bytes>(ChannelFixture());
  // A copy, because the open file writes into the shared vector itself.
  const Bytes original = *bytes;
  {
    CZrNeatFile f;
    ASSERT_EQ(f.Open(Memory(bytes)), 0);
    f.GoTo(1);
    f.ReadCurrent();
    f.Close();
  }
  EXPECT_EQ(*bytes, original);
  {
    CZrNeatFile f;
    ASSERT_EQ(f.Open(Memory(bytes)), 0);
    ASSERT_EQ(f.AppendRecord(), 1);
    ASSERT_EQ(f.WriteRecord(), 1);
    // Byte 35 is the low byte of the count. No Close is called here: the end of the scope closes
    // the file and brings the count to 3.
    EXPECT_EQ((*bytes)[35], 2);  // the file's header keeps the old count until Close
  }
  EXPECT_EQ((*bytes)[35], 3);
}

TEST(ZrNeat, CreateCutsALongerFile) {
  platform::test::TempDevice device;
  device.write_file("x.idx", std::string(20'000, 'x'));
  CZrNeatFile f;
  ASSERT_EQ(f.Create(u"\\x.idx", RssIndexDefinition(500)), 1);
  f.Close();
  // Without the cut, old bytes would remain behind the slots, where the data area begins.
  EXPECT_EQ(std::filesystem::file_size(device.fs() / "x.idx"), 8171u);
  ASSERT_EQ(f.Open(u"\\x.idx"), 0);
  EXPECT_EQ(f.Count(), 0);
}

TEST(ZrNeat, ForeignAndDamagedHeadersAreRefused) {
  const Bytes good = ChannelFixture();
  struct Change {
    const char* what;
    std::size_t at;
    std::uint64_t value;
    int width;
    long result;  // of Open
    std::size_t also_at = 0;  // a second change, when not 0
    std::uint64_t also_value = 0;
  } changes[] = {
      {"magic", 0, 'X', 1, -1},
      {"magic terminator", 10, 1, 1, -1},
      {"capacity", 31, 0xFFFFFFFF, 4, -1},
      {"count", 35, 0xFFFFFFFF, 4, -1},
      {"count above capacity", 35, 4, 4, -1},
      {"first record", 39, 0xFFFFFFFF, 4, -1},
      {"end of slots", 43, 0xFFFFFFFF, 4, -1},
      {"end of definitions (unused)", 47, 0xFFFFFFFF, 4, 0},
      {"zero word (unused)", 51, 0xFFFF, 2, 0},
      {"gap", 53, 0xFFFF, 2, -1},
      {"field count", 55, 0xFFFF, 2, -1},
      {"nested objects", 57, 0xFFFF, 2, -1},
      {"definitions size", 59, 0xFFFFFFFF, 4, -1},
      {"definitions size below 24", 59, 23, 4, -1},
      {"unused bytes", 63, 0xFFFFFFFFFFFFFFFF, 8, 0},
      {"field size of a fixed type", 75 + 22, 0xFFFF, 2, 0},
      {"block field beyond the record limit", 75 + 20, kZrNeatBlock, 2, -1, 75 + 22, 40000},
  };
  // Where the changed field is unused, Open still succeeds and record 2 must read at its right
  // place. In all cases no read may pass the end, however large the damaged number.
  for (const Change& c : changes) {
    auto bytes = std::make_shared<Bytes>(good);
    Put(*bytes, c.at, c.value, c.width);
    if (c.also_at) Put(*bytes, c.also_at, c.also_value, 2);
    int overreads = 0;
    CZrNeatFile f;
    EXPECT_EQ(f.Open(std::make_unique<StrictFile>(bytes, &overreads)), c.result) << c.what;
    if (c.result == 0) {
      std::string dump = Dump(f);
      EXPECT_NE(dump.find("record 2: id=196610"), std::string::npos) << c.what;
    }
    EXPECT_EQ(overreads, 0) << c.what;
  }
  // A file shorter than its definitions.
  auto bytes = std::make_shared<Bytes>(good.begin(), good.begin() + 150);
  CZrNeatFile f;
  EXPECT_EQ(f.Open(Memory(bytes)), -1);
}

TEST(ZrNeat, DamagedDataPlacesAreReported) {
  struct {
    // Record 1 owns 36 bytes of data, so offset 1 with length 36 ends one byte too far. The huge
    // offset catches 32-bit sums: 0xFFFFFFF0 + 243 would wrap to 227, inside the file.
    const char* what;
    std::uint32_t offset, length;
  } cases[] = {{"huge length", 0, 0xFFFFFFFF}, {"huge offset", 0xFFFFFFF0, 4}, {"one past the end", 1, 36}};
  for (const auto& c : cases) {
    auto bytes = std::make_shared<Bytes>(ChannelFixture());
    Put(*bytes, kS + 16, c.offset, 4);
    Put(*bytes, kS + 20, c.length, 4);
    int overreads = 0;
    CZrNeatFile f;
    ASSERT_EQ(f.Open(std::make_unique<StrictFile>(bytes, &overreads)), 0);
    std::string dump = Dump(f);
    EXPECT_NE(dump.find("record 1 damaged: id=196609 status=3 pubDate=2007-10-12 17:55:27.999 string=[]"),
              std::string::npos)
        << c.what << "\n"
        << dump;
    EXPECT_NE(dump.find("record 2: id=196610"), std::string::npos);
    EXPECT_EQ(overreads, 0) << c.what;
  }
}

TEST(ZrNeat, FileCutAtEveryOffset) {
  const Bytes whole = ChannelFixture();
  // Open needs the slots of both records, 219 bytes, but not the unused third. From 219 to 278
  // bytes it succeeds and only record 1, whose data is cut, is damaged.
  const std::size_t slots_in_use = kS + 2 * kR;
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    auto bytes = std::make_shared<Bytes>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    int overreads = 0;
    CZrNeatFile f;
    long opened = f.Open(std::make_unique<StrictFile>(bytes, &overreads));
    if (cut < slots_in_use) {
      EXPECT_EQ(opened, -1) << cut;
    } else {
      ASSERT_EQ(opened, 0) << cut;
      std::string dump = Dump(f);
      const bool intact = cut == whole.size();
      EXPECT_EQ(dump.find("record 1 damaged") != std::string::npos, !intact) << cut;
      EXPECT_NE(dump.find("record 2: id=196610"), std::string::npos) << cut;
    }
    EXPECT_EQ(overreads, 0) << cut;
  }
}

TEST(ZrNeat, FailedWritesAreReportedAndLeaveNoPartialData) {
  platform::test::TempDevice device;
  CZrNeatFile f;
  ASSERT_EQ(f.Create(u"\\f.ch", RssChannelDefinition(2)), 1);
  const std::uintmax_t e = kS + 2 * kR;
  ASSERT_EQ(f.AppendRecord(), 1);
  f.ReadCurrent().Field("string").OutputStream()->Write("texts", 5);
  // Fails one write to this file; the retry below goes through.
  platform::inject_fault("file.write", ERROR_DISK_FULL, 1, u"\\f.ch");
  EXPECT_EQ(f.WriteRecord(), 0);
  EXPECT_EQ(f.Count(), 0);
  // The failed write leaves neither a counted record nor a longer file.
  EXPECT_EQ(std::filesystem::file_size(device.fs() / "f.ch"), e);
  // The bytes still wait; the next write succeeds.
  EXPECT_EQ(f.WriteRecord(), 1);
  EXPECT_EQ(f.Count(), 1);
  EXPECT_EQ(std::filesystem::file_size(device.fs() / "f.ch"), e + 5);

  // Others may read the open file, not write it.
  CZrNeatFile other;
  EXPECT_EQ(other.Open(u"\\f.ch"), static_cast<long>(ERROR_SHARING_VIOLATION));
  platform::clear_faults();
}
