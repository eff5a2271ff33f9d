// The viewer's data files: the palette check and take-over, store files written through a
// checked copy, the sheets and the loose files of older versions.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "nav/env/helpers.h"
#include "nav/mapviewer/tests/mviewer_fixture.h"
#include "nav/mapviewer/viewer_data.h"
#include "platform/api/errors.h"
#include "platform/base/faults.h"

namespace nav::viewer::test {
namespace {

// Copies the bytes into a Helper_Malloc block, as the palette functions expect. Whoever owns it in
// the end frees it with Helper_Free: the test after a refusal, the viewer once it has taken the
// palette over.
std::uint8_t* block_of(const std::vector<std::uint8_t>& bytes) {
  auto* p = static_cast<std::uint8_t*>(Helper_Malloc(bytes.size()));
  std::memcpy(p, bytes.data(), bytes.size());
  return p;
}
// Stores the low 16 bits with the low byte first and drops the rest. Both at and at + 1 must lie
// inside the vector.
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

TEST_F(ViewerTest, BadPalettesAreRefusedWithTheirReasonAndChangeNothing) {
  put_stores();
  // The stores are put in place first, so the viewer starts with a good palette that a refused one
  // could spoil.
  ASSERT_NE(create(), nullptr);
  ASSERT_EQ(last_error(), 0);
  ViewerState* s = state();
  const std::uint8_t* previous = s->paletteData;
  std::uint8_t divisors[kLevelCount];
  std::memcpy(divisors, s->levelDivLon, sizeof divisors);

  td::PaletteLayout L;
  // Also fills L with the table offsets, which the damaging lambdas read by reference when they
  // run.
  const auto good = td::BuildPalette({}, &L);
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    PaletteFault fault;
  };
  // Bytes 20, 24, 28 and 32 of the header hold the offsets of the level table and of tables A, B
  // and C. Level records start 4 bytes into their table and are 6 bytes long, with the two
  // divisors first, so 4 + 6 * 1 + 1 is the second divisor of level 2. A divisor of level 4 or 5
  // below that of level 3 gets the same reason as a zero.
  const Case cases[] = {
      {"bad magic", [](auto& b) { b[5] = 'X'; }, PaletteFault::kMagic},
      {"short", [](auto& b) { b.resize(40); }, PaletteFault::kShort},
      {"level table offset past the end", [](auto& b) { put16(b, 20, static_cast<std::uint32_t>(b.size())); },
       PaletteFault::kLevelTable},
      {"level count past the end", [&](auto& b) { put16(b, L.levelTable, 4000); }, PaletteFault::kLevelTable},
      {"table A offset past the end", [](auto& b) { put16(b, 24, static_cast<std::uint32_t>(b.size() - 8)); },
       PaletteFault::kTableA},
      {"table A count past the end", [&](auto& b) { put16(b, L.tableA + 16, 999); }, PaletteFault::kTableA},
      {"table B offset past the end", [](auto& b) { put16(b, 28, 0xFFFF); }, PaletteFault::kTableB},
      {"table B count past the end", [&](auto& b) { put16(b, L.tableB + 12, 999); }, PaletteFault::kTableB},
      {"table C offset past the end", [](auto& b) { put16(b, 32, static_cast<std::uint32_t>(b.size() - 4)); },
       PaletteFault::kTableC},
      {"table C count past the end", [&](auto& b) { put16(b, L.tableC, 3); }, PaletteFault::kTableC},
      {"zero divisor", [&](auto& b) { b[L.levelTable + 4 + 6 * 1 + 1] = 0; }, PaletteFault::kZeroDivisor},
      {"level-1 divisor of 7", [&](auto& b) { b[L.levelTable + 4] = 7; }, PaletteFault::kDivisorTooLarge},
      {"level-4 divisor below level 3", [&](auto& b) { b[L.levelTable + 4 + 6 * 3] = 5; }, PaletteFault::kZeroDivisor},
      {"level-5 divisor below level 3", [&](auto& b) { b[L.levelTable + 4 + 6 * 4 + 1] = 9; }, PaletteFault::kZeroDivisor},
      {"level-3 divisor of 17", [&](auto& b) { b[L.levelTable + 4 + 6 * 2] = 17; }, PaletteFault::kDivisorTooLarge},
      {"two level records", [&](auto& b) { put16(b, L.levelTable, 2); }, PaletteFault::kTooFewLevels},
  };
  const auto store = data_file("palette.db");
  for (const Case& c : cases) {
    // Each case damages a fresh copy, so the faults do not add up and hide one another.
    auto bytes = good;
    c.damage(bytes);
    // Only the check names the reason; parsing and receiving answer 0 with the same error code for
    // each fault.
    EXPECT_EQ(Palette_Check(bytes.data(), static_cast<std::uint32_t>(bytes.size())), c.fault) << c.what;
    EXPECT_STRNE(PaletteFault_Text(c.fault), "?");
    std::uint8_t* block = block_of(bytes);
    s->lastError = 0;
    EXPECT_EQ(Palette_Parse(s, block, static_cast<std::uint32_t>(bytes.size())), 0) << c.what;
    EXPECT_EQ(s->lastError, kErrorPaletteFile) << c.what;
    s->lastError = 0;
    // The block refused by the parser is offered again, and is still the test's to free
    // afterwards. A refusal that freed or kept it would break both steps.
    EXPECT_EQ(Palette_Receive(shell_, module_, s, block, static_cast<std::uint32_t>(bytes.size())), 0) << c.what;
    EXPECT_EQ(s->lastError, kErrorPaletteFile) << c.what;
    // The same pointer and the same divisors show that nothing was taken over before the fault was
    // found.
    EXPECT_EQ(s->paletteData, previous) << c.what;
    EXPECT_EQ(std::memcmp(s->levelDivLon, divisors, sizeof divisors), 0) << c.what;
    Helper_Free(block);
  }
  EXPECT_EQ(data_file("palette.db"), store) << "no refused palette is stored";

