// The shell with the services registered: resource files that no package names are read from
// the data folder through a new file manager (and never from outside it), the class table
// makes the file, media and telephony objects, and IShell_BrowseURL reaches the browser.
#include <chrono>
#include <thread>

#include "nav/draw/draw.h"
#include "nav/draw/tests/zvimage_fixtures.h"
#include "nav/env/class_ids.h"
#include "nav/package/package.h"
#include "nav/services/files.h"
#include "nav/services/services.h"
#include "nav/shell/tests/shell_fixture.h"
#include "platform/device/journal.h"

namespace pkg = nav::package;

namespace {

// Runs the shell with the services registered and a data folder set. Each test writes its files
// first and then calls start() itself.
class ServicesShell : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    Services_Register();
    std::filesystem::create_directories(dev_.fs() / "Nav");
    const char16_t dir[] = u"\\Nav\\";
    // The end of the array includes its terminating zero, so the copied path is terminated too.
    std::copy(std::begin(dir), std::end(dir), settings_.data_dir);
  }
  void TearDown() override {
    ShellTest::TearDown();
    // The browser hook is set outside the fixture's objects and would otherwise stay in place for
    // later tests.
    Shell_SetBrowser(nullptr);
  }
  // The string is the second entry, so finding it means getting past the 40 bytes of the first.
  std::string package_file(const char16_t* text) {
    pkg::Writer w;
    w.add("7.IMG", std::vector<std::uint8_t>(40, 'x'));  // skipped by seeking
    w.add("1.STR", pkg::string_entry_bytes(text));
    auto bytes = w.finish();
    return std::string(bytes.begin(), bytes.end());
  }
  // The buffer starts zeroed and the load's result is ignored, so a failed load comes back as an
  // empty string. The size is passed in bytes: 128 for 64 characters.
  std::u16string load(const char* file, int id) {
    char16_t buffer[64] = {};
    IShell_LoadResString(shell_, file, id, buffer, sizeof buffer);
    return buffer;
  }
};

TEST_F(ServicesShell, WholePictureFilesOfTheDataFolderBecomeImages) {
  Draw_Register();
  auto text = [](const nav::test::Bytes& b) { return std::string(b.begin(), b.end()); };
  dev_.write_file("Nav/mark.bmp", text(nav::test::bmp8()));
  dev_.write_file("Nav/logo.png", text(nav::test::png_rgb()));
  dev_.write_file("Nav/cut.png", text(nav::test::cut(nav::test::png_rgb(), 30)));
  // This is a whole, valid picture, so the cases that name it can fail only because of its path.
  dev_.write_file("outside.bmp", text(nav::test::bmp8()));
  start();
  struct Case {
    const char* file;
    int width, height;  // 0: no image
  } cases[] = {
      {"mark.bmp", 4, 2}, {"logo.png", 2, 2}, {"cut.png", 0, 0}, {"missing.bmp", 0, 0},
      {"..\\outside.bmp", 0, 0}, {"\\outside.bmp", 0, 0},
  };
  for (const auto& c : cases) {
    IImage* image = IShell_LoadResObject(shell_, c.file, 0, 0);
    // The zeroed record stands when no image was made, which is why 0 by 0 in the table means a
    // null result.
    NavImageInfo info{};
    if (image) IImage_GetInfo(image, &info);
    EXPECT_EQ(info.width, c.width) << c.file;
    EXPECT_EQ(info.height, c.height) << c.file;
    if (image) IImage_Release(image);
  }
  EXPECT_EQ(IShell_LoadResObject(shell_, "mark.bmp", 0, 1), nullptr) << "only type 0";
}

TEST_F(ServicesShell, ResourceFilesOnDiskComeFromTheDataFolderOnly) {
  dev_.write_file("Nav/other.bar", package_file(u"one"));
  dev_.write_file("Nav/sub/deep.bar", package_file(u"deep"));
  // A complete package like the others, so an empty string for it means that the path was refused.
  dev_.write_file("secret.bar", package_file(u"secret"));
  dev_.write_file("Nav/broken.bar", package_file(u"cut").substr(0, 50));
  start();
  EXPECT_EQ(load("other.bar", 1), u"one");
  EXPECT_EQ(load("sub/deep.bar", 1), u"deep");
  // The file opens but has no string 2, which looks the same to the caller as a missing file.
  EXPECT_EQ(load("other.bar", 2), u"");
  EXPECT_EQ(load("..\\secret.bar", 1), u"");
  EXPECT_EQ(load("\\secret.bar", 1), u"");
  EXPECT_EQ(load("broken.bar", 1), u"") << "a skip past the end of the file stops the scan";
  // The same file and id gave "one" above, so the empty result shows that access is checked at
  // each load and an earlier success is not reused.
  env_->file_access = 0;
  EXPECT_EQ(load("other.bar", 1), u"") << "no file manager, no file";
}

TEST_F(ServicesShell, ClassTableAndBrowser) {
  start();
  for (std::uint32_t clsid : {CLSID_FILEMGR, CLSID_HEAP, CLSID_MEDIA, CLSID_SOUND, CLSID_TAPI}) {
    void* object = nullptr;
    ASSERT_EQ(IShell_CreateInstance(shell_, clsid, &object), NAV_SUCCESS) << std::hex << clsid;
    static_cast<IBase*>(object)->ops->Release(static_cast<IBase*>(object));
  }
  EXPECT_STREQ(env_->device_maker, "Calvora");

  EXPECT_EQ(IShell_BrowseURL(shell_, "browser:url=https://maps.example.org/"), 1);
  // Both calls answer 1, so the return value does not tell whether a browser was started; the
  // journal does. Only the https address appears there, without its "browser:url=" prefix.
  EXPECT_EQ(IShell_BrowseURL(shell_, "browser:url=file:///x"), 1);
  std::vector<std::string> started;
  for (auto& r : platform::read_journal(dev_.device()))
    if (r.value("event", "") == "process.start") started.push_back(r["command_line"]);
  EXPECT_EQ(started, (std::vector<std::string>{"https://maps.example.org/"}));
  // The started process writes its own record some time after the call returns. The loop waits for
  // that record, for at most 20 seconds, before the fixture is taken down.
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto standins = [&] {
    int n = 0;
    // The comparison adds 1 for a matching record and 0 for others.
    for (auto& r : platform::read_journal(dev_.device())) n += r.value("event", "") == "standin.start";
    return n;
  };
  while (standins() < 1 && std::chrono::steady_clock::now() < guard)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace
