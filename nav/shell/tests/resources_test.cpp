// Resource lookup through the shell: the package table first and alone, then files; strings,
// image data and images; packages that lie about their sizes.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "nav/env/class_ids.h"
#include "nav/host/host.h"
#include "nav/package/package.h"
#include "nav/shell/streams.h"
#include "nav/shell/tests/shell_fixture.h"

using namespace shelltest;
namespace pkg = nav::package;

namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

std::vector<std::uint8_t> image_entry(std::string_view picture) {
  auto h = pkg::media_header("image/bmp");
  std::vector<std::uint8_t> e(h.begin(), h.end());
  e.insert(e.end(), picture.begin(), picture.end());
  return e;
}

std::vector<std::uint8_t> test_package() {
  pkg::Writer w;
  w.add("12.str", pkg::string_entry_bytes(u"twelve"));
  w.add("300.STR", std::vector<std::uint8_t>(300, 'a'));
  w.add("1.STR", bytes_of("x"));
  w.add("0.STR", {});
  w.add("5.IMG", image_entry("BMpicture"));
  w.add("7.IMG", std::vector<std::uint8_t>{40, 0, 'i', 'm'});  // header longer than the entry
  return w.finish();
}

// Files for the disk branch, served from memory; opens are counted.
std::map<std::string, std::vector<std::uint8_t>> files;
std::vector<std::string> opened;

struct MemFile {
  const std::vector<std::uint8_t>* bytes;
  std::size_t position;
};

bool open_file(EnvContext*, const char* name, ShellResFile* f) {
  opened.push_back(name);
  auto it = files.find(name);
  if (it == files.end()) return false;
  auto* m = new MemFile{&it->second, 0};
  f->context = m;
  f->size = static_cast<std::uint32_t>(it->second.size());
  f->read = [](void* c, void* dest, std::uint32_t count) -> std::uint32_t {
    auto* m = static_cast<MemFile*>(c);
    std::size_t n = std::min<std::size_t>(count, m->bytes->size() - m->position);
    std::memcpy(dest, m->bytes->data() + m->position, n);
    m->position += n;
    return static_cast<std::uint32_t>(n);
  };
  f->skip = [](void* c, std::uint32_t count) {
    auto* m = static_cast<MemFile*>(c);
    if (count > m->bytes->size() - m->position) return false;
    m->position += count;
    return true;
  };
  f->close = [](void* c) { delete static_cast<MemFile*>(c); };
  return true;
}

// The image part's stand-in: remembers the picture it was given.
std::string last_picture;
std::uint32_t last_clsid = 0;
IImage* make_image(IShell*, std::uint32_t clsid, IMemAStream* stream) {
  last_clsid = clsid;
  char buffer[64] = {};
  std::int32_t n = AStream_Read(stream, buffer, sizeof buffer);
  last_picture.assign(buffer, n > 0 ? n : 0);
  return static_cast<IImage*>(static_cast<IBase*>(new_counted()));
}

class Resources : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    package_ = test_package();
    // The test package stands in for "mviewer.bar".
    settings_.packages[0].image = package_.data();
    settings_.packages[0].size = static_cast<std::uint32_t>(package_.size());
    files.clear();
    opened.clear();
    Shell_SetResFileOpener(open_file);
  }

  std::u16string load(const char* file, int id, int size = 256) {
    std::vector<char16_t> buffer(static_cast<std::size_t>(size / 2 + 1), u'#');
    int n = IShell_LoadResString(shell_, file, id, buffer.data(), size);
    std::u16string text(buffer.data());
    EXPECT_EQ(static_cast<std::size_t>(n), text.size());
    return text;
  }

  std::vector<std::uint8_t> package_;
};

}  // namespace

TEST_F(Resources, StringsFromTheMatchingPackageWithoutRegardToEntryCase) {
  start();
  EXPECT_EQ(load("mviewer.bar", 12), u"twelve");  // stored as "12.str"
  EXPECT_EQ(load("mviewer.bar", 0), u"");
  // Another package of the table answers for its own name.
  EXPECT_EQ(load("naviparts4.bar", 100), u"Wide Map Skin");
  EXPECT_TRUE(opened.empty());
}

