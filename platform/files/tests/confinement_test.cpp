// No file call reaches outside the device's fs/ folder: not through "..", not through a
// symbolic link planted anywhere on the way.
#include <sys/xattr.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "platform/files/tests/files_test_support.h"

using namespace files_test;

namespace {

// Fixture that plants links inside fs/ beside a folder the device must never reach. A test makes
// its calls and then runs expect_outside_untouched, because a call can report failure and still
// have done damage.
class ConfinementTest : public FilesTest {
 protected:
  void SetUp() override {
    outside = dev.root() / "outside";
    std::filesystem::create_directories(outside);
    {
      std::ofstream(outside / "secret") << "secret";
    }
    put("real.txt", "real");
    std::filesystem::create_directories(dev.fs() / "folder");
    // A failed ASSERT in SetUp keeps the test body from running. Without the link, the later
    // refusals would only mean "no such file" and would prove nothing about links.
    ASSERT_EQ(symlink((outside / "secret").c_str(), (dev.fs() / "link_file").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (dev.fs() / "link_dir").c_str()), 0);
    ASSERT_EQ(symlink("../outside", (dev.fs() / "folder/up").c_str()), 0);
  }

  // Compares what SetUp made with what is there now: the outside folder's names, the secret's
  // bytes and attribute, the planted links and the ordinary file.
  void expect_outside_untouched() {
    // The list is exact, so a deleted or moved secret shows up as well as an added entry.
    EXPECT_EQ(listing_of(outside), (std::vector<std::string>{"secret"}));
    std::ifstream in(outside / "secret");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "secret");
    char value[8];
    // getxattr returns -1 when the file lacks the attribute. SetUp sets none, so a result of 0 or
    // more means some call wrote through a link.
    EXPECT_LT(getxattr((outside / "secret").c_str(), "user.phone.attributes", value, sizeof value), 0);
    // is_symlink looks at the link itself and does not follow it, so this notices a link that was
    // deleted, renamed or replaced by a plain file.
    EXPECT_TRUE(std::filesystem::is_symlink(dev.fs() / "link_file"));
    EXPECT_TRUE(std::filesystem::is_symlink(dev.fs() / "link_dir"));
    EXPECT_TRUE(std::filesystem::is_symlink(dev.fs() / "folder/up"));
    // real.txt is the source of the "to" calls, so it must still be in place with its contents
    // after their refusals.
    EXPECT_EQ(contents("real.txt"), "real");
  }

  // Directory order is unspecified and nothing is sorted here, so compare the result only with a
  // list of one name. A missing folder throws.
  static std::vector<std::string> listing_of(const std::filesystem::path& p) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(p)) names.push_back(e.path().filename().string());
    return names;
  }

  std::filesystem::path outside;
};

// Turns a handle into success or failure and closes it at once, so a wrongly granted open cannot
// make a later call fail with a sharing conflict.
bool handle_ok(HANDLE h) {
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

bool stream_ok(FILE* f) {
  if (!f) return false;
  fclose(f);
  return true;
}

}  // namespace

// Runs 21 calls on each of 6 paths, 126 attempts in all, and expects each to fail with a suitable
// error.
TEST_F(ConfinementTest, EveryCallRefusesEscapes) {
  const std::u16string paths[] = {
      u"\\..\\outside\\secret", u"..\\..\\outside\\secret", u"\\link_file", u"\\link_dir\\secret",
      u"\\folder\\up\\secret", u"\\LINK_DIR\\secret",
  };
  using Call = std::function<bool(const std::u16string&)>;
  // Each lambda returns true when its call succeeded, which hides the different failure signs:
  // INVALID_HANDLE_VALUE, FALSE, null or a nonzero result. Calls that need a name to create add
  // "\x" or "\dir" below the path.
  const std::pair<const char*, Call> calls[] = {
      {"CreateFile read", [](auto& p) { return handle_ok(CreateFileW(p.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)); }},
      {"CreateFile write", [](auto& p) { return handle_ok(CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr)); }},
      {"CreateFile new", [](auto& p) { return handle_ok(CreateFileW((p + u"\\x").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr)); }},
      {"FindFirstFile", [](auto& p) {
         WIN32_FIND_DATAW d;
         HANDLE h = FindFirstFileW(p.c_str(), &d);
         return h != INVALID_HANDLE_VALUE && FindClose(h);
       }},
      {"FindFirstFile below", [](auto& p) {
         WIN32_FIND_DATAW d;
         HANDLE h = FindFirstFileW((p + u"\\*").c_str(), &d);
         return h != INVALID_HANDLE_VALUE && FindClose(h);
       }},
      {"GetFileAttributes", [](auto& p) { return GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES; }},
      {"SetFileAttributes", [](auto& p) { return SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_HIDDEN) != FALSE; }},
      {"CreateDirectory", [](auto& p) { return CreateDirectoryW((p + u"\\dir").c_str(), nullptr) != FALSE; }},
      {"RemoveDirectory", [](auto& p) { return RemoveDirectoryW(p.c_str()) != FALSE; }},
      {"DeleteFile", [](auto& p) { return DeleteFileW(p.c_str()) != FALSE; }},
      {"MoveFile from", [](auto& p) { return MoveFileW(p.c_str(), u"\\moved") != FALSE; }},
      {"MoveFile to", [](auto& p) { return MoveFileW(u"\\real.txt", (p + u"\\x").c_str()) != FALSE; }},
      {"CopyFile from", [](auto& p) { return CopyFileW(p.c_str(), u"\\copied", FALSE) != FALSE; }},
      {"CopyFile to", [](auto& p) { return CopyFileW(u"\\real.txt", p.c_str(), FALSE) != FALSE; }},
      {"GetDiskFreeSpaceEx", [](auto& p) { return GetDiskFreeSpaceExW(p.c_str(), nullptr, nullptr, nullptr) != FALSE; }},
      {"_wfopen r", [](auto& p) { return stream_ok(_wfopen(p.c_str(), u"rb")); }},
      {"_wfopen w", [](auto& p) { return stream_ok(_wfopen(p.c_str(), u"w")); }},
      {"_wfopen a", [](auto& p) { return stream_ok(_wfopen((p + u"\\x").c_str(), u"a")); }},
      {"_wremove", [](auto& p) { return _wremove(p.c_str()) == 0; }},
      {"_wrename from", [](auto& p) { return _wrename(p.c_str(), u"\\renamed") == 0; }},
      {"_wrename to", [](auto& p) { return _wrename(u"\\real.txt", (p + u"\\x").c_str()) == 0; }},
  };
  for (const auto& path : paths) {
    for (const auto& [name, call] : calls) {
      EXPECT_FALSE(call(path)) << name << " on " << platform::utf16_to_utf8(path);
      // Any of the three codes will do: a refused path may be reported as forbidden or as not
      // being there.
      EXPECT_TRUE(GetLastError() == ERROR_ACCESS_DENIED || GetLastError() == ERROR_PATH_NOT_FOUND ||
                  GetLastError() == ERROR_FILE_NOT_FOUND)
          << name << " on " << platform::utf16_to_utf8(path) << ": " << GetLastError();
    }
  }
  expect_outside_untouched();
  // These are the targets of the "from" calls inside fs/. One of them existing would mean that
  // something was brought in through an escaping path.
  for (const char* made : {"moved", "copied", "renamed"}) EXPECT_FALSE(exists(made)) << made;
}
