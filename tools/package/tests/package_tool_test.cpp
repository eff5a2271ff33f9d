/*
 * Tests the package tool from two sides: the command is run as a child process on files in a
 * temporary folder, and the picture functions are called directly for their exact bytes. The
 * fixture PackageTool gives a test its own folder, writes the input files, runs the command and
 * reads packages back with Reader. Exit codes, output text and the files left behind are then
 * checked. The command runs with a fixed SOURCE_DATE_EPOCH, so that two builds can be compared
 * byte for byte. Damaged packages come from Writer, with bytes changed or cut afterwards.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "nav/package/package.h"
#include "tools/package/picture.h"
#include "tools/package/source.h"

namespace fs = std::filesystem;
using namespace nav::package;

namespace {

// code stays -1 when the command could not be started or did not exit by itself, so it matches
// none of the exit codes the tests expect.
struct ToolRun {
  int code = -1;
  std::string out;
  std::string err;
};

class PackageTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep the folders of tests running side by side apart; remove_all
    // clears what an earlier run with the same id left.
    dir_ = fs::temp_directory_path() / ("package_tool_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path path(const std::string& name) const { return dir_ / name; }

  // Makes the parent folders too, so names such as "src/icon.pix" work. The stream is a temporary,
  // closed at the end of the statement, so the command sees the whole file.
  void write(const std::string& name, std::string_view contents) {
    fs::create_directories(path(name).parent_path());
    std::ofstream(path(name), std::ios::binary) << contents;
  }
  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  std::vector<std::uint8_t> read(const fs::path& p) const {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  ToolRun run(const std::string& args) const {
    ToolRun r;
    fs::path err = dir_ / "stderr.txt";
    // args goes through the shell as it is, so blanks separate arguments. Standard error goes to a
    // file, which leaves the pipe to standard output and keeps the two texts apart.
    std::string command = "SOURCE_DATE_EPOCH=1136073600 " PACKAGE_TOOL " " + args + " 2>" + err.string();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
    int status = ::pclose(pipe);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    auto e = read(err);
    r.err.assign(e.begin(), e.end());
    return r;
  }

  // Copies names and data out, so the list outlives bytes. It ends at the first empty result of
  // next(), so a test checks the number of entries as well.
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> entries_of(const fs::path& p) const {
    auto bytes = read(p);
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> list;
    Reader r(bytes);
    while (auto e = r.next()) list.emplace_back(e->header.name, std::vector<std::uint8_t>(e->data.begin(), e->data.end()));
    return list;
  }

  fs::path dir_;
};

// Three pixels a row need one byte of padding in a BMP, and the two rows differ, so a wrong stride
// or row order shows.
const char* kPicture =
    "pix 3 2\n"
    ". #FF00FF\n"
    "k #000000\n"
    "w #FFFFFF\n"
    "---\n"
    ".kw\n"
    "wk.\n";

}  // namespace

TEST_F(PackageTool, BuildListVerifyExtractRoundTrip) {
  write("src/icon.pix", kPicture);
  write("src/headers.txt", "x-a: 1\r\n");
  write("src/package.txt",
        "# test package\n"
        "string 101 file://init.xml\n"
        "string 8 \"  \\u95DC\\u9589 map\\n\"\n"
        "string 9 \"\"\n"
        "string 12 關閉地圖\n"
        "image 5 icon.pix bmp\n"
        "image 8 icon.pix png\n"
        "file rqheader.txt headers.txt\n");
  auto built = run("build " + path("t.bar").string() + " " + path("src/package.txt").string());
  ASSERT_EQ(built.code, 0) << built.err;

  auto entries = entries_of(path("t.bar"));
  ASSERT_EQ(entries.size(), 7u);
  EXPECT_EQ(entries[0].first, "101.STR");
  EXPECT_EQ(string_entry_text(entries[0].second), u"file://init.xml");
  // The escapes of string 8 and the plain UTF-8 of string 12 must lead to the same two Chinese
  // characters, and the quotes must keep the two leading blanks.
  EXPECT_EQ(string_entry_text(entries[1].second), u"  \u95DC\u9589 map\n");
  EXPECT_TRUE(entries[2].second.empty());
  EXPECT_EQ(string_entry_text(entries[3].second), u"\u95DC\u9589\u5730\u5716");
  EXPECT_EQ(entries[4].first, "5.IMG");
  // The media header of "image/bmp" is 12 bytes: two in front, nine characters and a zero. The
  // picture starts right after it.
  EXPECT_EQ(entries[4].second[0], 12);
  EXPECT_STREQ(reinterpret_cast<const char*>(&entries[4].second[2]), "image/bmp");
  EXPECT_EQ(entries[4].second[12], 'B');
  EXPECT_STREQ(reinterpret_cast<const char*>(&entries[5].second[2]), "image/png");
  EXPECT_EQ(entries[5].second[13], 'P');
  EXPECT_EQ(entries[6].first, "rqheader.txt");

  auto listed = run("list " + path("t.bar").string());
  EXPECT_EQ(listed.code, 0) << listed.err;
  // 30 is the size in bytes: the 15 characters of the text at two bytes each, with no terminator.
  EXPECT_NE(listed.out.find("101.STR              30  crc "), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("image/bmp"), std::string::npos);
  EXPECT_NE(listed.out.find("rqheader.txt"), std::string::npos);

  auto verified = run("verify " + path("t.bar").string());
  EXPECT_EQ(verified.code, 0) << verified.err;
  EXPECT_NE(verified.out.find("ok, 7 entries"), std::string::npos);

  // The date comes from SOURCE_DATE_EPOCH (2006-01-01 00:00:00 UTC).
  auto bytes = read(path("t.bar"));
  // A DOS date: years since 1980 in the bits from 9 up, the month from 5, the day below, so 2006
  // gives 26.
  EXPECT_EQ(bytes[19] | bytes[20] << 8, (26 << 9) | (1 << 5) | 1);

  auto extracted = run("extract " + path("t.bar").string() + " " + path("out").string());
  ASSERT_EQ(extracted.code, 0) << extracted.err;
  auto rebuilt = run("build " + path("again.bar").string() + " " + path("out/package.txt").string());
  ASSERT_EQ(rebuilt.code, 0) << rebuilt.err;
  // Equal bytes show that extract kept order, names and data in the source it wrote; the fixed
  // date makes the comparison possible.
  EXPECT_EQ(read(path("again.bar")), bytes);
}

TEST_F(PackageTool, FileEntriesTakePicturesEncodedWithoutAMediaHeader) {
  write("src/sheet.pix", kPicture);
  write("src/package.txt",
        "file sheet.png sheet.pix png\n"
        "file sheet.bmp sheet.pix bmp\n"
        "file raw.pix sheet.pix\n");
  auto built = run("build " + path("t.bar").string() + " " + path("src/package.txt").string());
  ASSERT_EQ(built.code, 0) << built.err;
  auto entries = entries_of(path("t.bar"));
  ASSERT_EQ(entries.size(), 3u);

  package_tool::Picture picture;
  std::string error;
  ASSERT_TRUE(package_tool::parse_picture(kPicture, picture, error)) << error;
  std::vector<std::uint8_t> png;
  ASSERT_TRUE(package_tool::encode_png8(picture, png, error)) << error;
  EXPECT_EQ(entries[0].first, "sheet.png");
  EXPECT_EQ(entries[0].second, png) << "the PNG file itself, with no media header";
  EXPECT_EQ(entries[1].second, package_tool::encode_bmp8(picture));
  // Without a format a .pix file is taken as it is, like any other file.
  EXPECT_EQ(std::string(entries[2].second.begin(), entries[2].second.end()), kPicture);

  for (const char* line : {"file a.png src/sheet.pix gif", "file a.txt src/package.txt png"}) {
    SCOPED_TRACE(line);
    write("bad.txt", std::string(line) + "\n");
    auto r = run("build " + path("x.bar").string() + " " + path("bad.txt").string());
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(std::string(line).find("gif") != std::string::npos ? "needs the format png or bmp"
                                                                             : "only .pix pictures take a format"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(path("x.bar")));
  }
}

TEST_F(PackageTool, DamagedPackagesAreReported) {
  Writer w;
  w.add("1.STR", string_entry_bytes(u"one"));
  w.add("2.STR", string_entry_bytes(u"two"));
  auto good = w.finish();
  // The first entry is a header and 6 bytes of data ("one" in UTF-16), so the second header starts
  // here.
  const std::size_t second = kHeaderSize + 6;

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* problem;
  };
  std::vector<Case> cases;
  auto hostile = good;
  // Writes 0xFFFFFFF8, low byte first, into the second header, which is -8 as a signed number; the
  // tool has to answer with "truncated".
  hostile[second + 15] = 0xF8, hostile[second + 16] = 0xFF, hostile[second + 17] = 0xFF, hostile[second + 18] = 0xFF;
  cases.push_back({"hostile.bar", hostile, "truncated"});
  // Two bytes off the end remove the marker; four, in the next case, also cut into the data of
  // 2.STR.
  cases.push_back({"nomarker.bar", std::vector<std::uint8_t>(good.begin(), good.end() - 2), "no end marker"});
  cases.push_back({"cut.bar", std::vector<std::uint8_t>(good.begin(), good.end() - 4), "truncated"});
  auto flipped = good;
  // Changes the first data byte of 1.STR from 6F to 2F, so the sizes still fit and the checksum
  // alone gives it away.
  flipped[kHeaderSize] ^= 0x40;
  cases.push_back({"flipped.bar", flipped, "CRC mismatch"});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.name, c.bytes);
    auto v = run(std::string("verify ") + path(c.name).string());
    EXPECT_EQ(v.code, 1);
    EXPECT_NE(v.err.find(c.problem), std::string::npos) << v.err;
    auto l = run(std::string("list ") + path(c.name).string());
    EXPECT_NE(l.out.find("1.STR"), std::string::npos);  // what comes before the damage is listed
  }
  // 1 is a command that failed on its input, 2 a command line that makes no sense.
  EXPECT_EQ(run("verify " + path("missing.bar").string()).code, 1);
  EXPECT_EQ(run("frobnicate x").code, 2);
}

// Names that would leave the folder, need a subfolder or collide with a name already used are
// replaced by entry-N.bin, N being the position in the package counted from one. ok.txt keeps its
// name, since it came first.
TEST_F(PackageTool, ExtractKeepsHostileNamesInsideTheFolder) {
  Writer w;
  w.add("../escape", string_entry_bytes(u"a"));
  w.add("a/b", string_entry_bytes(u"b"));
  w.add("ok.txt", string_entry_bytes(u"c"));
  w.add("OK.TXT", string_entry_bytes(u"d"));  // the same file name on a case-blind system
  write("evil.bar", w.finish());
  auto r = run("extract " + path("evil.bar").string() + " " + path("out").string());
  EXPECT_EQ(r.code, 1);  // two names cannot be written back into a source
  EXPECT_FALSE(fs::exists(path("escape")));
  EXPECT_FALSE(fs::exists(path("out/a")));
  EXPECT_TRUE(fs::exists(path("out/entry-1.bin")));
  EXPECT_TRUE(fs::exists(path("out/entry-2.bin")));
  EXPECT_TRUE(fs::exists(path("out/ok.txt")));
  EXPECT_TRUE(fs::exists(path("out/entry-4.bin")));
  std::ifstream source(path("out/package.txt"));
  std::string text((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("file OK.TXT entry-4.bin"), std::string::npos) << text;
}

TEST_F(PackageTool, SourceErrorsNameTheLineAndWriteNothing) {
  write("pic.pix", "pix 2 1\n. #000000\n---\n.x\n");
  struct Case {
    const char* line;
    const char* message;
  };
  // Each bad line stands second, after a good one, hence the 2 in the messages. 70000 has few
  // enough digits but is out of range, C0 AF is an overlong form of "/", and the 13-character name
  // fails before its missing file is looked for.
  const Case cases[] = {
      {"strung 1 x", "2: unknown keyword"},
      {"string 70000 x", "2: expected a string id"},
      {"string 1 \"open", "2: unterminated"},
      {"string 1 bad\\q", "2: unknown escape"},
      {"string 1 \xC0\xAF", "2: text is not UTF-8"},
      {"image 3 pic.pix png", "pic.pix: line 4: character 'x' not in the palette"},
      {"image 3 nowhere.png", "nowhere.png cannot be read"},
      {"file thirteen_char name.txt", "at most 12 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    write("src.txt", std::string("string 1 fine\n") + c.line + "\n");
    auto r = run("build " + path("x.bar").string() + " " + path("src.txt").string());
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(path("x.bar")));
  }
}

TEST(PackagePicture, Bmp8IsBottomUpWithAFullColourTable) {
  package_tool::Picture p;
  std::string error;
  ASSERT_TRUE(package_tool::parse_picture(kPicture, p, error)) << error;
  auto bmp = package_tool::encode_bmp8(p);
  // 1078 is 14 + 40 + 256 * 4, the headers and the colour table; then come two rows of 3 pixels
  // padded to 4.
  ASSERT_EQ(bmp.size(), 1078u + 2 * 4);
  EXPECT_EQ(bmp[10] | bmp[11] << 8, 1078);
  EXPECT_EQ(bmp[28], 8);
  // Palette entry 0 is magenta, stored blue, green, red.
  EXPECT_EQ(bmp[54], 0xFF);
  EXPECT_EQ(bmp[55], 0x00);
  EXPECT_EQ(bmp[56], 0xFF);
  // The bottom row ("wk.") comes first, padded to 4 bytes.
  EXPECT_EQ(std::vector<std::uint8_t>(bmp.begin() + 1078, bmp.end()), (std::vector<std::uint8_t>{2, 1, 0, 0, 0, 1, 2, 0}));

  // In order: no header, a zero width, a colour one digit short, a row too long, a missing row.
  for (const char* bad : {"", "pix 0 3\n", "pix 2 1\n. #12345\n---\n..\n", "pix 2 1\n. #000000\n---\n...\n",
                          "pix 1 2\n. #000000\n---\n.\n"}) {
    package_tool::Picture q;
    EXPECT_FALSE(package_tool::parse_picture(bad, q, error)) << bad;
  }
}

TEST_F(PackageTool, PictureWritesOneTextPictureAsPngOrBmp) {
  write("icon.pix", kPicture);
  package_tool::Picture picture;
  std::string error;
  ASSERT_TRUE(package_tool::parse_picture(kPicture, picture, error)) << error;
  std::vector<std::uint8_t> png;
  ASSERT_TRUE(package_tool::encode_png8(picture, png, error)) << error;

  // A magenta entry is a colour like any other: no tRNS chunk. An entry written "none" is
  // see-through: magenta in the palette, alpha 0 in the PNG, and no other entry gets alpha.
  EXPECT_EQ(std::string(png.begin(), png.end()).find("tRNS"), std::string::npos);
  package_tool::Picture clear;
  ASSERT_TRUE(package_tool::parse_picture("pix 3 1\nk #000000\nt none\n---\nktk\n", clear, error)) << error;
  EXPECT_EQ(clear.palette[1], 0xFF00FFu);
  std::vector<std::uint8_t> see_through;
  ASSERT_TRUE(package_tool::encode_png8(clear, see_through, error)) << error;
  const std::string bytes(see_through.begin(), see_through.end());
  // A PNG chunk is a four-byte length, high byte first, then the type, then the data. The byte
  // before "tRNS" is therefore the low byte of the length, and the alphas start four bytes after
  // the find position.
  const std::size_t trns = bytes.find("tRNS");
  ASSERT_NE(trns, std::string::npos);
  EXPECT_EQ(static_cast<unsigned char>(bytes[trns - 1]), 2u);  // two alpha bytes: entries 0 and 1
  EXPECT_EQ(static_cast<unsigned char>(bytes[trns + 4]), 255u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[trns + 5]), 0u);

  auto made = run("picture " + path("icon.pix").string() + " png " + path("icon.png").string());
  ASSERT_EQ(made.code, 0) << made.err;
  EXPECT_EQ(read(path("icon.png")), png);
  made = run("picture " + path("icon.pix").string() + " bmp " + path("icon.bmp").string());
  ASSERT_EQ(made.code, 0) << made.err;
  EXPECT_EQ(read(path("icon.bmp")), package_tool::encode_bmp8(picture));

  // A bad picture names its line and writes nothing; an unknown format is wrong usage.
  write("bad.pix", "pix 2 1\n. #FFFFFF\n---\n.x\n");
  const auto bad = run("picture " + path("bad.pix").string() + " png " + path("bad.png").string());
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.err.find("line 4"), std::string::npos) << bad.err;
  EXPECT_FALSE(fs::exists(path("bad.png")));
  EXPECT_EQ(run("picture " + path("icon.pix").string() + " gif " + path("icon.gif").string()).code, 2);
  EXPECT_FALSE(fs::exists(path("icon.gif")));
}