TEST_F(Resources, AMissingEntryInAMatchingPackageNeverGoesToDisk) {
  files["mviewer.bar"] = test_package();
  start();
  char16_t buffer[16];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  EXPECT_EQ(IShell_LoadResString(shell_, "mviewer.bar", 13, buffer, sizeof buffer), 0);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_TRUE(opened.empty());
}

TEST_F(Resources, OtherNamesAreFilesScannedFromTheStart) {
  pkg::Writer w;
  w.add("1.STR", pkg::string_entry_bytes(u"one"));
  w.add("12.STR", pkg::string_entry_bytes(u"from disk"));
  files["MVIEWER.BAR"] = w.finish();
  start();
  // A package name in other case is no package of the table.
  EXPECT_EQ(load("MVIEWER.BAR", 12), u"from disk");
  EXPECT_EQ(load("MVIEWER.BAR", 99), u"");
  EXPECT_EQ(load("nothing.bar", 12), u"");
  EXPECT_EQ(opened, (std::vector<std::string>{"MVIEWER.BAR", "MVIEWER.BAR", "nothing.bar"}));
}

TEST_F(Resources, BufferSizesAndShortEntries) {
  start();
  char16_t buffer[200];
  // 300 bytes into 100: 49 units and the terminator.
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  EXPECT_EQ(IShell_LoadResString(shell_, "mviewer.bar", 300, buffer, 100), 49);
  EXPECT_EQ(buffer[48], 0x6161);
  EXPECT_EQ(buffer[49], 0);
  EXPECT_EQ(buffer[50], u'#');
  // An entry of 1 byte holds no unit.
  EXPECT_EQ(load("mviewer.bar", 1), u"");
  // Buffers without room for a terminator are left alone.
  for (int size : {0, 1, -5}) {
    buffer[0] = u'#';
    EXPECT_EQ(IShell_LoadResString(shell_, "mviewer.bar", 12, buffer, size), 0);
    EXPECT_EQ(buffer[0], u'#');
  }
  EXPECT_EQ(IShell_LoadResString(shell_, "mviewer.bar", 12, buffer, 2), 0);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(IShell_LoadResString(shell_, "mviewer.bar", 12, buffer, 7), 2);  // odd sizes keep whole units
  EXPECT_EQ(std::u16string(buffer), u"tw");
  EXPECT_EQ(IShell_LoadResString(shell_, "mviewer.bar", 12, nullptr, 100), 0);
}

TEST_F(Resources, WithoutAFileNameOnlyTheVersion) {
  start();
  EXPECT_EQ(load(nullptr, 8), u"1.0.0.0");
  EXPECT_EQ(load(nullptr, 8, 8), u"1.0");
  EXPECT_EQ(load(nullptr, 12), u"");
  EXPECT_TRUE(opened.empty());
}

