/*
 * Checks the calls that work on names and not on open handles: attributes, folders, delete, move,
 * copy, free space and the special folders. The tests set up a tree on the host side, call the API
 * with device paths in varying letter case, and then look at the host's files to see what really
 * changed. Refusals are mostly kept in tables of path and expected error, followed by a check that
 * nothing was altered. Injected faults stand in for disk errors; each is armed for one use, so it
 * has to be armed again before every call that should fail.
 */
#include <sys/statvfs.h>
#include <unistd.h>
#include <sys/xattr.h>

#include "platform/base/faults.h"
#include "platform/files/tests/files_test_support.h"

using namespace files_test;

namespace {

using AttributesTest = FilesTest;
using FoldersTest = FilesTest;
using DeleteMoveCopyTest = FilesTest;
using DiskSpaceTest = FilesTest;
using SpecialFolderTest = FilesTest;

constexpr DWORD kShareRW = FILE_SHARE_READ | FILE_SHARE_WRITE;

}  // namespace

TEST_F(AttributesTest, SetAndGet) {
  put("f.dat", "x");
  std::filesystem::create_directories(dev.fs() / "Dir");
  EXPECT_EQ(GetFileAttributesW(u"\\F.DAT"), FILE_ATTRIBUTE_ARCHIVE);  // a file put there by the host
  EXPECT_EQ(GetFileAttributesW(u"\\dir"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW(u"\\"), FILE_ATTRIBUTE_DIRECTORY);

  // The rows run in order on the same two entries, and setting replaces the old attributes: hidden
  // from the second row is gone in the third. NORMAL means none, which reads back as NORMAL on a
  // file but as DIRECTORY on a folder, since a folder always reports that bit.
  struct Case {
    const char16_t* path;
    DWORD set, get;
  } cases[] = {
      {u"\\f.dat", FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_NORMAL},
      {u"\\f.dat", FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN},
      {u"\\f.dat", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},
      {u"\\f.dat", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY,
       FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY},
      {u"\\f.dat", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_ARCHIVE},  // no turning into a folder
      {u"\\dir", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY,
       FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY},
      {u"\\dir", FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_DIRECTORY},
  };
  namespace fs = std::filesystem;
  const auto write_bits = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  for (const auto& c : cases) {
    ASSERT_TRUE(SetFileAttributesW(c.path, c.set)) << std::hex << c.set;
    EXPECT_EQ(GetFileAttributesW(c.path), c.get) << std::hex << c.set;
    // Read-only on a file is its permission bits, visible to the host too.
    if (c.path == std::u16string_view(u"\f.dat")) {
      const bool writable = (fs::status(dev.fs() / "f.dat").permissions() & write_bits) != fs::perms::none;
      EXPECT_EQ(writable, !(c.get & FILE_ATTRIBUTE_READONLY)) << std::hex << c.set;
    }
  }
}

// The second process shares no memory with this one, so the attributes must have been stored with
// the file.
TEST_F(AttributesTest, SurviveIntoAnotherProcess) {
  put("f.dat", "x");
  ASSERT_TRUE(SetFileAttributesW(u"\\f.dat", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  Child child({"attributes", "\\F.dat"});
  // The child prints the attributes in hexadecimal, hence base 16.
  EXPECT_EQ(std::stoul(child.line(), nullptr, 16), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
}

TEST_F(AttributesTest, MissingEntries) {
  struct Case {
    const char16_t* path;
    DWORD error;
  } cases[] = {
      {u"\\missing.dat", ERROR_FILE_NOT_FOUND},
      {u"\\missing\\x.dat", ERROR_PATH_NOT_FOUND},
      {u"\\a<b", ERROR_INVALID_NAME},
      {nullptr, ERROR_INVALID_PARAMETER},
  };
  // Reading and setting must agree on the error for the same path, so both run on every row.
  for (const auto& c : cases) {
    EXPECT_EQ(GetFileAttributesW(c.path), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_FALSE(SetFileAttributesW(c.path, FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST_F(FoldersTest, CreateAndRemove) {
  ASSERT_TRUE(CreateDirectoryW(u"\\My Documents\\opml", nullptr));
  EXPECT_TRUE(std::filesystem::is_directory(dev.fs() / "My Documents/opml"));
  EXPECT_FALSE(CreateDirectoryW(u"\\MY DOCUMENTS\\OPML", nullptr));  // an existing folder, in any spelling
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // One call makes one folder. Its parents must exist already and are not made along the way.
  EXPECT_FALSE(CreateDirectoryW(u"\\no\\such\\folder", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  put("My Documents/opml/x.opml", "");
  put("file.dat", "");

  // The reasons are kept apart: a folder that still holds something, a file where a folder is
  // expected, a missing name, and the root, which can never be removed.
  struct Case {
    const char16_t* path;
    DWORD error;
  } refusals[] = {
      {u"\\My Documents\\opml", ERROR_DIR_NOT_EMPTY},
      {u"\\file.dat", ERROR_DIRECTORY},
      {u"\\missing", ERROR_FILE_NOT_FOUND},
      {u"\\", ERROR_ACCESS_DENIED},
  };
  for (const auto& c : refusals) {
    EXPECT_FALSE(RemoveDirectoryW(c.path));
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_TRUE(exists("My Documents/opml/x.opml"));
  // x.opml was the only thing in the folder, so once it is deleted the RemoveDirectoryW that
  // failed in the table succeeds.
  ASSERT_TRUE(DeleteFileW(u"\\My Documents\\opml\\X.OPML"));
  EXPECT_TRUE(RemoveDirectoryW(u"\\my documents\\Opml"));
  EXPECT_FALSE(exists("My Documents/opml"));

  platform::inject_fault("dir.create", ERROR_DISK_FULL, 1, u"\\Temp\\cache");
  EXPECT_FALSE(CreateDirectoryW(u"\\Temp\\cache", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  // A failed creation must not leave the folder behind.
  EXPECT_FALSE(exists("Temp/cache"));
}

TEST_F(DeleteMoveCopyTest, Delete) {
  put("Temp/a.img", "a");
  EXPECT_TRUE(DeleteFileW(u"\\temp\\A.IMG"));
  EXPECT_FALSE(exists("Temp/a.img"));
  EXPECT_FALSE(DeleteFileW(u"\\temp\\a.img"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // DeleteFileW takes files only; a folder is refused even when nothing has it open.
  EXPECT_FALSE(DeleteFileW(u"\\Temp"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  put("Temp/open.img", "o");
  // The handle shares both reading and writing, and the delete is still refused: no sharing given
  // here makes an open file deletable.
  HANDLE h = open("\\Temp\\open.img", GENERIC_READ, kShareRW, OPEN_EXISTING);
  EXPECT_FALSE(DeleteFileW(u"\\Temp\\open.img"));  // an open file stays
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(h);
  EXPECT_TRUE(DeleteFileW(u"\\Temp\\open.img"));

  put("Temp/b.img", "b");
  platform::inject_fault("file.delete", ERROR_ACCESS_DENIED, 1, u"\\Temp\\b.img");
  EXPECT_FALSE(DeleteFileW(u"\\Temp\\b.img"));
  // The fault has to strike before the file is removed, so it is still there after the refusal.
  EXPECT_TRUE(exists("Temp/b.img"));
}

// The steps build on each other: 0001.ch becomes 0003.ch, then 0003.CH, and then the whole folder
// moves onto the card. Changing one step changes the paths of those after it.
TEST_F(DeleteMoveCopyTest, Move) {
  put("feeds/0001.ch", "new");
  put("feeds/0002.ch", "other");
  std::filesystem::create_directories(dev.fs() / "Storage Card");

  // MoveFileW never replaces. The target is recognised as existing although it is spelled in
  // capitals.
  EXPECT_FALSE(MoveFileW(u"\\feeds\\0001.ch", u"\\FEEDS\\0002.CH"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(contents("feeds/0002.ch"), "other");

  struct Case {
    const char16_t* from;
    const char16_t* to;
    DWORD error;
  } refusals[] = {
      {u"\\feeds\\missing.ch", u"\\feeds\\x.ch", ERROR_FILE_NOT_FOUND},
      {u"\\feeds\\0001.ch", u"\\nowhere\\x.ch", ERROR_PATH_NOT_FOUND},
      {u"\\feeds", u"\\feeds\\inner", ERROR_ACCESS_DENIED},  // a folder into itself
      {u"\\", u"\\x", ERROR_ACCESS_DENIED},
  };
  for (const auto& c : refusals) {
    EXPECT_FALSE(MoveFileW(c.from, c.to));
    EXPECT_EQ(GetLastError(), c.error);
  }

  ASSERT_TRUE(MoveFileW(u"\\feeds\\0001.ch", u"\\feeds\\0003.ch"));
  EXPECT_EQ(contents("feeds/0003.ch"), "new");
  // Looked up without regard to case, the target is found to exist, but it is the source itself.
  // That must not count as ERROR_ALREADY_EXISTS, and the name on disk must really change.
  ASSERT_TRUE(MoveFileW(u"\\feeds\\0003.ch", u"\\feeds\\0003.CH"));  // a new spelling of the same name
  EXPECT_EQ(listing("feeds"), (std::vector<std::string>{"0002.ch", "0003.CH"}));
  ASSERT_TRUE(MoveFileW(u"\\feeds", u"\\Storage Card\\feeds"));  // folders move with what they hold
  EXPECT_EQ(contents("Storage Card/feeds/0002.ch"), "other");

  HANDLE h = open("\\Storage Card\\feeds\\0002.ch", GENERIC_READ, kShareRW, OPEN_EXISTING);
  // An open source stays where it is, even when its handle shares both reading and writing.
  EXPECT_FALSE(MoveFileW(u"\\Storage Card\\feeds\\0002.ch", u"\\x.ch"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(h);

  // Armed after the handle is closed, so the refusal that follows comes from the fault and not
  // from sharing.
  platform::inject_fault("file.move", ERROR_ACCESS_DENIED, 1);
  EXPECT_FALSE(MoveFileW(u"\\Storage Card\\feeds\\0002.ch", u"\\x.ch"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(exists("Storage Card/feeds/0002.ch"));
}

TEST_F(DeleteMoveCopyTest, Copy) {
  put("Program Files/KRVM/updater.exe", "updater v2");
  put("Program Files/KRVM/tmpupdater.exe", "updater v1");
  // Gives the source attributes that a plain new file would not have, so that the later check can
  // tell whether the copy took them over.
  ASSERT_TRUE(SetFileAttributesW(u"\\Program Files\\KRVM\\updater.exe", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));

  // TRUE means fail if the target exists, and the target must then keep its old contents.
  EXPECT_FALSE(CopyFileW(u"\\Program Files\\KRVM\\updater.exe", u"\\Program Files\\KRVM\\tmpupdater.exe", TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(contents("Program Files/KRVM/tmpupdater.exe"), "updater v1");

  ASSERT_TRUE(CopyFileW(u"\\Program Files\\KRVM\\updater.exe", u"\\Program Files\\KRVM\\TMPUPDATER.EXE", FALSE));
  EXPECT_EQ(contents("Program Files/KRVM/tmpupdater.exe"), "updater v2");  // replaced, keeping its spelling
  // Attributes and modification time come from the source, even when the copy replaces a file that
  // had its own.
  EXPECT_EQ(GetFileAttributesW(u"\\Program Files\\KRVM\\tmpupdater.exe"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(std::filesystem::last_write_time(dev.fs() / "Program Files/KRVM/tmpupdater.exe"),
            std::filesystem::last_write_time(dev.fs() / "Program Files/KRVM/updater.exe"));

  // With TRUE, a missing target is no obstacle.
  ASSERT_TRUE(CopyFileW(u"\\Program Files\\KRVM\\updater.exe", u"\\Temp\\fresh.exe", TRUE));
  EXPECT_EQ(contents("Temp/fresh.exe"), "updater v2");

  // The calls pass FALSE, so none of these refusals can be put down to a ban on overwriting.
  struct Case {
    const char16_t* from;
    const char16_t* to;
    DWORD error;
  } refusals[] = {
      {u"\\missing.exe", u"\\Temp\\x.exe", ERROR_FILE_NOT_FOUND},
      {u"\\Temp\\fresh.exe", u"\\nowhere\\x.exe", ERROR_PATH_NOT_FOUND},
      {u"\\Temp\\fresh.exe", u"\\Temp\\fresh.exe", ERROR_SHARING_VIOLATION},  // onto itself
      {u"\\Temp", u"\\x", ERROR_ACCESS_DENIED},
      {u"\\Temp\\fresh.exe", u"\\Windows", ERROR_ACCESS_DENIED},
  };
  for (const auto& c : refusals) {
    EXPECT_FALSE(CopyFileW(c.from, c.to, FALSE));
    EXPECT_EQ(GetLastError(), c.error);
  }
  ASSERT_TRUE(SetFileAttributesW(u"\\Temp\\fresh.exe", FILE_ATTRIBUTE_READONLY));
  // Permission to overwrite does not extend to a read-only target.
  EXPECT_FALSE(CopyFileW(u"\\Program Files\\KRVM\\tmpupdater.exe", u"\\Temp\\fresh.exe", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// Fails the read of the source once with a new target and once with an existing one. The first
// must leave nothing behind, the second must leave the old file as it was.
TEST_F(DeleteMoveCopyTest, FailedCopyLeavesNoFileBehind) {
  put("Temp/src.dat", std::string(200'000, 's'));
  put("Temp/dst.dat", "old");
  platform::inject_fault("file.read", ERROR_READ_FAULT, 1, u"\\Temp\\src.dat");
  EXPECT_FALSE(CopyFileW(u"\\Temp\\src.dat", u"\\Temp\\new.dat", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_READ_FAULT);
  // The first fault was used up by the copy above, so it has to be armed again.
  platform::inject_fault("file.read", ERROR_READ_FAULT, 1, u"\\Temp\\src.dat");
  EXPECT_FALSE(CopyFileW(u"\\Temp\\src.dat", u"\\Temp\\dst.dat", FALSE));
  EXPECT_EQ(contents("Temp/dst.dat"), "old");  // the old file stays whole
  // The exact list rules out a partial new.dat as well as any temporary file the copy may have
  // used.
  EXPECT_EQ(listing("Temp"), (std::vector<std::string>{"dst.dat", "src.dat"}));
}

// While the profile has a storage_free setting, that is the free space reported. Once the setting
// is removed, the numbers come from the host's file system.
TEST_F(DiskSpaceTest, ProfileSettingOrTheHostsNumbers) {
  ULARGE_INTEGER caller{}, total{}, total_free{};
  ASSERT_TRUE(GetDiskFreeSpaceExW(u"\\My Documents", &caller, &total, &total_free));
  EXPECT_EQ(caller.QuadPart, 268435456u);  // the default profile's storage_free
  EXPECT_EQ(total_free.QuadPart, 268435456u);
  EXPECT_GE(total.QuadPart, caller.QuadPart);
  ASSERT_TRUE(GetDiskFreeSpaceExW(nullptr, &caller, nullptr, nullptr));  // the current folder; outputs optional
  ASSERT_TRUE(GetDiskFreeSpaceExW(u".", nullptr, nullptr, nullptr));

  ASSERT_TRUE(dev.device().remove_setting("system", "storage_free").ok());
  struct statvfs vfs {};
  ASSERT_EQ(statvfs(dev.fs().c_str(), &vfs), 0);
  ASSERT_TRUE(GetDiskFreeSpaceExW(u"\\", &caller, &total, nullptr));
  // statvfs counts f_blocks in units of f_frsize. The cast makes the product 64 bits wide, so it
  // cannot overflow where those fields are narrower.
  EXPECT_EQ(total.QuadPart, static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize);
  // Only checked to be above zero, because the host's free space can change between two calls.
  EXPECT_GT(caller.QuadPart, 0u);

  // This device has no Storage Card folder unless a test makes one, so the path is refused and not
  // answered with the main store's numbers.
  EXPECT_FALSE(GetDiskFreeSpaceExW(u"\\Storage Card", &caller, &total, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(DiskSpaceTest, StoreInformationIsTheObjectStoresFreeSpaceHeldToThirtyTwoBits) {
  STORE_INFORMATION info{};
  ASSERT_TRUE(GetStoreInformation(&info));
  EXPECT_EQ(info.dwFreeSize, 268435456u);  // the default profile's storage_free
  EXPECT_GE(info.dwStoreSize, info.dwFreeSize);
  // 12884901888 is 3 * 2^32. Cut down to 32 bits it would read as 0, a full store, so the value
  // has to be held at the maximum, 0xFFFFFFFF.
  ASSERT_TRUE(dev.device().update_setting("system", "storage_free", "12884901888"));  // 12 GB
  ASSERT_TRUE(GetStoreInformation(&info));
  EXPECT_EQ(info.dwFreeSize, 0xFFFFFFFFu);
  // The store is never smaller than its free space, so its size reaches the same limit.
  EXPECT_EQ(info.dwStoreSize, 0xFFFFFFFFu);
  EXPECT_FALSE(GetStoreInformation(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(SpecialFolderTest, PhoneFoldersExistOnEveryDevice) {
  struct Case {
    int csidl;
    const char16_t* path;
  } cases[] = {
      {CSIDL_PROGRAMS, u"\\Windows\\Start Menu\\Programs"},
      {CSIDL_PERSONAL, u"\\My Documents"},
      {CSIDL_STARTUP, u"\\Windows\\StartUp"},
      {CSIDL_STARTMENU, u"\\Windows\\Start Menu"},
      {CSIDL_FONTS, u"\\Windows\\Fonts"},
      {CSIDL_APPDATA, u"\\Application Data"},
      {CSIDL_WINDOWS, u"\\Windows"},
      {CSIDL_PROGRAM_FILES, u"\\Program Files"},
  };
  for (const auto& c : cases) {
    WCHAR path[MAX_PATH];
    // The last argument, FALSE, asks for no folder to be made, so these have to be there from the
    // start.
    ASSERT_TRUE(SHGetSpecialFolderPath(nullptr, path, c.csidl, FALSE)) << c.csidl;
    EXPECT_EQ(std::u16string(path), c.path);
    EXPECT_EQ(GetFileAttributesW(path), FILE_ATTRIBUTE_DIRECTORY);
  }
  // Starts as "x" so that the check for an empty string shows that a refused call clears the
  // output.
  WCHAR path[MAX_PATH] = u"x";
  EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, path, 0x7777, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(path[0], 0);
  EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, nullptr, CSIDL_PERSONAL, TRUE));
}

TEST_F(SpecialFolderTest, MissingFolderIsMadeOnlyWhenAsked) {
  // Takes Start Menu and everything else below Windows with it, so several levels are missing at
  // once.
  std::filesystem::remove_all(dev.fs() / "Windows");
  WCHAR path[MAX_PATH];
  EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, path, CSIDL_STARTMENU, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // Without the create flag, the call must not make even the first missing level.
  EXPECT_FALSE(exists("Windows"));

  // The fault sits on the second level, below Windows, so an error while making an inner folder
  // must reach the caller with its own code.
  platform::inject_fault("dir.create", ERROR_DISK_FULL, 1, u"\\Windows\\Start Menu");
  EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, path, CSIDL_STARTMENU, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);

  // One call makes every missing level down to Programs; CreateDirectoryW would stop at the first
  // missing parent.
  ASSERT_TRUE(SHGetSpecialFolderPath(nullptr, path, CSIDL_PROGRAMS, TRUE));
  EXPECT_EQ(std::u16string(path), u"\\Windows\\Start Menu\\Programs");
  EXPECT_TRUE(std::filesystem::is_directory(dev.fs() / "Windows/Start Menu/Programs"));

  // A file where the folder belongs is no folder.
  std::filesystem::remove_all(dev.fs() / "Application Data");
  put("Application Data", "");
  EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, path, CSIDL_APPDATA, TRUE));
}

// MoveFileExW onto a file that exists, in one table: each case in a folder of its own, with the
// source "src.dat" ("new") and, where the case has one, a target "<on_disk>" ("old").
TEST_F(DeleteMoveCopyTest, MoveReplacing) {
  // Says which file the test keeps open during the move, if any.
  enum Hold { none, hold_target, hold_source };
  struct Case {
    const char* what;
    const char* on_disk;  // the target's spelling on disk, or null for none
    const char* called;   // the target as the call spells it
    DWORD flags;
    bool read_only;
    Hold hold;
    DWORD error;                     // 0: the move succeeds
    std::vector<std::string> after;  // the folder's names afterwards
  } cases[] = {
      {"replaces an existing target", "dst.dat", "dst.dat", MOVEFILE_REPLACE_EXISTING, false, none, 0, {"dst.dat"}},
      {"and with write-through", "dst.dat", "dst.dat", MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, false,
       none, 0, {"dst.dat"}},
      {"a target spelled in another case is replaced, keeping its spelling", "Dst.Dat", "DST.DAT",
       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, false, none, 0, {"Dst.Dat"}},
      {"onto a missing target", nullptr, "fresh.dat", MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, false, none,
       0, {"fresh.dat"}},
      {"a read-only target is refused", "dst.dat", "dst.dat", MOVEFILE_REPLACE_EXISTING, true, none,
       ERROR_ACCESS_DENIED, {"dst.dat", "src.dat"}},
      {"a target held open is refused", "dst.dat", "dst.dat", MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, false,
       hold_target, ERROR_SHARING_VIOLATION, {"dst.dat", "src.dat"}},
      {"a source held open is refused", "dst.dat", "dst.dat", MOVEFILE_REPLACE_EXISTING, false, hold_source,
       ERROR_SHARING_VIOLATION, {"dst.dat", "src.dat"}},
      {"without the flag an existing target stays", "dst.dat", "dst.dat", MOVEFILE_WRITE_THROUGH, false, none,
       ERROR_ALREADY_EXISTS, {"dst.dat", "src.dat"}},
      {"flags beyond the two are refused", "dst.dat", "dst.dat", MOVEFILE_REPLACE_EXISTING | 2, false, none,
       ERROR_INVALID_PARAMETER, {"dst.dat", "src.dat"}},
  };
  // Numbers the rows from 1 to name their folders. The permission check after the loop looks in
  // c5, the read-only row, so moving or inserting rows before it means changing that name.
  int n = 0;
  for (const auto& c : cases) {
    const std::string folder = "c" + std::to_string(++n);
    put(folder + "/src.dat", "new");
    if (c.on_disk) put(folder + "/" + c.on_disk, "old");
    const std::string source = "\\" + folder + "\\src.dat", target = "\\" + folder + "\\" + c.called;
    // Set before the move through the spelling the call uses, so the lookup must find the file on
    // disk.
    if (c.read_only) ASSERT_TRUE(SetFileAttributesW(u(target).c_str(), FILE_ATTRIBUTE_READONLY)) << c.what;
    HANDLE held = INVALID_HANDLE_VALUE;
    if (c.hold != none) held = open(c.hold == hold_target ? target : source, GENERIC_READ, kShareRW, OPEN_EXISTING);
    if (c.hold != none) ASSERT_NE(held, INVALID_HANDLE_VALUE) << c.what;

    const BOOL moved = MoveFileExW(u(source).c_str(), u(target).c_str(), c.flags);
    // Saved at once, because closing the held handle could change the last error.
    const DWORD error = GetLastError();
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    EXPECT_EQ(moved, c.error == 0) << c.what;
    if (c.error) EXPECT_EQ(error, c.error) << c.what;
    // On success just the target is left, in the spelling it had on disk: "Dst.Dat" even when the
    // call says "DST.DAT". On failure both names remain.
    EXPECT_EQ(listing(folder), c.after) << c.what;
    if (c.error) {
      EXPECT_EQ(contents(folder + "/src.dat"), "new") << c.what;
      if (c.on_disk) EXPECT_EQ(contents(folder + "/" + c.on_disk), "old") << c.what;
    } else {
      // A successful row lists a single name, so after[0] is the target, and "new" shows it now
      // holds the source's contents.
      EXPECT_EQ(contents(folder + "/" + c.after[0]), "new") << c.what;
    }
  }
  if (::geteuid() == 0) {
    // Mode 0444 holds for a privileged process too: the check is on the bits, not on rename(2).
    EXPECT_EQ(std::filesystem::status(dev.fs() / "c5/dst.dat").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  }

  // Refusals before anything is looked at, and the folder cases.
  put("d/src.dat", "new");
  std::filesystem::create_directories(dev.fs() / "d/folder");
  std::filesystem::create_directories(dev.fs() / "d/other");
  struct Refusal {
    const char16_t* from;
    const char16_t* to;
    DWORD error;
  } refusals[] = {
      {u"\\d\\missing.dat", u"\\d\\x.dat", ERROR_FILE_NOT_FOUND},
      {u"\\d\\src.dat", u"\\nowhere\\x.dat", ERROR_PATH_NOT_FOUND},
      {u"\\d\\src.dat", u"\\d\\folder", ERROR_ACCESS_DENIED},  // a folder is not replaced
      {u"\\d\\other", u"\\d\\src.dat", ERROR_ACCESS_DENIED},   // nor a file by a folder
      {u"\\d\\src.dat", u"\\", ERROR_ACCESS_DENIED},
  };
  // The replace flag is set on all of these, so a target that exists is not by itself a reason to
  // refuse.
  for (const auto& r : refusals) {
    EXPECT_FALSE(MoveFileExW(r.from, r.to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(GetLastError(), r.error);
  }
  EXPECT_EQ(listing("d"), (std::vector<std::string>{"folder", "other", "src.dat"}));
  // A respelling of the source's own name, as MoveFileW does it.
  ASSERT_TRUE(MoveFileExW(u"\\d\\src.dat", u"\\d\\SRC.dat", MOVEFILE_REPLACE_EXISTING));
  // The expected order is by character code, which puts capitals before small letters: "SRC.dat"
  // comes ahead of "folder".
  EXPECT_EQ(listing("d"), (std::vector<std::string>{"SRC.dat", "folder", "other"}));

  // The fault site is asked once per move, with either path as its subject.
  put("d/a.dat", "a");
  put("d/b.dat", "b");
  // The first round names the source, in another letter case, and the second names the target.
  // Either must stop the move and leave b.dat as it was.
  for (const char16_t* subject : {u"\\D\\A.DAT", u"\\d\\b.dat"}) {
    platform::inject_fault("file.move", ERROR_WRITE_FAULT, 1, subject);
    EXPECT_FALSE(MoveFileExW(u"\\d\\a.dat", u"\\d\\b.dat", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
    EXPECT_EQ(contents("d/b.dat"), "b");
  }
  // The same move now succeeds, so each armed fault was used up by its own round and none was left
  // over.
  ASSERT_TRUE(MoveFileExW(u"\\d\\a.dat", u"\\d\\b.dat", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(contents("d/b.dat"), "a");
  EXPECT_FALSE(exists("d/a.dat"));
}