  // A good one is stored, is taken over and frees the previous block.
  td::PaletteDescription d;
  d.stamp = "C000000001";
  const auto next = td::BuildPalette(d);
  std::uint8_t* block = block_of(next);
  // From here on the block belongs to the viewer state, so the test does not free it.
  ASSERT_EQ(Palette_Receive(shell_, module_, s, block, static_cast<std::uint32_t>(next.size())), 1);
  EXPECT_NE(data_file("palette.db"), store);
  std::uint8_t* stored = nullptr;
  std::uint32_t storedSize = 0;
  // The store functions answer 0 for success, while the palette functions answer 1. The block read
  // belongs to the caller.
  ASSERT_EQ(Store_Read(shell_, module_, "default.vlf", "palette.db", &stored, &storedSize), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(stored, stored + storedSize), next);
  Helper_Free(stored);
  EXPECT_EQ(s->paletteData, block);
  EXPECT_STREQ(s->paletteStamp, "C000000001");
  // The style tables are not copied but point into the palette block, which must live as long as
  // they are used. L still fits, because the new palette differs from the default one only in its
  // stamp.
  EXPECT_EQ(s->shapeStyles, block + L.tableA);
  EXPECT_EQ(s->iconStyles, block + L.tableC);
}

TEST_F(ViewerTest, StoreWriteGoesThroughACheckedCopy) {
  ASSERT_NE(create(), nullptr);
  const auto bmp = sheet_bmp(4, 4);
  char name[16];
  // The extension comes from the bytes of the image, not from the name passed in.
  Store_ImageEntryName("icon", bmp.data(), static_cast<std::uint32_t>(bmp.size()), name);
  EXPECT_STREQ(name, "icon.bmp");
  const auto png = sheet_png();
  Store_ImageEntryName("mark", png.data(), static_cast<std::uint32_t>(png.size()), name);
  EXPECT_STREQ(name, "mark.png");

  ASSERT_EQ(Store_Write(shell_, module_, "icon.bmp", "icon.db", bmp.data(), static_cast<std::uint32_t>(bmp.size())), 0);
  // The new store is first built under these two names; neither may be left behind after a
  // successful write.
  EXPECT_FALSE(data_file_exists("icon.db.chk"));
  EXPECT_FALSE(data_file_exists("icon.db.chk.new"));
  std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  ASSERT_EQ(Store_Read(shell_, module_, "icon.bmp", "icon.db", &data, &size), 0);
  ASSERT_GT(size, 12u);
  // The first byte of the entry is the length of the header in front of the image, so the image
  // starts at data + data[0].
  EXPECT_EQ(std::vector<std::uint8_t>(data + data[0], data + size), bmp) << "behind the media header";
  Helper_Free(data);
  IImage* image = Store_LoadImage(shell_, module_, "icon.bmp", "icon.db");
  ASSERT_NE(image, nullptr);
  IImage_Release(image);
  // The entry name must match: the store holds icon.bmp, so asking for icon.png gives null
  // although the file is there.
  EXPECT_EQ(Store_LoadImage(shell_, module_, "icon.png", "icon.db"), nullptr);
  const auto before = data_file("icon.db");

  // A failed write and a failed check leave the previous store byte for byte.
  platform::inject_fault("file.write", ERROR_DISK_FULL, 1, u"\\Nav\\icon.db.chk.new");
  // The fault hits the copy while it is written, before the store itself is touched.
  EXPECT_EQ(Store_Write(shell_, module_, "icon.png", "icon.db", png.data(), static_cast<std::uint32_t>(png.size())), 1);
  platform::clear_faults();
  EXPECT_EQ(data_file("icon.db"), before);
  platform::inject_fault("file.read", ERROR_READ_FAULT, -1, u"\\Nav\\icon.db.chk");
  // This time the copy is written but cannot be read back, so it must not replace the store and is
  // removed.
  EXPECT_EQ(Store_Write(shell_, module_, "icon.png", "icon.db", png.data(), static_cast<std::uint32_t>(png.size())), 1);
  platform::clear_faults();
  EXPECT_EQ(data_file("icon.db"), before);
  EXPECT_FALSE(data_file_exists("icon.db.chk"));

  // Names that leave the data folder are refused.
  EXPECT_EQ(Store_Write(shell_, module_, "x.png", "..\\outside.db", png.data(), static_cast<std::uint32_t>(png.size())), 1);
  // From the data folder the name would lead one level up, so that is where the test looks for a
  // stray file.
  EXPECT_FALSE(std::filesystem::exists(dev_.fs() / "outside.db"));

  // A damaged store is never read.
  auto damaged = before;
  // One flipped bit leaves the size as it was, so only a check of the contents can notice it.
  damaged[damaged.size() / 2] ^= 1;
  put_data_file("icon.db", damaged);
  EXPECT_EQ(Store_Read(shell_, module_, "icon.bmp", "icon.db", &data, &size), 1);
  // The variable still held the address freed earlier, so null shows that a failed read clears it
  // and the caller cannot use or free it by mistake.
  EXPECT_EQ(data, nullptr);
}

TEST_F(ViewerTest, LooseFilesAreRemovedAlsoWhenNoneExists) {
  ASSERT_NE(create(), nullptr);
  // With nothing to delete the answer is the same 1 as after a real removal.
  EXPECT_EQ(Store_DeleteLooseFiles(shell_, module_, state()), 1);
  put_data_file("mark.bmp", {1});
  put_data_file("other.bmp", {1});
  EXPECT_EQ(Store_DeleteLooseFiles(shell_, module_, state()), 1);
  EXPECT_FALSE(data_file_exists("mark.bmp"));
  // Only the viewer's own loose files go; another bitmap in the same folder stays.
  EXPECT_TRUE(data_file_exists("other.bmp"));
}

}  // namespace
}  // namespace nav::viewer::test
