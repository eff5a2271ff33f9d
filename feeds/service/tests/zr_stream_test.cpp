/*
 * Tests the in-memory stream and the property serializer that runs over it. Bytes written to
 * CZrMemoryStream land in a chain of blocks and are read back in order, while CZrSerializer turns
 * named texts into records of id, length and UTF-16 value and parses them again. Contents looks at
 * the blocks without consuming them. OpaqueStream feeds the reader from a source of unknown
 * length, so damage must be noticed both with and without a known number of bytes left.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "feeds/service/zr_serializer.h"
#include "feeds/service/zr_stream.h"

namespace {

// Leaves out id 260, which a later test adds to see whether the set is shared.
CZrSerializeDefinitions ArticleProperties() {
  CZrSerializeDefinitions set;
  AddPropertyDefinition(set, 257, kZrPropertyText, "title");
  AddPropertyDefinition(set, 258, kZrPropertyText, "link");
  AddPropertyDefinition(set, 259, kZrPropertyText, "des");
  return set;
}

// Walks the blocks themselves, so the read position stays where it was; of each block only the
// used bytes count, not its capacity.
std::vector<std::uint8_t> Contents(CZrMemoryStream& s) {
  std::vector<std::uint8_t> bytes;
  for (auto* b = s.FirstBlock(); b; b = CZrMemoryStream::NextBlock(b))
    bytes.insert(bytes.end(), reinterpret_cast<const std::uint8_t*>(b->data()),
                 reinterpret_cast<const std::uint8_t*>(b->data()) + b->used);
  return bytes;
}

// An input stream over fixed bytes that cannot tell how many are left.
class OpaqueStream final : public CZrInputStream {
 public:
  explicit OpaqueStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  long Read(void* buffer, long n) override {
    // At the end this gives 0, which readers take as the end of the stream.
    long k = std::min<long>(n, static_cast<long>(bytes_.size() - at_));
    std::memcpy(buffer, bytes_.data() + at_, static_cast<std::size_t>(k));
    at_ += static_cast<std::size_t>(k);
    return k;
  }
  long AddRef() override { return ++refs_; }
  long Release() override {
    long left = --refs_;
    // The count starts at 0 and the first smart pointer raises it to 1, so the object must come
    // from new and goes with its last reference.
    if (left == 0) delete this;
    return left;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t at_ = 0;
  long refs_ = 0;
};

}  // namespace

TEST(ZrMemoryStream, BlocksGrowWithTheData) {
  // The figures fit the write plus an eighth of it, held between 1024 and 4096, rounded up to a
  // multiple of 256: 10 + 1024 = 1034 gives 1280, 20,000 + 2500 gives 22,528, 40,000 + 4096 gives
  // 44,288.
  struct {
    long first_write;
    std::uint32_t first_block;
  } cases[] = {{10, 1280}, {20'000, 22'528}, {1000, 2048}, {40'000, 44'288}};
  for (const auto& c : cases) {
    CZrStreamPtr<CZrMemoryStream> s(new CZrMemoryStream);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(c.first_write), 7);
    EXPECT_EQ(s->Write(data.data(), c.first_write), c.first_write);
    ASSERT_NE(s->FirstBlock(), nullptr);
    EXPECT_EQ(s->FirstBlock()->capacity, c.first_block) << c.first_write;
    EXPECT_EQ(s->FirstBlock()->next, nullptr);
  }
}

TEST(ZrMemoryStream, WritesAcrossBlocksReadBackInOrder) {
  CZrStreamPtr<CZrMemoryStream> s(new CZrMemoryStream);
  std::vector<std::uint8_t> all;
  for (int round = 0; round < 40; ++round) {
    // Sizes run from 1 to 3784 bytes, 75,700 in all, so the data needs several blocks. The fill
    // depends on round and position, which shows up lost or swapped pieces.
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(97 * round + 1));
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>(round * 31 + i);
    s->Write(chunk.data(), static_cast<long>(chunk.size()));
    all.insert(all.end(), chunk.begin(), chunk.end());
  }
  EXPECT_NE(s->FirstBlock()->next, nullptr);
  EXPECT_EQ(Contents(*s.get()), all);
  EXPECT_EQ(s->Available(), static_cast<long>(all.size()));
  std::vector<std::uint8_t> back(all.size() + 10);
  long got = 0, step = 0;
  // Steps of 333 bytes do not line up with the chunks, so reads cross their borders; the last one
  // is short.
  while ((step = s->Read(back.data() + got, 333)) > 0) {
    got += step;
    EXPECT_EQ(s->Available(), static_cast<long>(all.size()) - got);
  }
  back.resize(static_cast<std::size_t>(got));
  EXPECT_EQ(back, all);
  s->Clear();
  EXPECT_EQ(s->FirstBlock(), nullptr);
  EXPECT_EQ(s->Read(back.data(), 1), 0);
}

TEST(ZrMemoryStream, ShortReadThenEnd) {
  CZrStreamPtr<CZrMemoryStream> s(new CZrMemoryStream);
  char buffer[6];
  EXPECT_EQ(s->Read(buffer, 6), 0);
  s->Write("abcd", 4);
  EXPECT_EQ(s->Read(buffer, 6), 4);
  EXPECT_EQ(s->Read(buffer, 6), 0);
  // A null buffer writes nothing, whatever length is given.
  EXPECT_EQ(s->Write(nullptr, 3), 0);
}

TEST(ZrSerializer, PropertyRecordsAndTheirValues) {
  CZrStreamPtr<CZrMemoryStream> s(new CZrMemoryStream);
  CZrSerializer writer(ArticleProperties());
  writer.SetStreams(nullptr, s.get());
  // The answer is the record's size in bytes: 6 for id and length, plus 2 for each character, so
  // "abc" gives 12. Writing finds names in any case.
  EXPECT_EQ(writer.WritePropertyByName("TITLE", u""), 6);
  EXPECT_EQ(writer.WritePropertyByName("link", u"abc"), 12);
  EXPECT_EQ(writer.WritePropertyByName("nothing", u"x"), -1);
  EXPECT_EQ(Contents(*s.get()), (std::vector<std::uint8_t>{0x01, 0x01, 0, 0, 0, 0,  // title, empty
                                                           0x02, 0x01, 6, 0, 0, 0, 'a', 0, 'b', 0, 'c', 0}));
  // An id without a definition ends the sequence before it.
  const std::uint8_t foreign[] = {0x2C, 0x01, 1, 0, 0, 0, 'z', 0x03, 0x01, 2, 0, 0, 0, 'd', 0};
  s->Write(foreign, sizeof foreign);

  CZrSerializer reader(writer.Definitions());
  reader.SetStreams(s.get(), nullptr);
  EXPECT_EQ(reader.ReadAll(), 2);
  // An unknown id is a normal end, not damage.
  EXPECT_FALSE(reader.IsDamaged());
  EXPECT_TRUE(reader.GetValue("title").IsEmpty());
  // An empty value has no text pointer, so check for null before use. It differs from a missing
  // one by its Definition(), which is null only for the latter.
  EXPECT_EQ(reader.GetValue("title").Text(), nullptr);
  const CZrSerializeProperty& link = reader.GetValue("link");
  EXPECT_EQ(link.Length(), 6u);
  ASSERT_NE(link.Text(), nullptr);
  EXPECT_EQ(std::u16string(link.Text()), u"abc");
  // Unlike WritePropertyByName, GetValue wants the exact case.
  EXPECT_EQ(reader.GetValue("LINK").Definition(), nullptr);
  EXPECT_EQ(reader.GetValue("des").Definition(), nullptr);
}

TEST(ZrSerializer, DefinitionSetsAreShared) {
  CZrSerializeDefinitions set = ArticleProperties();
  CZrSerializer a(set), b(set);
  AddPropertyDefinition(set, 260, kZrPropertyText, "guid");  // within capacity: seen by all
  EXPECT_EQ(a.Definitions().properties.GetCount(), set.properties.GetCount());
  EXPECT_TRUE(a.Definitions().properties.SharesWith(b.Definitions().properties));
}

TEST(ZrSerializer, DamagedRecordsAreReportedNotTrusted) {
  struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    long read;
  } cases[] = {
      {"length beyond the stream", {0x01, 0x01, 0xF0, 0xFF, 0xFF, 0xFF, 'a', 0}, 0},
      {"cut inside the value", {0x02, 0x01, 6, 0, 0, 0, 'a', 0}, 0},
      {"cut inside the length", {0x01, 0x01, 6, 0}, 0},
      {"cut inside the id", {0x01}, 0},
      {"good record, then damage", {0x01, 0x01, 2, 0, 0, 0, 'a', 0, 0x02, 0x01, 0xFF, 0xFF, 0xFF, 0x7F}, 1},
  };
  for (const auto& c : cases) {
    // A memory stream can say how much is left, so a false length can be refused at once; the
    // opaque one shows it only by a short read. Both must give the same result, and whole records
    // before the damage still count.
    for (bool opaque : {false, true}) {
      CZrStreamPtr<CZrInputStream> in;
      if (opaque) {
        in = new OpaqueStream(c.bytes);
      } else {
        auto* m = new CZrMemoryStream;
        m->Write(c.bytes.data(), static_cast<long>(c.bytes.size()));
        in = m;
      }
      CZrSerializer reader(ArticleProperties());
      reader.SetStreams(in.get(), nullptr);
      EXPECT_EQ(reader.ReadAll(), c.read) << c.what;
      EXPECT_TRUE(reader.IsDamaged()) << c.what << (opaque ? " (opaque)" : "");
    }
  }
}
