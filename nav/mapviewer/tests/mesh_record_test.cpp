// Mesh records: the builder's records pass the checker and walk back to their description;
// damaged ones are refused with their reason, each read from a block of exactly its size so that
// AddressSanitizer sees any read past the end.
#include "nav/mapviewer/mesh_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nav/mapviewer/testdata/mesh_builder.h"

namespace nav::viewer::test {
namespace {

using namespace nav::viewer::testdata;

// Runs the checker over records made by BuildMeshRecord, both intact and with a few bytes changed.
// An intact record must pass before ReadMeshRecord walks it, since the walker gets only a pointer
// and no size; the result is then compared with the description it was built from. For damage, the
// builder also fills a MeshLayout with the offsets of sections, elements and items, and each case
// uses these to change one spot and names the error expected. Both paths go through check_exact,
// which gives the checker its own copy.
MeshCheckResult check_exact(const std::vector<std::uint8_t>& bytes) {
  // An exact-size heap copy: one byte too far is a heap overflow.
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[bytes.size() ? bytes.size() : 1]);
  // Checking the vector itself would hide overreads: after resize(50) or pop_back() it keeps its
  // old capacity, so a read past size() could still land inside its allocation.
  std::copy(bytes.begin(), bytes.end(), copy.get());
  return MeshRecord_Check(copy.get(), bytes.size());
}

// The base record for most tests. It has several elements in each section, so offsets and counts
// can be damaged one at a time, and it includes a polyline without points and an icon code without
// positions. The tests index into it by position, so changing the order or number of entries
// shifts what the damage cases hit.
MeshDescription labelled_town() {
  MeshDescription d;
  d.encoding = 0x0F;
  d.labelFlags = 0x81;
  d.maxX = 250;
  d.maxY = 240;
  d.tileWidth = 256;
  d.tileHeight = 192;
  d.shapes = {{0x01010000, {{{0, 128}, {64, 130}, {255, 120}}, {{128, 0}, {128, 255}}}},
              {0x011E0003, {{{1, 2}}, {}}},
              {0x01020000, {{{0, 200}, {100, 220}, {200, 210}}}}};
  d.icons = {{0x05000001, {{30, 30}, {200, 60}}}, {0x05000002, {}}};
  // The first two numbers of each label pick a shape and one of its polylines: {2, 0, "River"}
  // names the only polyline of the third shape.
  d.lineLabels = {{0x01010000, {{0, 0, "Main St"}, {0, 1, "North Rd"}}}, {0x01020000, {{2, 0, "River"}}}};
  d.pointLabels = {{0x04000001, {{0, {30, 34}, "Station", 0}, {1, {200, 64}, "Hall", 45}}},
                   {0x16020001, {{0, {128, 140}, "12", 3}}}};
  return d;
}

TEST(MeshRecord, BuiltRecordsPassAndWalkBack) {
  std::vector<MeshDescription> descriptions;
  descriptions.push_back(labelled_town());
  MeshDescription grouped = labelled_town();
  grouped.groupSize = 2;
  descriptions.push_back(grouped);
  MeshDescription utf16 = labelled_town();
  utf16.encoding = 2;
  utf16.labelFlags = 0;
  for (auto& e : utf16.pointLabels)
    for (auto& item : e.items) {
      item.text = Utf16LeText(u"\u53F0\u5317");
      // Without label flags the record has no angle bytes, so an angle such as 45 would be lost
      // and the comparison after walking back would fail.
      item.angle = 0;
    }
  utf16.lineLabels[0].items[0].text = Utf16LeText(u"\u5FE0\u5B5D\u6771\u8DEF");
  descriptions.push_back(utf16);
  // Copied from the UTF-16 variant, so it already has zero flags and zero angles; only the
  // encoding and one label's bytes differ.
  MeshDescription codepage = utf16;
  codepage.encoding = 0x01;
  codepage.pointLabels[0].items[0].text = "\xA5\x78\xA5\x5F";
  descriptions.push_back(codepage);
  descriptions.push_back(MeshDescription{});  // header only

  for (const MeshDescription& d : descriptions) {
    const auto record = BuildMeshRecord(d);
    const MeshCheckResult r = check_exact(record);
    // This must stop the test on failure, because the calls below follow offsets inside the record
    // without knowing its size.
    ASSERT_TRUE(r.ok()) << r.reason();
    EXPECT_EQ(MeshRecord_PayloadLength(record.data()), record.size() - 96);
    MeshDescription back = ReadMeshRecord(record.data());
    // The grouping is how a description is laid out, not part of what is walked back, so it is
    // copied over before comparing. The grouped and ungrouped towns must otherwise read back
    // alike.
    back.groupSize = d.groupSize;
    EXPECT_TRUE(back == d) << "encoding " << int(d.encoding) << " groups " << d.groupSize;
  }
  const auto record = BuildMeshRecord(labelled_town());
  EXPECT_EQ(MeshRecord_Encoding(record.data()), 0x0F);
  EXPECT_EQ(MeshRecord_LabelFlags(record.data()), 0x81);
  EXPECT_EQ(MeshRecord_MaxX(record.data()), 250);
  EXPECT_EQ(MeshRecord_MaxY(record.data()), 240);
  EXPECT_EQ(MeshRecord_TileWidth(record.data()), 256);
  EXPECT_EQ(MeshRecord_TileHeight(record.data()), 192);
  EXPECT_EQ(MeshRecord_FrontOffset(record.data()), 96u);
  EXPECT_EQ(MeshRecord_GroupCount(record.data(), MeshSection::Shapes), 1);
  for (const std::string& name : SampleMeshNames()) {
    std::vector<std::uint8_t> sample;
    ASSERT_TRUE(SampleMeshRecord(name, sample)) << name;
    EXPECT_TRUE(check_exact(sample).ok()) << name << ": " << check_exact(sample).reason();
  }
  EXPECT_TRUE(check_exact(EmptyMeshRecord()).ok());
  // An empty cell is recognised from a length of 2, although other records need the full 96-byte
  // header.
  EXPECT_TRUE(MeshRecord_IsEmptyCell(EmptyMeshRecord().data(), 2));
}

// The directed codes are the sixteen values from 0x011E0000 to 0x011E000F; both ends and their
// outer neighbours are tested.
TEST(MeshRecord, DirectedLineCodes) {
  EXPECT_TRUE(MeshCode_IsDirectedLine(0x011E0000));
  EXPECT_TRUE(MeshCode_IsDirectedLine(0x011E000F));
  EXPECT_FALSE(MeshCode_IsDirectedLine(0x011E0010));
  EXPECT_FALSE(MeshCode_IsDirectedLine(0x011DFFFF));
}

// Writes the low byte first, whatever the host's byte order, and drops bits above 16. The caller
// must keep at + 1 inside the record, as nothing is checked here.
void put16(std::vector<std::uint8_t>& r, std::size_t at, unsigned v) {
  r[at] = static_cast<std::uint8_t>(v);
  r[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& r, std::size_t at, std::uint32_t v) {
  put16(r, at, v & 0xFFFF);
  put16(r, at + 2, v >> 16);
}

TEST(MeshRecord, DamagedRecordsAreRefusedWithTheirReason) {
  MeshLayout town_layout;
  const auto town = BuildMeshRecord(labelled_town(), &town_layout);
  // The same town with its line labels last in the record.
  MeshDescription lines_last = labelled_town();
  // With the point labels gone, the last line label ends at the end of the record, so adding one
  // to its length makes it run out of bytes.
  lines_last.pointLabels.clear();
  MeshLayout lines_layout;
  const auto lines = BuildMeshRecord(lines_last, &lines_layout);
  const auto& L = town_layout;
  const std::uint32_t size = static_cast<std::uint32_t>(town.size());
  // Index 0 is the shape section, 1 the point labels and 2 the icons. An element starts with its
  // four-byte code, so its 16-bit payload length is at shape0 + 4.
  const std::uint32_t shape0 = L.elementOffsets[0][0];
  // The start of the river, the last polyline among the shapes; a line label pointing 6 bytes
  // further on must be refused.
  const std::uint32_t last_polyline = L.polylineOffsets[2][0];

  struct Case {
    const char* what;
    const std::vector<std::uint8_t>* base;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    MeshCheckError error;
    const char* reason;
  };
  // The offset cases split at the record's size: size + 10 is a bad section offset, while size
  // itself passes that test and fails because no group fits there. A payload length of 0xFFFFFFFF
  // plus 96 would wrap to 95 in 32 bits and must still count as a mismatch.
  const Case cases[] = {
      {"one byte", &town, [](auto& r) { r.resize(1); }, MeshCheckError::TooShort, "2-byte magic"},
      {"bad magic", &town, [](auto& r) { r[1] = 'W'; }, MeshCheckError::BadMagic, "\"KV\""},
      {"short header", &town, [](auto& r) { r.resize(50); }, MeshCheckError::HeaderTruncated, "96-byte header"},
      {"payload length one more", &town, [&](auto& r) { put32(r, 36, size - 96 + 1); }, MeshCheckError::LengthMismatch, "96 + its payload"},
      {"payload length wraps", &town, [&](auto& r) { put32(r, 36, 0xFFFFFFFF); }, MeshCheckError::LengthMismatch, "payload length"},
      {"record cut short", &town, [](auto& r) { r.pop_back(); }, MeshCheckError::LengthMismatch, "payload length"},
      {"shape offset past the end", &town, [&](auto& r) { put32(r, 56, size + 10); }, MeshCheckError::SectionOffset, "shape section: offset"},
      {"shape offset in the header", &town, [&](auto& r) { put32(r, 56, 40); }, MeshCheckError::SectionOffset, "shape section: offset 40"},
      {"point-label offset at the end", &town, [&](auto& r) { put32(r, 64, size); }, MeshCheckError::GroupTruncated, "point-label section: group"},
      {"icon offset far out", &town, [&](auto& r) { put32(r, 72, 0xFFFFFFF0); }, MeshCheckError::SectionOffset, "icon section"},
      {"image cell whose picture ends past the record", &town, [&](auto& r) { r[21] = 0x10; put32(r, 48, size + 1); },
       MeshCheckError::ImageOutside, "image cell's picture"},
      {"image cell with an empty picture", &town, [&](auto& r) { r[21] = 0x30; r[2] = 0; r[3] = 0; put32(r, 48, 64); },
       MeshCheckError::ImageOutside, "image cell"},
      {"line-label offset near the end", &town, [&](auto& r) { put32(r, 80, size - 3); }, MeshCheckError::GroupTruncated, "line-label section"},
      {"point-label groups one more", &town, [](auto& r) { put16(r, 70, 2); }, MeshCheckError::GroupTruncated, "point-label section: group"},
      {"last group's elements one more", &town,
       [&](auto& r) { put16(r, L.sectionOffset[1] + 2, 3); }, MeshCheckError::ElementTruncated, "point-label section: element"},
      {"shape payload too long", &town, [&](auto& r) { put16(r, shape0 + 4, 0xFFFF); }, MeshCheckError::PayloadTruncated, "shape section: payload"},
      {"shape payload one short", &town,
       [&](auto& r) { put16(r, shape0 + 4, r[shape0 + 4] - 1); }, MeshCheckError::PolylineOverrun, "shape section: polyline"},
      {"polyline length one more", &town,
       [&](auto& r) { r[L.polylineOffsets[0][1]] += 1; }, MeshCheckError::PolylineOverrun, "runs past its element"},
      {"icon count too large", &town,
       [&](auto& r) { put16(r, L.elementOffsets[2][0] + 4, 0xFFFF); }, MeshCheckError::PayloadTruncated, "icon section: payload"},
      {"point label of length 0 with an angle byte", &town,
       [&](auto& r) { r[L.pointLabelItems[1] + 1] = 0; }, MeshCheckError::LabelLengthZero, "length 0"},
      {"point label one past the end", &town,
       [&](auto& r) { r[L.pointLabelItems.back() + 1] += 1; }, MeshCheckError::LabelTruncated, "point-label section: label item"},
      {"line label one past the end", &lines,
       [&](auto& r) { r[lines_layout.lineLabelItems.back() + 2] += 1; }, MeshCheckError::LabelTruncated, "line-label section: label item"},
      {"line label into the header", &town,
       [&](auto& r) { put16(r, L.lineLabelItems[0], 10); }, MeshCheckError::LineLabelOffset, "outside the shape section"},
      {"line label into the icons", &town,
       [&](auto& r) { put16(r, L.lineLabelItems[1], L.sectionOffset[2] + 6); }, MeshCheckError::LineLabelOffset, "outside the shape section"},
      {"line label's polyline past the shapes", &town,
       [&](auto& r) { put16(r, L.lineLabelItems[2], last_polyline + 6); }, MeshCheckError::LineLabelOffset, "names a polyline"},
  };
  for (const Case& c : cases) {
    // Each case damages a fresh copy, so no change carries over into the next one.
    std::vector<std::uint8_t> r = *c.base;
    c.damage(r);
    const MeshCheckResult result = check_exact(r);
    EXPECT_EQ(result.error, c.error) << c.what << ": " << result.reason();
    // The error code alone does not say which section failed, so a fragment of the message is
    // checked as well.
    EXPECT_NE(result.reason().find(c.reason), std::string::npos) << c.what << ": " << result.reason();
  }
  // A point label of length 0 is fine where the record has no angle bytes.
  MeshDescription plain = labelled_town();
  plain.labelFlags = 0;
  // The same zero length is refused in the damage table, where the record's flags call for an
  // angle byte.
  plain.pointLabels[0].items[0].text.clear();
  EXPECT_TRUE(check_exact(BuildMeshRecord(plain)).ok());
  // A section without groups may have any offset: nothing is read there.
  std::vector<std::uint8_t> r = BuildMeshRecord(MeshDescription{});
  put32(r, 56, 0xFFFFFFFF);
  EXPECT_TRUE(check_exact(r).ok());
}

}  // namespace
}  // namespace nav::viewer::test
