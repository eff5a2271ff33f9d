// Reads of the stock-page package built from tests/stockpage: page names with queries and
// trailing slashes, whole pictures with their media header, cells of the 10 x 2 sheet as BMPs,
// and what a missing entry, a long name or a damaged package give.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "nav/applet/image/image_util.h"
#include "nav/applet/image/stock_page.h"
#include "nav/applet/tests/applet_fixture.h"
#include "nav/env/helpers.h"

namespace {

// Puts the built package among the device's data files before each test, asks the stock-page
// functions for names in it, and checks the answers against the source files or worked-out pixels.
// read() and cell() wrap the two loaders so that a failed call shows as nullopt and not as an
// empty result. The last test swaps the file after start() and expects the loaders to go by the
// new one.
std::vector<std::uint8_t> fixture_bytes() {
  std::ifstream in(STOCKPAGE_FIXTURE, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string text_of(const std::string& name) {
  std::ifstream in(std::string(SOURCE_DIR) + "/nav/applet/tests/stockpage/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The 16-bit pixel value of an 8-bit colour as the decoder makes it.
std::uint32_t opaque(unsigned r, unsigned g, unsigned b) { return 0x8000u | (r * 31 / 255) << 10 | (g * 31 / 255) << 5 | (b * 31 / 255); }

class StockPage : public applettest::AppletTest {
 protected:
  void SetUp() override {
    AppletTest::SetUp();
    package_ = fixture_bytes();
    // A fixture that cannot be opened gives an empty vector, so it stops here and does not pass
    // for a loader failure.
    ASSERT_GT(package_.size(), 100u);
    put_data_file("stockpage.db", package_);
    start();
  }

  std::optional<std::string> read(const char* name, std::int32_t capacity = 512) {
    std::vector<char> buffer(static_cast<std::size_t>(capacity));
    // Goes in as the buffer's room and comes back as the bytes read. No room is needed for a final
    // zero: ten bytes hold the ten digits of SERIALNO_T.
    std::int32_t size = capacity;
    if (!StockPage_ReadEntry(shell_, module_, name, buffer.data(), &size)) return std::nullopt;
    return std::string(buffer.data(), static_cast<std::size_t>(size));
  }
  std::optional<std::vector<std::uint8_t>> cell(const char* name) {
    std::int32_t size = -1;
    std::uint8_t* block = StockPage_LoadCell(shell_, module_, name, &size);
    if (!block) return std::nullopt;
    std::vector<std::uint8_t> out(block, block + size);
    // The caller owns the block, so it is freed here once copied.
    Helper_Free(block);
    return out;
  }

  std::vector<std::uint8_t> package_;
};

TEST_F(StockPage, ReadEntryDropsTheQueryOrTheTrailingSlash) {
  const std::string page = text_of("page.htm");
  EXPECT_EQ(read("page.htm"), page);
  EXPECT_EQ(read("page.htm?x=1"), page);
  EXPECT_EQ(read("PAGE.HTM/"), page);
  EXPECT_EQ(read("dir/"), text_of("dir.txt"));
  EXPECT_EQ(read("SERIALNO_T", 10), "0000000005");
  EXPECT_EQ(read("page.htm", 6), page.substr(0, 6)) << "a read is cut to the buffer";
  EXPECT_EQ(read("missing.htm"), std::nullopt);
  EXPECT_EQ(read("dir/?x"), std::nullopt) << "with a query the slash stays";
  EXPECT_EQ(read("sixteen_chars.ht"), std::nullopt) << "looked up, never stored";
  // Begins with a stored name, which must not be enough for a match.
  EXPECT_EQ(read("page.htm_with_more"), std::nullopt);
  std::int32_t size = 4;
  EXPECT_EQ(StockPage_ReadEntry(shell_, module_, "page.htm", nullptr, &size), 0);
}

TEST_F(StockPage, LoadCellGivesTheWholeEntryOrOneCellAsABmp) {
  const auto whole = cell("sheet.png");
  ASSERT_TRUE(whole);
  // Byte 0 is the header's length: 2 bytes, the 9 characters of "image/png" and a zero make 12.
  // The PNG signature follows, with its 'P' as second byte, at 13.
  EXPECT_EQ((*whole)[0], 12);
  EXPECT_STREQ(reinterpret_cast<const char*>(whole->data() + 2), "image/png");
  EXPECT_EQ((*whole)[13], 'P');
  EXPECT_EQ(cell("sheet.png,0"), whole);
  EXPECT_EQ(cell("sheet.png/"), whole);
  EXPECT_EQ(cell("sheet.png,-2"), whole);

  // Cells of the 40 x 8 sheet: side 4, ten to a row; cell n in the n-th colour of its palette.
  struct Cell {
    const char* name;
    unsigned r, g, b;
  };
  // Cells count from 1 along the rows: 3 is in the first row, 11 starts the second and 20 is the
  // last, so 21 below finds nothing.
  for (const Cell& c : {Cell{"sheet.png,3", 0, 0, 0xF8}, Cell{"sheet.png,11", 0x80, 0, 0}, Cell{"sheet.png,20", 0x10, 0x10, 0x10},
                        Cell{"plainpic,2", 0, 0xF8, 0}}) {
    SCOPED_TRACE(c.name);
    const auto bmp = cell(c.name);
    ASSERT_TRUE(bmp);
    // Media header, 70 bytes before the pixels, then four rows of four 2-byte pixels; 8-byte rows
    // need no BMP padding.
    ASSERT_EQ(bmp->size(), 12u + 70 + 8 * 4);
    EXPECT_STREQ(reinterpret_cast<const char*>(bmp->data() + 2), "image/bmp");
    const std::uint8_t* f = bmp->data() + 12;
    EXPECT_EQ(f[18], 4);
    EXPECT_EQ(f[22], 4);
    // Pixels are low byte first: i = 5 is row 1, column 1, at f[80] and f[81]. For "sheet.png,3",
    // 0xF8 scales to 30, giving 0x801E.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(f[70 + (i / 4) * 8 + (i % 4) * 2] | f[71 + (i / 4) * 8 + (i % 4) * 2] << 8, opaque(c.r, c.g, c.b)) << i;
  }
  EXPECT_FALSE(cell("sheet.png,21"));
  EXPECT_FALSE(cell("page.htm,1")) << "not a picture";
  EXPECT_FALSE(cell("missing.png"));
  EXPECT_FALSE(cell("missing.png,1"));
  // A name without a picture suffix comes without the media header.
  const auto plain = cell("plainpic");
  ASSERT_TRUE(plain);
  EXPECT_EQ((*plain)[1], 'P');
  EXPECT_EQ(plain->size() + 12, whole->size());
  // True where LoadCell's block starts with the media header: for a picture suffix, and for a
  // numbered cell even of a plain name.
  EXPECT_TRUE(StockPage_CellHasPrefix("sheet.png"));
  EXPECT_TRUE(StockPage_CellHasPrefix("plainpic,1"));
  EXPECT_FALSE(StockPage_CellHasPrefix("plainpic"));
  EXPECT_FALSE(StockPage_CellHasPrefix("init.xml/"));
}

TEST_F(StockPage, DamagedOrMissingPackageGivesNothingAndIsNotWritten) {
  std::vector<std::uint8_t> damaged(package_.begin(), package_.begin() + static_cast<std::ptrdiff_t>(package_.size() / 2));
  put_data_file("stockpage.db", damaged);
  EXPECT_EQ(read("SERIALNO_T"), std::nullopt);  // past the cut
  EXPECT_FALSE(cell("sheet.png,3"));
  // Failed reads must leave the damaged file byte for byte as it was.
  EXPECT_EQ(data_file("stockpage.db"), damaged);
  std::filesystem::remove(dev_.fs() / "Nav" / "stockpage.db");
  EXPECT_EQ(read("page.htm"), std::nullopt);
  EXPECT_FALSE(cell("sheet.png"));
  EXPECT_FALSE(data_file_exists("stockpage.db"));
}

}  // namespace