TEST_F(Resources, ImageDataAndImages) {
  start();
  std::uint32_t size = 0;
  void* block = IShell_LoadResDataEx(shell_, "mviewer.bar", 5, RESTYPE_IMAGE_DATA, nullptr, &size);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(size, 12u + 9u);
  EXPECT_EQ(static_cast<std::uint8_t*>(block)[0], 12);  // still starts with the media header
  IShell_FreeResData(shell_, block);
  IShell_FreeResData(shell_, nullptr);
  char caller[64];
  EXPECT_EQ(IShell_LoadResDataEx(shell_, "mviewer.bar", 5, RESTYPE_IMAGE_DATA, caller, &size), nullptr);
  EXPECT_EQ(IShell_LoadResDataEx(shell_, "mviewer.bar", 5, 2, nullptr, &size), nullptr);

  // No image part: no image, and nothing leaks.
  EXPECT_EQ(IShell_LoadResObject(shell_, "mviewer.bar", 5, 0), nullptr);
  Shell_SetImageMaker(make_image);
  IImage* image = IShell_LoadResObject(shell_, "mviewer.bar", 5, 0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(last_picture, "BMpicture");
  EXPECT_EQ(last_clsid, CLSID_IMAGE_BMP);
  image->ops->Release(image);
  last_picture.clear();
  // A header length larger than its entry is refused before the picture is touched.
  EXPECT_EQ(IShell_LoadResObject(shell_, "mviewer.bar", 7, 0), nullptr);
  EXPECT_TRUE(last_picture.empty());
  EXPECT_EQ(IShell_LoadResObject(shell_, "mviewer.bar", 5, 1), nullptr);
  EXPECT_EQ(IShell_LoadResObject(shell_, "mviewer.bar", 99, 0), nullptr);
}

TEST_F(Resources, PackagesThatLieAreRefusedInMemoryAndOnDisk) {
  // The second entry claims to run past the end; the scan stops there.
  auto lying = test_package();
  const std::size_t second = pkg::kHeaderSize + 12;
  ASSERT_EQ(lying[second], 0x1A);
  for (std::uint32_t claim : {0xFFFFFFF8u, static_cast<std::uint32_t>(lying.size())}) {
    SCOPED_TRACE(claim);
    for (int i = 0; i < 4; ++i) lying[second + 15 + i] = static_cast<std::uint8_t>(claim >> (8 * i));
    files["lying.bar"] = lying;
    settings_.packages[0].image = lying.data();
    settings_.packages[0].size = static_cast<std::uint32_t>(lying.size());
    start();
    EXPECT_EQ(load("mviewer.bar", 12), u"twelve");
    EXPECT_EQ(load("mviewer.bar", 300), u"");
    EXPECT_EQ(load("mviewer.bar", 1), u"");
    EXPECT_EQ(load("lying.bar", 12), u"twelve");
    EXPECT_EQ(load("lying.bar", 300), u"");
    EXPECT_EQ(load("lying.bar", 5), u"");
    Env_Destroy(env_);
    env_ = nullptr;
  }
  // Truncated files and a missing end marker.
  auto whole = test_package();
  files["cut.bar"] = std::vector<std::uint8_t>(whole.begin(), whole.begin() + pkg::kHeaderSize + 20);
  files["open.bar"] = std::vector<std::uint8_t>(whole.begin(), whole.end() - 2);
  start();
  EXPECT_EQ(load("cut.bar", 12), u"twelve");
  EXPECT_EQ(load("cut.bar", 300), u"");
  EXPECT_EQ(load("open.bar", 12), u"twelve");
  std::uint32_t size = 0;
  void* block = IShell_LoadResDataEx(shell_, "open.bar", 5, RESTYPE_IMAGE_DATA, nullptr, &size);
  EXPECT_NE(block, nullptr);
  IShell_FreeResData(shell_, block);
  EXPECT_EQ(Shell_ReadResEntry(env_, "mviewer.bar", "0123456789ab.STR", ResMode::whole, &size), nullptr);
}

TEST_F(Resources, AMviewerFromTheDataFolderReplacesTheBuiltInOne) {
  // The package table as the host fills it from its configuration, data folder "\Nav\".
  HostConfig config{};
  std::snprintf(config.data_dir, sizeof config.data_dir, "\\Nav\\");
  auto host_settings = [&] {
    Host_FillEnvSettings(&settings_, RECT{0, 0, 240, 294}, config);
    settings_.notify = envtest::Recorder::notify;
    settings_.notify_data = &rec_;
    settings_.host_window = nullptr;
  };

  pkg::Writer w;
  w.add("101.STR", pkg::string_entry_bytes(u"file://replaced.xml"));
  auto replacement = w.finish();
  dev_.write_file("Nav/mviewer.bar", std::string_view(reinterpret_cast<const char*>(replacement.data()), replacement.size()));
  host_settings();
  start();
  EXPECT_EQ(load("mviewer.bar", 101), u"file://replaced.xml");
  EXPECT_EQ(load("mviewer.bar", 1500), u"");  // the built-in package is not consulted
  EXPECT_EQ(load("guidance.bar", 1), u" 向前直走");  // the other built-in packages still answer
  EXPECT_EQ(load("naviparts.bar", 100), u"Map Skin");
  Env_Destroy(env_);
  env_ = nullptr;

  // An empty file counts as missing.
  dev_.write_file("Nav/mviewer.bar", "");
  host_settings();
  start();
  EXPECT_EQ(load("mviewer.bar", 101), u"file://init.xml");
  EXPECT_EQ(load("mviewer.bar", 1500), u"Now Loading...");
  EXPECT_EQ(env_->package_count, 8u);
  EXPECT_STREQ(env_->packages[7].name, "naviparts6.bar");
  EXPECT_TRUE(opened.empty());
}
