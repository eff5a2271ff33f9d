// The file manager, files and heap on a temporary data folder: round trips, enumeration, the
// open modes, seeks, the information record and its time base, names that would leave the data
// folder, free space, memory, and the shell's reads through a new file manager.
#include <sys/time.h>

#include <set>

#include "nav/env/class_ids.h"
#include "nav/env/classes.h"
#include "nav/env/helpers.h"
#include "nav/services/files.h"
#include "nav/services/tests/services_test_support.h"

namespace {

// Adds one file manager to the shared environment. The helpers open, use and release a file within
// one call, so a test that only uses them holds no file open between steps.
class FilesTest : public navtest::ServicesTest {
 protected:
  void SetUp() override {
    make_env();
    ASSERT_EQ(IFileMgr_New(&shell_, env_->module, &mgr_), NAV_SUCCESS);
  }
  void TearDown() override {
    // The manager goes before the base class destroys the environment whose module it was made
    // with.
    if (mgr_) mgr_->ops->Release(mgr_);
    navtest::ServicesTest::TearDown();
    EXPECT_EQ(shell_.refs, 1);
  }

  // False covers both a refused open and a short write; the file is released either way once it
  // was opened.
  bool write(const char* name, std::string_view text, int mode = FILEMODE_WRITE) {
    IFile* f = IFileMgr_OpenFile(mgr_, name, mode);
    if (!f) return false;
    bool ok = IFile_Write(f, text.data(), static_cast<std::uint32_t>(text.size())) == static_cast<std::int32_t>(text.size());
    f->ops->Release(f);
    return ok;
  }
  // The text "<null>" keeps a refused open apart from an empty file, which reads as an empty
  // string.
  std::string read(const char* name, int mode = FILEMODE_READ) {
    IFile* f = IFileMgr_OpenFile(mgr_, name, mode);
    if (!f) return "<null>";
    std::string out;
    // Seven bytes make longer files take several reads: the 12 bytes of "hello, files" arrive as
    // 7, then 5, and the next read returns 0 and ends the loop.
    char buffer[7];
    for (std::int32_t n; (n = IFile_Read(f, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    f->ops->Release(f);
    return out;
  }
  // The result of EnumInit is not looked at, so a folder that is refused or missing shows up as an
  // empty set. The set also makes the comparison independent of the order in which the folder is
  // listed.
  std::set<std::string> list(const char* dir, int kind) {
    std::set<std::string> names;
    IFileMgr_EnumInit(mgr_, dir, kind);
    FileInfo info{};
    while (IFileMgr_EnumNext(mgr_, &info)) names.insert(info.name);
    return names;
  }

  IFileMgr* mgr_ = nullptr;
};

TEST_F(FilesTest, WriteReadRenameRemoveRoundTrip) {
  ASSERT_TRUE(write("a.txt", "hello, files"));
  EXPECT_EQ(device_.read_file("Nav/a.txt"), "hello, files");
  EXPECT_EQ(read("a.txt"), "hello, files");
  // The file was created as a.txt, so this also shows that lookup ignores case.
  EXPECT_EQ(read("A.TXT", FILEMODE_TEXT_READ), "hello, files");

  FileInfo info{};
  ASSERT_EQ(IFileMgr_GetInfo(mgr_, "a.txt", &info), 0);
  EXPECT_EQ(info.size, 12u);
  EXPECT_STREQ(info.name, "a.txt");
  EXPECT_EQ(info.attributes & FILEATTR_DIRECTORY, 0);

  ASSERT_EQ(IFileMgr_Rename(mgr_, "a.txt", "b.txt"), 0);
  // The manager's calls answer 0 for success and 1 for failure, so 1 here means that the old name
  // is gone.
  EXPECT_EQ(IFileMgr_Test(mgr_, "a.txt"), 1);
  EXPECT_EQ(IFileMgr_Test(mgr_, "b.txt"), 0);
  EXPECT_EQ(IFileMgr_Rename(mgr_, "a.txt", "c.txt"), 1);
  EXPECT_EQ(IFileMgr_Remove(mgr_, "b.txt"), 0);
  EXPECT_EQ(IFileMgr_Test(mgr_, "b.txt"), 1);
  EXPECT_EQ(IFileMgr_Remove(mgr_, "b.txt"), 1);
  EXPECT_EQ(IFileMgr_GetInfo(mgr_, "b.txt", &info), 1);
  EXPECT_EQ(read("b.txt"), "<null>");
}

TEST_F(FilesTest, EnumerationNamesAreRelativeToTheDataFolder) {
  device_.write_file("Nav/sub/a.txt", "1");
  device_.write_file("Nav/sub/b.dat", "22");
  device_.write_file("Nav/sub/dir1/c.txt", "3");
  device_.write_file("Nav/top.txt", "4");
  // Neither dir1 nor the c.txt inside it appears: a listing covers one kind of entry and does not
  // descend.
  EXPECT_EQ(list("sub", FILEENUM_FILES), (std::set<std::string>{"sub/a.txt", "sub/b.dat"}));
  EXPECT_EQ(list("sub/", FILEENUM_FILES), (std::set<std::string>{"sub/a.txt", "sub/b.dat"}));
  // The separator the caller wrote is kept in the names, so a backslash in the argument comes back
  // as "sub\dir1" and is not doubled.
  EXPECT_EQ(list("sub\\", FILEENUM_DIRECTORIES), (std::set<std::string>{"sub\\dir1"}));
  EXPECT_EQ(list("", FILEENUM_FILES), (std::set<std::string>{"top.txt"}));
  EXPECT_EQ(list("", FILEENUM_DIRECTORIES), (std::set<std::string>{"sub"}));
  EXPECT_TRUE(list("sub", 7).empty());
  EXPECT_TRUE(list("missing", FILEENUM_FILES).empty());
  // Every name goes back into the file manager as it came out.
  for (const auto& name : list("sub", FILEENUM_FILES)) EXPECT_NE(read(name.c_str()), "<null>") << name;
  EXPECT_EQ(IFileMgr_Test(mgr_, "sub"), 0) << "a directory exists";

  // Names that do not fit the record whole would name other files: they are passed over.
  const std::string longname(60, 'n');
  // With its folder the name has 4 + 60 = 64 characters, 65 with the terminator. The count below
  // stays at the two short names.
  device_.write_file("Nav/sub/" + longname, "x");
  EXPECT_EQ(list("sub", FILEENUM_FILES).size(), 2u);
}

TEST_F(FilesTest, NamesThatLeaveTheDataFolderAreRefused) {
  // A real file beside the data folder, so that the refusals below cannot come merely from there
  // being nothing to find.
  device_.write_file("x", "outside");
  device_.write_file("Nav/sub/in.txt", "inside");
  // Parent steps, rooted paths, drive and device prefixes, and wildcards, with both kinds of
  // separator.
  for (const char* name : {"..\\x", "../x", "sub\\..\\..\\x", "\\x", "/x", "C:x", "COM1:", "*.txt", "sub/?n.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(IFileMgr_OpenFile(mgr_, name, FILEMODE_READ), nullptr);
    EXPECT_EQ(IFileMgr_OpenFile(mgr_, name, FILEMODE_WRITE), nullptr);
    FileInfo info{};
    EXPECT_EQ(IFileMgr_GetInfo(mgr_, name, &info), 1);
    EXPECT_EQ(IFileMgr_Test(mgr_, name), 1);
    EXPECT_EQ(IFileMgr_Remove(mgr_, name), 1);
    // The source exists, so the failure comes from the target name; the next call tests the bad
    // name as the source.
    EXPECT_EQ(IFileMgr_Rename(mgr_, "sub/in.txt", name), 1);
    EXPECT_EQ(IFileMgr_Rename(mgr_, name, "y"), 1);
  }
  EXPECT_TRUE(list("..", FILEENUM_FILES).empty());
  EXPECT_TRUE(list("sub/../..", FILEENUM_FILES).empty());
  EXPECT_EQ(device_.read_file("x"), "outside");
  // The path goes into sub, back to the data folder and into sub again, never above it. Reading
  // "inside" also shows that the refused renames left the file in place.
  EXPECT_EQ(read("sub/../sub/./in.txt"), "inside") << "a way that stays inside is fine";
}

TEST_F(FilesTest, OpenModes) {
  // Appending creates the file when it is missing, and the second call adds to it: "ab", then
  // "abcd".
  ASSERT_TRUE(write("log.txt", "ab", FILEMODE_APPEND));
  ASSERT_TRUE(write("log.txt", "cd", FILEMODE_APPEND));
  IFile* f = IFileMgr_OpenFile(mgr_, "log.txt", FILEMODE_TEXT_APPEND);
  ASSERT_NE(f, nullptr);
  // The seek succeeds but does not move where appended data lands, so "ef" follows "abcd" instead
  // of replacing "ab".
  EXPECT_EQ(IFile_Seek(f, FILESEEK_START, 0), 0);
  EXPECT_EQ(IFile_Write(f, "ef", 2), 2) << "appending writes at the end";
  f->ops->Release(f);
  EXPECT_EQ(read("log.txt"), "abcdef");

  // Opening for writing drops the old contents; without that, "abcdef" would become "newdef".
  ASSERT_TRUE(write("log.txt", "new", FILEMODE_TEXT_WRITE));
  EXPECT_EQ(read("log.txt"), "new");

  // The file exists, so a null result comes from the mode value alone.
  for (int mode : {0, 2, 3, 16, 25, -1}) EXPECT_EQ(IFileMgr_OpenFile(mgr_, "log.txt", mode), nullptr) << mode;
  EXPECT_EQ(IFileMgr_OpenFile(mgr_, "missing.txt", FILEMODE_READ), nullptr);
  EXPECT_EQ(IFileMgr_OpenFile(mgr_, "missing.txt", FILEMODE_TEXT_READ), nullptr);

  // Only mode 1 fills the record; writing files report it all zero.
  f = IFileMgr_OpenFile(mgr_, "log.txt", FILEMODE_WRITE);
  ASSERT_NE(f, nullptr);
  FileInfo info;
  // The fill makes sure that the zeros checked below were written by the call and were not there
  // before.
  std::memset(&info, 0xAB, sizeof info);
  EXPECT_EQ(IFile_GetInfo(f, &info), 0);
  EXPECT_EQ(info.size, 0u);
  EXPECT_EQ(info.name[0], 0);
  f->ops->Release(f);
}

TEST_F(FilesTest, SeeksAndTheirFailures) {
  ASSERT_TRUE(write("s.bin", "0123456789"));
  IFile* f = IFileMgr_OpenFile(mgr_, "s.bin", FILEMODE_READ);
  ASSERT_NE(f, nullptr);
  char c[4] = {};
  EXPECT_EQ(IFile_Seek(f, FILESEEK_END, 0), 0);
  EXPECT_EQ(IFile_Read(f, c, 4), 0) << "origin 1 is the end";
  // Three back from the end of ten bytes is offset 7, so a request for four bytes returns the
  // three that are left.
  EXPECT_EQ(IFile_Seek(f, FILESEEK_END, -3), 0);
  EXPECT_EQ(IFile_Read(f, c, 4), 3);
  EXPECT_EQ(std::string(c, 3), "789");
  EXPECT_EQ(IFile_Seek(f, FILESEEK_START, 2), 0);
  // Relative to the offset 2 just set, this gives 2 + 1 = 3, where the byte is '3'.
  EXPECT_EQ(IFile_Seek(f, FILESEEK_CURRENT, 1), 0);
  EXPECT_EQ(IFile_Read(f, c, 1), 1);
  EXPECT_EQ(c[0], '3');
  EXPECT_EQ(IFile_Seek(f, FILESEEK_START, -1), 1) << "before the start";
  EXPECT_EQ(IFile_Seek(f, 3, 0), 1) << "unknown origin";
  FileInfo info{};
  EXPECT_EQ(IFile_GetInfo(f, &info), 0);
  EXPECT_EQ(info.size, 10u);
  EXPECT_STREQ(info.name, "s.bin");
  f->ops->Release(f);

  // A file without a handle transfers nothing.
  IFile* blank = nullptr;
  ASSERT_EQ(IFile_New(&shell_, env_->module, &blank), NAV_SUCCESS);
  EXPECT_EQ(IFile_Read(blank, c, 4), 0);
  EXPECT_EQ(IFile_Write(blank, c, 4), 0);
  EXPECT_EQ(IFile_GetInfo(blank, &info), 1);
  EXPECT_EQ(IFile_Seek(blank, FILESEEK_START, 0), 1);
  blank->ops->Release(blank);
}

TEST_F(FilesTest, LastWriteTimeIsLocalTimeSince1980Jan6) {
  ASSERT_TRUE(write("t.txt", "t"));
  // 2020-01-01 00:00:00 UTC is 08:00 in the device's zone (Asia/Taipei).
  struct timeval times[2] = {{1577836800, 0}, {1577836800, 0}};
  // Sets the access and modification times to a known moment, so the result does not depend on
  // when the test runs.
  ASSERT_EQ(::utimes((device_.fs() / "Nav/t.txt").c_str(), times), 0);
  FileInfo info{};
  ASSERT_EQ(IFileMgr_GetInfo(mgr_, "t.txt", &info), 0);
  // Unix seconds, plus eight hours for the zone, minus the Unix time of 1980-01-06: 1577836800 +
  // 28800 - 315964800 = 1261900800.
  EXPECT_EQ(info.time, 1577836800u + 8 * 3600 - 315964800u);
}

TEST_F(FilesTest, FreeSpaceAndMemory) {
  std::uint32_t total = 0;
  EXPECT_EQ(IFileMgr_GetFreeSpace(mgr_, &total), 268435456u);
  EXPECT_GE(total, 268435456u);
  // Five billion does not fit in 32 bits, whose largest value is 4294967295. Both results must
  // stop at that value and not wrap round to a small number.
  ASSERT_TRUE(device_.device().update_setting("system", "storage_free", "5000000000"));
  EXPECT_EQ(IFileMgr_GetFreeSpace(mgr_, &total), 0xFFFFFFFFu);
  EXPECT_EQ(total, 0xFFFFFFFFu);

  IHeap* heap = nullptr;
  ASSERT_EQ(IHeap_New(&shell_, env_->module, &heap), NAV_SUCCESS);
  EXPECT_EQ(IHeap_CheckAvail(heap, 33554432), 0) << "exactly the available memory";
  // The request must be strictly smaller than the available memory: one byte less succeeds, the
  // exact amount does not.
  EXPECT_EQ(IHeap_CheckAvail(heap, 33554431), 1);
  // Memory in use is the total less the available: 67108864 - 33554432 = 33554432.
  EXPECT_EQ(IHeap_GetMemStats(heap), 67108864u - 33554432u);
  heap->ops->Release(heap);
  EXPECT_EQ(IHeap_New(nullptr, env_->module, &heap), NAV_EFAILED);
  // The variable still held the released heap, so null here shows that a failed creation clears
  // the output.
  EXPECT_EQ(heap, nullptr);
}

TEST_F(FilesTest, ClassTableAndTheShellsReadsOnDisk) {
  Files_RegisterClasses();
  void* object = nullptr;
  ASSERT_EQ(Env_FindClass(CLSID_FILEMGR)(CLSID_FILEMGR, &shell_, env_->module, &object), NAV_SUCCESS);
  static_cast<IFileMgr*>(object)->ops->Release(static_cast<IFileMgr*>(object));
  env_->file_access = 0;
  EXPECT_EQ(Env_FindClass(CLSID_FILEMGR)(CLSID_FILEMGR, &shell_, env_->module, &object), NAV_EFAILED);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(FileMgr_OpenForShell(&shell_, env_->module, "mviewer.bar"), nullptr);
  env_->file_access = 1;

  // The explicit length keeps the bytes after the embedded zero: 2 + 3 + 1 + 4 = 10. A plain C
  // string would end after "pkg".
  device_.write_file("Nav/mviewer.bar", std::string("\x1A\x01pkg\0data", 10));
  device_.write_file("secret.bar", "outside");
  std::uint32_t size = 0;
  std::uint8_t* data = FileMgr_ReadWholeForShell(&shell_, env_->module, "mviewer.bar", &size);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), std::string("\x1A\x01pkg\0data", 10));
  // The buffer belongs to the caller, who frees it with Helper_Free.
  Helper_Free(data);
  EXPECT_EQ(FileMgr_ReadWholeForShell(&shell_, env_->module, "..\\secret.bar", &size), nullptr);
  // It held 10 from the read above, so a refused read resets the size as well.
  EXPECT_EQ(size, 0u);
  IFile* file = FileMgr_OpenForShell(&shell_, env_->module, "mviewer.bar");
  ASSERT_NE(file, nullptr);
  // Offset 8 of 10 leaves exactly the two bytes read next.
  EXPECT_EQ(IFile_Seek(file, FILESEEK_START, 8), 0);
  char tail[2];
  EXPECT_EQ(IFile_Read(file, tail, 2), 2);
  file->ops->Release(file);
  // The class table is not tied to an environment, so it is emptied here before other tests run.
  Env_ClearClasses();
}

TEST_F(FilesTest, WithoutADataFolderNothingOpens) {
  // The manager from SetUp belongs to the old environment and must be released before that is
  // destroyed. Both pointers are cleared so that TearDown does not release them again if a later
  // step fails.
  mgr_->ops->Release(mgr_);
  mgr_ = nullptr;
  Env_Destroy(env_);
  env_ = nullptr;
  make_env(u"", "");
  ASSERT_EQ(IFileMgr_New(&shell_, env_->module, &mgr_), NAV_SUCCESS);
  EXPECT_EQ(IFileMgr_OpenFile(mgr_, "a.txt", FILEMODE_WRITE), nullptr);
  EXPECT_EQ(IFileMgr_Test(mgr_, "a.txt"), 1);
  IFileMgr* other = nullptr;
  EXPECT_EQ(IFileMgr_New(&shell_, nullptr, &other), NAV_EFAILED);
  EXPECT_EQ(other, nullptr);
}

}  // namespace
